// Texts of the sound built-ins, as CP932 bytes (the UTF-8 form beside each).
#pragma once

// music : ファイル[%s]が存在しません
inline constexpr char kMsgMissingMusic[] = "music : \203t\203@\203C\203\213[%s]\202\252\221\266\215\335\202\265\202\334\202\271\202\361";
// music_replace : ファイル[%s]が存在しません
inline constexpr char kMsgMissingMusicReplace[] = "music_replace : \203t\203@\203C\203\213[%s]\202\252\221\266\215\335\202\265\202\334\202\271\202\361";
// voice : ファイル[%s]が存在しません
inline constexpr char kMsgMissingVoice[] = "voice : \203t\203@\203C\203\213[%s]\202\252\221\266\215\335\202\265\202\334\202\271\202\361";
// sound : ファイル[%s]が存在しません
inline constexpr char kMsgMissingSound[] = "sound : \203t\203@\203C\203\213[%s]\202\252\221\266\215\335\202\265\202\334\202\271\202\361";
// sound2 : ファイル[%s]が存在しません
inline constexpr char kMsgMissingSound2[] = "sound2 : \203t\203@\203C\203\213[%s]\202\252\221\266\215\335\202\265\202\334\202\271\202\361";
// sound3 : ファイル[%s]が存在しません
inline constexpr char kMsgMissingSound3[] = "sound3 : \203t\203@\203C\203\213[%s]\202\252\221\266\215\335\202\265\202\334\202\271\202\361";
// sound4 : ファイル[%s]が存在しません
inline constexpr char kMsgMissingSound4[] = "sound4 : \203t\203@\203C\203\213[%s]\202\252\221\266\215\335\202\265\202\334\202\271\202\361";
// voice_ch : ファイル[%s]が存在しません
inline constexpr char kMsgMissingVoiceCh[] = "voice_ch : \203t\203@\203C\203\213[%s]\202\252\221\266\215\335\202\265\202\334\202\271\202\361";
// sound_ch : ファイル[%s]が存在しません
inline constexpr char kMsgMissingSoundCh[] = "sound_ch : \203t\203@\203C\203\213[%s]\202\252\221\266\215\335\202\265\202\334\202\271\202\361";
// voice_ch : chは0～%dです
inline constexpr char kMsgRangeVoiceCh[] = "voice_ch : ch\202\3150\201`%d\202\305\202\267";
// voice_ch_stop : chは0～%dです
inline constexpr char kMsgRangeVoiceChStop[] = "voice_ch_stop : ch\202\3150\201`%d\202\305\202\267";
// voice_ch_vol : chは0～%dです
inline constexpr char kMsgRangeVoiceChVol[] = "voice_ch_vol : ch\202\3150\201`%d\202\305\202\267";
// voice_ch_fade : chは0～%dです
inline constexpr char kMsgRangeVoiceChFade[] = "voice_ch_fade : ch\202\3150\201`%d\202\305\202\267";
// voice_ch_fadeout : chは0～%dです
inline constexpr char kMsgRangeVoiceChFadeout[] = "voice_ch_fadeout : ch\202\3150\201`%d\202\305\202\267";
// voice_ch_stat : chは0～%dです
inline constexpr char kMsgRangeVoiceChStat[] = "voice_ch_stat : ch\202\3150\201`%d\202\305\202\267";
// voice_ch_wait : chは0～%dです
inline constexpr char kMsgRangeVoiceChWait[] = "voice_ch_wait : ch\202\3150\201`%d\202\305\202\267";
// voice_ch_get_fn : chは0～%dです
inline constexpr char kMsgRangeVoiceChGetFn[] = "voice_ch_get_fn : ch\202\3150\201`%d\202\305\202\267";
// sound_ch : chは0～%dです
inline constexpr char kMsgRangeSoundCh[] = "sound_ch : ch\202\3150\201`%d\202\305\202\267";
// sound_ch_stop : chは0～%dです
inline constexpr char kMsgRangeSoundChStop[] = "sound_ch_stop : ch\202\3150\201`%d\202\305\202\267";
// sound_ch_vol : chは0～%dです
inline constexpr char kMsgRangeSoundChVol[] = "sound_ch_vol : ch\202\3150\201`%d\202\305\202\267";
// sound_ch_pan : chは0～%dです
inline constexpr char kMsgRangeSoundChPan[] = "sound_ch_pan : ch\202\3150\201`%d\202\305\202\267";
// sound_ch_fade : chは0～%dです
inline constexpr char kMsgRangeSoundChFade[] = "sound_ch_fade : ch\202\3150\201`%d\202\305\202\267";
// sound_ch_fadeout : chは0～%dです
inline constexpr char kMsgRangeSoundChFadeout[] = "sound_ch_fadeout : ch\202\3150\201`%d\202\305\202\267";
// sound_ch_stat : chは0～%dです
inline constexpr char kMsgRangeSoundChStat[] = "sound_ch_stat : ch\202\3150\201`%d\202\305\202\267";
// sound_ch_wait : chは0～%dです
inline constexpr char kMsgRangeSoundChWait[] = "sound_ch_wait : ch\202\3150\201`%d\202\305\202\267";
// sound_ch_get_fn : chは0～%dです
inline constexpr char kMsgRangeSoundChGetFn[] = "sound_ch_get_fn : ch\202\3150\201`%d\202\305\202\267";
