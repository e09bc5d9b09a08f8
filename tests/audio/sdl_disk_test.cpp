// The SDL backend with SDL's "disk" audio driver: the real callback mixes a two-second
// tone into the driver's output file.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "platform/sdl/sound_sdl.h"

// Plays two seconds of a stereo tone through the callback and checks that the driver's file holds
// the same samples. The environment variables are set before Open, because SDL reads them when it
// brings the audio driver up. The device is closed before the file is read, and the comparison
// skips whatever silence was written ahead of the tone.
TEST(SdlSound, DiskDriverWritesTheMixOfATone) {
  const std::string path = ::testing::TempDir() + "/velarn-sdl-disk.raw";
  std::remove(path.c_str());
  setenv("SDL_AUDIODRIVER", "disk", 1);
  setenv("SDL_DISKAUDIOFILE", path.c_str(), 1);
  setenv("SDL_DISKAUDIODELAY", "0", 1);  // write as fast as the callback mixes

  const uint32_t frames = 88200;  // two seconds at 44,100 Hz
  std::vector<int16_t> tone(frames * 2);
  for (uint32_t i = 0; i < frames; ++i) {
    int16_t s = static_cast<int16_t>(10000 * std::sin(2 * M_PI * 440 * i / 44100.0 + 0.5));
    // The search for the tone's start takes a zero as silence, so the tone itself must have none.
    // The right channel is the left one negated, which tells the two apart.
    if (s == 0) s = 1;
    tone[2 * i] = s;
    tone[2 * i + 1] = static_cast<int16_t>(-s);
  }
  {
    plat::SdlSoundDevice dev;
    ASSERT_TRUE(dev.Open()) << SDL_GetError();
    ASSERT_TRUE(dev.SetPrimaryFormat(plat::PcmFormat{2, 44100, 16})) << SDL_GetError();
    std::unique_ptr<plat::SoundBuffer> b(dev.CreateBuffer(plat::PcmFormat{2, 44100, 16}, frames * 4));
    ASSERT_TRUE(b);
    void *p1, *p2;
    uint32_t n1, n2;
    ASSERT_TRUE(b->Lock(0, frames * 4, &p1, &n1, &p2, &n2));
    std::memcpy(p1, tone.data(), n1);
    ASSERT_TRUE(b->Unlock(p1, n1, p2, n2));
    b->Play(false);
    ASSERT_TRUE(dev.PlayPrimary());
    for (int waited = 0; b->IsPlaying() && waited < 30000; waited += 5) SDL_Delay(5);
    ASSERT_FALSE(b->IsPlaying());
    uint64_t played = 0;
    b->GetCurrentPosition(nullptr, &played);
    EXPECT_EQ(played, frames * 4u);
    b.reset();
    dev.Close();
  }
  std::ifstream in(path, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), {});
  std::remove(path.c_str());
  std::vector<int16_t> out(bytes.size() / 2);
  std::memcpy(out.data(), bytes.data(), out.size() * 2);
  size_t first = 0;
  while (first < out.size() && out[first] == 0) ++first;
  ASSERT_GE(out.size() - first, tone.size());
  // An odd offset would mean that the sound starts in the middle of a frame, on the right channel.
  EXPECT_EQ(first % 2, 0u);
  EXPECT_TRUE(std::equal(tone.begin(), tone.end(), out.begin() + static_cast<long>(first)));
  for (size_t i = first + tone.size(); i < out.size(); ++i) ASSERT_EQ(out[i], 0) << i;
}
