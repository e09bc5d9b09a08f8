// Shared channel rules, the music and voice channels and their built-ins.
#include "audio/sound_builtins.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "audio/sound_builtin_texts.h"
#include "audio/sound_device.h"
#include "audio/sound_internal.h"
#include "audio/sound_stream.h"
#include "foundation/content.h"
#include "foundation/settings.h"
#include "foundation/sjis.h"
#include "vm/builtins_general.h"
#include "vm/dispatch.h"
#include "vm/error.h"
#include "vm/interp.h"
#include "vm/script_clock.h"
#include "vm/skip.h"
#include "vm/thread.h"
#include "vm/value.h"

// Holds the state of all sound channels and turns script commands into stream calls for music and
// voice. A command resolves a file by its base name, scales the user's volume by the channel's
// modifier and keeps the resulting stream id, where 0 means no stream. User volumes and switches
// come through callbacks, with fallbacks when none are set. Handlers finish by pushing one result,
// or ask to be run again while they wait, keeping their deadline in the current script frame.
// Music names outlive the stream when music is switched off, so that it can be started again.
MusicChannel gMusicChannel;
VoiceChannel gVoiceChannel;
SoundChannel gSoundChannels[SOUND_FIXED_CHANNELS];
VoiceChannelBank gVoiceBank;
SoundChannelBank gSoundBank;

namespace {

// Both start out empty. The getters test each callback before calling it, so they work before a
// source has been installed.
SoundSettingsSource gSettings;
SoundBuiltinHooks gHooks;

}  // namespace

// ---- settings ----

void SetSoundSettingsSource(const SoundSettingsSource& source) { gSettings = source; }
// The fallback volumes share the scale of the modifiers, where 1000 leaves a value unchanged in
// Scaled.
int32_t SoundMusicVolume() { return gSettings.getMusicVolume ? gSettings.getMusicVolume() : 650; }
int32_t SoundVoiceVolume() { return gSettings.getVoiceVolume ? gSettings.getVoiceVolume() : 1000; }
int32_t SoundEffectVolume() { return gSettings.getSoundVolume ? gSettings.getSoundVolume() : 650; }
int32_t SoundIsMaleVoiceOn() {
  // Without a switch callback a voice counts as on when its volume is not 0. The conditionals
  // group from the right, so the "!= 0" test applies only to the fallback.
  return gSettings.isMaleVoiceOn ? gSettings.isMaleVoiceOn() : SoundVoiceVolume() != 0 ? 1 : 0;
}
int32_t SoundIsFemaleVoiceOn() {
  return gSettings.isFemaleVoiceOn ? gSettings.isFemaleVoiceOn() : SoundVoiceVolume() != 0 ? 1 : 0;
}
int32_t SoundIsMusicOn() { return gSettings.isMusicOn ? gSettings.isMusicOn() : SoundMusicVolume() != 0 ? 1 : 0; }
int32_t SoundIsSoundOn() { return gSettings.isSoundOn ? gSettings.isSoundOn() : SoundEffectVolume() != 0 ? 1 : 0; }

void SetSoundBuiltinHooks(const SoundBuiltinHooks& hooks) { gHooks = hooks; }
const SoundBuiltinHooks& GetSoundBuiltinHooks() { return gHooks; }

// ---- shared helpers ----

namespace sndint {

// The modifier is in thousandths: 650 with 500 gives 325. The product is formed in 64 bits because
// two large 32-bit values would overflow before the division.
int32_t Scaled(int32_t setting, int32_t modifier) {
  return static_cast<int32_t>(static_cast<int64_t>(setting) * modifier / 1000);
}

// Cuts text that is too long at a character boundary and terminates it; size must be at least 1.
// With size 4, "ab" followed by a double-byte character gives "ab", since 2 + 2 + 1 exceeds 4.
// Null is copied as an empty string.
void CopyName(char* dst, const char* src, size_t size) {
  if (!src) src = "";
  size_t n = 0;
  while (src[n] && n + 1 < size) {
    size_t len = SjisCharLen(src + n);
    if (n + len + 1 > size) break;
    n += len;
  }
  std::memcpy(dst, src, n);
  dst[n] = '\0';
}

// Ignores letter case, so a script that spells the same file differently does not restart it.
bool SameName(const char* a, const char* b) { return SjisLower(a) == SjisLower(b); }

// Each finished built-in pushes exactly one value. Handlers that return BUILTIN_RETRY push
// nothing, as their result comes from a later run.
int32_t Done(int32_t result) {
  PushInt(result);
  return BUILTIN_DONE;
}
int32_t DoneString(const char* text) {
  PushString(text);
  return BUILTIN_DONE;
}

// A value of 0 means that no wait is under way, which is also the answer when there is no current
// frame.
int32_t FrameWait() { return gCurrentFrame ? gCurrentFrame->waitUntil : 0; }
void SetFrameWait(int32_t value) {
  if (gCurrentFrame) gCurrentFrame->waitUntil = value;
}

// Meant to be run again and again by a wait command. While the status is 1 it sets a short
// deadline and asks for a retry; otherwise it clears the deadline and finishes with 0. Skipping
// ends the wait by stopping the stream, which is why the id comes in by pointer.
int32_t WaitOnStream(int32_t* id) {
  const int32_t status = GetStreamStatus(*id);
  if (ShouldSkip()) {
    StopStream(*id);
    *id = 0;
    SetFrameWait(0);
    return Done(0);
  }
  if (status == 1) {
    // Added as unsigned so that a script clock near its upper limit wraps round instead of
    // overflowing a signed value.
    SetFrameWait(MakeDeadline(static_cast<int32_t>(static_cast<uint32_t>(GetScriptTime()) + 10u)));
    return BUILTIN_RETRY;
  }
  SetFrameWait(0);
  return Done(0);
}

// Turns a fade-out into an immediate one while skipping, so that old sounds do not trail behind
// the skipped text.
int32_t FadeOutMs(int32_t ms) { return ShouldSkip() ? 0 : ms; }

}  // namespace sndint

using namespace sndint;

void SoundBaseName(const char* name, char out[SOUND_CHANNEL_NAME_MAX]) {
  if (!name) name = "";
  // The file part starts after the last folder separator or drive colon and ends at
  // the last '.' of that part; double-byte characters are stepped over whole.
  size_t start = 0;
  // npos stands for "no dot seen", in which case the name runs to the end of the string.
  size_t dot = std::string::npos;
  size_t i = 0;
  while (name[i]) {
    const size_t len = SjisCharLen(name + i);
    // Only single-byte characters are tested, because in CP932 the second byte of a double-byte
    // character can equal a backslash.
    if (len == 1) {
      const char c = name[i];
      if (c == '\\' || c == '/' || c == ':') {
        start = i + 1;
        // Forgets dots in folder names. For "v1.2/boss" the old dot at 2 would lie before the
        // start at 5, and the length end - start would wrap to a huge value.
        dot = std::string::npos;
      } else if (c == '.') {
        dot = i;
      }
    }
    i += len;
  }
  // For "se/door.open.wav" the start is 3 and the last dot is at 12, which leaves "door.open".
  const size_t end = dot == std::string::npos ? i : dot;
  // Room for the extension that is added to it.
  std::string base(name + start, end - start);
  // The copy holds at most SOUND_CHANNEL_NAME_MAX - 5 bytes, so a four-byte extension and the
  // terminator still fit exactly.
  CopyName(out, base.c_str(), SOUND_CHANNEL_NAME_MAX - 4);
}

// Folder and extension of the given name are ignored: "se/door.ogg" yields "door.wav" if that
// exists and "door.ogg" only otherwise. On failure out is an empty string.
bool ResolveSoundFile(const char* name, char out[SOUND_CHANNEL_NAME_MAX]) {
  char base[SOUND_CHANNEL_NAME_MAX];
  SoundBaseName(name, base);
  for (const char* ext : {".wav", ".ogg"}) {
    std::snprintf(out, SOUND_CHANNEL_NAME_MAX, "%s%s", base, ext);
    if (DataFileExists(out)) return true;
  }
  out[0] = '\0';
  return false;
}

// The message serves as a format string and must contain exactly one %s, for the name. Script
// error and log line are switched separately, so a missing file may produce both, one or neither.
void ReportMissingSound(const char* message, const char* name) {
  if (GetReprotNoVoice()) ScriptError(message, name);
  if (GetLogNoVoice()) {
    char line[1024];
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    // A line longer than the buffer is cut and still terminated.
    std::snprintf(line, sizeof line, message, name);
#pragma GCC diagnostic pop
    WriteDebugLog(line);
  }
}

// ---- music ----

namespace {

// Drops the stream id, the names and the modifier; the stream itself is left alone.
void ForgetMusic() {
  // The remembered track is not touched, so music_pop can bring it back after a stop or fade-out.
  MusicChannel& m = gMusicChannel;
  m.id = 0;
  m.modifier = SOUND_MODIFIER_DEFAULT;
  m.name[0] = '\0';
  m.loopPartName[0] = '\0';
}

void StopMusicAndForget() {
  // The stop has to come first, because ForgetMusic zeroes the id it needs.
  StopStream(gMusicChannel.id);
  ForgetMusic();
}

}  // namespace

// An empty name stops the music, but a missing file is only reported and the current track plays
// on. Both files are looked up before a field changes, so a failed call leaves the channel as it
// was.
void StartMusic(const char* file, const char* loopPartFile, int32_t loop) {
  MusicChannel& m = gMusicChannel;
  if (!file || !*file) {
    StopMusicAndForget();
    return;
  }
  char name[SOUND_CHANNEL_NAME_MAX];
  char loopName[SOUND_CHANNEL_NAME_MAX] = {};
  if (!ResolveSoundFile(file, name)) {
    ReportMissingSound(kMsgMissingMusic, file);
    return;
  }
  if (loopPartFile && *loopPartFile && !ResolveSoundFile(loopPartFile, loopName)) {
    ReportMissingSound(kMsgMissingMusic, loopPartFile);
    return;
  }
  // Asking for the track that is already active does not restart it. This return also leaves the
  // loop flag and the modifier unchanged.
  if (GetStreamStatus(m.id) != 0 && SameName(name, m.name) && SameName(loopName, m.loopPartName)) return;
  CopyName(m.name, name, sizeof m.name);
  CopyName(m.loopPartName, loopName, sizeof m.loopPartName);
  m.loop = loop;
  StopStream(m.id);
  m.id = 0;
  // Names and loop flag are already stored at this point, so music that is not started here
  // because it is switched off can be started later by ApplySoundSwitches.
  if (!IsSkippingToChoice() && SoundIsMusicOn()) {
    m.id = PlayStreamWithLoopPart(m.name, m.loopPartName, Scaled(SoundMusicVolume(), m.modifier), loop);
  }
  // The modifier applies to one start; a volume for the track now playing has to be set after this
  // call.
  m.modifier = SOUND_MODIFIER_DEFAULT;
}

// ---- voice ----

void PlayMessageVoice(const char* name, int32_t loop, int32_t force, int32_t male, int32_t mute) {
  VoiceChannel& v = gVoiceChannel;
  if (!name) name = "";
  bool play = mute == 0;
  if (force == 0 && mute == 0) {
    play = (male != 0 ? SoundIsMaleVoiceOn() : SoundIsFemaleVoiceOn()) != 0;
    // Zero volume silences an unforced voice even when its switch callback says on.
    if (SoundVoiceVolume() == 0) play = false;
  }
  // This name leaves everything alone: it returns before the stop, so the running voice continues
  // and pan preset and modifier stay pending.
  if (SameName(name, "##nw##")) return;
  // From here on the old voice ends, even if the new file is missing or will not be played.
  StopStream(v.id);
  v.id = 0;
  char resolved[SOUND_CHANNEL_NAME_MAX];
  if (!ResolveSoundFile(name, resolved)) {
    ReportMissingSound(kMsgMissingVoice, name);
  } else if (play && !ShouldSkip()) {
    if (GetFastVoicePlay()) RequestTimeCompression();
    // Set once before the stream exists, through a call without an id, and once more on the new
    // id.
    if (v.panPreset != 0) PresetStreamPan(v.panPreset);
    v.id = PlayStream(resolved, Scaled(SoundVoiceVolume(), v.modifier), loop);
    if (v.panPreset != 0) SetStreamPan(v.id, v.panPreset);
  }
  // Used up even if no voice was started, so the values cannot carry over to a later, unrelated
  // message.
  v.panPreset = 0;
  v.modifier = SOUND_MODIFIER_DEFAULT;
}

// ---- settings hooks ----

void ApplyMusicVolume(int32_t volume) { SetStreamVolume(gMusicChannel.id, Scaled(volume, gMusicChannel.modifier)); }

void ApplySoundVolume(int32_t volume) {
  SetStreamVolume(gSoundChannels[0].id, Scaled(volume, gSoundChannels[0].modifier));
}

// Keeps the script's modifier in force: a new volume of 800 with a modifier of 500 sets the stream
// to 400.
void ApplyVoiceVolume(int32_t volume) { SetStreamVolume(gVoiceChannel.id, Scaled(volume, gVoiceChannel.modifier)); }

// Brings running streams into line with the switches. Music is stopped or started again from its
// stored names; effects are only stopped, and voices are not touched.
void ApplySoundSwitches() {
  MusicChannel& m = gMusicChannel;
  if (SoundIsMusicOn()) {
    if (m.id == 0) {
      const int32_t volume = Scaled(SoundMusicVolume(), m.modifier);
      if (m.loopPartName[0]) m.id = PlayStreamWithLoopPart(m.name, m.loopPartName, volume, m.loop);
      else if (m.name[0]) m.id = PlayStream(m.name, volume, m.loop);
    }
  } else if (m.id != 0) {
    // Only the id is cleared. Names and loop flag stay, which is what the branch above needs when
    // music is switched on again.
    StopStream(m.id);
    m.id = 0;
  }
  if (!SoundIsSoundOn()) {
    for (SoundChannel& c : gSoundChannels) {
      StopStream(c.id);
      c.id = 0;
    }
  }
}

// Resets the bookkeeping without stopping streams. A stream still running at this point can no
// longer be reached through its channel.
void ClearSoundChannels() {
  MusicChannel& m = gMusicChannel;
  m.id = 0;
  m.name[0] = m.loopPartName[0] = m.rememberedName[0] = m.rememberedLoopPartName[0] = '\0';
  m.rememberedLoop = 0;
  m.modifier = SOUND_MODIFIER_DEFAULT;
  gVoiceChannel.id = 0;
  gVoiceChannel.panPreset = 0;
  gVoiceChannel.lastVoiceName[0] = '\0';
  gVoiceChannel.modifier = SOUND_MODIFIER_DEFAULT;
  for (SoundChannel& c : gSoundChannels) {
    c.id = 0;
    c.panPreset = 0;
    c.name[0] = c.loopPartName[0] = '\0';
    c.modifier = SOUND_MODIFIER_DEFAULT;
  }
  for (int i = 0; i < SOUND_CHANNEL_COUNT; ++i) {
    gVoiceBank.ids[i] = 0;
    gVoiceBank.panPresets[i] = 0;
    gVoiceBank.names[i][0] = '\0';
    gSoundBank.ids[i] = 0;
    gSoundBank.names[i][0] = '\0';
  }
  gSoundBank.panPreset = 0;
  gVoiceBank.modifier = SOUND_MODIFIER_DEFAULT;
  gSoundBank.modifier = SOUND_MODIFIER_DEFAULT;
}

// ---- built-ins ----

namespace {

// Arguments count from 1, so i is both the position and the smallest count at which it exists. A
// music call with one argument gets the default for argument 2.
int32_t ArgLoop(int32_t i, int32_t dflt) { return BuiltinArgc() >= i ? BuiltinArgInt(i) : dflt; }

int32_t BiMusic(int32_t) {
  StartMusic(BuiltinArgString(1), "", ArgLoop(2, 1));
  return Done(0);
}

int32_t BiExtMusic(int32_t) {
  StartMusic(BuiltinArgString(1), BuiltinArgString(2), 1);
  return Done(0);
}

// Names the track that is to follow the current one instead of cutting it off. A missing file is
// reported and the channel stays unchanged.
void ReplaceMusic(const char* file, const char* loopPartFile, int32_t loop) {
  MusicChannel& m = gMusicChannel;
  char name[SOUND_CHANNEL_NAME_MAX];
  char loopName[SOUND_CHANNEL_NAME_MAX] = {};
  if (!ResolveSoundFile(file, name)) {
    ReportMissingSound(kMsgMissingMusicReplace, file);
    return;
  }
  if (loopPartFile && *loopPartFile && !ResolveSoundFile(loopPartFile, loopName)) {
    ReportMissingSound(kMsgMissingMusicReplace, loopPartFile);
    return;
  }
  // Stored at once rather than when the change happens, so a music_push straight after this
  // remembers the replacement.
  CopyName(m.name, name, sizeof m.name);
  CopyName(m.loopPartName, loopName, sizeof m.loopPartName);
  m.loop = loop;
  if (!IsSkippingToChoice()) QueueStreamNext(m.id, m.name, m.loopPartName, loop);
}

int32_t BiMusicReplace(int32_t) {
  ReplaceMusic(BuiltinArgString(1), nullptr, ArgLoop(2, 1));
  return Done(0);
}

int32_t BiExtMusicReplace(int32_t) {
  ReplaceMusic(BuiltinArgString(1), BuiltinArgString(2), 1);
  return Done(0);
}

int32_t BiMusicStatReset(int32_t) {
  ClearStreamEnded(gMusicChannel.id);
  return Done(0);
}

int32_t BiMusicFrequency(int32_t) {
  SetStreamFrequency(gMusicChannel.id, static_cast<uint32_t>(BuiltinArgInt(1)));
  return Done(0);
}

// There is one slot, not a stack: a second push overwrites the first.
int32_t BiMusicPush(int32_t) {
  MusicChannel& m = gMusicChannel;
  CopyName(m.rememberedName, m.name, sizeof m.rememberedName);
  CopyName(m.rememberedLoopPartName, m.loopPartName, sizeof m.rememberedLoopPartName);
  m.rememberedLoop = m.loop;
  return Done(0);
}

int32_t BiMusicPop(int32_t) {
  MusicChannel& m = gMusicChannel;
  // Nothing is done if the channel already holds the same names and loop flag. The slot is not
  // cleared by a pop, so the same track can be brought back repeatedly.
  if (SameName(m.rememberedName, m.name) && SameName(m.rememberedLoopPartName, m.loopPartName) &&
      m.rememberedLoop == m.loop)
    return Done(0);
  if (m.rememberedName[0]) {
    // Copies: StartMusic rewrites the channel's own fields.
    std::string name = m.rememberedName, loopPart = m.rememberedLoopPartName;
    StartMusic(name.c_str(), loopPart.c_str(), m.rememberedLoop);
  } else {
    // If no music was set at the time of the push, going back to that state means silence.
    StopMusicAndForget();
  }
  return Done(0);
}

int32_t BiMusicStop(int32_t) {
  StopMusicAndForget();
  return Done(0);
}

int32_t BiMusicPause(int32_t) {
  PauseStream(gMusicChannel.id);
  return Done(0);
}

int32_t BiMusicResume(int32_t) {
  ResumeStream(gMusicChannel.id);
  return Done(0);
}

int32_t BiMusicVol(int32_t) {
  // Stored so that a later change of the user's volume is scaled by the same modifier.
  gMusicChannel.modifier = BuiltinArgInt(1);
  SetStreamVolume(gMusicChannel.id, Scaled(SoundMusicVolume(), gMusicChannel.modifier));
  return Done(0);
}

int32_t BiMusicFade(int32_t) {
  FadeStream(gMusicChannel.id, Scaled(SoundMusicVolume(), BuiltinArgInt(1)), BuiltinArgInt(2));
  return Done(0);
}

int32_t BiMusicFadeout(int32_t) {
  FadeOutStream(gMusicChannel.id, 0, FadeOutMs(BuiltinArgInt(1)));
  // Must follow the fade call, which still needs the id. The fading stream then no longer belongs
  // to the channel, so new music does not stop it.
  ForgetMusic();
  return Done(0);
}

// Runs in two stages. The first call starts the fade, stores a deadline in the frame and asks for
// a retry; later calls find the deadline and finish once it has passed.
int32_t BiMusicFadeoutWait(int32_t) {
  int32_t ms = BuiltinArgInt(1);
  if (ShouldSkip()) ms = 0;
  // Has to be tested before the fade is started, or each retry would begin a new fade and move the
  // deadline on.
  if (FrameWait() != 0) {
    if (!DeadlinePassed(FrameWait(), GetScriptTime())) return BUILTIN_RETRY;
    SetFrameWait(0);
    return Done(0);
  }
  MusicChannel& m = gMusicChannel;
  // With no time to fade, the stream is stopped and the command finishes in the same call.
  if (ms <= 0) {
    StopStream(m.id);
    m.id = 0;
    SetFrameWait(0);
    return Done(0);
  }
  FadeOutStream(m.id, 0, ms);
  ForgetMusic();
  // With the script clock at 5000 and a fade of 1500, the wait ends at 6500.
  SetFrameWait(MakeDeadline(static_cast<int32_t>(static_cast<uint32_t>(GetScriptTime()) + static_cast<uint32_t>(ms))));
  return BUILTIN_RETRY;
}

int32_t BiMusicStat(int32_t) { return Done(GetStreamStatus(gMusicChannel.id)); }

int32_t BiMusicWait(int32_t) { return WaitOnStream(&gMusicChannel.id); }

int32_t BiVoice(int32_t) {
  if (InitDirectSound() != 0) return Done(0);
  const char* name = BuiltinArgString(1);
  const int32_t loop = ArgLoop(2, 0);
  CopyName(gVoiceChannel.lastVoiceName, name, sizeof gVoiceChannel.lastVoiceName);
  if (gHooks.execVoiceControlCode) {
    // The control code is "v", the loop number and the name, so "abc" with loop 0 becomes "v0abc".
    // When a hook is installed, starting the voice is left to it.
    std::string code = "v" + std::to_string(loop) + name;
    gHooks.execVoiceControlCode(code.c_str());
  } else {
    PlayMessageVoice(name, loop, 0, 0, 0);
  }
  return Done(0);
}

int32_t BiVoiceRaw(int32_t) {
  if (InitDirectSound() != 0) return Done(0);
  const char* name = BuiltinArgString(1);
  CopyName(gVoiceChannel.lastVoiceName, name, sizeof gVoiceChannel.lastVoiceName);
  // Bypasses the hook and passes force as 1, so the voice plays even with the voice switch off or
  // the volume at 0.
  PlayMessageVoice(name, ArgLoop(2, 0), 1, 0, 0);
  return Done(0);
}

int32_t BiVoiceStop(int32_t) {
  StopStream(gVoiceChannel.id);
  gVoiceChannel.id = 0;
  gVoiceChannel.modifier = SOUND_MODIFIER_DEFAULT;
  return Done(0);
}

int32_t BiVoiceVol(int32_t) {
  if (InitDirectSound() == 0) {
    gVoiceChannel.modifier = BuiltinArgInt(1);
    SetStreamVolume(gVoiceChannel.id, Scaled(SoundVoiceVolume(), gVoiceChannel.modifier));
  }
  return Done(0);
}

int32_t BiVoicePan(int32_t) {
  if (InitDirectSound() == 0) {
    const int32_t pan = BuiltinArgInt(1);
    // A running voice is changed directly; otherwise the value is kept for the next
    // PlayMessageVoice, which uses it once.
    if (gVoiceChannel.id != 0) SetStreamPan(gVoiceChannel.id, pan);
    else gVoiceChannel.panPreset = pan;
  }
  return Done(0);
}

int32_t BiVoiceFade(int32_t) {
  FadeStream(gVoiceChannel.id, Scaled(SoundVoiceVolume(), BuiltinArgInt(1)), BuiltinArgInt(2));
  return Done(0);
}

int32_t BiVoiceFadeout(int32_t) {
  FadeOutStream(gVoiceChannel.id, 0, FadeOutMs(BuiltinArgInt(1)));
  gVoiceChannel.id = 0;
  gVoiceChannel.modifier = SOUND_MODIFIER_DEFAULT;
  return Done(0);
}

int32_t BiVoiceStat(int32_t) {
  if (InitDirectSound() != 0) return Done(0);
  return Done(GetStreamStatus(gVoiceChannel.id));
}

int32_t BiVoiceWait(int32_t) { return WaitOnStream(&gVoiceChannel.id); }

// Returns the name last given to a voice command, whether or not that voice was found, played or
// has ended.
int32_t BiVoiceGetFn(int32_t) { return DoneString(gVoiceChannel.lastVoiceName); }

// Serves both the voice and the sound query, since the lookup is the same. It only answers 1 or 0
// and does not report a missing file.
int32_t BiSoundIsExist(int32_t) {
  char resolved[SOUND_CHANNEL_NAME_MAX];
  return Done(ResolveSoundFile(BuiltinArgString(1), resolved) ? 1 : 0);
}

const BuiltinEntry kMusicVoiceBuiltins[] = {
    {0x4980F82Cu, "music", BiMusic, nullptr},
    {0x0DC634C4u, "extmusic", BiExtMusic, nullptr},
    {0xABB7FCFBu, "music_replace", BiMusicReplace, nullptr},
    {0x844D2028u, "extmusic_replace", BiExtMusicReplace, nullptr},
    {0x91CEACF2u, "music_stat_reset", BiMusicStatReset, nullptr},
    {0xEEAA9104u, "music_frequency", BiMusicFrequency, nullptr},
    {0xA589DBD1u, "music_push", BiMusicPush, nullptr},
    {0xF86FC950u, "music_pop", BiMusicPop, nullptr},
    {0x0C070535u, "music_stop", BiMusicStop, nullptr},
    {0x2626FE02u, "music_pause", BiMusicPause, nullptr},
    {0xD011FF32u, "music_resume", BiMusicResume, nullptr},
    {0xE7B90DF5u, "music_vol", BiMusicVol, nullptr},
    {0x4F6367B3u, "music_fade", BiMusicFade, nullptr},
    {0x15EEDEAAu, "music_fadeout", BiMusicFadeout, nullptr},
    {0x379FDB39u, "music_fadeout_wait", BiMusicFadeoutWait, nullptr},
    {0xF8D8925Bu, "music_stat", BiMusicStat, nullptr},
    {0xD8279A9Bu, "music_wait", BiMusicWait, nullptr},
    {0x32D0236Cu, "voice", BiVoice, nullptr},
    {0x90D5298Au, "voice_raw", BiVoiceRaw, nullptr},
    {0x05D6ED69u, "voice_stop", BiVoiceStop, nullptr},
    {0x801D7AF9u, "voice_vol", BiVoiceVol, nullptr},
    {0xDF91CFC5u, "voice_pan", BiVoicePan, nullptr},
    {0x46B28FEFu, "voice_fade", BiVoiceFade, nullptr},
    {0x173B92D1u, "voice_fadeout", BiVoiceFadeout, nullptr},
    {0xF1097A07u, "voice_stat", BiVoiceStat, nullptr},
    {0xD1F672C7u, "voice_wait", BiVoiceWait, nullptr},
    {0xDEAF7041u, "voice_get_fn$", BiVoiceGetFn, nullptr},
    {0x649CFC79u, "voice_is_exist", BiSoundIsExist, nullptr},
    {0x45AD5F4Du, "sound_is_exist", BiSoundIsExist, nullptr},
};

}  // namespace

bool RegisterSoundBuiltins() {
  bool ok = RegisterBuiltinTable(kMusicVoiceBuiltins, sizeof kMusicVoiceBuiltins / sizeof kMusicVoiceBuiltins[0]);
  // The call stands left of && so that the channel table is registered even if the first table
  // failed; the result is true only if both succeeded.
  ok = RegisterChannelBuiltins() && ok;
  return ok;
}
