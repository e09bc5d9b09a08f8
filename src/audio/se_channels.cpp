// The four fixed sound-effect channels and the voice and sound channel banks.
#include <cstring>

#include "audio/sound_builtin_texts.h"
#include "audio/sound_builtins.h"
#include "audio/sound_device.h"
#include "audio/sound_internal.h"
#include "audio/sound_stream.h"
#include "vm/dispatch.h"
#include "vm/error.h"
#include "vm/skip.h"

using namespace sndint;

namespace {

// Runs the script commands for the fixed effect channels and for the voice and sound banks. A
// start handler first stops the channel's old stream and zeroes its id, then resolves the file
// name and keeps the id of the new stream. Volume and pan commands given beforehand leave a
// modifier or preset behind, which a successful start uses once and then resets. Each fixed
// channel has its own modifier and pan preset, while a bank shares one modifier among its
// channels. An id of 0 means that the channel holds no stream.
const char* const kMissingMessages[SOUND_FIXED_CHANNELS] = {kMsgMissingSound, kMsgMissingSound2, kMsgMissingSound3,
                                                            kMsgMissingSound4};

}  // namespace

// Expects the caller to have stopped the old stream and zeroed the id, because the id is
// overwritten here without a stop. The two returns for a missing file come before the resets at
// the end, so modifier and pan preset then stay set for the next start.
void StartSound(int channel, const char* file, const char* loopPartFile, int32_t loop) {
  if (channel < 0 || channel >= SOUND_FIXED_CHANNELS) return;
  SoundChannel& c = gSoundChannels[channel];
  c.loop = loop;
  // Cleared before the lookup, so that after a missing file the channel does not keep the name of
  // the previous sound.
  c.name[0] = c.loopPartName[0] = '\0';
  char name[SOUND_CHANNEL_NAME_MAX];
  char loopName[SOUND_CHANNEL_NAME_MAX] = {};
  if (!ResolveSoundFile(file, name)) {
    ReportMissingSound(kMissingMessages[channel], file ? file : "");
    return;
  }
  // A loop part is optional: null or empty leaves loopName empty. One that is named but not found
  // cancels the whole sound, including the main file that was found.
  if (loopPartFile && *loopPartFile && !ResolveSoundFile(loopPartFile, loopName)) {
    ReportMissingSound(kMissingMessages[channel], loopPartFile);
    return;
  }
  CopyName(c.name, name, sizeof c.name);
  CopyName(c.loopPartName, loopName, sizeof c.loopPartName);
  // With effects switched off the names are still recorded and the modifier and pan preset are
  // still used up; only the stream is left out.
  if (SoundIsSoundOn()) {
    if (!IsSkippingToChoice())
      c.id = PlayStreamWithLoopPart(c.name, c.loopPartName, Scaled(SoundEffectVolume(), c.modifier), loop);
    // A preset of 0 counts as "none set", so the new stream keeps the pan it started with.
    if (c.panPreset != 0) SetStreamPan(c.id, c.panPreset);
  }
  c.modifier = SOUND_MODIFIER_DEFAULT;
  c.panPreset = 0;
}

namespace {

// ---- fixed channels: one instance of each handler per channel ----

template <int C>
int32_t BiSound(int32_t) {
  if (InitDirectSound() != 0) return Done(0);
  SoundChannel& c = gSoundChannels[C];
  StopStream(c.id);
  c.id = 0;
  // The loop argument is optional and falls back to 0; the extended variant below passes 1
  // instead.
  StartSound(C, BuiltinArgString(1), "", BuiltinArgc() >= 2 ? BuiltinArgInt(2) : 0);
  return Done(0);
}

template <int C>
int32_t BiExtSound(int32_t) {
  if (InitDirectSound() != 0) return Done(0);
  SoundChannel& c = gSoundChannels[C];
  StopStream(c.id);
  c.id = 0;
  StartSound(C, BuiltinArgString(1), BuiltinArgString(2), 1);
  return Done(0);
}

// Also drops a volume set earlier, so a volume command has to come after the stop to affect the
// next sound.
template <int C>
int32_t BiSoundStop(int32_t) {
  SoundChannel& c = gSoundChannels[C];
  StopStream(c.id);
  c.id = 0;
  c.modifier = SOUND_MODIFIER_DEFAULT;
  return Done(0);
}

// Works on the running stream and on the next one: the modifier is stored, and StartSound scales
// with it before resetting it. With a user volume of 650 and an argument of 500 the stream gets
// 325.
template <int C>
int32_t BiSoundVol(int32_t) {
  SoundChannel& c = gSoundChannels[C];
  c.modifier = BuiltinArgInt(1);
  SetStreamVolume(c.id, Scaled(SoundEffectVolume(), c.modifier));
  return Done(0);
}

// Stored as well as applied, so a pan given before the sound starts is picked up by StartSound.
template <int C>
int32_t BiSoundPan(int32_t) {
  SoundChannel& c = gSoundChannels[C];
  c.panPreset = BuiltinArgInt(1);
  SetStreamPan(c.id, c.panPreset);
  return Done(0);
}

// The target is scaled like a normal volume but not stored in the modifier, so a later volume
// change from the settings is worked out from the old modifier.
template <int C>
int32_t BiSoundFade(int32_t) {
  FadeStream(gSoundChannels[C].id, Scaled(SoundEffectVolume(), BuiltinArgInt(1)), BuiltinArgInt(2));
  return Done(0);
}

template <int C>
int32_t BiSoundFadeout(int32_t) {
  SoundChannel& c = gSoundChannels[C];
  FadeOutStream(c.id, 0, FadeOutMs(BuiltinArgInt(1)));
  // The channel lets go of the stream while it may still be fading. A sound started right after
  // this therefore does not cut the fade off, and status or wait calls no longer look at that
  // stream.
  c.id = 0;
  c.modifier = SOUND_MODIFIER_DEFAULT;
  return Done(0);
}

template <int C>
int32_t BiSoundStat(int32_t) {
  return Done(GetStreamStatus(gSoundChannels[C].id));
}

// Passes the address of the id, because the wait zeroes it when skipping stops the stream.
template <int C>
int32_t BiSoundWait(int32_t) {
  return WaitOnStream(&gSoundChannels[C].id);
}

template <int C>
int32_t BiSoundGetFn(int32_t) {
  const SoundChannel& c = gSoundChannels[C];
  // The name stays stored after the sound has ended, so the status decides whether it is returned;
  // anything but 1 gives an empty string.
  return DoneString(c.id != 0 && GetStreamStatus(c.id) == 1 ? c.name : "");
}

// ---- banks ----

constexpr int32_t kBank = SOUND_CHANNEL_COUNT;

// The channel argument, or -1 after the range report.
int32_t BankChannel(const char* rangeMessage) {
  const int32_t ch = BuiltinArgInt(1);
  if (ch < 0 || ch >= kBank) {
    ScriptError(rangeMessage, kBank);
    return -1;
  }
  return ch;
}

// Stop and volume work the same on both banks; only the bank and its user volume differ.
template <typename Bank>
int32_t StopBankChannel(Bank& bank, const char* rangeMessage) {
  const int32_t ch = BankChannel(rangeMessage);
  if (ch >= 0) {
    StopStream(bank.ids[ch]);
    bank.ids[ch] = 0;
    // The modifier belongs to the whole bank, so stopping one channel also drops a volume set
    // through another.
    bank.modifier = SOUND_MODIFIER_DEFAULT;
  }
  return Done(0);
}

template <typename Bank>
int32_t SetBankChannelVolume(Bank& bank, const char* rangeMessage, int32_t userVolume) {
  if (InitDirectSound() != 0) return Done(0);
  const int32_t ch = BankChannel(rangeMessage);
  if (ch >= 0) {
    // The next start on whichever channel of this bank uses this modifier up, not only a start on
    // ch.
    bank.modifier = BuiltinArgInt(2);
    SetStreamVolume(bank.ids[ch], Scaled(userVolume, bank.modifier));
  }
  return Done(0);
}


// Plays argument 2 on the channel in argument 1. The old voice is stopped even if the new file is
// missing or voices are off or being skipped.
int32_t BiVoiceCh(int32_t) {
  if (InitDirectSound() != 0) return Done(0);
  const int32_t ch = BankChannel(kMsgRangeVoiceCh);
  if (ch < 0) return Done(0);
  VoiceChannelBank& b = gVoiceBank;
  const char* name = BuiltinArgString(2);
  StopStream(b.ids[ch]);
  b.ids[ch] = 0;
  // Keeps the name as the script gave it, before the lookup, so the get_fn command returns it even
  // if the file is missing or was not played.
  CopyName(b.names[ch], name, sizeof b.names[ch]);
  char resolved[SOUND_CHANNEL_NAME_MAX];
  if (!ResolveSoundFile(name, resolved)) {
    ReportMissingSound(kMsgMissingVoiceCh, name);
  } else if (SoundIsFemaleVoiceOn() && !ShouldSkip()) {
    const int32_t preset = b.panPresets[ch];
    // This call takes no stream id and so has to come before the stream is created; the pan is
    // then set again on the id that PlayStream returned.
    if (preset != 0) PresetStreamPan(preset);
    b.ids[ch] = PlayStream(resolved, Scaled(SoundVoiceVolume(), b.modifier), BuiltinArgc() >= 3 ? BuiltinArgInt(3) : 0);
    if (preset != 0) SetStreamPan(b.ids[ch], preset);
  }
  // Presets last for one start attempt only and are dropped even when nothing was played.
  b.panPresets[ch] = 0;
  b.modifier = SOUND_MODIFIER_DEFAULT;
  return Done(0);
}

int32_t BiVoiceChStop(int32_t) { return StopBankChannel(gVoiceBank, kMsgRangeVoiceChStop); }

int32_t BiVoiceChVol(int32_t) { return SetBankChannelVolume(gVoiceBank, kMsgRangeVoiceChVol, SoundVoiceVolume()); }

int32_t BiVoiceChFade(int32_t) {
  const int32_t ch = BankChannel(kMsgRangeVoiceChFade);
  if (ch >= 0) FadeStream(gVoiceBank.ids[ch], Scaled(SoundVoiceVolume(), BuiltinArgInt(2)), BuiltinArgInt(3));
  return Done(0);
}

// Takes the two fields it needs by pointer, which lets both bank types share it. The id must be
// handed to the fade before it is zeroed.
int32_t BankFadeout(int32_t* ids, int32_t* modifier, const char* rangeMessage) {
  const int32_t ch = BankChannel(rangeMessage);
  if (ch >= 0) {
    FadeOutStream(ids[ch], 0, FadeOutMs(BuiltinArgInt(2)));
    ids[ch] = 0;
    *modifier = SOUND_MODIFIER_DEFAULT;
  }
  return Done(0);
}

int32_t BiVoiceChFadeout(int32_t) {
  return BankFadeout(gVoiceBank.ids, &gVoiceBank.modifier, kMsgRangeVoiceChFadeout);
}

// A channel out of range gives 0 after its report.
int32_t BankStat(const int32_t* ids, const char* rangeMessage) {
  if (InitDirectSound() != 0) return Done(0);
  const int32_t ch = BankChannel(rangeMessage);
  return Done(ch < 0 ? 0 : GetStreamStatus(ids[ch]));
}

int32_t BiVoiceChStat(int32_t) { return BankStat(gVoiceBank.ids, kMsgRangeVoiceChStat); }

int32_t BankWait(int32_t* ids, const char* rangeMessage) {
  const int32_t ch = BankChannel(rangeMessage);
  if (ch < 0) {
    // A wait command may be run repeatedly, so a bad channel clears the frame's deadline before
    // the command finishes.
    SetFrameWait(0);
    return Done(0);
  }
  return WaitOnStream(&ids[ch]);
}

int32_t BiVoiceChWait(int32_t) { return BankWait(gVoiceBank.ids, kMsgRangeVoiceChWait); }

// Unlike the fixed channels, this does not check whether the voice is still playing.
int32_t BiVoiceChGetFn(int32_t) {
  const int32_t ch = BankChannel(kMsgRangeVoiceChGetFn);
  return DoneString(ch < 0 ? "" : gVoiceBank.names[ch]);
}

int32_t BiVoiceChPan(int32_t) {
  // No report of its own is defined for this one: a channel out of range is ignored.
  const int32_t ch = BuiltinArgInt(1);
  if (ch >= 0 && ch < kBank) {
    const int32_t pan = BuiltinArgInt(2);
    // A running voice is changed directly and nothing is stored; otherwise the value waits in this
    // channel's own preset for the next BiVoiceCh.
    if (gVoiceBank.ids[ch] != 0) SetStreamPan(gVoiceBank.ids[ch], pan);
    else gVoiceBank.panPresets[ch] = pan;
  }
  return Done(0);
}

// Same order of steps as BiVoiceCh, but the pan preset is a single value for the whole bank and
// the effect switch and effect volume apply.
int32_t BiSoundCh(int32_t) {
  if (InitDirectSound() != 0) return Done(0);
  const int32_t ch = BankChannel(kMsgRangeSoundCh);
  if (ch < 0) return Done(0);
  SoundChannelBank& b = gSoundBank;
  const char* name = BuiltinArgString(2);
  StopStream(b.ids[ch]);
  b.ids[ch] = 0;
  CopyName(b.names[ch], name, sizeof b.names[ch]);
  char resolved[SOUND_CHANNEL_NAME_MAX];
  if (!ResolveSoundFile(name, resolved)) {
    ReportMissingSound(kMsgMissingSoundCh, name);
  } else if (SoundIsSoundOn()) {
    // While skipping to a choice no stream is created and the id stays 0, yet the modifier and
    // preset are still used up below.
    if (!IsSkippingToChoice())
      b.ids[ch] = PlayStream(resolved, Scaled(SoundEffectVolume(), b.modifier), BuiltinArgc() >= 3 ? BuiltinArgInt(3) : 0);
    if (b.panPreset != 0) SetStreamPan(b.ids[ch], b.panPreset);
  }
  b.modifier = SOUND_MODIFIER_DEFAULT;
  b.panPreset = 0;
  return Done(0);
}

int32_t BiSoundChStop(int32_t) { return StopBankChannel(gSoundBank, kMsgRangeSoundChStop); }

int32_t BiSoundChVol(int32_t) { return SetBankChannelVolume(gSoundBank, kMsgRangeSoundChVol, SoundEffectVolume()); }

int32_t BiSoundChPan(int32_t) {
  const int32_t ch = BankChannel(kMsgRangeSoundChPan);
  if (ch >= 0) {
    // Kept for the whole bank, so the next BiSoundCh start also takes this pan, even on another
    // channel.
    gSoundBank.panPreset = BuiltinArgInt(2);
    SetStreamPan(gSoundBank.ids[ch], gSoundBank.panPreset);
  }
  return Done(0);
}

int32_t BiSoundChFade(int32_t) {
  const int32_t ch = BankChannel(kMsgRangeSoundChFade);
  if (ch >= 0) FadeStream(gSoundBank.ids[ch], Scaled(SoundEffectVolume(), BuiltinArgInt(2)), BuiltinArgInt(3));
  return Done(0);
}

int32_t BiSoundChFadeout(int32_t) {
  return BankFadeout(gSoundBank.ids, &gSoundBank.modifier, kMsgRangeSoundChFadeout);
}

int32_t BiSoundChStat(int32_t) { return BankStat(gSoundBank.ids, kMsgRangeSoundChStat); }

int32_t BiSoundChWait(int32_t) { return BankWait(gSoundBank.ids, kMsgRangeSoundChWait); }

int32_t BiSoundChGetFn(int32_t) {
  const int32_t ch = BankChannel(kMsgRangeSoundChGetFn);
  return DoneString(ch < 0 ? "" : gSoundBank.names[ch]);
}

// Builds the ten table entries of one fixed channel. Adjacent string literals join, so with
// "sound2" the names become "extsound2" and "sound2_vol". The numeric arguments are matched by
// position alone, so their order must follow the parameter list.
#define SOUND_CHANNEL_ENTRIES(C, play, ext, stop, vol, pan, fade, fadeout, stat, wait, getfn, pname) \
  {play, pname, BiSound<C>, nullptr}, {ext, "ext" pname, BiExtSound<C>, nullptr},                    \
      {stop, pname "_stop", BiSoundStop<C>, nullptr}, {vol, pname "_vol", BiSoundVol<C>, nullptr},   \
      {pan, pname "_pan", BiSoundPan<C>, nullptr}, {fade, pname "_fade", BiSoundFade<C>, nullptr},   \
      {fadeout, pname "_fadeout", BiSoundFadeout<C>, nullptr},                                       \
      {stat, pname "_stat", BiSoundStat<C>, nullptr}, {wait, pname "_wait", BiSoundWait<C>, nullptr}, \
      {getfn, pname "_get_fn$", BiSoundGetFn<C>, nullptr}

const BuiltinEntry kChannelBuiltins[] = {
    SOUND_CHANNEL_ENTRIES(0, 0xF62E3CA7u, 0xB268F04Fu, 0x83A53FFAu, 0x201D3D29u, 0x7F918815u, 0xC0C15D7Cu,
                          0x926C13E5u, 0x777AA894u, 0x5785A054u, 0x5BF8F175u, "sound"),
    SOUND_CHANNEL_ENTRIES(1, 0x708B0256u, 0xDE1E2ED0u, 0x546F69C3u, 0xE799EAC8u, 0xB8155FF4u, 0x170B0B45u,
                          0x2E861C51u, 0xA0B0FEADu, 0x804FF66Du, 0xE712FEC1u, "sound2"),
    SOUND_CHANNEL_ENTRIES(2, 0xED84E320u, 0x4311CFA6u, 0x838DE99Bu, 0x08CB5C29u, 0x5747E915u, 0xC0E98B1Du,
                          0x39AE7891u, 0x77527EF5u, 0x57AD7635u, 0xF03A9A01u, "sound3"),
    SOUND_CHANNEL_ENTRIES(3, 0x884949E0u, 0x26DC6566u, 0xC9B362D0u, 0xE9E5564Du, 0xB669E371u, 0x8AD70056u,
                          0x5C7746D1u, 0x3D6CF5BEu, 0x1D93FD7Eu, 0x95E3A441u, "sound4"),
    {0x8E8167F2u, "voice_ch", BiVoiceCh, nullptr},
    {0x5A981E41u, "voice_ch_stop", BiVoiceChStop, nullptr},
    {0xCB665AC0u, "voice_ch_vol", BiVoiceChVol, nullptr},
    {0x19FC7CC7u, "voice_ch_fade", BiVoiceChFade, nullptr},
    {0x8F905B3Fu, "voice_ch_fadeout", BiVoiceChFadeout, nullptr},
    {0xAE47892Fu, "voice_ch_stat", BiVoiceChStat, nullptr},
    {0x8EB881EFu, "voice_ch_wait", BiVoiceChWait, nullptr},
    {0x4604B9AFu, "voice_ch_get_fn$", BiVoiceChGetFn, nullptr},
    {0x94EAEFFCu, "voice_ch_pan", BiVoiceChPan, nullptr},
    {0x8424CF12u, "sound_ch", BiSoundCh, nullptr},
    {0xDFCF9F75u, "sound_ch_stop", BiSoundChStop, nullptr},
    {0xF9D7B692u, "sound_ch_vol", BiSoundChVol, nullptr},
    {0xA65B03AEu, "sound_ch_pan", BiSoundChPan, nullptr},
    {0x9CABFDF3u, "sound_ch_fade", BiSoundChFade, nullptr},
    {0x7B657BABu, "sound_ch_fadeout", BiSoundChFadeout, nullptr},
    {0x2B10081Bu, "sound_ch_stat", BiSoundChStat, nullptr},
    {0x0BEF00DBu, "sound_ch_wait", BiSoundChWait, nullptr},
    {0xB2F1993Bu, "sound_ch_get_fn$", BiSoundChGetFn, nullptr},
};

}  // namespace

// The entry count comes from the array size, so added entries are registered without a change
// here.
bool RegisterChannelBuiltins() {
  return RegisterBuiltinTable(kChannelBuiltins, sizeof kChannelBuiltins / sizeof kChannelBuiltins[0]);
}
