// The script side of sound: the music and voice channels, the four fixed sound-effect
// channels and the two numbered banks, the rules they share (script name to file,
// missing-file reports, volume = user setting x modifier / 1000, skip and settings
// gates) and their built-ins. Everything here runs on the main thread and drives the
// streaming engine by stream id only.
#pragma once
#include <cstdint>

inline constexpr int SOUND_CHANNEL_COUNT = 20;
inline constexpr int SOUND_FIXED_CHANNELS = 4;
inline constexpr int SOUND_CHANNEL_NAME_MAX = 260;
inline constexpr int32_t SOUND_MODIFIER_DEFAULT = 1000;

struct MusicChannel {
  int32_t id = 0;
  char name[SOUND_CHANNEL_NAME_MAX] = {};
  char loopPartName[SOUND_CHANNEL_NAME_MAX] = {};
  int32_t loop = 0;
  int32_t modifier = SOUND_MODIFIER_DEFAULT;
  char rememberedName[SOUND_CHANNEL_NAME_MAX] = {};
  char rememberedLoopPartName[SOUND_CHANNEL_NAME_MAX] = {};
  int32_t rememberedLoop = 0;
};

struct VoiceChannel {
  int32_t id = 0;
  int32_t modifier = SOUND_MODIFIER_DEFAULT;
  int32_t panPreset = 0;
  char lastVoiceName[SOUND_CHANNEL_NAME_MAX] = {};
};

// One of sound, sound2, sound3, sound4.
struct SoundChannel {
  int32_t id = 0;
  char name[SOUND_CHANNEL_NAME_MAX] = {};
  char loopPartName[SOUND_CHANNEL_NAME_MAX] = {};
  int32_t loop = 0;
  int32_t modifier = SOUND_MODIFIER_DEFAULT;
  int32_t panPreset = 0;
};

struct VoiceChannelBank {
  int32_t ids[SOUND_CHANNEL_COUNT] = {};
  char names[SOUND_CHANNEL_COUNT][SOUND_CHANNEL_NAME_MAX] = {};
  int32_t panPresets[SOUND_CHANNEL_COUNT] = {};
  int32_t modifier = SOUND_MODIFIER_DEFAULT;
};

struct SoundChannelBank {
  int32_t ids[SOUND_CHANNEL_COUNT] = {};
  char names[SOUND_CHANNEL_COUNT][SOUND_CHANNEL_NAME_MAX] = {};
  int32_t panPreset = 0;
  int32_t modifier = SOUND_MODIFIER_DEFAULT;
};

extern MusicChannel gMusicChannel;
extern VoiceChannel gVoiceChannel;
extern SoundChannel gSoundChannels[SOUND_FIXED_CHANNELS];
extern VoiceChannelBank gVoiceBank;
extern SoundChannelBank gSoundBank;

// The user's volumes (0..1000) and switches. The settings layer installs its getters;
// a null getter answers the stock default (music 650, voice 1000, sound 650, all
// switches on, a switch counting as off while its volume is 0).
struct SoundSettingsSource {
  int32_t (*getMusicVolume)() = nullptr;
  int32_t (*getVoiceVolume)() = nullptr;
  int32_t (*getSoundVolume)() = nullptr;
  int32_t (*isMaleVoiceOn)() = nullptr;
  int32_t (*isFemaleVoiceOn)() = nullptr;
  int32_t (*isMusicOn)() = nullptr;
  int32_t (*isSoundOn)() = nullptr;
};
void SetSoundSettingsSource(const SoundSettingsSource& source);
int32_t SoundMusicVolume();
int32_t SoundVoiceVolume();
int32_t SoundEffectVolume();
int32_t SoundIsMaleVoiceOn();
int32_t SoundIsFemaleVoiceOn();
int32_t SoundIsMusicOn();
int32_t SoundIsSoundOn();

// What the sound built-ins call in the message window. `voice` hands the control code
// "v<loop><name>" to it with force 0; with no hook installed the voice is played with
// PlayMessageVoice(name, loop, 0, 0, 0).
struct SoundBuiltinHooks {
  void (*execVoiceControlCode)(const char* code) = nullptr;
};
void SetSoundBuiltinHooks(const SoundBuiltinHooks& hooks);
const SoundBuiltinHooks& GetSoundBuiltinHooks();

// Binds every music, voice, sound-channel and bank built-in.
bool RegisterSoundBuiltins();

// The base name of a script's name (folder and extension dropped) + ".wav" when that
// data file exists, else + ".ogg" when that exists; false when neither does.
bool ResolveSoundFile(const char* name, char out[SOUND_CHANNEL_NAME_MAX]);
// The file-name part of a path as the path splitter gives it (no folder, no extension).
void SoundBaseName(const char* name, char out[SOUND_CHANNEL_NAME_MAX]);
// The development reports of a missing file: a script error and/or a debug-log line.
void ReportMissingSound(const char* message, const char* name);

// The body of the music play built-ins; also restarts the music of a loaded game.
void StartMusic(const char* file, const char* loopPartFile, int32_t loop);
// The voice of the message window's voice control code.
void PlayMessageVoice(const char* name, int32_t loop, int32_t force, int32_t male, int32_t mute);
// The play procedure of fixed channel 0..3 (does not stop its previous stream).
void StartSound(int channel, const char* file, const char* loopPartFile, int32_t loop);

// Hooks of the settings dialogs after a volume or a switch changed.
void ApplyMusicVolume(int32_t volume);
void ApplySoundVolume(int32_t volume);
void ApplyVoiceVolume(int32_t volume);
void ApplySoundSwitches();

// Empties every channel (ids, names, pan presets) and puts every modifier back to 1000;
// the loop flags of the music and the fixed channels stay. Streams are not touched.
void ClearSoundChannels();
