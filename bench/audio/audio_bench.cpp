// Ogg decoding against libvorbisfile's decode loop in the same process, mixer cost per
// frame and stream, and how many streams the service pass keeps fed.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "audio/ogg_reader.h"
#include "audio/sound_device.h"
#include "audio/sound_stream.h"
#include "foundation/content.h"
#include "platform/clock.h"
#include "platform/headless/sound_null.h"
#include "platform/sound_mixer.h"
#include "side_by_side.h"

#ifdef VELARN_BENCH_VORBISFILE
#include <vorbis/vorbisfile.h>
#endif

namespace fs = std::filesystem;

namespace {

// Matches the "synth 30" given to sox below, and the two must change together. realtime_x is this
// length times the iterations over the elapsed time, so a decode that takes 0.1 s reads as 300.
constexpr double kOggSeconds = 30.0;

// A working folder with data/music.ogg (30 s, 44.1 kHz stereo) and data/s<i>.wav.
struct Workspace {
  std::string root;
  Workspace() {
    char tmpl[] = "/tmp/velarn-audio-bench-XXXXXX";
    root = mkdtemp(tmpl);
    // The process stays in this folder from here on. The relative paths below depend on it, and so
    // does the later ov_fopen of data/music.ogg.
    fs::current_path(root);
    fs::create_directories("data");
    if (std::system("sox -n -r 44100 -c 2 -b 16 -e signed src.wav synth 30 sine 220:880 sine 330 "
                    "pinknoise gain -6 >/dev/null 2>&1") != 0 ||
        std::system("oggenc -Q -o data/music.ogg src.wav >/dev/null 2>&1") != 0) {
      std::fprintf(stderr, "sox or oggenc failed\n");
    }
    // Ten seconds of 44.1 kHz stereo PCM for the feeding test.
    std::vector<int16_t> pcm(441000 * 2);
    // i counts samples of both channels, so left and right are neighbouring points of one sine
    // with a peak of 8000, well inside 16 bits.
    for (size_t i = 0; i < pcm.size(); ++i) pcm[i] = static_cast<int16_t>(8000 * std::sin(i * 0.01));
    for (int i = 0; i < 24; ++i) WriteWav("data/s" + std::to_string(i) + ".wav", pcm);
    ResetMounts();
    // Mounted once the files exist. Engine calls then name them without the folder, as in
    // "music.ogg", while libvorbisfile opens data/music.ogg directly.
    MountArchiveOrFolder("data", 0);
  }
  ~Workspace() {
    // Leaves the folder first, so that the process does not sit in a directory that is being
    // removed.
    fs::current_path("/");
    fs::remove_all(root);
  }
  // Writes a 44-byte header and then the samples. Rate and channel fields are fixed, so pcm must
  // be interleaved 44.1 kHz stereo. The 882,000 samples above give 1,764,000 data bytes, which at
  // 176,400 bytes a second is ten seconds.
  static void WriteWav(const std::string& path, const std::vector<int16_t>& pcm) {
    std::ofstream f(path, std::ios::binary);
    auto u32 = [&](uint32_t v) { f.write(reinterpret_cast<const char*>(&v), 4); };
    auto u16 = [&](uint16_t v) { f.write(reinterpret_cast<const char*>(&v), 2); };
    const uint32_t bytes = static_cast<uint32_t>(pcm.size() * 2);
    f.write("RIFF", 4);
    // The RIFF size counts what follows it: 4 bytes of "WAVE", 24 of the fmt chunk and 8 of the
    // data chunk's header, plus the samples.
    u32(36 + bytes);
    f.write("WAVEfmt ", 8);
    u32(16);
    u16(1);
    u16(2);
    u32(44100);
    u32(176400);
    u16(4);
    u16(16);
    f.write("data", 4);
    u32(bytes);
    f.write(reinterpret_cast<const char*>(pcm.data()), bytes);
  }
};

// Built on the first call and removed at exit. Benchmarks that read files call it before their
// timed loop, so that making the files is not measured.
Workspace& Work() {
  static Workspace w;
  return w;
}

// One whole decode of music.ogg by the engine's decoder: the PCM bytes, or -1.
int64_t EngineDecode() {
  OggDecoder* d = OpenOggDecoder("music.ogg", "", 0);
  if (!d) return -1;
  int64_t bytes = 0;
  // Being finished does not end the loop alone: while leftover is non-zero another call fetches
  // and counts the tail.
  while (!IsOggFinished(d) || d->leftover) {
    int16_t* block = nullptr;
    bytes += DecodeOggPcm(d, STREAM_CHUNK_BYTES, &block);
    // Each call hands over its own block, which is released here with free; a block left null does
    // no harm.
    std::free(block);
  }
  CloseOggDecoder(d);
  return bytes;
}

void BM_OggDecodeEngine(benchmark::State& state) {
  Work();
  int64_t bytes = 0;
  for (auto _ : state) {
    const int64_t n = EngineDecode();
    if (n < 0) {
      state.SkipWithError("open failed");
      return;
    }
    bytes += n;
  }
  state.counters["realtime_x"] =
      benchmark::Counter(kOggSeconds * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  state.SetBytesProcessed(bytes);
}
BENCHMARK(BM_OggDecodeEngine)->Unit(benchmark::kMillisecond)->UseRealTime();

#ifdef VELARN_BENCH_VORBISFILE
// The peer: libvorbisfile's own decode loop (ov_read to 16-bit little-endian, as oggdec
// runs it) on the same file in this process, so that both sides pay the same costs.
bool VorbisfileDecode(std::vector<char>& buf) {
  OggVorbis_File vf;
  if (ov_fopen("data/music.ogg", &vf) != 0) return false;
  int section = 0;
  while (ov_read(&vf, buf.data(), static_cast<int>(buf.size()), 0, 2, 1, &section) > 0)
    benchmark::DoNotOptimize(buf.data());
  // Also closes the file that ov_fopen opened.
  ov_clear(&vf);
  return true;
}

void BM_OggDecodeVorbisfile(benchmark::State& state) {
  Work();
  std::vector<char> buf(4096 * 4);
  for (auto _ : state) {
    if (!VorbisfileDecode(buf)) {
      state.SkipWithError("ov_fopen failed");
      return;
    }
  }
  state.counters["realtime_x"] =
      benchmark::Counter(kOggSeconds * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_OggDecodeVorbisfile)->Unit(benchmark::kMillisecond)->UseRealTime();

// Both in turn: "speed" is libvorbisfile's time over the engine's.
void BM_OggSideBySide(benchmark::State& state) {
  Work();
  std::vector<char> buf(4096 * 4);
  // One untimed run of each side shows that both can open the file, since the timed lambdas below
  // do not check their results.
  if (EngineDecode() < 0 || !VorbisfileDecode(buf)) {
    state.SkipWithError("music.ogg does not open");
    return;
  }
  benchutil::SideBySide(
      state, [&] { return benchutil::TimedNs([&] { benchmark::DoNotOptimize(EngineDecode()); }); },
      [&] { return benchutil::TimedNs([&] { VorbisfileDecode(buf); }); });
}
BENCHMARK(BM_OggSideBySide)->UseManualTime()->Unit(benchmark::kMillisecond);
#endif

// BM_Mix renders on a single thread, so empty locks are enough and the figure holds no mutex cost.
class NoLockHost : public plat::SoundMixerHost {
 public:
  void LockMix() override {}
  void UnlockMix() override {}
};

// Mixer cost per output frame and stream: range(0) streams, range(1) their rate.
void BM_Mix(benchmark::State& state) {
  NoLockHost host;
  plat::SoundMixer mixer(&host);
  mixer.SetOutput(plat::PcmFormat{2, 44100, 16});
  const int streams = static_cast<int>(state.range(0));
  const uint32_t rate = static_cast<uint32_t>(state.range(1));
  std::vector<std::unique_ptr<plat::MixVoice>> voices;
  for (int i = 0; i < streams; ++i) {
    voices.emplace_back(mixer.NewVoice(plat::PcmFormat{2, rate, 16}, STREAM_BUFFER_BYTES));
    void *p1, *p2;
    uint32_t n1, n2;
    voices.back()->Lock(0, STREAM_BUFFER_BYTES, &p1, &n1, &p2, &n2);
    auto* s = static_cast<int16_t*>(p1);
    // n1 is in bytes, hence the half for 16-bit samples. The factor i + 1 gives each stream its
    // own pitch.
    for (uint32_t k = 0; k < n1 / 2; ++k) s[k] = static_cast<int16_t>(6000 * std::sin(k * 0.003 * (i + 1)));
    voices.back()->SetVolume(-300);
    // Spreads the streams: the first gets -2000, the fifth 0 and the sixteenth 5500.
    voices.back()->SetPan(i * 500 - 2000);
    voices.back()->Play(true);
  }
  const uint32_t frames = 1024;
  std::vector<int16_t> out(frames * 2);
  for (auto _ : state) {
    mixer.Render(out.data(), frames);
    benchmark::DoNotOptimize(out.data());
  }
  // A rate inverted is seconds per unit. Eight streams make 8192 units per iteration, so an
  // iteration of 81.92 us reads as 10 ns.
  state.counters["s_per_frame_stream"] = benchmark::Counter(
      static_cast<double>(state.iterations()) * frames * streams, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  voices.clear();
}
BENCHMARK(BM_Mix)->ArgsProduct({{1, 8, 16}, {44100}})->ArgsProduct({{1, 8, 16}, {22050, 48000}});

// Virtual sleeps plus the real time the work took: the service pass costs what it costs.
class WorkClock : public plat::Clock {
 public:
  WorkClock() : start_(std::chrono::steady_clock::now()) {}
  // With 60 ms slept and 5 ms of real work since construction this returns 1000065. A slow service
  // pass therefore makes the next one late, as it would in play.
  uint32_t NowMs() override {
    auto real = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start_);
    return static_cast<uint32_t>(1000000 + sleptMs_ + static_cast<uint64_t>(real.count()));
  }
  void SleepMs(uint32_t ms) override { sleptMs_ += ms; }

 private:
  std::chrono::steady_clock::time_point start_;
  uint64_t sleptMs_ = 0;
};

// Plays n 44.1 kHz stereo streams for 60 s of service passes; true without underrun.
bool FeedsStreams(int n, const char* kind) {
  WorkClock clock;
  plat::NullSoundDevice dev;
  plat::SetClock(&clock);
  plat::SetSound(&dev);
  SetSoundServiceManual(true);
  StopAllStreams();
  // The underrun count runs on across calls, so only its change tells about this run.
  const uint64_t before = SoundUnderrunCount();
  for (int i = 0; i < n; ++i) {
    std::string name = std::string(kind) == "ogg" ? "music.ogg" : "s" + std::to_string(i) + ".wav";
    PlayStream(name.c_str(), 1000, 1);
  }
  const uint32_t start = clock.NowMs();
  // The unsigned difference stays right even if the millisecond count wraps.
  while (clock.NowMs() - start < 60000) {
    clock.SleepMs(SOUND_SERVICE_WAKE_MS);
    SoundServiceTick();
  }
  const bool fed = SoundUnderrunCount() == before;
  StopAllStreams();
  // Released while the device and clock are still installed; the pointers are cleared only
  // afterwards.
  ReleaseDirectSound();
  plat::SetSound(nullptr);
  plat::SetClock(nullptr);
  return fed;
}

void BM_StreamsFed(benchmark::State& state) {
  Work();
  const char* kind = state.range(0) == 0 ? "wav" : "ogg";
  int most = 0;
  for (auto _ : state) {
    most = 0;
    // Stops at the first count that underruns: a failure at 12 reports 11. A result of 16 is the
    // loop's limit, so it means at least 16.
    for (int n = 1; n <= 16; ++n) {
      if (!FeedsStreams(n, kind)) break;
      most = n;
    }
  }
  state.SetLabel(kind);
  state.counters["max_streams_fed"] = most;
}
// One iteration already covers up to 16 virtual minutes of playback.
BENCHMARK(BM_StreamsFed)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
