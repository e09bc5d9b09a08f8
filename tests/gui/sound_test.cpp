// Sound in real play reaches SDL's audio device: SDL's disk driver writes the device's
// output to a file, which must hold the tone of a known Ogg.
#include <cmath>

#include "gui/gui_fixture.h"

namespace guitest {
namespace {

int Shell(const std::string& command) { return std::system(command.c_str()); }

TEST_F(GuiTest, MusicOfAnOggFileReachesTheSdlAudioDevice) {
  GuiGame game(GameEnv("GuiSound"),
               ForeverStart("  PUSH_STRING \"bgm01\"\n  CALL_BUILTIN_DISCARD music 1\n"
                            "  PUSH_STRING \"music asked\"\n  CALL_BUILTIN_DISCARD debugout 1\n"));
  const std::string wav = game.Home() + "/tone.wav", ogg = game.Folder() + "/fastdata/bgm01.ogg";
  ASSERT_EQ(Shell("sox -n -r 44100 -c 2 -b 16 -e signed " + wav + " synth 3 sine 440 gain -6"), 0);
  ASSERT_EQ(Shell("oggenc -Q -o " + ogg + " " + wav), 0);
  const std::string mix = game.Home() + "/mix.raw";
  GuiVelarn velarn(X(), game, {"SDL_AUDIODRIVER=disk", "SDL_DISKAUDIOFILE=" + mix});
  ASSERT_NE(velarn.MainWindow("GuiSound"), 0u) << velarn.Stderr();
  ASSERT_TRUE(game.WaitForLog("music asked")) << velarn.Stderr();
  // The disk driver writes at the pace of real time: wait for a second and a half of tone.
  std::vector<int16_t> left;
  ASSERT_TRUE(WaitUntil(
      [&] {
        std::string bytes = ReadFile(mix);
        left.clear();
        for (size_t i = 0; i + 3 < bytes.size(); i += 4)
          left.push_back(static_cast<int16_t>(static_cast<uint8_t>(bytes[i]) | static_cast<uint8_t>(bytes[i + 1]) << 8));
        return std::count_if(left.begin(), left.end(), [](int16_t s) { return std::abs(s) > 4000; }) > 30000;
      },
      20000))
      << "mix of " << left.size() << " frames\n" << velarn.Stderr();
  // The tone's pitch: zero crossings of the loud part, two per period.
  size_t first = 0;
  while (std::abs(left[first]) < 4000) ++first;
  size_t frames = std::min<size_t>(44100, left.size() - first);
  int crossings = 0;
  for (size_t i = first + 1; i < first + frames; ++i) crossings += (left[i - 1] < 0) != (left[i] < 0);
  double hz = crossings / 2.0 * 44100.0 / static_cast<double>(frames);
  EXPECT_NEAR(hz, 440.0, 15.0);
  EXPECT_EQ(velarn.Count("no audio device"), 0) << velarn.Stderr();
}

// With no audio device at all the game still plays, muted, after one line that says so.
TEST_F(GuiTest, WithoutAnAudioDeviceTheGamePlaysOnMutedAfterOneWarning) {
  GuiGame game(GameEnv("GuiNoSound"),
               ForeverStart("  PUSH_STRING \"bgm01\"\n  CALL_BUILTIN_DISCARD music 1\n"
                            "  PUSH_STRING \"music asked\"\n  CALL_BUILTIN_DISCARD debugout 1\n"));
  ASSERT_EQ(Shell("sox -n -r 44100 -c 2 -b 16 -e signed " + game.Home() + "/t.wav synth 0.5 sine 440"), 0);
  ASSERT_EQ(Shell("oggenc -Q -o " + game.Folder() + "/fastdata/bgm01.ogg " + game.Home() + "/t.wav"), 0);
  GuiVelarn velarn(X(), game, {"SDL_AUDIODRIVER=no-such-driver"});
  ASSERT_NE(velarn.MainWindow("GuiNoSound"), 0u) << velarn.Stderr();
  ASSERT_TRUE(game.WaitForLog("music asked")) << velarn.Stderr();
  EXPECT_TRUE(WaitUntil([&] { return velarn.Count("velarn: no audio device could be opened (") == 1; }))
      << velarn.Stderr();
  EXPECT_EQ(velarn.Count("DirectSound"), 0) << velarn.Stderr();
  EXPECT_TRUE(velarn.Running());
}

}  // namespace
}  // namespace guitest
