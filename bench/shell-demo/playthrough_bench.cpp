// The demo's whole play-through (examples/demo/playthrough.txt) by the real binary,
// headless on the virtual clock: wall time per run against the game time the input
// script covers, and the peak resident size of the engine process. Argument 0 runs the
// development folder, 1 the packed game (archives, product mode) — the packed run ends
// at the title, so only the development run plays the story.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "../shell/child_run.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

struct Folder {
  std::string root;
  ~Folder() {
    std::error_code ec;
    if (!root.empty()) fs::remove_all(root, ec);
  }
};

std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

void BM_DemoPlaythrough(benchmark::State& state) {
  const bool packed = state.range(0) != 0;
  Folder f;
  char pattern[] = "/tmp/velarn-demo-bench-XXXXXX";
  if (!mkdtemp(pattern)) {
    state.SkipWithError("no temporary folder");
    return;
  }
  f.root = pattern;
  std::string script = packed ? "wait 1500\nmove 320 410\nwait 200\nclick 320 410\nwait 2000\n"
                              : ReadText(VELARN_DEMO_SOURCE "/playthrough.txt");
  // Checkpoint frames go to the temporary folder.
  std::string rewritten, line;
  std::istringstream lines(script);
  while (std::getline(lines, line)) rewritten += (line.rfind("shot ", 0) == 0 ? "shot " + f.root + "/" + line.substr(5) : line) + "\n";
  std::ofstream(f.root + "/input.txt") << rewritten;
  fs::create_directories(f.root + "/config");
  fs::create_directories(f.root + "/runtime");
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    std::string v = *e;
    if (v.rfind("XDG_", 0) != 0 && v.rfind("DISPLAY=", 0) != 0) env.push_back(v);
  }
  env.push_back("XDG_CONFIG_HOME=" + f.root + "/config");
  env.push_back("XDG_RUNTIME_DIR=" + f.root + "/runtime");
  const std::string game = f.root + "/game";
  long peakKb = 0;
  long long gameMs = 0;
  double wall = 0;
  int runs = 0;
  for (auto _ : state) {
    state.PauseTiming();
    std::error_code ec;
    fs::remove_all(game, ec);
    fs::copy(packed ? VELARN_DEMO_GAME "-packed" : VELARN_DEMO_GAME, game, fs::copy_options::recursive, ec);
    fs::remove(game + "/debugout.log", ec);
    state.ResumeTiming();
    benchrun::ChildRun run =
        benchrun::RunChild(VELARN_BINARY, {"--headless", "--input", f.root + "/input.txt", game}, env, f.root + "/err.txt");
    if (!run.ok) {
      state.SkipWithError("velarn did not end with 0");
      break;
    }
    peakKb = std::max(peakKb, run.peakKb);
    // "input: <ms> exit": the game time at the end of the run.
    std::string err = ReadText(f.root + "/err.txt");
    size_t at = err.rfind("input: ");
    gameMs = at == std::string::npos ? 0 : std::atoll(err.c_str() + at + 7);
    wall += run.seconds;
    ++runs;
    state.SetIterationTime(run.seconds);
  }
  const double gameSeconds = static_cast<double>(gameMs) / 1000.0;
  state.counters["game_s"] = gameSeconds;
  state.counters["x_realtime"] = runs && wall > 0 ? gameSeconds / (wall / runs) : 0;
  state.counters["peak_rss_MB"] = static_cast<double>(peakKb) / 1024.0;
}
BENCHMARK(BM_DemoPlaythrough)->Arg(0)->Arg(1)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
