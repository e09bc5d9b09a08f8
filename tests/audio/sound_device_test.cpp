/*
 * Checks the device layer over a null device: the volume scale, repeated volumes, format
 * fallbacks, release and the case of no device. InitDirectSound brings the device up together with
 * one playing keep-alive buffer, so CountSoundBuffers gives 1 when a test holds no buffer of its
 * own. ReleaseDirectSound takes the buffers down with the device, and a later init starts afresh.
 */
#include "audio_fixture.h"
#include "audio/sound_texts.h"

class SoundDeviceTest : public AudioTest {};

// The result is 2000 * log10(volume / full), in hundredths of a decibel, so 650 of 1000 gives
// -374. It is held between -10000 and 0: 1 of 1000000 would be -12000 and stops at -10000, and
// 1200 of 1000 stops at 0. A full scale of 0 gives 0.
TEST(VolumeToDecibels, LinearScaleToAttenuation) {
  struct Case {
    int32_t volume, full, expect;
  } cases[] = {
      {650, 1000, -374}, {500, 1000, -602}, {0, 1000, -10000}, {1200, 1000, 0}, {1000, 1000, 0},
      {700, 0, 0},       {-5, 1000, -10000}, {1, 1000, -6000},  {1, 1000000, -10000},
  };
  for (const Case& c : cases) EXPECT_EQ(VolumeToDecibels(c.volume, c.full), c.expect) << c.volume << "/" << c.full;
}

// A value equal to the last one sent goes out one lower, and the moved value is what the next call
// is compared with: -500 twice sends -500 and -501, and then -501 sends -502. At the floor of
// -10000 the step goes up instead, to -9999.
TEST_F(SoundDeviceTest, RepeatedVolumeIsSentOneStepAway) {
  ASSERT_EQ(InitDirectSound(), 0);
  std::vector<uint8_t> pcm(4000, 0);
  WaveFormat f = MakePcmFormat(2, 44100);
  SoundBuffer* b = NewSoundBuffer(pcm.data(), 4000, &f);
  ASSERT_NE(b, nullptr);
  struct Step {
    int32_t set, sent;
  } steps[] = {{-500, -500}, {-500, -501}, {-501, -502}, {-10000, -10000}, {-10000, -9999}, {0, 0}, {0, -1}};
  for (const Step& s : steps) {
    SetBufferVolume(b, s.set);
    EXPECT_EQ(b->lastVolume, s.sent) << s.set;
  }
  ReleaseBuffer(b);
  EXPECT_EQ(CountSoundBuffers(), 1);
}

TEST_F(SoundDeviceTest, PrimaryFallsBackButKeepAliveStaysAtFullFormat) {
  dev_.refusedFormats = {plat::PcmFormat{2, 44100, 16}};
  ASSERT_EQ(InitDirectSound(), 0);
  EXPECT_EQ(dev_.Primary(), (plat::PcmFormat{2, 22050, 16}));
  ASSERT_EQ(CountSoundBuffers(), 1);
  SoundBuffer* keep = GetSoundBufferList();
  EXPECT_EQ(keep->buffer->Format(), (plat::PcmFormat{2, 44100, 16}));
  EXPECT_EQ(keep->buffer->Bytes(), KEEPALIVE_BUFFER_BYTES);
  EXPECT_TRUE(keep->buffer->IsPlaying());

  ReleaseDirectSound();
  // With both stereo formats refused, the primary ends at 22,050 Hz mono.
  dev_.refusedFormats = {plat::PcmFormat{2, 44100, 16}, plat::PcmFormat{2, 22050, 16}};
  ASSERT_EQ(InitDirectSound(), 0);
  EXPECT_EQ(dev_.Primary(), (plat::PcmFormat{1, 22050, 16}));
}

TEST_F(SoundDeviceTest, ReleaseAndReinitialise) {
  ReleaseDirectSound();  // while down: nothing
  EXPECT_EQ(dev_.closes, 0);
  ASSERT_EQ(InitDirectSound(), 0);
  EXPECT_EQ(InitDirectSound(), 0);
  EXPECT_EQ(dev_.opens, 1);
  std::vector<uint8_t> pcm(400, 0);
  WaveFormat f = MakePcmFormat(1, 22050);
  SoundBuffer* b = NewSoundBuffer(pcm.data(), 400, &f);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(CountSoundBuffers(), 2);
  ReleaseDirectSound();
  EXPECT_EQ(IsDirectSoundUp(), 0);
  EXPECT_EQ(CountSoundBuffers(), 0);
  EXPECT_EQ(dev_.BufferCount(), 0u);
  EXPECT_EQ(dev_.closes, 1);
  // A record of the old device life is ignored, not touched.
  StopBuffer(b);
  SetBufferVolume(b, -100);
  ReleaseBuffer(b);
  ASSERT_EQ(InitDirectSound(), 0);
  EXPECT_EQ(dev_.opens, 2);
  EXPECT_EQ(CountSoundBuffers(), 1);
  EXPECT_EQ(dev_.BufferCount(), 1u);
}

TEST_F(SoundDeviceTest, BufferFormatsThatCannotPlayAreRefused) {
  ASSERT_EQ(InitDirectSound(), 0);
  std::vector<uint8_t> pcm(64, 0);
  WaveFormat bad[] = {MakePcmFormat(3, 44100), MakePcmFormat(2, 44100, 24), MakePcmFormat(2, 10), MakePcmFormat(0, 8000)};
  for (WaveFormat& f : bad) EXPECT_EQ(NewSoundBuffer(pcm.data(), 64, &f), nullptr) << f.channels << " " << f.bitsPerSample;
  WaveFormat odd = MakePcmFormat(2, 44100);
  // Two 16-bit channels need 4 bytes a frame, so 3 contradicts the rest of the format.
  odd.blockAlign = 3;
  EXPECT_EQ(NewSoundBuffer(pcm.data(), 64, &odd), nullptr);
  EXPECT_EQ(CountSoundBuffers(), 1);
}

// The failed state lasts for the process, so it is shown in a child process.
TEST(SoundDeviceDeathTest, MissingDeviceWarnsOnceAndStaysSilent) {
  EXPECT_EXIT(
      {
        plat::NullSoundDevice dev;
        dev.failOpen = true;
        plat::SetSound(&dev);
        auto& boxes = plat::HeadlessMessageBoxes();
        boxes.writeToStderr = false;
        int first = InitDirectSound();
        size_t boxesAfterFirst = boxes.transcript.size();
        int second = InitDirectSound();
        int id = PlayStream("a.wav", 1000, 0);
        bool text = boxesAfterFirst == 1 && boxes.transcript[0].request.textUtf8.find("DirectSound") != std::string::npos;
        plat::SetSound(nullptr);
        std::_Exit(first == 1 && second == -1 && id == 0 && boxes.transcript.size() == 1 && text ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}
