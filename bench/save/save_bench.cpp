// Save and load with large variable sets: 100,000 globals (ints, strings, int arrays of
// 16 and string arrays of 4, a tenth of the arrays shared), snapshot, write and load.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "save/save_data.h"
#include "vm/headless_run.h"
#include "vm/thread.h"

namespace {

namespace fs = std::filesystem;

// Moves the process into a fresh temporary folder and points XDG_CONFIG_HOME inside it, so files
// written by relative path or under the config folder stay there.
struct Folder {
  fs::path old, root;
  Folder() {
    char tmpl[] = "/tmp/velarn-save-bench-XXXXXX";
    root = mkdtemp(tmpl);
    old = fs::current_path();
    fs::current_path(root);
    setenv("XDG_CONFIG_HOME", (root / "config").c_str(), 1);
  }
  ~Folder() {
    // The working directory is put back first, so that the process is no longer inside the folder
    // being deleted.
    fs::current_path(old);
    fs::remove_all(root);
  }
};

// Appends n globals, cycling through int, string, int array and string array by k % 4. Each value
// is built in a local ScriptValue whose reference then passes to the table, so nothing is released
// here.
void FillGlobals(int32_t n) {
  ScriptArray* shared = nullptr;
  for (int32_t k = 0; k < n; ++k) {
    char name[32];
    std::snprintf(name, sizeof name, "@v%d", k);
    ScriptValue v{};
    switch (k % 4) {
      case 0:
        v.type = VT_INT;
        v.i = k;
        break;
      case 1: {
        std::string text = "string value number " + std::to_string(k);
        v.type = VT_STRING;
        v.str = NewScriptString(text.c_str());
        break;
      }
      case 2:
        v.type = VT_INT_ARRAY;
        // One int array in ten reuses the previous one: k = 42 shares the array made at k = 38.
        // The count goes up because two records now hold it. At k = 2 there is none to share yet,
        // so a new one is made.
        if (k % 40 == 2 && shared) {
          ++shared->refCount;
          v.arr = shared;
        } else {
          v.arr = NewScriptArray(0, 1, 1, 16);
          for (int e = 0; e < 16; ++e) v.arr->words[e] = static_cast<uint32_t>(k + e);
          shared = v.arr;
        }
        break;
      default:
        v.type = VT_STRING_ARRAY;
        v.arr = NewScriptArray(2, 1, 1, 4);
        for (int e = 0; e < 4; ++e) {
          // The string already in the element is released before its pointer is overwritten.
          ReleaseString(v.arr->strings[e]);
          v.arr->strings[e] = NewScriptString(("element " + std::to_string(e)).c_str());
        }
        break;
    }
    // Appended directly: the name lookup of a store is not what is measured here.
    int32_t j = AppendVariable(&gGlobalVars, VariableNameHash(name), SCOPE_GLOBAL);
    // The whole record is replaced two lines below, so the hash stored by AppendVariable has to be
    // carried over into v first.
    v.nameHash = gGlobalVars.records[j].nameHash;
    v.scope = SCOPE_GLOBAL;
    gGlobalVars.records[j] = v;
  }
}

// The folder member is built before the constructor body and removed after the destructor body, so
// the temporary folder exists for as long as the script and save state do.
struct Scene {
  Folder folder;
  Scene(int32_t n) {
    SaveHooks hooks;
    hooks.debugOutput = [](const char*) {};
    SetSaveHooks(hooks);
    ResetScriptState();
    FillGlobals(n);
    gSaveEnabled = gSavePointActive = 1;
  }
  ~Scene() {
    ShutdownScriptState();
    for (int k = 0; k < 3; ++k) FreeSaveTable(k);
    ResetSaveDataForTests();
  }
};

void BM_SavePointSnapshot(benchmark::State& state) {
  Scene scene(static_cast<int32_t>(state.range(0)));
  for (auto _ : state) TakeSaveSnapshot();
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_WriteSaveFile(benchmark::State& state) {
  Scene scene(static_cast<int32_t>(state.range(0)));
  // The snapshot is taken once before the loop, so only writing the file is timed, along with the
  // small size query.
  TakeSaveSnapshot();
  std::string path = SaveSlotPath(1);
  size_t bytes = 0;
  for (auto _ : state) {
    WriteSaveFile(path.c_str());
    bytes = fs::file_size(path);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(bytes));
  state.counters["file_MB"] = static_cast<double>(bytes) / 1e6;
}

void BM_SerialiseOnly(benchmark::State& state) {
  Scene scene(static_cast<int32_t>(state.range(0)));
  TakeSaveSnapshot();
  // Declared outside the loop because its size after the last pass gives the byte rate.
  std::vector<uint8_t> out;
  for (auto _ : state) {
    BuildSaveFile(&out);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(out.size()));
}

void BM_LoadSaveFile(benchmark::State& state) {
  Scene scene(static_cast<int32_t>(state.range(0)));
  TakeSaveSnapshot();
  std::string path = SaveSlotPath(1);
  WriteSaveFile(path.c_str());
  for (auto _ : state) {
    // Clearing the variables left by the previous load is part of the timed work. LoadSaveFile
    // takes no argument; the path reaches it through gLoadPath.
    ResetScriptState();
    std::snprintf(gLoadPath, sizeof gLoadPath, "%s", path.c_str());
    if (!LoadSaveFile()) state.SkipWithError("load refused");
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

// The file bytes alone, for comparison: copying the same number of bytes.
void BM_ReadFileBytesOnly(benchmark::State& state) {
  Scene scene(static_cast<int32_t>(state.range(0)));
  TakeSaveSnapshot();
  std::string path = SaveSlotPath(1);
  WriteSaveFile(path.c_str());
  std::vector<uint8_t> bytes;
  for (auto _ : state) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    // Only the first pass has to grow the buffer; the file size doesn't change afterwards.
    bytes.resize(fs::file_size(path));
    size_t got = std::fread(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
    benchmark::DoNotOptimize(got);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(bytes.size()));
}

// Two sizes a hundredfold apart show whether the cost grows in step with the number of globals.
BENCHMARK(BM_SavePointSnapshot)->Arg(1000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SerialiseOnly)->Arg(1000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WriteSaveFile)->Arg(1000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadSaveFile)->Arg(1000)->Arg(100000)->Unit(benchmark::kMillisecond);
// Run at the large size only, as the baseline for loading 100,000 globals.
BENCHMARK(BM_ReadFileBytesOnly)->Arg(100000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
