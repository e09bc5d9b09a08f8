/*
 * Keeps the player's settings in one global record and hands them to the sound, start-up and
 * dialog code through function pointers. InitUserSettings installs those pointers without reading
 * a value; LoadUserSettings fills the record from the settings store. Volumes and switches are
 * then answered from memory, while the screen position, failsafe and font getters go back through
 * ReadUserValue at each call.
 */
#include "shell/usersettings.h"

#include <cstdio>
#include <cstring>

#include "audio/sound_builtins.h"
#include "foundation/env.h"
#include "foundation/registry.h"
#include "shell/links.h"
#include "shell/settings_dialog.h"
#include "vm/builtins_general.h"
#include "vm/skip.h"

// The struct's own default leaves the voice levels at 0, so the initialiser raises each to 1000,
// the same default LoadUserSettings uses for a level with no stored value.
UserSettings gUserSettings = [] {
  UserSettings s;
  for (int32_t& level : s.voice_level) level = 1000;
  return s;
}();
char gFontFace[FONT_FACE_BYTES] = {};
int32_t gAllowProportional = 0;
char gDefaultFace[DEFAULT_FACE_BYTES] = {};
char gVoiceNames[VOICE_LEVEL_COUNT][VOICE_TEXT_BYTES] = {};
char gVoiceLabels[VOICE_LABEL_COUNT][VOICE_TEXT_BYTES] = {};

namespace {

int32_t gQuickloadDefault = -1;  // -1: not read yet
int32_t gQuicksaveDefault = -1;

SettingsSoundHooks StockSoundHooks() {
  SettingsSoundHooks h;
  h.applyMusicVolume = ApplyMusicVolume;
  h.applySoundVolume = ApplySoundVolume;
  h.applyVoiceVolume = ApplyVoiceVolume;
  h.applySoundSwitches = ApplySoundSwitches;
  return h;
}
SettingsSoundHooks gSoundHooks = StockSoundHooks();

int SaveScreenPosLink() { return GetSaveScreenPos(); }

// Any value other than 0 opens the speed dialog.
bool OpenGeneralDialog(int32_t which) {
  if (which == 0) OpenVolumeDialog();
  else OpenSpeedDialog();
  return true;
}

}  // namespace

SettingsSoundHooks& GetSettingsSoundHooks() { return gSoundHooks; }

int32_t ReadUserValue(const char* name, int32_t defaultValue) {
  return ReadRegInt(GetRegGlobal(), GetRegLocal(), name, defaultValue);
}

// Writes the store but leaves gUserSettings alone, so a caller changing a loaded setting must
// update the record as well.
void StoreUserValue(const char* name, int32_t value) { WriteRegInt(GetRegGlobal(), GetRegLocal(), name, value); }

// Null text gives an empty string. With a size of 32, a 40-byte text keeps its first 31 bytes,
// which can split a multi-byte character. The size must be at least 1, since the terminator is
// written in every case.
void CopySettingText(char* out, int size, const char* text) {
  size_t n = text ? std::strlen(text) : 0;
  if (n > static_cast<size_t>(size - 1)) n = static_cast<size_t>(size - 1);
  if (n) std::memcpy(out, text, n);
  out[n] = '\0';
}

void LoadUserSettings() {
  UserSettings& s = gUserSettings;
  s.effect_speed = ReadUserValue("EffectSpeed", GetEffectSpeed());
  s.moji_speed = ReadUserValue("MojiSpeed", GetMojiSpeed());
  s.auto_speed = ReadUserValue("AutoSpeed", GetAutoSpeed());
  s.music_volume = ReadUserValue("MusicVolume", GetMusicVol());
  s.voice_volume = ReadUserValue("VoiceVolume", GetVoiceVol());
  s.sound_volume = ReadUserValue("SoundVolume", GetSoundVol());
  s.talk_male = ReadUserValue("TalkMale", GetIsTalkMale());
  s.talk_female = ReadUserValue("TalkFemale", GetIsTalkFemale());
  s.play_music = ReadUserValue("PlayMusic", GetIsPlayMusic());
  s.play_sound = ReadUserValue("PlaySound", GetIsPlaySound());
  s.voice_continue = ReadUserValue("VoiceContinue", GetIsVoiceContinue());
  s.voice_panning = ReadUserValue("VoicePanning", GetIsVoicePanning());
  s.voice_musicdown = ReadUserValue("VoiceMusicdown", 0);
  s.voice_musicdown_volume = ReadUserValue("VoiceMusicdownVol", 500);
  for (int i = 0; i < VOICE_LEVEL_COUNT; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "VoiceSetupLvl%d", i);
    s.voice_level[i] = ReadUserValue(name, 1000);
  }
  SetFastModeFlag(ReadUserValue("FastModeFlg_AR", GetFastModeFlag()));
}

int32_t GetMusicVolume() { return gUserSettings.music_volume; }
int32_t GetVoiceVolume() { return gUserSettings.voice_volume; }
int32_t GetSoundVolume() { return gUserSettings.sound_volume; }
// Testing the volume here leaves the switch itself intact: with talk_male 1 and voice_volume 0
// this returns 0, and raising the volume brings back 1.
int32_t IsMaleVoiceOn() { return gUserSettings.voice_volume ? gUserSettings.talk_male : 0; }
int32_t IsFemaleVoiceOn() { return gUserSettings.voice_volume ? gUserSettings.talk_female : 0; }
int32_t IsMusicOn() { return gUserSettings.music_volume ? gUserSettings.play_music : 0; }
int32_t IsSoundOn() { return gUserSettings.sound_volume ? gUserSettings.play_sound : 0; }

int32_t GetQuickloadFailsafeDefault() {
  // An environment value of -1 looks the same as one not read yet, so it would be looked up again
  // at each call.
  if (gQuickloadDefault == -1) gQuickloadDefault = GetEnvInt("QUICKLOAD_FAILSAFE", 2);
  return gQuickloadDefault;
}
int32_t GetQuicksaveFailsafeDefault() {
  if (gQuicksaveDefault == -1) gQuicksaveDefault = GetEnvInt("QUICKSAVE_FAILSAFE", 0);
  return gQuicksaveDefault;
}

int32_t GetSaveScreenPos() { return ReadUserValue("SaveScreenpos", 1); }
int32_t GetQuickloadFailsafe() { return ReadUserValue("QuickloadFailsafe", GetQuickloadFailsafeDefault()); }
int32_t GetQuicksaveFailsafe() { return ReadUserValue("QuicksaveFailsafe", GetQuicksaveFailsafeDefault()); }
int32_t GetFontAntiSetting() { return ReadUserValue("FontAnti", 1); }
int32_t GetFontShadowSetting() { return ReadUserValue("FontShadow", 1); }
int32_t GetFuchidoriSetting() { return ReadUserValue("Fuchidori", 1); }
int32_t GetFontBoldSetting() { return ReadUserValue("FontBold", 0); }

void InitUserSettings() {
  SoundSettingsSource source;
  source.getMusicVolume = GetMusicVolume;
  source.getVoiceVolume = GetVoiceVolume;
  source.getSoundVolume = GetSoundVolume;
  source.isMaleVoiceOn = IsMaleVoiceOn;
  source.isFemaleVoiceOn = IsFemaleVoiceOn;
  source.isMusicOn = IsMusicOn;
  source.isSoundOn = IsSoundOn;
  SetSoundSettingsSource(source);
  ShellPartsLink& parts = ShellParts();
  parts.loadUserSettings = LoadUserSettings;
  parts.getSaveScreenPos = SaveScreenPosLink;
  GetGeneralBuiltinHooks().openSettingsDialog = OpenGeneralDialog;
}

void ResetUserSettings() {
  gUserSettings = UserSettings{};
  // The fresh record has zeroed voice levels, so they are raised again. This function resets
  // memory only: stored values survive and come back at the next LoadUserSettings.
  for (int32_t& level : gUserSettings.voice_level) level = 1000;
  gFontFace[0] = '\0';
  gAllowProportional = 0;
  gDefaultFace[0] = '\0';
  std::memset(gVoiceNames, 0, sizeof gVoiceNames);
  std::memset(gVoiceLabels, 0, sizeof gVoiceLabels);
  gQuickloadDefault = -1;
  gQuicksaveDefault = -1;
  gSoundHooks = StockSoundHooks();
}
