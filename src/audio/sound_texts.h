// Texts the audio subsystem shows, as CP932 bytes (the UTF-8 form beside each).
#pragma once

// DirectSoundのイニシャライズに失敗しました
inline constexpr char kMsgSoundInitFailed[] =
    "DirectSound\202\314\203C\203j\203V\203\203\203\211\203C\203Y\202\311\216\270\224s\202\265\202\334\202\265\202\275";
// ファイル[%s]が発見できませんでした。
inline constexpr char kMsgSoundFileNotFound[] =
    "\203t\203@\203C\203\213[%s]\202\252\224\255\214\251\202\305\202\253\202\334\202\271\202\361\202\305\202\265\202\275"
    "\201B";
// "ファイル[%s]の音声形式は再生できません。": a sound whose layout no buffer can take.
inline constexpr char kMsgSoundFormatUnplayable[] = "\203t\203@\203C\203\213[%s]\202\314\211\271\220\272\214`\216\256\202\315\215\304\220\266\202\305\202\253\202\334\202\271\202\361\201B";
