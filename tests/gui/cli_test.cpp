// The command line of the windowed program: the usage text, and no silent run without
// a display.
#include "gui/gui_fixture.h"

namespace guitest {
namespace {

TEST(GuiCommandLine, HelpPrintsTheUsageAndEndsAtOnce) {
  TempDir home;
  Child c({VELARN_BINARY, "--help"}, EnvWithout({}), -1, home / "err.txt", home / "out.txt");
  EXPECT_EQ(c.Wait(10000), 0);
  std::string out = ReadFile(home / "out.txt");
  EXPECT_EQ(out.rfind("Usage: velarn [--headless", 0), 0u) << out;
  EXPECT_NE(out.find("--headless"), std::string::npos);
  EXPECT_EQ(ReadFile(home / "err.txt"), "");
}

TEST(GuiCommandLine, UnknownOptionIsRefusedWithTheUsage) {
  TempDir home;
  Child c({VELARN_BINARY, "--fullscreen"}, EnvWithout({}), -1, home / "err.txt", home / "out.txt");
  EXPECT_EQ(c.Wait(10000), 2);
  EXPECT_NE(ReadFile(home / "err.txt").find("velarn: unknown option --fullscreen\nUsage:"), std::string::npos);
}

// Never SDL's offscreen driver: without a display the windowed program says so and ends.
TEST(GuiCommandLine, WithoutADisplayAWindowedRunEndsWithAClearMessage) {
  GuiGame game(GameEnv("NoDisplay"), ForeverStart(""));
  std::vector<std::string> env = EnvWithout({"DISPLAY", "WAYLAND_DISPLAY", "SDL_VIDEODRIVER"});
  env.push_back("XDG_CONFIG_HOME=" + game.ConfigRoot());
  env.push_back("ASAN_OPTIONS=detect_leaks=0");
  Child c({VELARN_BINARY, game.Folder()}, env, -1, game.Home() + "/err.txt");
  EXPECT_EQ(c.Wait(15000), 1);
  std::string err = ReadFile(game.Home() + "/err.txt");
  EXPECT_NE(err.find("velarn: cannot open a display (neither DISPLAY nor WAYLAND_DISPLAY is set); use --headless"),
            std::string::npos)
      << err;
  EXPECT_TRUE(game.Log().empty());
}

}  // namespace
}  // namespace guitest
