// The About and user-support boxes on the scripted dialog host: texts from the
// environment, the development options written back, the link opened safely.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "foundation/env.h"
#include "foundation/registry.h"
#include "foundation/settings.h"
#include "foundation/sjis.h"
#include "platform/dialog_host.h"
#include "platform/settings_store.h"
#include "shell/infodialog.h"
#include "shell/input_device.h"
#include "shell/shell.h"
#include "shell/winmode.h"
#include "platform/headless/headless.h"
#include "vm/builtins_general.h"
#include "vm/runmode.h"

namespace {

// Runs the About, support and screen-option boxes without a display and checks what they show,
// return and store. A test queues a script on the headless dialog host, then opens a box; the
// script runs inside that call, reads or changes the controls and presses a button, whose number
// the call returns. Settings go to a store in a temporary folder and links go to a recording
// launcher. The environment, the store pointer, the launcher and the run mode are global, so SetUp
// and TearDown set and restore them.
class InfoDialogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A writable array, because mkdtemp replaces the X characters in place with the name it
    // creates.
    char tmpl[] = "/tmp/velarn-info-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    store_ = new plat::SettingsStore(dir_);
    plat::SetSettings(store_);
    Env("");
    // With no host of its own set, the platform uses the headless host, the one whose scripts the
    // tests fill.
    plat::SetDialogHost(nullptr);
    Host().scripts.clear();
    Host().opened.clear();
    SetLauncher(&launcher_);
    ResetInputDevice();
    saved_mode_ = gRunMode;
  }
  void TearDown() override {
    gRunMode = saved_mode_;
    SetLauncher(nullptr);
    Host().scripts.clear();
    // The global pointer is cleared before the store is deleted, so that nothing can reach the
    // freed object.
    plat::SetSettings(nullptr);
    delete store_;
    std::filesystem::remove_all(dir_);
    FreeEnvList();
    ResetEnvCaches();
  }
  // Replaces the whole environment. The old list is freed and the cached values dropped before the
  // new text is read, so keys from an earlier call in the same test do not carry over.
  void Env(const std::string& cp932) {
    FreeEnvList();
    ResetEnvCaches();
    ReadEnvText(cp932.data(), cp932.size());
  }
  static plat::ScriptedDialogHost& Host() { return plat::HeadlessDialogHost(); }
  // Returns -1 for a missing value, which lets a test tell a setting that was never written from
  // one stored as 0.
  static int32_t Reg(const char* name) { return ReadRegInt(GetRegGlobal(), GetRegLocal(), name, -1); }

  std::string dir_;
  plat::SettingsStore* store_ = nullptr;
  RecordingLauncher launcher_;
  int32_t saved_mode_ = 0;
};

}  // namespace

TEST_F(InfoDialogTest, AboutShowsNameVersionOrStatisticsWithCtrl) {
  Env("APPNAME Game\nVERSION 1.2\n");
  EXPECT_EQ(AboutText(false), "\nGame\n1.2");
  // Without APPNAME and VERSION the text falls back to the engine's name and build line.
  Env("");
  EXPECT_EQ(Cp932ToUtf8(AboutText(false)), "\nＶＥＬＡＲＮ　スクリプトエンジン\nBuild Sat Jan 10 04:04:07 2009");
  GetInfoDialogStats().spriteCount = [] { return 12; };
  GetInfoDialogStats().cacheHitPercent = [] { return 97; };
  std::string stats = AboutText(true);
  // The counters are global hooks. They can be cleared before the checks because the text has
  // already been built.
  GetInfoDialogStats() = InfoDialogStats{};
  // Counters without a hook show as 0, so of the four figures only the sprite count and the hit
  // percentage carry the values set above.
  EXPECT_NE(stats.find("\nSPR(12) PAGE(0) EXTPAGE(0) CACHE(0M/97%)\nThread("), std::string::npos) << stats;
  // rfind with position 0 matches at the start or not at all, so this checks that the statistics
  // follow the normal heading and do not replace it.
  EXPECT_EQ(Cp932ToUtf8(stats).rfind("\nＶＥＬＡＲＮ　スクリプトエンジン\nBuild Sat Jan 10 04:04:07 2009\n", 0), 0u);
}

TEST_F(InfoDialogTest, SupportTextTurnsEveryMarkIntoALineFeed) {
  // The mark is the byte pair 201 245 (octal), and the text must be walked by character, not by
  // byte. In the third case 203 is a lead byte that takes 201 as its second byte, so 245 stands
  // alone and there is no mark.
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"a\201\245b\201\245c", "a\nb\nc"},
      {"\201\245", "\n"},
      {"\203\201\245", "\203\201\245"},  // the mark's bytes inside other characters stay
      {"plain", "plain"},
      {"x\201", "x\201"},  // a cut lead byte is kept as it is
  };
  for (const Case& c : cases) EXPECT_EQ(SupportText(c.in), c.out) << c.in;
}

TEST_F(InfoDialogTest, SupportBoxOpensItsLinkThroughTheLauncher) {
  Env("SUPPORTURL https://example.org/help\nSUPPORTSTR one\201\245two\n");
  std::string link, text;
  // Pressing the link leaves the box open, so the script still needs the press of button 1 to end
  // it.
  Host().scripts.push_back([&](plat::DialogSession& s) {
    link = s.dialog().Find(ID_INFO_LINK)->text;
    text = s.dialog().Find(ID_SUPPORT_TEXT)->text;
    s.Press(ID_INFO_LINK);
    s.Press(1);
  });
  EXPECT_EQ(OpenSupportDialog(), 1);
  EXPECT_EQ(link, "https://example.org/help");
  EXPECT_EQ(text, "one\ntwo");
  // Stops the test here when nothing was launched, as the next check indexes the first call.
  ASSERT_EQ(launcher_.calls.size(), 1u);
  EXPECT_EQ(launcher_.calls[0], (std::vector<std::string>{"xdg-open", "https://example.org/help"}));
  // Another scheme is never handed on; a right click cancels.
  Env("SUPPORTURL file:///etc/passwd\n");
  Host().scripts.push_back([](plat::DialogSession& s) {
    s.Press(ID_INFO_LINK);
    s.RightClick();
  });
  EXPECT_EQ(OpenSupportDialog(), 2);
  // The count is still 1, the call from the first box: pressing the file link added none.
  EXPECT_EQ(launcher_.calls.size(), 1u);
  EXPECT_EQ(Host().opened.back(), "USERSUPPORT");
}

TEST_F(InfoDialogTest, DevelopmentAboutWritesItsOptions) {
  gRunMode = RUN_MODE_DEVELOPMENT;
  // The fourth switch is the one that the box shows as ID_REPORT_NO_PIC, read back as 1 in the
  // script.
  SetDevelopmentSwitches(0, 0, 0, 1, 0, 0);
  snprintf(gWatchList, sizeof gWatchList, "@a");
  Host().scripts.push_back([](plat::DialogSession& s) {
    EXPECT_EQ(s.dialog().Value(ID_REPORT_NO_PIC), 1);
    EXPECT_EQ(s.dialog().Find(ID_WATCH_LIST)->text, "@a");
    s.SetCheck(ID_REPORT_NO_VOICE, true);
    s.SetCheck(ID_REPORT_NO_PIC, false);
    s.SetCheck(ID_FAST_VOICE_PLAY, true);
    s.dialog().Find(ID_WATCH_LIST)->text = "@flag #x";
    s.dialog().Find(ID_EDITOR)->text = "ed %fn% %line%";
    s.Press(1);
  });
  EXPECT_EQ(OpenAboutDialog(), 1);
  EXPECT_EQ(Host().opened.back(), "ABOUTDIALOG_DEBUG");
  EXPECT_EQ(Reg("ReprotNoVoice"), 1);
  EXPECT_EQ(Reg("ReprotNoPic"), 0);
  EXPECT_EQ(Reg("FastVoicePlay"), 1);
  // OK changes the running state as well as the store, so the options take effect without a
  // restart.
  EXPECT_EQ(GetReprotNoVoice(), 1);
  EXPECT_STREQ(gWatchList, "@flag #x");
  char editor[64];
  ReadRegString(GetRegGlobal(), GetRegLocal(), "Editor", "", editor, sizeof editor);
  EXPECT_STREQ(editor, "ed %fn% %line%");
  // Cancel writes nothing.
  Host().scripts.push_back([](plat::DialogSession& s) {
    s.SetCheck(ID_LOG_NO_PIC, true);
    s.Press(2);
  });
  EXPECT_EQ(OpenAboutDialog(), 2);
  // The value is 0 and not the -1 of a missing entry, so it was already stored before this box;
  // the cancelled tick did not change it.
  EXPECT_EQ(Reg("LogNoPic"), 0);
  EXPECT_EQ(GetLogNoPic(), 0);
}

TEST_F(InfoDialogTest, ProductAboutHasOnlyTextsAndOk) {
  gRunMode = RUN_MODE_PRODUCT;
  // Starts as true, so the test also fails if the script is never run.
  bool hasOptions = true;
  Host().scripts.push_back([&](plat::DialogSession& s) {
    hasOptions = s.dialog().Has(ID_REPORT_NO_VOICE);
    s.Press(1);
  });
  EXPECT_EQ(OpenAboutDialog(), 1);
  EXPECT_FALSE(hasOptions);
  EXPECT_EQ(Host().opened.back(), "ABOUTDIALOG");
  // Pressing OK in this box writes no option: the value is still missing.
  EXPECT_EQ(Reg("ReprotNoVoice"), -1);
}

namespace {

// Width, height, bits and frequency. The list has modes that the box must leave out for an 800 x
// 600 client: one with 8 bits, one smaller in both directions and one, 800 x 500, that is too low.
// A frequency of 0 gives an entry without the Hz part.
std::vector<ScreenOptionMode> Modes() {
  return {{800, 600, 32, 60}, {800, 600, 16, 0}, {800, 600, 8, 60}, {1024, 768, 32, 75},
          {1280, 800, 32, 60}, {640, 480, 32, 60}, {800, 500, 32, 60}};
}

class ScreenOptionTest : public InfoDialogTest {
 protected:
  void SetUp() override {
    // The base comes first because it installs the settings store and an empty environment. The
    // 1024 x 768 desktop and the zero frequency and depth then make the standard entry the current
    // one.
    InfoDialogTest::SetUp();
    ResetWindowMode();
    plat::HeadlessWindowSystem().desktopWidth = 1024;
    plat::HeadlessWindowSystem().desktopHeight = 768;
    SetScreenOptionModeSource(Modes);
    SetFullScFreq(0);
    SetFullScBits(0);
  }
  void TearDown() override {
    SetScreenOptionModeSource(nullptr);
    plat::HeadlessWindowSystem().desktopWidth = 1920;
    plat::HeadlessWindowSystem().desktopHeight = 1080;
    ResetWindowMode();
    InfoDialogTest::TearDown();
  }
  // Turns the entries into UTF-8 to match the literals of this source, and passes on the index of
  // the current entry.
  std::vector<std::string> Texts(int32_t* selected) {
    std::vector<std::string> out;
    for (const ScreenOptionEntry& e : BuildScreenOptionEntries(selected)) out.push_back(Cp932ToUtf8(e.text));
    return out;
  }
};

}  // namespace

TEST_F(ScreenOptionTest, ListHoldsStandardEntriesAndFittingModes) {
  int32_t sel = -1;
  Env("CLIENT_WIDTH 800\nCLIENT_HEIGHT 600\nDETECTWIDEMONITOR 0\n");
  // With wide detection off, just the modes of exactly the client size are listed; with it on, the
  // larger 1024 x 768 and 1280 x 800 modes join them.
  EXPECT_EQ(Texts(&sel), (std::vector<std::string>{"標準", "800x600 32Bit 60Hz", "800x600 16Bit"}));
  EXPECT_EQ(sel, 0);
  Env("CLIENT_WIDTH 800\nCLIENT_HEIGHT 600\n");
  EXPECT_EQ(Texts(&sel), (std::vector<std::string>{"標準(4:3優先)", "800x600 32Bit 60Hz", "800x600 16Bit",
                                                   "1024x768 32Bit 75Hz", "1280x800 32Bit 60Hz"}))
      << "a 4:3 desktop offers no wide standard entries";
  plat::HeadlessWindowSystem().desktopWidth = 1280;
  plat::HeadlessWindowSystem().desktopHeight = 800;
  ResetWindowMode();
  // These five values together describe the 1024 x 768 mode with 32 bits and 75 Hz as the current
  // one.
  SetFullScFreq(75);
  SetFullScBits(32);
  WriteRegInt(GetRegGlobal(), GetRegLocal(), "RegWidth3", 1024);
  WriteRegInt(GetRegGlobal(), GetRegLocal(), "RegHeight3", 768);
  WriteRegInt(GetRegGlobal(), GetRegLocal(), "FullScWide5", 0);
  std::vector<std::string> texts = Texts(&sel);
  ASSERT_GE(texts.size(), 3u);
  EXPECT_EQ(texts[1], "標準(16:10優先)");
  EXPECT_EQ(texts[2], "標準(16:9優先)");
  // Compared by text and not by index, because the two wide standard entries move the modes
  // further down the list.
  EXPECT_EQ(texts[sel], "1024x768 32Bit 75Hz") << "the current mode is selected";
}

TEST_F(ScreenOptionTest, ChoosingTheCurrentEntryChangesNothingAnotherStoresIt) {
  Env("CLIENT_WIDTH 800\nCLIENT_HEIGHT 600\n");
  Host().scripts.push_back([](plat::DialogSession& s) { s.Press(1); });
  EXPECT_EQ(OpenScreenOptionDialog(), 1);
  EXPECT_EQ(Reg("RegWidth3"), -1) << "the selected entry was already current";
  Host().scripts.push_back([](plat::DialogSession& s) {
    s.SetCheck(ID_TOPMOST, true);
    // Index 3 of the list for this client: the standard entry, two 800 x 600 modes, then 1024 x
    // 768 with 32 bits and 75 Hz, whose four numbers are checked below.
    s.Select(ID_SCREEN_MODE_LIST, 3);
    s.Press(1);
  });
  EXPECT_EQ(OpenScreenOptionDialog(), 1);
  EXPECT_EQ(Reg("RegWidth3"), 1024);
  EXPECT_EQ(Reg("RegHeight3"), 768);
  EXPECT_EQ(Reg("FullScWide5"), 0);
  EXPECT_EQ(GetFullScFreq(), 75);
  EXPECT_EQ(GetFullScBits(), 32);
  EXPECT_EQ(gTopMost, 1);
  EXPECT_EQ(GetWindowModeState().fullScreenWidth, 1024);
  // gTopMost is a global variable and is put back by hand.
  gTopMost = 0;
}

TEST_F(ScreenOptionTest, FitBoxOnlyWhenOfferedAndStoredWhenToggled) {
  Env("CLIENT_WIDTH 800\nCLIENT_HEIGHT 600\n");
  bool has = true;
  Host().scripts.push_back([&](plat::DialogSession& s) {
    has = s.dialog().Has(ID_FIT_TO_SCREEN);
    s.Press(1);
  });
  OpenScreenOptionDialog();
  EXPECT_FALSE(has);
  // A box that was not offered must not store a value, not even 0.
  EXPECT_EQ(Reg("FullScreenFit"), -1);
  Env("CLIENT_WIDTH 800\nCLIENT_HEIGHT 600\nFITTOSCREEN 1\n");
  Host().scripts.push_back([](plat::DialogSession& s) {
    s.SetCheck(ID_FIT_TO_SCREEN, true);
    s.Press(1);
  });
  OpenScreenOptionDialog();
  EXPECT_EQ(Reg("FullScreenFit"), 1);
  EXPECT_EQ(GetWindowModeState().fitToScreen, 1);
  // Changing the fit option alone does not store a display mode.
  EXPECT_EQ(Reg("RegWidth3"), -1);
}
