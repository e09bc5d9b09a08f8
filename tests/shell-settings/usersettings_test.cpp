/*
 * Checks where a user setting gets its value: a value in the store wins over an environment key,
 * which wins over the stock default. Most tests set the environment text or the store, call
 * LoadUserSettings and read gUserSettings; the getters for on-demand values are called without a
 * load. Calling Env again starts from reset settings but leaves the store as it is, so values
 * stored earlier in a test stay there. The last test wires the settings into the sound, shell and
 * dialog layers and has to undo that itself.
 */
#include <cstdio>

#include "audio/sound_builtins.h"
#include "settings_fixture.h"
#include "shell/links.h"
#include "vm/builtins_general.h"

using UserSettingsTest = SettingsTest;

// One row per setting; the member pointer lets a single loop read a different field of
// gUserSettings each time.
struct FieldCase {
  const char* valueName;
  const char* envKey;  // null: no environment key
  int32_t stockDefault;
  int32_t UserSettings::*field;
};
const FieldCase kFields[] = {
    {"EffectSpeed", "EFFECTSPEED", 1000, &UserSettings::effect_speed},
    {"MojiSpeed", "MOJISPEED", 1000, &UserSettings::moji_speed},
    {"AutoSpeed", "AUTOSPEED", 1000, &UserSettings::auto_speed},
    {"MusicVolume", "MUSICVOL", 650, &UserSettings::music_volume},
    {"VoiceVolume", "VOICEVOL", 1000, &UserSettings::voice_volume},
    {"SoundVolume", "SOUNDVOL", 650, &UserSettings::sound_volume},
    {"TalkMale", "ISTALKMALE", 1, &UserSettings::talk_male},
    {"TalkFemale", "ISTALKFEMALE", 1, &UserSettings::talk_female},
    {"PlayMusic", "ISPLAYMUSIC", 1, &UserSettings::play_music},
    {"PlaySound", "ISPLAYSOUND", 1, &UserSettings::play_sound},
    {"VoiceContinue", "ISVOICECONTINUE", 0, &UserSettings::voice_continue},
    {"VoicePanning", "ISVOICEPANNING", 0, &UserSettings::voice_panning},
    {"VoiceMusicdown", nullptr, 0, &UserSettings::voice_musicdown},
    {"VoiceMusicdownVol", nullptr, 500, &UserSettings::voice_musicdown_volume},
};

TEST_F(UserSettingsTest, EveryFieldTakesItsStockDefaultItsEnvironmentDefaultAndItsStoredValue) {
  for (const FieldCase& c : kFields) {
    SCOPED_TRACE(c.valueName);
    // The store still holds what earlier rows wrote, but each row has a value name of its own, so
    // this one is unset here.
    Env("");
    LoadUserSettings();
    EXPECT_EQ(gUserSettings.*c.field, c.stockDefault);
    if (c.envKey) {
      // 777 differs from each stock default in the table, so a match can only come from the key.
      Env(std::string(c.envKey) + " 777\n");
      LoadUserSettings();
      EXPECT_EQ(gUserSettings.*c.field, 777);
    }
    // The stored value wins over the environment; stored values are not clamped.
    SetReg(c.valueName, 4321);
    LoadUserSettings();
    EXPECT_EQ(gUserSettings.*c.field, 4321);
    SetReg(c.valueName, -7);
    LoadUserSettings();
    EXPECT_EQ(gUserSettings.*c.field, -7);
  }
}

TEST_F(UserSettingsTest, VoiceLevelsRunFromIndexZeroToTwentyNineAndTheFastModeFlagIsKept) {
  // An unset level loads as 1000, as index 1 shows below, so a 0 at either end proves that the
  // level was read from the store.
  SetReg("VoiceSetupLvl0", 0);
  SetReg("VoiceSetupLvl29", 0);
  SetReg("VoiceSetupLvl30", 0);
  SetReg("FastModeFlg_AR", 1);
  LoadUserSettings();
  EXPECT_EQ(gUserSettings.voice_level[0], 0);
  EXPECT_EQ(gUserSettings.voice_level[1], 1000);
  EXPECT_EQ(gUserSettings.voice_level[29], 0);
  EXPECT_EQ(gFastModeFlag, 1);
  // Without a stored flag the current one is kept and stored.
  Env("");
  // Deleting the folder's content makes the flag absent while the store object stays installed.
  // The folder is made again so that the load has somewhere to write the kept flag.
  std::filesystem::remove_all(dir_);
  std::filesystem::create_directories(dir_);
  gFastModeFlag = 1;
  LoadUserSettings();
  EXPECT_EQ(gFastModeFlag, 1);
  EXPECT_EQ(Reg("FastModeFlg_AR"), 1);
}

TEST_F(UserSettingsTest, SwitchesCountAsOffWhileTheirVolumeIsZero) {
  // 800 is neither the stock 650 nor 0, so the getter must return the loaded volume and the switch
  // must count as on.
  Env("MUSICVOL 800\n");
  LoadUserSettings();
  EXPECT_EQ(GetMusicVolume(), 800);
  EXPECT_EQ(IsMusicOn(), 1);
  struct Case {
    int32_t UserSettings::*volume;
    int32_t (*is)();
    int32_t UserSettings::*sw;
  };
  // Both voice switches depend on the one voice volume; music and sound have a volume each.
  const Case cases[] = {{&UserSettings::voice_volume, IsMaleVoiceOn, &UserSettings::talk_male},
                        {&UserSettings::voice_volume, IsFemaleVoiceOn, &UserSettings::talk_female},
                        {&UserSettings::music_volume, IsMusicOn, &UserSettings::play_music},
                        {&UserSettings::sound_volume, IsSoundOn, &UserSettings::play_sound}};
  for (const Case& c : cases) {
    gUserSettings = UserSettings{};
    gUserSettings.*c.sw = 1;
    // 1 is the smallest volume that is not zero, so the switch must not depend on a higher
    // threshold.
    gUserSettings.*c.volume = 1;
    EXPECT_EQ(c.is(), 1);
    gUserSettings.*c.sw = 0;
    EXPECT_EQ(c.is(), 0);
    gUserSettings.*c.sw = 1;
    gUserSettings.*c.volume = 0;
    EXPECT_EQ(c.is(), 0);
  }
}

TEST_F(UserSettingsTest, OnDemandValuesReadTheStoreEachTimeWithTheirDefaults) {
  struct Case {
    const char* name;
    int32_t (*get)();
    int32_t def;
  };
  const Case cases[] = {{"SaveScreenpos", GetSaveScreenPos, 1},      {"QuickloadFailsafe", GetQuickloadFailsafe, 2},
                        {"QuicksaveFailsafe", GetQuicksaveFailsafe, 0}, {"FontAnti", GetFontAntiSetting, 1},
                        {"FontShadow", GetFontShadowSetting, 1},     {"Fuchidori", GetFuchidoriSetting, 1},
                        {"FontBold", GetFontBoldSetting, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.get(), c.def);
    // No load follows this write, and 9 is none of the defaults, so the getter must have gone to
    // the store itself.
    SetReg(c.name, 9);
    EXPECT_EQ(c.get(), 9);
  }
}

TEST_F(UserSettingsTest, QuickConfirmationDefaultsComeFromTheEnvironmentOnce) {
  // 1 and 3 differ from the defaults without keys, which are 2 for loading and 0 for saving. The
  // two calls below read the keys for the first time.
  Env("QUICKLOAD_FAILSAFE 1\nQUICKSAVE_FAILSAFE 3\n");
  EXPECT_EQ(GetQuickloadFailsafe(), 1);
  EXPECT_EQ(GetQuicksaveFailsafe(), 3);
  // Kept: a changed key list does not change them.
  FreeEnvList();
  EXPECT_EQ(GetQuickloadFailsafeDefault(), 1);
  EXPECT_EQ(GetQuicksaveFailsafeDefault(), 3);
}

TEST_F(UserSettingsTest, CopiesAreCutToTheirBuffers) {
  char out[4];
  // Four bytes hold three characters and the terminator, so "abcdef" becomes "abc". A null source
  // gives an empty string.
  CopySettingText(out, sizeof out, "abcdef");
  EXPECT_STREQ(out, "abc");
  CopySettingText(out, sizeof out, nullptr);
  EXPECT_STREQ(out, "");
}

TEST_F(UserSettingsTest, InitWiresTheSoundLayerTheStartUpLinksAndTheGeneralDialogHook) {
  // Saved because the wiring below works on process-wide tables; the recorders go back at the end
  // of the test.
  SettingsSoundHooks keep = GetSettingsSoundHooks();
  InitUserSettings();
  EXPECT_EQ(ShellParts().loadUserSettings, &LoadUserSettings);
  ASSERT_NE(ShellParts().getSaveScreenPos, nullptr);
  // The default is 1, so reading 0 through the link shows that it reaches the store.
  SetReg("SaveScreenpos", 0);
  EXPECT_EQ(ShellParts().getSaveScreenPos(), 0);
  gUserSettings.music_volume = 123;
  gUserSettings.voice_volume = 0;
  EXPECT_EQ(SoundMusicVolume(), 123);
  EXPECT_EQ(SoundIsFemaleVoiceOn(), 0);
  ASSERT_NE(GetGeneralBuiltinHooks().openSettingsDialog, nullptr);
  // 0 opens the volume dialog and 1 the speed dialog. SetUp emptied the list of opened dialogs, so
  // the comparison below sees just these two, in order.
  EXPECT_TRUE(GetGeneralBuiltinHooks().openSettingsDialog(0));
  EXPECT_TRUE(GetGeneralBuiltinHooks().openSettingsDialog(1));
  EXPECT_EQ(Host().opened, (std::vector<std::string>{"VOLUMECONFIG", "SPEEDCONFIG"}));
  // The fixture's TearDown does not undo these links, so they are cleared here; otherwise later
  // tests in the process would run with them.
  ResetLinks();
  GetGeneralBuiltinHooks().openSettingsDialog = nullptr;
  SetSoundSettingsSource(SoundSettingsSource{});
  GetSettingsSoundHooks() = keep;
}
