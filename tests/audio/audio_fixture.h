// A fresh working folder with a "data" folder mount, a fake clock and the null sound
// device for each test; the service runs one pass at a time on the test's thread.
#pragma once
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "audio/sound_device.h"
#include "audio/sound_reports.h"
#include "audio/sound_stream.h"
#include "foundation/content.h"
#include "platform/clock.h"
#include "platform/headless/headless.h"
#include "platform/headless/sound_null.h"
#include "platform/platform.h"

namespace fs = std::filesystem;

namespace audiotest {

inline void Put16(std::string& s, uint32_t v) {
  s.push_back(static_cast<char>(v & 0xFF));
  s.push_back(static_cast<char>((v >> 8) & 0xFF));
}
inline void Put32(std::string& s, uint32_t v) {
  Put16(s, v & 0xFFFF);
  Put16(s, v >> 16);
}

struct Chunk {
  std::string id;
  std::string body;
};

// A "fmt " chunk body of 16 bytes (or more with extra).
inline std::string FmtBody(uint16_t tag, uint16_t ch, uint32_t rate, uint16_t bits, uint16_t blockAlign,
                           const std::string& extra = "") {
  std::string b;
  Put16(b, tag);
  Put16(b, ch);
  Put32(b, rate);
  Put32(b, rate * blockAlign);
  Put16(b, blockAlign);
  Put16(b, bits);
  return b + extra;
}

// RIFF file of the given chunks, each padded to even size; dataSize overrides the size
// written in the header of the chunk named "data".
inline std::string Riff(const std::vector<Chunk>& chunks, int64_t dataSize = -1, bool pad = true) {
  std::string body = "WAVE";
  for (const Chunk& c : chunks) {
    body += c.id;
    uint32_t size = static_cast<uint32_t>(c.body.size());
    if (c.id == "data" && dataSize >= 0) size = static_cast<uint32_t>(dataSize);
    Put32(body, size);
    body += c.body;
    if (pad && (c.body.size() & 1)) body.push_back('\0');
  }
  std::string out = "RIFF";
  Put32(out, static_cast<uint32_t>(body.size()));
  return out + body;
}

inline std::string Bytes(const std::vector<int16_t>& v) {
  return std::string(reinterpret_cast<const char*>(v.data()), v.size() * 2);
}

inline std::string PcmWav(uint16_t ch, uint32_t rate, uint16_t bits, const std::string& data,
                          const std::vector<Chunk>& before = {}) {
  std::vector<Chunk> chunks{{"fmt ", FmtBody(1, ch, rate, bits, static_cast<uint16_t>(ch * bits / 8))}};
  chunks.insert(chunks.end(), before.begin(), before.end());
  chunks.push_back({"data", data});
  return Riff(chunks);
}

// Interleaved 16-bit frames of a sine per channel; no sample is 0, so the start of
// the sound can be found in a mix.
inline std::vector<int16_t> Tone(uint32_t frames, uint16_t ch, uint32_t rate, double hz, int amp = 12000,
                                 int base = 0) {
  std::vector<int16_t> v(static_cast<size_t>(frames) * ch);
  for (uint32_t i = 0; i < frames; ++i) {
    for (uint16_t c = 0; c < ch; ++c) {
      int s = base + static_cast<int>(amp * std::sin(2 * M_PI * hz * (c + 1) * i / rate + 0.3));
      if (s == 0) s = 1;
      v[static_cast<size_t>(i) * ch + c] = static_cast<int16_t>(s);
    }
  }
  return v;
}

inline std::string ReadFileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

inline std::vector<int16_t> ReadRaw16(const std::string& path) {
  std::string b = ReadFileBytes(path);
  std::vector<int16_t> v(b.size() / 2);
  std::memcpy(v.data(), b.data(), v.size() * 2);
  return v;
}

inline int Shell(const std::string& cmd) { return std::system((cmd + " >/dev/null 2>&1").c_str()); }

}  // namespace audiotest

class AudioTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/velarn-audio-XXXXXX";
    root_ = mkdtemp(tmpl);
    old_ = fs::current_path();
    fs::current_path(root_);
    fs::create_directories("data");
    plat::SetExitHook(plat::ThrowingExitHook);
    auto& boxes = plat::HeadlessMessageBoxes();
    boxes.transcript.clear();
    boxes.Script({});
    boxes.writeToStderr = false;
    ResetMounts();
    plat::SetClock(&clock_);
    plat::SetSound(&dev_);
    dev_.keepMix = true;
    TakePendingSoundReports();
    SetSoundServiceManual(true);
    StopAllStreams();
  }
  void TearDown() override {
    StopAllStreams();
    ReleaseDirectSound();
    plat::SetSound(nullptr);
    plat::SetClock(nullptr);
    TakePendingSoundReports();
    ResetMounts();
    fs::current_path(old_);
    fs::remove_all(root_);
    plat::SetExitHook(nullptr);
  }

  void WriteData(const std::string& name, const std::string& bytes) {
    std::ofstream(fs::path("data") / name, std::ios::binary) << bytes;
  }
  // Mounts the data folder as it is now (a folder is indexed when it is mounted).
  void Mount() {
    ResetMounts();
    ASSERT_EQ(MountArchiveOrFolder("data", 0), 0);
  }
  // One wake of the service thread: 100 ms asleep, then a pass when one is due.
  bool Pass() {
    clock_.Advance(SOUND_SERVICE_WAKE_MS);
    return SoundServiceTick();
  }
  void PassFor(uint32_t ms) {
    uint32_t until = clock_.NowMs() + ms;
    while (static_cast<int32_t>(until - clock_.NowMs()) > 0) Pass();
  }
  // Everything mixed so far (interleaved stereo 16-bit at 44,100 Hz).
  std::vector<int16_t> Mix() {
    dev_.Sync();
    std::vector<int16_t> m = dev_.TakeMix();
    mix_.insert(mix_.end(), m.begin(), m.end());
    return mix_;
  }
  // The mix from the first non-silent frame on.
  std::vector<int16_t> Sounding() {
    std::vector<int16_t> m = Mix();
    size_t i = 0;
    while (i + 1 < m.size() && m[i] == 0 && m[i + 1] == 0) i += 2;
    return std::vector<int16_t>(m.begin() + static_cast<long>(i), m.end());
  }
  const std::vector<plat::BoxRecord>& Boxes() { return plat::HeadlessMessageBoxes().transcript; }

  plat::FakeClock clock_{100000};
  plat::NullSoundDevice dev_;
  std::vector<int16_t> mix_;
  std::string root_;
  fs::path old_;
};
