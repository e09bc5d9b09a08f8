// Hand evaluations (complete-hand test, readings, fu, yaku and score) and wait
// listings per second on one core.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <random>
#include <vector>
#include "mahjong/analysis.h"
#include "mahjong/scoring.h"
#include "mahjong/hand_builder.h"
#include "mahjong/reference_checker.h"

namespace {

// Complete hands built from random sets and a pair, some with called sets.
std::vector<TestHand> CompleteHands(size_t count) {
  // The fixed seed gives the same list of hands on each call, so benchmarks that ask for the same
  // count work on identical hands.
  std::mt19937 rng(4242);
  std::vector<TestHand> out;
  while (out.size() < count) {
    // Copies handed out so far for each tile kind; it starts at zero for each attempt, so a hand
    // never holds more than four of one kind.
    int used[40] = {};
    TestHand h;
    std::vector<int> concealed;
    int slot = 0;
    bool ok = true;
    int calls = std::uniform_int_distribution<int>(0, 5)(rng);
    // Rolls of 3, 4 and 5 become 0, so four hands in six are fully concealed and the rest have one
    // or two called sets.
    calls = calls > 2 ? 0 : calls;
    auto take = [&](int kind) {
      // Kinds 10, 20 and 30 are gaps between the suits and are refused, as is a fifth copy. A code
      // is the kind times ten plus the copy number: the third tile of kind 23 is 232.
      if (kind % 10 == 0 || kind > 37 || used[kind] >= 4) return -1;
      return kind * 10 + used[kind]++;
    };
    for (int i = 0; i < 14; ++i) h.tiles[i] = 600, h.flags[i] = 0, h.marks[i] = 0;
    for (int s = 0; s < 4 && ok; ++s) {
      bool run = std::uniform_int_distribution<int>(0, 2)(rng) != 0;
      // A run starts at 1 to 7 within its suit so that its third tile stays in that suit: 2 * 10 +
      // 7 gives kinds 27, 28 and 29. A triplet may roll a gap kind, which take then refuses.
      int kind = run ? std::uniform_int_distribution<int>(0, 2)(rng) * 10 + std::uniform_int_distribution<int>(1, 7)(rng)
                     : std::uniform_int_distribution<int>(1, 37)(rng);
      int codes[3];
      for (int j = 0; j < 3; ++j) {
        codes[j] = take(run ? kind + j : kind);
        if (codes[j] < 0) ok = false;
      }
      if (!ok) break;
      if (s < calls) {
        for (int j = 0; j < 3; ++j) {
          h.tiles[slot + j] = codes[j];
          // Tiles of a called run are flagged 1, 2, 3 by position and those of a called triplet 4.
          // Called sets fill the slots from 0 upwards, three at a time.
          h.flags[slot + j] = run ? 1 + j : 4;
        }
        h.marks[slot] = 1;
        slot += 3;
      } else {
        concealed.insert(concealed.end(), codes, codes + 3);
      }
    }
    int pair = std::uniform_int_distribution<int>(1, 37)(rng);
    int p0 = take(pair), p1 = take(pair);
    // A failed attempt is dropped whole and the outer loop starts again, so the counts that take
    // has already raised don't matter.
    if (!ok || p0 < 0 || p1 < 0) continue;
    concealed.push_back(p0);
    concealed.push_back(p1);
    // The winning tile comes from the concealed part only, never from a called set, and goes to
    // slot 13. With two calls, 6 called and 7 sorted concealed tiles then fill slots 0 to 12
    // exactly.
    int win = std::uniform_int_distribution<int>(0, static_cast<int>(concealed.size()) - 1)(rng);
    h.tiles[13] = concealed[win];
    concealed.erase(concealed.begin() + win);
    std::sort(concealed.begin(), concealed.end());
    for (int code : concealed) h.tiles[slot++] = code;
    out.push_back(h);
  }
  return out;
}

// 13-tile hands: random draws from the wall, and waiting hands (a complete hand minus
// its slot-13 tile).
std::vector<TestHand> WaitHands(size_t count, bool waiting) {
  // The complete hands are returned as they are, with the winning tile still in slot 13.
  if (waiting) return CompleteHands(count);
  std::mt19937 rng(99);
  std::vector<int> wall;
  // 34 kinds with four copies each make a wall of 136 tiles.
  for (int kind = 1; kind <= 37; ++kind)
    if (kind % 10) for (int c = 0; c < 4; ++c) wall.push_back(kind * 10 + c);
  std::vector<TestHand> out(count);
  for (TestHand& h : out) {
    std::shuffle(wall.begin(), wall.end(), rng);
    std::vector<int> t(wall.begin(), wall.begin() + 14);
    // Only the first 13 tiles are sorted; the fourteenth stays in slot 13 as the separate tile.
    std::sort(t.begin(), t.begin() + 13);
    for (int i = 0; i < 14; ++i) h.tiles[i] = t[i], h.flags[i] = 0, h.marks[i] = 0;
  }
  return out;
}

void SetUpMirror() {
  ResetMahjongState(&gMahjongState);
  gMahjongState.players = 4;
  gMahjongState.myRiichi = 1;
  gMahjongState.mySeatWind = 1;
  // Both dora lists end with -1. The two tiles set here are the ones BM_EvaluateHand passes in its
  // own list.
  gMahjongState.dora[0] = 50;
  gMahjongState.dora[1] = -1;
  gMahjongState.uraDora[0] = 210;
  gMahjongState.uraDora[1] = -1;
}

void BM_EvaluateHand(benchmark::State& state) {
  std::vector<TestHand> hands = CompleteHands(4096);
  SetUpMirror();
  int32_t dora[] = {50, 210, -1};
  size_t i = 0;
  int64_t wins = 0;
  for (auto _ : state) {
    // Masking with 4095 wraps the index, which works because 4096 is a power of two. i has already
    // moved on when the lines below use it, so hand 0 gets tsumo 1 and seat wind 1.
    TestHand& h = hands[i++ & 4095];
    MahjongHandContext& c = gMahjongHandContext;
    c.tiles = h.tiles;
    c.callFlags = h.flags;
    c.marks = h.marks;
    c.tsumo = static_cast<int32_t>(i & 1);
    // Called sets start at slot 0, so a zero flag there means the hand has no calls and may
    // declare riichi.
    c.riichi = h.flags[0] == 0;
    c.seatWind = static_cast<int32_t>(i & 3);
    c.roundWind = 0;
    c.doraList = dora;
    int total = EvaluateHand(&c);
    wins += total > 0;
    benchmark::DoNotOptimize(total);
  }
  state.SetItemsProcessed(state.iterations());
  state.counters["wins"] = benchmark::Counter(static_cast<double>(wins) / static_cast<double>(state.iterations()));
}
BENCHMARK(BM_EvaluateHand);

void BM_EvaluateSeat(benchmark::State& state) {
  std::vector<TestHand> hands = CompleteHands(4096);
  SetUpMirror();
  size_t i = 0;
  for (auto _ : state) {
    TestHand& h = hands[i++ & 4095];
    // The three copies into the global state are inside the timed loop and count towards the
    // result.
    std::copy(h.tiles, h.tiles + 14, gMahjongState.myTiles);
    std::copy(h.flags, h.flags + 14, gMahjongState.myCallFlags);
    std::copy(h.marks, h.marks + 14, gMahjongState.myMarks);
    benchmark::DoNotOptimize(EvaluateSeat(3));
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_EvaluateSeat);

// The analysis part of an evaluation alone: complete-hand test, readings and their fu.
void BM_TestAndComputeFu(benchmark::State& state) {
  std::vector<TestHand> hands = CompleteHands(4096);
  size_t i = 0;
  MahjongHandContext c{};
  for (auto _ : state) {
    TestHand& h = hands[i++ & 4095];
    c.tiles = h.tiles;
    c.callFlags = h.flags;
    c.marks = h.marks;
    c.tsumo = static_cast<int32_t>(i & 1);
    benchmark::DoNotOptimize(TestAndComputeFu(&c));
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_TestAndComputeFu);

void BM_TestCompleteHand(benchmark::State& state) {
  // These are random 14-tile draws without calls, unlike the complete hands used by the benchmarks
  // above.
  std::vector<TestHand> hands = WaitHands(4096, false);
  size_t i = 0;
  MahjongHandContext c{};
  for (auto _ : state) {
    TestHand& h = hands[i++ & 4095];
    c.tiles = h.tiles;
    c.callFlags = h.flags;
    c.marks = h.marks;
    benchmark::DoNotOptimize(TestCompleteHand(&c));
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_TestCompleteHand);

void BM_ListWaits(benchmark::State& state) {
  std::vector<TestHand> hands = WaitHands(4096, state.range(0) != 0);
  size_t i = 0;
  int64_t waits = 0;
  MahjongHandContext c{};
  for (auto _ : state) {
    TestHand& h = hands[i++ & 4095];
    c.tiles = h.tiles;
    c.callFlags = h.flags;
    c.marks = h.marks;
    waits += ListWaits(&c);
  }
  state.SetItemsProcessed(state.iterations());
  // The average number returned per call, which tells how much the chosen set of hands gives the
  // search to find.
  state.counters["waits"] = benchmark::Counter(static_cast<double>(waits) / static_cast<double>(state.iterations()));
}
BENCHMARK(BM_ListWaits)->ArgName("waiting")->Arg(0)->Arg(1);

}  // namespace

namespace {

// The peer: a plain backtracking wait search over the same hands.
void BM_ReferenceWaits(benchmark::State& state) {
  // The fixed seeds in WaitHands make these the same hands as in BM_ListWaits for the same
  // argument, so the two times can be compared directly.
  std::vector<TestHand> hands = WaitHands(4096, state.range(0) != 0);
  size_t i = 0;
  for (auto _ : state) benchmark::DoNotOptimize(reference::ReferenceWaits(hands[i++ & 4095]).size());
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ReferenceWaits)->ArgName("waiting")->Arg(0)->Arg(1);

}  // namespace
