// The real service thread on the real clock: it starts with the first StopAllStreams,
// plays a stream to its end and removes stopped streams by itself. Waits are bounded
// polls, so a slow machine only makes the test slower.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "audio/sound_device.h"
#include "audio/sound_reports.h"
#include "audio/sound_stream.h"
#include "audio_fixture.h"

namespace {

bool WaitFor(const std::function<bool()>& done) {
  for (int i = 0; i < 2000 && !done(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  return done();
}

}  // namespace

TEST(SoundServiceThread, PlaysEndsAndRemovesOnItsOwn) {
  char tmpl[] = "/tmp/velarn-audio-thread-XXXXXX";
  const std::string root = mkdtemp(tmpl);
  const fs::path old = fs::current_path();
  fs::current_path(root);
  fs::create_directories("data");
  std::vector<int16_t> tone = audiotest::Tone(4410, 2, 44100, 440);
  std::ofstream("data/one.wav", std::ios::binary) << audiotest::PcmWav(2, 44100, 16, audiotest::Bytes(tone));
  std::ofstream("data/bad.wav", std::ios::binary) << "RIFF";
  ResetMounts();
  ASSERT_EQ(MountArchiveOrFolder("data", 0), 0);
  auto& boxes = plat::HeadlessMessageBoxes();
  boxes.writeToStderr = false;
  boxes.transcript.clear();
  // The device outlives the exit handlers that stop the streams.
  auto* dev = new plat::NullSoundDevice;
  plat::SetSound(dev);

  StopAllStreams();
  EXPECT_TRUE(IsSoundServiceStarted());
  int32_t one = PlayStream("one.wav", 1000, 0);
  int32_t bad = PlayStream("bad.wav", 1000, 0);
  int32_t loop = PlayStream("one.wav", 1000, 1);
  ASSERT_GT(one, 0);
  EXPECT_TRUE(WaitFor([&] { return GetStreamStatus(one) == 0 && GetStreamStatus(bad) == 0; }));
  EXPECT_TRUE(WaitFor([&] { return GetStreamStatus(loop) == -1; }));
  // Only the main thread shows the report the service thread made.
  EXPECT_TRUE(boxes.transcript.empty());
  ShowPendingSoundReports();
  EXPECT_EQ(boxes.transcript.size(), 1u);
  StopAllStreams();
  EXPECT_EQ(CountStreams(), 0);
  EXPECT_EQ(GetStreamStatus(loop), 0);

  fs::current_path(old);
  fs::remove_all(root);
}
