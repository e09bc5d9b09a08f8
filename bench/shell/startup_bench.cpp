// Start-up of the real binary over a large product game (argument 65): 65 archives of 20,000 members
// each (the scenario, data, slowdata, stream and voice sets, 13 names each), plus the
// update archive with the environment file and a start object whose "$init@GLOBAL"
// ends the program at its first instruction. Each iteration is one process from spawn
// to exit; the peak resident size of the child is reported beside the time.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "child_run.h"
#include "vlarc/arc_writer.h"
#include "vlasm/vlasm.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

constexpr int kArchives = 65;
constexpr int kMembers = 20000;

struct Game {
  std::string root;
  bool ok = false;
  ~Game() {
    std::error_code ec;
    if (!root.empty()) fs::remove_all(root, ec);
  }
};

std::string SetName(int k) {
  static const char* const sets[] = {"scenario", "data", "slowdata", "stream", "voice"};
  int level = k % 13;
  std::string name = sets[k / 13];
  return level ? name + std::to_string(level) : name;
}

// Made once per size for the whole run.
Game& TheGame(int archives) {
  static Game games[2];
  static bool made[2] = {false, false};
  Game& game = games[archives ? 1 : 0];
  if (made[archives ? 1 : 0]) return game;
  made[archives ? 1 : 0] = true;
  char pattern[] = "/tmp/velarn-startup-bench-XXXXXX";
  if (!mkdtemp(pattern)) return game;
  game.root = pattern;
  std::string folder = game.root + "/game";
  fs::create_directories(folder);
  fs::create_directories(game.root + "/config");
  fs::create_directories(game.root + "/runtime");
  for (int k = 0; k < archives; ++k) {
    std::vector<vlarc::Member> members(kMembers);
    for (int m = 0; m < kMembers; ++m) {
      char name[64];
      std::snprintf(name, sizeof name, "a%02d_m%05d.dat", k, m);
      members[m].name = name;
      members[m].data.assign(16, static_cast<uint8_t>(m));
    }
    std::vector<uint8_t> bytes;
    std::string error;
    if (!vlarc::BuildArchive(members, 1, bytes, &error) ||
        !vlarc::WriteFileAtomically(folder + "/" + SetName(k) + ".arc", bytes)) {
      std::fprintf(stderr, "archive %d: %s\n", k, error.c_str());
      return game;
    }
  }
  vlasm::AsmResult start = vlasm::Assemble(".function $init@GLOBAL\n  CALL_BUILTIN_DISCARD {8D8FB32E} 0\n.entry\n  RETURN\n");
  const char env[] = "TITLEBAR StartupBench\n";
  std::vector<uint8_t> bytes;
  std::string error;
  if (!start.ok || !vlarc::BuildArchive({{"velarn.env", std::vector<uint8_t>(env, env + std::strlen(env))},
                                         {"start.vlo", start.Bytes()}},
                                        1, bytes, &error) ||
      !vlarc::WriteFileAtomically(folder + "/update.arc", bytes)) {
    std::fprintf(stderr, "update archive: %s %s\n", start.error.c_str(), error.c_str());
    return game;
  }
  game.ok = true;
  return game;
}

void BM_StartupTo_init(benchmark::State& state) {
  int archives = static_cast<int>(state.range(0));
  Game& game = TheGame(archives);
  if (!game.ok) {
    state.SkipWithError("could not make the game folder");
    return;
  }
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    std::string v = *e;
    if (v.rfind("XDG_", 0) != 0) env.push_back(v);
  }
  env.push_back("XDG_CONFIG_HOME=" + game.root + "/config");
  env.push_back("XDG_RUNTIME_DIR=" + game.root + "/runtime");
  long peakKb = 0;
  for (auto _ : state) {
    benchrun::ChildRun run = benchrun::RunChild(VELARN_BINARY, {"--headless", game.root + "/game"}, env);
    if (!run.ok) {
      state.SkipWithError("velarn did not end with 0");
      break;
    }
    peakKb = std::max(peakKb, run.peakKb);
    state.SetIterationTime(run.seconds);
  }
  state.counters["peak_rss_MB"] = static_cast<double>(peakKb) / 1024.0;
  state.counters["members"] = static_cast<double>(archives) * kMembers;
}
// 0: the same start-up without the large archives, for comparison.
BENCHMARK(BM_StartupTo_init)->Arg(0)->Arg(kArchives)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace
