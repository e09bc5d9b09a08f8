// The shared mixer through the null device, stepped by frame counts.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "platform/headless/sound_null.h"

namespace {

// Opens the device with its clock link off, so time moves only by the frames given to Run. Tests
// declare the rig before their buffers, which are therefore destroyed before the device closes.
struct Rig {
  plat::NullSoundDevice dev;
  Rig(plat::PcmFormat out = {}) {
    dev.followClock = false;
    dev.keepMix = true;
    EXPECT_TRUE(dev.Open());
    EXPECT_TRUE(dev.SetPrimaryFormat(out));
    EXPECT_TRUE(dev.PlayPrimary());
  }
  ~Rig() { dev.Close(); }
  // Locks the whole buffer from byte 0, so nothing wraps and the first part takes all the data.
  // The samples are copied, so the source array need not outlive the call.
  std::unique_ptr<plat::SoundBuffer> Buffer(plat::PcmFormat f, const void* data, uint32_t bytes) {
    std::unique_ptr<plat::SoundBuffer> b(dev.CreateBuffer(f, bytes));
    void *p1, *p2;
    uint32_t n1, n2;
    EXPECT_TRUE(b->Lock(0, bytes, &p1, &n1, &p2, &n2));
    std::memcpy(p1, data, n1);
    EXPECT_TRUE(b->Unlock(p1, n1, p2, n2));
    return b;
  }
  // Returns only the frames mixed since the last call, interleaved: 4 stereo frames give 8
  // samples.
  std::vector<int16_t> Run(uint32_t frames) {
    dev.AdvanceFrames(frames);
    return dev.TakeMix();
  }
};

}  // namespace

TEST(SoundMixer, FormatsAtTheOutputRateMixExactly) {
  Rig rig;
  const int16_t st[] = {100, -200, 300, -400, 32767, -32768};
  // 8-bit samples are unsigned around 128: 0 becomes -128 * 256 = -32768 and 255 becomes 127 * 256
  // = 32512.
  const uint8_t u8[] = {0, 128, 255};
  const int16_t mono[] = {7, -9, 11};
  struct Case {
    plat::PcmFormat f;
    const void* data;
    uint32_t bytes;
    std::vector<int16_t> expect;
  } cases[] = {
      {{2, 44100, 16}, st, sizeof st, {100, -200, 300, -400, 32767, -32768}},
      {{1, 44100, 16}, mono, sizeof mono, {7, 7, -9, -9, 11, 11}},
      {{1, 44100, 8}, u8, sizeof u8, {-32768, -32768, 0, 0, 32512, 32512}},
  };
  for (const Case& c : cases) {
    auto b = rig.Buffer(c.f, c.data, c.bytes);
    b->Play(false);
    // One frame more than the three in each buffer, so the sound runs past its end and stops; the
    // resize then drops that extra frame.
    std::vector<int16_t> out = rig.Run(4);
    out.resize(c.expect.size());
    EXPECT_EQ(out, c.expect) << c.f.channels << "ch " << c.f.bitsPerSample << "bit";
    EXPECT_FALSE(b->IsPlaying());
    uint32_t cursor;
    uint64_t played;
    b->GetCurrentPosition(&cursor, &played);
    // The played count is in bytes of the buffer's own format, 3 for the 8-bit case, while the
    // cursor has returned to the start.
    EXPECT_EQ(played, c.bytes);
    EXPECT_EQ(cursor, 0u);
  }
}

TEST(SoundMixer, VolumePanSumAndClip) {
  Rig rig;
  const int16_t loud[] = {30000, 30000, 30000, 30000};
  struct Case {
    // Both are in hundredths of a decibel, so -602 halves the amplitude. Positive pan quiets the
    // left side, negative the right, and it adds to the volume: -602 with pan 602 leaves 30000 / 4
    // = 7500 on the left.
    int32_t volume, pan;
    int expectL, expectR;  // with a tolerance of 1
  } cases[] = {
      {0, 0, 30000, 30000},       {-602, 0, 15000, 15000},   {0, 10000, 0, 30000},  {0, -10000, 30000, 0},
      {0, -602, 30000, 15000},    {-10000, 0, 0, 0},         {-602, 602, 7500, 15000},
  };
  for (const Case& c : cases) {
    // Each case needs its own buffer: one frame of the two is left unplayed, and a buffer still
    // alive would add it to the next case.
    auto b = rig.Buffer({2, 44100, 16}, loud, sizeof loud);
    b->SetVolume(c.volume);
    b->SetPan(c.pan);
    b->Play(false);
    std::vector<int16_t> out = rig.Run(1);
    EXPECT_NEAR(out[0], c.expectL, 1) << c.volume << "/" << c.pan;
    EXPECT_NEAR(out[1], c.expectR, 1) << c.volume << "/" << c.pan;
  }
  // Two loud voices clip instead of wrapping.
  auto a = rig.Buffer({2, 44100, 16}, loud, sizeof loud);
  auto b = rig.Buffer({2, 44100, 16}, loud, sizeof loud);
  a->Play(false);
  b->Play(false);
  // The sum of 60000 is held at the 16-bit maximum.
  EXPECT_EQ(rig.Run(1), (std::vector<int16_t>{32767, 32767}));
}

TEST(SoundMixer, ResamplesLinearlyAndHonoursFrequency) {
  Rig rig;
  const int16_t ramp[] = {0, 1000, 2000, 3000};
  auto b = rig.Buffer({1, 22050, 16}, ramp, sizeof ramp);
  b->Play(false);
  std::vector<int16_t> out = rig.Run(8);
  // At half the output rate each output frame moves half a source frame, so midpoints such as 500
  // appear. The last sample has no successor and is held.
  const int16_t expect[] = {0, 500, 1000, 1500, 2000, 2500, 3000, 3000};
  for (int i = 0; i < 8; ++i) EXPECT_NEAR(out[2 * i], expect[i], 1) << i;
  EXPECT_FALSE(b->IsPlaying());

  // Double the rate: the cursor runs twice as fast; 0 restores the buffer's own rate.
  std::vector<int16_t> data(4410 * 2, 5);
  auto c = rig.Buffer({2, 44100, 16}, data.data(), static_cast<uint32_t>(data.size() * 2));
  c->SetFrequency(88200);
  c->Play(true);
  rig.Run(1000);
  uint32_t cursor;
  uint64_t played;
  c->GetCurrentPosition(&cursor, &played);
  // 1000 output frames at double rate use 2000 source frames of 4 bytes; the next 1000 at the own
  // rate add 1000 more.
  EXPECT_EQ(played, 2000u * 4);
  c->SetFrequency(0);
  rig.Run(1000);
  c->GetCurrentPosition(&cursor, &played);
  EXPECT_EQ(played, 3000u * 4);
}

TEST(SoundMixer, LoopingWrapsStopKeepsPositionSeekMoves) {
  Rig rig;
  const int16_t d[] = {1, 1, 2, 2, 3, 3};
  auto b = rig.Buffer({2, 44100, 16}, d, sizeof d);
  b->Play(true);
  EXPECT_EQ(rig.Run(7), (std::vector<int16_t>{1, 1, 2, 2, 3, 3, 1, 1, 2, 2, 3, 3, 1, 1}));
  uint32_t cursor;
  uint64_t played;
  b->GetCurrentPosition(&cursor, &played);
  // 7 frames are 28 bytes, and in a 12-byte ring the cursor stands at 28 - 24 = 4.
  EXPECT_EQ(cursor, 4u);
  EXPECT_EQ(played, 28u);
  b->Stop();
  EXPECT_EQ(rig.Run(2), (std::vector<int16_t>{0, 0, 0, 0}));
  b->Play(true);
  // Playing resumes at byte 4, the second frame; the seek to byte 8 then gives the third frame and
  // wraps to the first.
  EXPECT_EQ(rig.Run(1), (std::vector<int16_t>{2, 2}));
  b->SetCurrentPosition(8);
  EXPECT_EQ(rig.Run(2), (std::vector<int16_t>{3, 3, 1, 1}));
  // A lock of the ring hands out the wrapped tail as a second part.
  void *p1, *p2;
  uint32_t n1, n2;
  ASSERT_TRUE(b->Lock(8, 8, &p1, &n1, &p2, &n2));
  // From byte 8 only 4 of the 12 bytes remain, so the other 4 come from the start. An offset at
  // the size or a length above it is refused.
  EXPECT_EQ(n1, 4u);
  EXPECT_EQ(n2, 4u);
  EXPECT_FALSE(b->Lock(12, 4, &p1, &n1, &p2, &n2));
  EXPECT_FALSE(b->Lock(0, 13, &p1, &n1, &p2, &n2));
}

TEST(SoundMixer, MonoOutputAveragesChannels) {
  Rig rig(plat::PcmFormat{1, 22050, 16});
  const int16_t d[] = {1000, 3000};
  auto b = rig.Buffer({2, 22050, 16}, d, sizeof d);
  b->Play(false);
  // (1000 + 3000) / 2 = 2000; equal rates keep interpolation out of the result.
  EXPECT_EQ(rig.Run(1), (std::vector<int16_t>{2000}));
}

TEST(SoundMixer, CaptureWritesAWavOfTheMix) {
  Rig rig;
  std::string path = ::testing::TempDir() + "/velarn-capture.wav";
  ASSERT_TRUE(rig.dev.StartCapture(path));
  const int16_t d[] = {10, 20, 30, 40};
  auto b = rig.Buffer({2, 44100, 16}, d, sizeof d);
  b->Play(false);
  // One frame longer than the sound, so the capture must hold trailing silence too.
  rig.Run(3);
  ASSERT_TRUE(rig.dev.StopCapture());
  FILE* f = std::fopen(path.c_str(), "rb");
  ASSERT_NE(f, nullptr);
  uint8_t h[44];
  int16_t s[6];
  ASSERT_EQ(std::fread(h, 1, 44, f), 44u);
  ASSERT_EQ(std::fread(s, 2, 6, f), 6u);
  std::fclose(f);
  std::remove(path.c_str());
  EXPECT_EQ(std::memcmp(h, "RIFF", 4), 0);
  // The data size sits at byte 40 of the 44-byte header, and its two low bytes are enough for 3
  // frames * 4 bytes = 12.
  EXPECT_EQ(h[40] | h[41] << 8, 12);
  EXPECT_EQ(std::vector<int16_t>(s, s + 6), (std::vector<int16_t>{10, 20, 30, 40, 0, 0}));
}
