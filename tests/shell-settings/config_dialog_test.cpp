/*
 * Drives the tabbed settings dialog without a window and checks what it shows, stores and applies.
 * A typical test fills the registry, the environment text and the global settings, queues a
 * script, then calls OpenConfigDialog, which runs the script and answers 1 for OK or 2 for cancel;
 * one test calls BuildFullScreenModeList directly. The screen hooks are replaced by stubs that
 * answer from the globals below and log setter calls as text, so the calls and their order can be
 * compared. A script must be queued before the dialog opens, and Reg answers -12345 for a value
 * that was not stored.
 */
#include "foundation/settings.h"
#include "settings_fixture.h"
#include "shell/config_dialog.h"
#include "shell/settings_dialog.h"

namespace {

using plat::DialogSession;

// These numbers serve both as the value kept in CONFIG_LASTPAGE and as the index into the dialog's
// pages, so they must follow the order of the tab captions.
enum Tab { kSystem = 0, kSound = 1, kScreen = 2, kFont = 3 };

std::vector<std::string>& ScreenCalls() {
  static std::vector<std::string> calls;
  return calls;
}
// Answers of the getter stubs. The setter stubs only log and never write here, so a second opening
// within one test starts from the same screen state as the first.
int32_t gFull = 0, gTopMost = 0, gAspect = 0, gWide = 0, gRegW = 0, gRegH = 0;
std::vector<DisplayModeInfo> gModes;

class ConfigDialogTest : public SettingsTest {
 protected:
  // The globals and the call log outlive a test, so they are cleared here before the hooks that
  // use them are installed.
  void SetUp() override {
    SettingsTest::SetUp();
    ScreenCalls().clear();
    gFull = gTopMost = gAspect = gWide = gRegW = gRegH = 0;
    gModes.clear();
    SetFullScFreq(0);
    SetFullScBits(0);
    ScreenModeOps& o = GetScreenModeOps();
    // Starting from an empty table drops hooks left by earlier code, so just the ones assigned
    // below are in place.
    o = ScreenModeOps{};
    o.isFullScreen = [] { return gFull; };
    o.getTopMost = [] { return gTopMost; };
    o.setTopMost = [](int32_t v) {
      ScreenCalls().push_back("topmost " + std::to_string(v));
      return 0;
    };
    o.getScreenAspectClass = [] { return gAspect; };
    o.getFullScWideMode = [] { return gWide; };
    o.getRegWidth = [] { return gRegW; };
    o.getRegHeight = [] { return gRegH; };
    o.requestScreenMode = [](int32_t m) { ScreenCalls().push_back("mode " + std::to_string(m)); };
    o.setWideModeIndex = [](int32_t v) { ScreenCalls().push_back("wide " + std::to_string(v)); };
    o.setFullScreenWidth = [](int32_t v) { ScreenCalls().push_back("fsw " + std::to_string(v)); };
    o.setFullScreenHeight = [](int32_t v) { ScreenCalls().push_back("fsh " + std::to_string(v)); };
    // The third argument is left out of the log, so no expectation here covers it.
    o.setGameSize = [](int32_t w, int32_t h, int32_t) {
      ScreenCalls().push_back("game " + std::to_string(w) + "x" + std::to_string(h));
    };
    o.setFullScreenFormat = [](int32_t f, int32_t b) {
      ScreenCalls().push_back("format " + std::to_string(f) + " " + std::to_string(b));
    };
    o.updateMenuBarHeight = [] { ScreenCalls().push_back("menubar"); };
    // Answering false past the last entry is what ends the enumeration; an empty gModes therefore
    // offers no display modes.
    o.enumDisplayMode = [](int32_t i, DisplayModeInfo* out) {
      if (i < 0 || i >= static_cast<int32_t>(gModes.size())) return false;
      *out = gModes[static_cast<size_t>(i)];
      return true;
    };
  }
  void TearDown() override {
    ResetScreenModeOps();
    SettingsTest::TearDown();
  }
  // Scripts are taken one per opened dialog, so a test that opens the dialog twice queues twice.
  void Queue(plat::ScriptedDialogHost::Script script) { Host().scripts.push_back(std::move(script)); }
};

TEST_F(ConfigDialogTest, OpensOnTheStoredTabAndStoresTheFocusedTabOnOkAndCancel) {
  SetReg("CONFIG_LASTPAGE", 2);
  Queue([](DialogSession& s) {
    plat::Dialog& d = s.dialog();
    EXPECT_EQ(d.Value(ID_CONFIG_TAB), 2);
    EXPECT_EQ(d.Find(ID_CONFIG_TAB)->items,
              (std::vector<std::string>{std::string("システム"), std::string("サウンド"), std::string("スクリーン"),
                                        std::string("フォント")}));
    EXPECT_TRUE(d.pages[kScreen]->shown);
    EXPECT_FALSE(d.pages[kSystem]->shown);
    s.SelectTab(ID_CONFIG_TAB, kFont);
    EXPECT_TRUE(d.pages[kFont]->shown);
    EXPECT_FALSE(d.pages[kScreen]->shown);
    // Cancel still stores the focused tab, here 2 to 3, while the settings themselves stay
    // unwritten, as the missing MusicVolume shows.
    s.Press(ID_CANCEL);
  });
  EXPECT_EQ(OpenConfigDialog(), 2);
  EXPECT_EQ(Reg("CONFIG_LASTPAGE"), kFont);
  EXPECT_EQ(Reg("MusicVolume"), -12345);
  // A right click on a page cancels too; a stored tab out of range selects none.
  SetReg("CONFIG_LASTPAGE", 7);
  Queue([](DialogSession& s) {
    EXPECT_EQ(s.dialog().Value(ID_CONFIG_TAB), -1);
    for (plat::Dialog* p : s.dialog().pages) EXPECT_FALSE(p->shown);
    s.Press(ID_RESET);  // no page to reset
    // Pages can be reached through the session even when no tab is selected, and ending a page
    // ends the whole dialog. The focused tab of -1 is then stored as 0.
    s.Page(kSound).RightClick();
    EXPECT_TRUE(s.ended());
  });
  EXPECT_EQ(OpenConfigDialog(), 2);
  EXPECT_TRUE(SoundCalls().empty());
  EXPECT_EQ(Reg("CONFIG_LASTPAGE"), 0);
}

// The trackbar holds value * 1000 / default. With EFFECTSPEED 800 a speed of 800 shows as 1000,
// and the position 2000 is stored as 2000 * 800 / 1000 = 1600.
TEST_F(ConfigDialogTest, SystemPageShowsSpeedsInPerMilleOfTheirDefaults) {
  Env("EFFECTSPEED 800\nCTRLKEYDEF 1\n");
  gUserSettings.effect_speed = 800;
  gUserSettings.moji_speed = 1500;
  gUserSettings.auto_speed = 333;
  gFastModeFlag = 1;
  SetReg("KEEPFASTSKIP", 1);
  Queue([](DialogSession& s) {
    DialogSession page = s.Page(kSystem);
    plat::Dialog& d = page.dialog();
    EXPECT_EQ(d.Value(1001), 1000);
    EXPECT_EQ(d.Value(1002), 1500);
    EXPECT_EQ(d.Value(1003), 333);
    EXPECT_EQ(d.Value(1004), 1);
    EXPECT_EQ(d.Value(1005), 1);
    EXPECT_FALSE(d.Has(1006));  // QUICKLOAD_FAILSAFE 2: no confirmation boxes
    EXPECT_FALSE(d.Has(1008));
    page.SetTrackbar(1001, 2000);
    page.SetCheck(1004, false);
    page.SetCheck(1005, false);
    s.Press(ID_OK);
  });
  EXPECT_EQ(OpenConfigDialog(), 1);
  EXPECT_EQ(Reg("EffectSpeed"), 1600);
  EXPECT_EQ(Reg("MojiSpeed"), 1500);
  EXPECT_EQ(Reg("AutoSpeed"), 333);
  EXPECT_EQ(Reg("KEEPFASTSKIP"), 0);
  EXPECT_EQ(Reg("FastModeFlg_AR"), 0);
  // Without their boxes the two failsafe values are not written at all, rather than written as 0.
  EXPECT_EQ(Reg("QuickloadFailsafe"), -12345);
  EXPECT_EQ(Reg("QuicksaveFailsafe"), -12345);
}

TEST_F(ConfigDialogTest, SystemPageConfirmationBoxesAndReset) {
  Env("QUICKLOAD_FAILSAFE 1\nQUICKSAVE_FAILSAFE 0\nEFFECTSPEED 0\n");
  // The registry wins over the environment: box 1008 opens ticked despite QUICKSAVE_FAILSAFE 0,
  // and only the reset brings the environment's 0 back.
  SetReg("QuicksaveFailsafe", 1);
  gUserSettings.moji_speed = 4000;
  Queue([](DialogSession& s) {
    // Reset acts on the page of the selected tab, so the tab is chosen explicitly first.
    s.SelectTab(ID_CONFIG_TAB, kSystem);
    DialogSession page = s.Page(kSystem);
    plat::Dialog& d = page.dialog();
    EXPECT_EQ(d.Value(1001), 0);  // a zero default shows 0
    EXPECT_EQ(d.Value(1006), 1);
    EXPECT_EQ(d.Value(1008), 1);
    EXPECT_FALSE(d.Has(1004));
    s.Press(ID_RESET);
    EXPECT_EQ(d.Value(1002), 1000);
    EXPECT_EQ(d.Value(1006), 1);
    EXPECT_EQ(d.Value(1008), 0);
    s.Press(ID_OK);
  });
  EXPECT_EQ(OpenConfigDialog(), 1);
  EXPECT_EQ(Reg("QuickloadFailsafe"), 1);
  EXPECT_EQ(Reg("QuicksaveFailsafe"), 0);
  EXPECT_EQ(Reg("MojiSpeed"), 1000);
  // A default of 0 has no per-mille scale to divide by; it shows 0 and is stored as 0 again.
  EXPECT_EQ(Reg("EffectSpeed"), 0);
}

TEST_F(ConfigDialogTest, SoundPageOkStoresTheElevenValuesThenAppliesTheSwitches) {
  LoadUserSettings();
  Queue([](DialogSession& s) {
    DialogSession page = s.Page(kSound);
    plat::Dialog& d = page.dialog();
    EXPECT_EQ(d.Value(1015), 1);  // voice_continue 0
    EXPECT_EQ(d.Value(1062), 500);
    page.SetTrackbar(1001, 250);
    page.SetTrackbar(1062, 900);
    // The switch boxes are inverted: a tick means off. Clearing 1015 stores VoiceContinue 1, and
    // ticking 1008 stores PlaySound 0.
    page.SetCheck(1015, false);
    page.SetCheck(1014, true);
    page.SetCheck(1016, true);
    page.SetCheck(1008, true);
    s.Press(ID_OK);
  });
  EXPECT_EQ(OpenConfigDialog(), 1);
  // Moving the music trackbar calls its hook at once; the switches are applied once, on OK. The
  // music-down trackbar 1062 makes no sound call.
  EXPECT_EQ(SoundCalls(), (std::vector<SoundCall>{{"music", 250}, {"switches", 0}}));
  const std::pair<const char*, int32_t> stored[] = {
      {"MusicVolume", 250}, {"VoiceVolume", 1000}, {"SoundVolume", 650},   {"TalkMale", 1},
      {"TalkFemale", 1},    {"PlayMusic", 1},      {"PlaySound", 0},       {"VoiceContinue", 1},
      {"VoicePanning", 1},  {"VoiceMusicdown", 1}, {"VoiceMusicdownVol", 900}};
  for (auto [name, value] : stored) EXPECT_EQ(Reg(name), value) << name;
}

TEST_F(ConfigDialogTest, SoundPageResetChangesTheSettingsAtOnceEvenWhenCancelled) {
  Env("ISVOICECONTINUE 0\nISVOICEPANNING 1\nISPLAYMUSIC 0\n");
  LoadUserSettings();
  gUserSettings.voice_musicdown = 1;
  gUserSettings.voice_musicdown_volume = 100;
  SetReg("CONFIG_LASTPAGE", kSound);
  Queue([](DialogSession& s) {
    // Reset writes the switches and the music-down volume into gUserSettings straight away, and
    // cancel doesn't take that back. Only the registry is spared, and the switches hook isn't
    // called because that belongs to OK.
    s.Press(ID_RESET);
    plat::Dialog& d = *s.dialog().pages[kSound];
    EXPECT_EQ(d.Value(1062), 500);
    EXPECT_EQ(d.Value(1006), 1);
    EXPECT_EQ(d.Value(1015), 0);
    s.Press(ID_CANCEL);
  });
  EXPECT_EQ(OpenConfigDialog(), 2);
  EXPECT_EQ(gUserSettings.voice_continue, 1);
  EXPECT_EQ(gUserSettings.voice_panning, 1);
  EXPECT_EQ(gUserSettings.voice_musicdown, 0);
  EXPECT_EQ(gUserSettings.voice_musicdown_volume, 500);
  EXPECT_EQ(gUserSettings.play_music, 0);
  EXPECT_EQ(SoundCalls(), (std::vector<SoundCall>{{"music", 650}}));
  EXPECT_EQ(Reg("VoiceContinue"), -12345);
}

TEST_F(ConfigDialogTest, FullScreenModeList) {
  // The modes cover the edge cases: frequency 0 leaves the Hz part out of the text, while the
  // 8-bit mode and the 320x240 mode are not listed in any case below.
  gModes = {{640, 480, 32, 60}, {800, 600, 16, 0}, {1280, 720, 32, 60}, {640, 480, 8, 60}, {320, 240, 32, 60}};
  struct Case {
    std::string env;
    int32_t aspect;
    std::vector<std::string> texts;
  };
  const Case cases[] = {
      {"DETECTWIDEMONITOR 0\n", 1, {std::string("標準"), "640x480 32Bit 60Hz"}},
      {"", 0, {std::string("標準(4:3優先)"), "640x480 32Bit 60Hz", "800x600 16Bit", "1280x720 32Bit 60Hz"}},
      {"",
       2,
       {std::string("標準(4:3優先)"), std::string("標準(16:10優先)"), std::string("標準(16:9優先)"),
        "640x480 32Bit 60Hz", "800x600 16Bit", "1280x720 32Bit 60Hz"}},
  };
  for (const Case& c : cases) {
    Env(c.env);
    gAspect = c.aspect;
    std::vector<FullScreenModeEntry> list = BuildFullScreenModeList();
    std::vector<std::string> texts;
    for (const auto& e : list) texts.push_back(e.text);
    EXPECT_EQ(texts, c.texts) << c.env << c.aspect;
  }
  // Still uses the last case's environment and aspect class 2, so three standard entries come
  // first and the display modes start at index 3.
  std::vector<FullScreenModeEntry> list = BuildFullScreenModeList();
  EXPECT_EQ(list[1].wide, 1);
  EXPECT_EQ(list[2].wide, 2);
  // The number is width * 100 / height in whole numbers: 64000 / 480 = 133 gives 0, and 128000 /
  // 720 = 177 gives 1.
  EXPECT_EQ(list[3].wide, 0);  // 640x480: 133
  EXPECT_EQ(list[5].wide, 1);  // 1280x720: 177
  EXPECT_EQ(list[5].width, 1280);
  EXPECT_EQ(list[5].frequency, 60);
  gModes.assign(400, DisplayModeInfo{640, 480, 32, 60});
  // Equal modes are not merged and the list stops at 256 entries, the standard ones included: 3 +
  // 253 here.
  EXPECT_EQ(BuildFullScreenModeList().size(), 256u);
}

TEST_F(ConfigDialogTest, ScreenPageSameEntryOnlyReappliesTheModeAndANewEntryChangesTheFullScreenSize) {
  gModes = {{640, 480, 32, 60}, {1280, 720, 32, 60}};
  gAspect = 1;
  gFull = 1;
  gTopMost = 1;
  gWide = 1;
  gRegW = 1280;
  gRegH = 720;
  // Size, frequency and bit depth together pick the entry: 1280x720, 60 and 32 match the second
  // mode, which sits at index 4 behind three standard entries.
  SetFullScFreq(60);
  SetFullScBits(32);
  Queue([](DialogSession& s) {
    DialogSession page = s.Page(kScreen);
    plat::Dialog& d = page.dialog();
    EXPECT_EQ(d.Value(1055), 1);
    EXPECT_EQ(d.Value(1005), 1);
    EXPECT_EQ(d.Value(1006), 1);
    EXPECT_EQ(d.Value(ID_FONT_LIST), 4);  // the display-mode entry that matches
    s.Press(ID_OK);
  });
  EXPECT_EQ(OpenConfigDialog(), 1);
  EXPECT_EQ(ScreenCalls(), (std::vector<std::string>{"topmost 1", "mode 1"}));
  // Leaving the selection alone skips the whole size change, so no size is stored and only topmost
  // and mode are applied again.
  EXPECT_EQ(Reg("RegWidth3"), -12345);

  ScreenCalls().clear();
  Queue([](DialogSession& s) {
    DialogSession page = s.Page(kScreen);
    page.Select(ID_FONT_LIST, 3);
    page.Click(1054);
    page.SetCheck(1006, false);
    s.Press(ID_OK);
  });
  EXPECT_EQ(OpenConfigDialog(), 1);
  EXPECT_EQ(Reg("FullScWide5"), 0);
  EXPECT_EQ(Reg("RegWidth3"), 640);
  EXPECT_EQ(Reg("RegHeight3"), 480);
  EXPECT_EQ(Reg("SaveScreenpos"), 0);
  EXPECT_EQ(GetFullScFreq(), 60);
  // The order matters: the mode is set before the size change and once more after the menu bar
  // update. The fsw and fsh values equal the stubbed registered size 1280x720, while the game size
  // is that of the chosen entry, 640x480.
  EXPECT_EQ(ScreenCalls(), (std::vector<std::string>{"topmost 1", "mode 0", "wide 0", "fsw 1280", "fsh 720",
                                                     "game 640x480", "format 60 32", "menubar", "mode 0"}));
}

TEST_F(ConfigDialogTest, ScreenPageReset) {
  gAspect = 1;
  gWide = 2;
  gTopMost = 1;
  SetReg("SaveScreenpos", 0);
  SetReg("CONFIG_LASTPAGE", kScreen);
  Queue([](DialogSession& s) {
    plat::Dialog& d = *s.dialog().pages[kScreen];
    // With no stored size or frequency to match, the selection follows the wide mode 2, which is
    // the third standard entry.
    EXPECT_EQ(d.Value(ID_FONT_LIST), 2);
    s.Page(kScreen).Select(ID_FONT_LIST, 0);
    s.Press(ID_RESET);
    // Reset returns to the entry of the current wide mode, not to the first one, and touches
    // neither the hooks nor the registry.
    EXPECT_EQ(d.Value(ID_FONT_LIST), 2);
    EXPECT_EQ(d.Value(1054), 1);
    EXPECT_EQ(d.Value(1005), 0);
    EXPECT_EQ(d.Value(1006), 1);
    s.Press(ID_CANCEL);
  });
  EXPECT_EQ(OpenConfigDialog(), 2);
  EXPECT_TRUE(ScreenCalls().empty());
  EXPECT_EQ(Reg("SaveScreenpos"), 0);
}

TEST_F(ConfigDialogTest, FontPageStoresTheFaceAndTheEffects) {
  SetFontFamilySource([] {
    std::vector<FontFamilyInfo> v(2);
    v[0].fullName = v[0].face = "One";
    v[1].fullName = v[1].face = "Two";
    return v;
  });
  // Lower case on purpose: the face has to match "Two" regardless of case to select index 1.
  std::strcpy(gFontFace, "two");
  SetReg("FontBold", 1);
  Queue([](DialogSession& s) {
    DialogSession page = s.Page(kFont);
    plat::Dialog& d = page.dialog();
    EXPECT_EQ(d.Value(ID_FONT_LIST), 1);
    EXPECT_EQ(d.Value(1004), 1);
    EXPECT_EQ(d.Value(1008), 1);
    page.Select(ID_FONT_LIST, 0);
    EXPECT_STREQ(gFontPreview.face, "One");
    page.SetCheck(1005, false);
    s.SelectTab(ID_CONFIG_TAB, kFont);
    s.Press(ID_RESET);
    EXPECT_EQ(d.Value(1005), 1);
    EXPECT_EQ(d.Value(1008), 0);
    page.SetCheck(1006, false);
    s.Press(ID_OK);
  });
  EXPECT_EQ(OpenConfigDialog(), 1);
  // The reset restores the effect boxes, yet the face picked before it is the one OK stores.
  EXPECT_STREQ(gFontFace, "One");
  const std::pair<const char*, int32_t> stored[] = {{"FontAnti", 1}, {"FontShadow", 1}, {"Fuchidori", 0}, {"FontBold", 0}};
  for (auto [name, value] : stored) EXPECT_EQ(Reg(name), value) << name;
  // A null source goes back to the installed fonts, so the two made-up families don't outlast this
  // test.
  SetFontFamilySource(nullptr);
}

}  // namespace
