/*
 * Implements the script built-ins that read and change user settings, and the table that ties each
 * one to its hash and script name. A built-in reads its arguments by position starting at 1,
 * pushes exactly one result and returns BUILTIN_DONE; setters push 0. Speed and volume setters
 * change gUserSettings before they store the value, so the matching getters see it at once. The
 * font built-ins share the global face buffer with the preview and the dialogs.
 * RegisterSettingsBuiltins hands the table to the dispatcher.
 */
#include "shell/settings_builtins.h"

#include <iterator>

#include "shell/config_dialog.h"
#include "shell/settings_dialog.h"
#include "shell/usersettings.h"
#include "text/console.h"
#include "vm/dispatch.h"

namespace {

// Serves integer results only; a built-in that returns text pushes the string itself and returns
// BUILTIN_DONE.
int32_t Done(int32_t value) {
  PushInt(value);
  return BUILTIN_DONE;
}

// Count is deduced from the array, so the names and the labels share this body and its bounds.
template <int Count>
void FillTexts(char (&entries)[Count][VOICE_TEXT_BYTES], int32_t argc) {
  // All entries are emptied first, so a shorter list leaves no text from an earlier call. With two
  // arguments, entries 0 and 1 are filled and the rest stay empty; arguments beyond Count are
  // ignored.
  for (auto& e : entries) e[0] = '\0';
  for (int32_t i = 1; i <= argc && i <= Count; ++i) CopySettingText(entries[i - 1], VOICE_TEXT_BYTES, BuiltinArgString(i));
}

int32_t SetVoiceNames(int32_t argc) {
  FillTexts(gVoiceNames, argc);
  return Done(0);
}
int32_t SetVoiceLabels(int32_t argc) {
  FillTexts(gVoiceLabels, argc);
  return Done(0);
}
int32_t GetVoiceLevel(int32_t) {
  int32_t index = BuiltinArgInt(1);
  // The index is clamped, not refused: -3 reads entry 0 and a too large one reads the last entry.
  if (index < 0) index = 0;
  if (index > VOICE_LEVEL_COUNT - 1) index = VOICE_LEVEL_COUNT - 1;
  // With talk_female at 0 the answer is 0 whatever level is stored.
  return Done(gUserSettings.talk_female ? gUserSettings.voice_level[index] : 0);
}

// Replaces the current face and the proportional flag together, so callers must supply both
// arguments.
void TakeFontSelection() {
  CopySettingText(gFontFace, FONT_FACE_BYTES, BuiltinArgString(1));
  gAllowProportional = BuiltinArgInt(2);
}
int32_t FontDialogBuiltin(int32_t) {
  // The selection comes first because the preview is built from gFontFace. The face is pushed
  // after OpenFontDialog returns, so a change made during that call reaches the script.
  TakeFontSelection();
  BuildFontPreview(gFontFace);
  OpenFontDialog();
  PushString(gFontFace);
  return BUILTIN_DONE;
}
int32_t SetFontName(int32_t) {
  TakeFontSelection();
  return Done(0);
}
int32_t GetFontName(int32_t) {
  PushString(gFontFace);
  return BUILTIN_DONE;
}
int32_t SetDefaultFont(int32_t) {
  // Writes a buffer of its own; the current face in gFontFace does not change.
  CopySettingText(gDefaultFace, DEFAULT_FACE_BYTES, BuiltinArgString(1));
  return Done(0);
}
int32_t ConfigDialog(int32_t) {
  BuildFontPreview(gFontFace);
  OpenConfigDialog();
  return Done(0);
}

int32_t GetEffectSpeedB(int32_t) { return Done(gUserSettings.effect_speed); }
int32_t GetTextSpeedB(int32_t) {
  int32_t own = GetConsoleSpeed();
  // Only -1 means the console has no speed of its own. A console speed of 0 is returned as 0 and
  // does not fall back to moji_speed.
  return Done(own != -1 ? own : gUserSettings.moji_speed);
}
int32_t GetAutoSpeedB(int32_t) { return Done(gUserSettings.auto_speed); }
int32_t IsTalkMaleB(int32_t) { return Done(gUserSettings.talk_male); }
int32_t IsTalkFemaleB(int32_t) { return Done(gUserSettings.talk_female); }

// The member pointer is a template argument, so each setting gets its own function from one body.
// For example, config_set_effect_speed with 5 sets effect_speed to 5 and stores 5 under
// "EffectSpeed".
template <int32_t UserSettings::*Field>
int32_t SetStored(const char* valueName) {
  gUserSettings.*Field = BuiltinArgInt(1);
  StoreUserValue(valueName, gUserSettings.*Field);
  return Done(0);
}
int32_t SetEffectSpeedB(int32_t) { return SetStored<&UserSettings::effect_speed>("EffectSpeed"); }
int32_t SetTextSpeedB(int32_t) { return SetStored<&UserSettings::moji_speed>("MojiSpeed"); }
int32_t SetAutoSpeedB(int32_t) { return SetStored<&UserSettings::auto_speed>("AutoSpeed"); }

int32_t SetSoundVolumeB(int32_t) {
  gUserSettings.sound_volume = BuiltinArgInt(1);
  // The hook may be unset; the volume is then still kept in memory and stored. The voice and music
  // setters follow the same order.
  if (auto f = GetSettingsSoundHooks().applySoundVolume) f(gUserSettings.sound_volume);
  StoreUserValue("SoundVolume", gUserSettings.sound_volume);
  return Done(0);
}
int32_t SetVoiceVolumeB(int32_t) {
  gUserSettings.voice_volume = BuiltinArgInt(1);
  if (auto f = GetSettingsSoundHooks().applyVoiceVolume) f(gUserSettings.voice_volume);
  StoreUserValue("VoiceVolume", gUserSettings.voice_volume);
  return Done(0);
}
int32_t SetMusicVolumeB(int32_t) {
  gUserSettings.music_volume = BuiltinArgInt(1);
  if (auto f = GetSettingsSoundHooks().applyMusicVolume) f(gUserSettings.music_volume);
  StoreUserValue("MusicVolume", gUserSettings.music_volume);
  return Done(0);
}

int32_t IsVoiceContinueB(int32_t) { return Done(gUserSettings.voice_continue); }
int32_t IsVoicePanningB(int32_t) { return Done(gUserSettings.voice_panning); }
int32_t IsVoiceMusicdownB(int32_t) { return Done(gUserSettings.voice_musicdown); }
int32_t VoiceMusicdownVolB(int32_t) { return Done(gUserSettings.voice_musicdown_volume); }
// The same getter decides whether a quick load request asks the player first.
int32_t IsQuickloadFailsafeB(int32_t) { return Done(GetQuickloadFailsafe()); }
int32_t IsQuicksaveFailsafeB(int32_t) { return Done(GetQuicksaveFailsafe()); }
// Unlike the speed setters, this and the quick save one only store the value and do not touch
// gUserSettings.
int32_t SetQuickloadFailsafeB(int32_t) {
  StoreUserValue("QuickloadFailsafe", BuiltinArgInt(1));
  return Done(0);
}
int32_t SetQuicksaveFailsafeB(int32_t) {
  StoreUserValue("QuicksaveFailsafe", BuiltinArgInt(1));
  return Done(0);
}
int32_t GetFontAntiB(int32_t) { return Done(GetFontAntiSetting()); }
int32_t GetFontShadowB(int32_t) { return Done(GetFontShadowSetting()); }
int32_t GetFuchidoriB(int32_t) { return Done(GetFuchidoriSetting()); }
int32_t GetFontBoldB(int32_t) { return Done(GetFontBoldSetting()); }

// Each row holds the hash, the script name and the function, with the last field null. The names
// ending in "$" are those that push a string, so a new row should keep the suffix and the push in
// step.
const BuiltinEntry kSettingsBuiltins[] = {
    {0xB3FFDFFAu, "config_set_voice_names", SetVoiceNames, nullptr},
    {0x15D07DF8u, "config_set_voice_labels", SetVoiceLabels, nullptr},
    {0x1F9F3D5Au, "config_get_voice_level", GetVoiceLevel, nullptr},
    {0x95FF28F2u, "font_dialog$", FontDialogBuiltin, nullptr},
    {0x1EC3C6BBu, "set_font_name", SetFontName, nullptr},
    {0xC5270429u, "get_font_name$", GetFontName, nullptr},
    {0xCD111B0Eu, "config_set_default_font", SetDefaultFont, nullptr},
    {0x4EA2D1FCu, "config_dialog", ConfigDialog, nullptr},
    {0x111BD910u, "config_get_effect_speed", GetEffectSpeedB, nullptr},
    {0xE5C70196u, "config_get_text_speed", GetTextSpeedB, nullptr},
    {0xEE154520u, "config_get_auto_speed", GetAutoSpeedB, nullptr},
    {0x02026AC6u, "is_talk_male", IsTalkMaleB, nullptr},
    {0x97BD691Du, "is_talk_female", IsTalkFemaleB, nullptr},
    {0x0C93FCB4u, "config_set_effect_speed", SetEffectSpeedB, nullptr},
    {0x6501CC30u, "config_set_text_speed", SetTextSpeedB, nullptr},
    {0x6ED38886u, "config_set_auto_speed", SetAutoSpeedB, nullptr},
    {0x072E738Cu, "config_set_sound_volume", SetSoundVolumeB, nullptr},
    {0x6EAEC2A0u, "config_set_voice_volume", SetVoiceVolumeB, nullptr},
    {0x0C7A0E97u, "config_set_music_volume", SetMusicVolumeB, nullptr},
    {0xE5DCEF92u, "is_voice_continue", IsVoiceContinueB, nullptr},
    {0x13C305DAu, "is_voice_panning", IsVoicePanningB, nullptr},
    {0xC692BE76u, "is_voice_musicdown", IsVoiceMusicdownB, nullptr},
    {0xBFA74901u, "voice_musicdown_vol", VoiceMusicdownVolB, nullptr},
    {0x68BA0964u, "is_quickload_failsafe", IsQuickloadFailsafeB, nullptr},
    {0xDDD25909u, "is_quicksave_failsafe", IsQuicksaveFailsafeB, nullptr},
    {0x6FCB7185u, "set_quickload_failsafe", SetQuickloadFailsafeB, nullptr},
    {0xDAA321E8u, "set_quicksave_failsafe", SetQuicksaveFailsafeB, nullptr},
    {0x3513EE87u, "config_get_font_anti", GetFontAntiB, nullptr},
    {0x735C88F1u, "config_get_font_shadow", GetFontShadowB, nullptr},
    {0x22C23FA2u, "config_get_fuchidori", GetFuchidoriB, nullptr},
    {0xF4F00701u, "config_get_font_bold", GetFontBoldB, nullptr},
};

}  // namespace

// The count comes from the array itself, so an added row is registered without another edit.
bool RegisterSettingsBuiltins() { return RegisterBuiltinTable(kSettingsBuiltins, std::size(kSettingsBuiltins)); }
