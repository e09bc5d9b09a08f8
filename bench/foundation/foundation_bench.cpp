// Archive member lookups in a 50,000-member archive, and the descramblers against memcpy.
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "foundation/content.h"
#include "foundation/hash.h"
#include "vlarc/arc_writer.h"

namespace {

constexpr int kMembers = 50000;

std::string MemberName(int i) { return "cg" + std::to_string(i) + "_face.png"; }

// Mounts the archive once for the whole run.
struct Archive {
  std::vector<std::string> names;
  size_t heapBytes = 0;
  Archive() {
    std::vector<vlarc::Member> members;
    for (int i = 0; i < kMembers; ++i) members.push_back(vlarc::Member{MemberName(i), {static_cast<uint8_t>(i)}});
    std::vector<uint8_t> bytes;
    vlarc::BuildArchive(members, 2, bytes, nullptr);
    std::string dir = std::filesystem::temp_directory_path() / ("velarn-bench-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    std::filesystem::current_path(dir);
    std::ofstream("big.arc", std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    size_t before = mallinfo2().uordblks;
    MountArchiveOrFolder("big", 0);
    heapBytes = mallinfo2().uordblks - before;
    std::filesystem::remove("big.arc");
    for (int i = 0; i < kMembers; ++i) names.push_back(MemberName((i * 7919) % kMembers));
  }
};

Archive& TheArchive() {
  static Archive archive;
  return archive;
}

// The whole lookup by name: confinement check, key, lock and the search of the table.
void BM_ArchiveLookupByName(benchmark::State& state) {
  Archive& a = TheArchive();
  size_t i = 0;
  int64_t found = 0;
  for (auto _ : state) {
    found += GetDataFileSize(a.names[i].c_str());
    if (++i == a.names.size()) i = 0;
  }
  benchmark::DoNotOptimize(found);
  state.SetItemsProcessed(state.iterations());
  state.counters["bytes_per_member"] = static_cast<double>(MountedArchiveTableBytes()) / kMembers;
  state.counters["heap_bytes_per_member"] = static_cast<double>(a.heapBytes) / kMembers;
}
BENCHMARK(BM_ArchiveLookupByName);

void BM_ArchiveLookupMiss(benchmark::State& state) {
  TheArchive();
  int64_t found = 0;
  for (auto _ : state) found += GetDataFileSize("not_there_at_all.png");
  benchmark::DoNotOptimize(found);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ArchiveLookupMiss);

constexpr size_t kBlock = 256 << 10;  // fits the L2 cache, so the figures show the kernels, not the memory bus

// Source and destination half a page apart: copies whose ends nearly coincide modulo
// 4 KiB run far below the machine's speed on some processors.
struct CopyBuffers {
  std::vector<uint8_t> src = std::vector<uint8_t>(kBlock, 1);
  std::vector<uint8_t> dstStore = std::vector<uint8_t>(kBlock + 4096);
  uint8_t* dst = dstStore.data() + 2048;
};

void BM_Memcpy(benchmark::State& state) {
  CopyBuffers b;
  for (auto _ : state) {
    std::memcpy(b.dst, b.src.data(), kBlock);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * kBlock);
}
BENCHMARK(BM_Memcpy);

void BM_DescrambleScriptCode(benchmark::State& state) {
  std::vector<uint8_t> data(kBlock, 1);
  for (auto _ : state) {
    DescrambleScriptCode(data.data(), data.size());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * kBlock);
}
BENCHMARK(BM_DescrambleScriptCode);

void BM_DescramblePicture(benchmark::State& state) {
  BuildPictureKeystream("bench key");
  std::vector<uint8_t> data(kBlock + 1000, 1);
  for (auto _ : state) {
    DescramblePicture(data.data(), data.size());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * data.size());
}
BENCHMARK(BM_DescramblePicture);

// Both in the same run over the same bytes: the ratio is descrambling speed / memcpy speed.
void BM_DescrambleAgainstMemcpy(benchmark::State& state) {
  CopyBuffers b;
  double copyNs = 0, descrambleNs = 0;
  for (auto _ : state) {
    auto t0 = std::chrono::steady_clock::now();
    std::memcpy(b.dst, b.src.data(), kBlock);
    benchmark::ClobberMemory();
    auto t1 = std::chrono::steady_clock::now();
    DescrambleScriptCode(b.dst, kBlock);
    benchmark::ClobberMemory();
    auto t2 = std::chrono::steady_clock::now();
    copyNs += std::chrono::duration<double, std::nano>(t1 - t0).count();
    descrambleNs += std::chrono::duration<double, std::nano>(t2 - t1).count();
  }
  state.counters["ratio_vs_memcpy"] = copyNs / descrambleNs;
  state.SetBytesProcessed(state.iterations() * kBlock);
}
BENCHMARK(BM_DescrambleAgainstMemcpy);

}  // namespace
