// The player's settings: the record loaded once at start-up from the per-user settings
// store (each default from its environment key), the values read on demand, the font
// selection and the voice dialog's texts, and the getters the audio engine, the glyph
// renderer and the request queue call.
#pragma once
#include <cstdint>

inline constexpr int VOICE_LEVEL_COUNT = 30;
inline constexpr int VOICE_LABEL_COUNT = 15;
inline constexpr int VOICE_TEXT_BYTES = 128;
inline constexpr int FONT_FACE_BYTES = 64;
inline constexpr int DEFAULT_FACE_BYTES = 32;

struct UserSettings {
  int32_t effect_speed = 1000;
  int32_t moji_speed = 1000;
  int32_t auto_speed = 1000;
  int32_t music_volume = 650;
  int32_t voice_volume = 1000;
  int32_t sound_volume = 650;
  int32_t talk_male = 1;
  int32_t talk_female = 1;
  int32_t play_music = 1;
  int32_t play_sound = 1;
  int32_t voice_continue = 0;
  int32_t voice_panning = 0;
  int32_t voice_musicdown = 0;
  int32_t voice_musicdown_volume = 500;
  int32_t voice_level[VOICE_LEVEL_COUNT] = {};
};
extern UserSettings gUserSettings;

// Font selection and the voice dialog's texts (not stored).
extern char gFontFace[FONT_FACE_BYTES];
extern int32_t gAllowProportional;
extern char gDefaultFace[DEFAULT_FACE_BYTES];
extern char gVoiceNames[VOICE_LEVEL_COUNT][VOICE_TEXT_BYTES];
extern char gVoiceLabels[VOICE_LABEL_COUNT][VOICE_TEXT_BYTES];

// Reads every field in the order of the record, each with its default, then
// "FastModeFlg_AR" (default: the current fast-mode flag) through SetFastModeFlag.
void LoadUserSettings();

int32_t GetMusicVolume();
int32_t GetVoiceVolume();
int32_t GetSoundVolume();
// A switch counts as off while its volume is 0.
int32_t IsMaleVoiceOn();
int32_t IsFemaleVoiceOn();
int32_t IsMusicOn();
int32_t IsSoundOn();

// Read from the settings store at each call.
int32_t GetSaveScreenPos();       // SaveScreenpos, 1
int32_t GetQuickloadFailsafe();   // QuickloadFailsafe, QUICKLOAD_FAILSAFE (2)
int32_t GetQuicksaveFailsafe();   // QuicksaveFailsafe, QUICKSAVE_FAILSAFE (0)
int32_t GetFontAntiSetting();     // FontAnti, 1
int32_t GetFontShadowSetting();   // FontShadow, 1
int32_t GetFuchidoriSetting();    // Fuchidori, 1
int32_t GetFontBoldSetting();     // FontBold, 0
// The environment defaults of the two confirmations (read once and kept).
int32_t GetQuickloadFailsafeDefault();
int32_t GetQuicksaveFailsafeDefault();

// One value under REG_GLOBAL / REG_LOCAL, as decimal text.
int32_t ReadUserValue(const char* name, int32_t defaultValue);
void StoreUserValue(const char* name, int32_t value);

// Copies at most size - 1 bytes of text and the NUL (a plain byte cut).
void CopySettingText(char* out, int size, const char* text);

// What the dialogs and setters call in the sound layer when a volume or a switch
// changed (defaults: the sound built-ins' Apply routines; tests replace them).
struct SettingsSoundHooks {
  void (*applyMusicVolume)(int32_t volume) = nullptr;
  void (*applySoundVolume)(int32_t volume) = nullptr;
  void (*applyVoiceVolume)(int32_t volume) = nullptr;
  void (*applySoundSwitches)() = nullptr;
};
SettingsSoundHooks& GetSettingsSoundHooks();

// Wires the settings into the other subsystems: the sound layer's settings source, the
// start-up links (loadUserSettings, getSaveScreenPos) and the general built-ins' dialog
// hook. Start-up calls it once before the links are used; safe to call again.
void InitUserSettings();

// Back to the stock record, empty texts, no kept environment defaults and the stock
// sound hooks (tests).
void ResetUserSettings();
