// Start-up's wiring: no hook or link left unset by the production start-up, each one that
// is taken away named by the check, and the behaviours behind the links seen through the
// real program.
#include "audio/sound_builtins.h"
#include "foundation/hub.h"
#include "graphics/screen.h"
#include "platform/platform.h"
#include "save/dialogs.h"
#include "save/hooks.h"
#include "shell/engine_wiring.h"
#include "shell/link_check.h"
#include "shell/links.h"
#include "shell/shell.h"
#include "shell_fixture.h"
#include "text/font.h"
#include "vm/builtins_general.h"
#include "vm/devtools.h"
#include "vm/runmode.h"

namespace shelltest {
namespace {

TEST(ShellWiring, StartUpSetsEveryLinkAndTheCheckNamesEachOneTakenAway) {
  SetRunMode(0);
  InstallEngineHooks();
  plat::WindowDesc desc;
  WindowHandle window = plat::Windows().CreateMainWindow(desc);
  SetMainWindow(window);
  WireMainWindow(window);
  EXPECT_EQ(UnsetEngineLinks(), std::vector<std::string>{});

  struct Case {
    const char* name;
    void (*take)();
  };
  const Case cases[] = {
      {"TextHooks.fontShadow", [] { GetTextHooks().fontShadow = nullptr; }},
      {"TextHooks.showScriptPosition", [] { GetTextHooks().showScriptPosition = nullptr; }},
      {"GeneralBuiltinHooks.armRepeatGuard", [] { GetGeneralBuiltinHooks().armRepeatGuard = nullptr; }},
      {"SoundBuiltinHooks.execVoiceControlCode", [] { SetSoundBuiltinHooks({}); }},
      {"SaveHooks.parkClickAreas", [] { GetSaveHooks().parkClickAreas = nullptr; }},
      {"ScreenShellLink.moveWindowToCorner", [] { ScreenShell().moveWindowToCorner = nullptr; }},
      {"ShellPartsLink.placeWindow", [] { ShellParts().placeWindow = nullptr; }},
      {"SetDialogs", [] { SetDialogs(nullptr); }},
      {"SetSaveFileChooser", [] { SetSaveFileChooser(nullptr); }},
      {"SetStatusBarSink", [] { SetStatusBarSink(nullptr); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.take();
    EXPECT_EQ(UnsetEngineLinks(), std::vector<std::string>{c.name});
    WireSubsystems();
    WireMainWindow(window);
    EXPECT_EQ(UnsetEngineLinks(), std::vector<std::string>{});
  }
}

TEST(ShellWiring, DevelopmentRunOfTheRealProgramReportsNoUnsetLink) {
  TempDir home;
  std::string game = home / "game";
  WriteFile(game + "/fastdata/velarn.env", "TITLEBAR ShellTest\n");
  AssembleTo(game + "/fastdata/start.vlo", ".function $init@GLOBAL\n  RETURN\n.entry\n  CALL_BUILTIN_DISCARD system_end 0\n");
  RunResult r = RunVelarn(home.Path(), {"--headless", game});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  // The check ran: the development status bar shows its first text.
  EXPECT_NE(r.err.find("status \"ヘルプ -> バージョン情報で"), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("link not set"), std::string::npos) << r.err;
}

}  // namespace
}  // namespace shelltest
