#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>
#include "mahjong/analysis.h"
#include "mahjong/state.h"
#include "hand_builder.h"

namespace {

MahjongHandContext ContextOf(TestHand& h, int tsumo = 0, int seatWind = 1, int roundWind = 0) {
  MahjongHandContext c{};
  c.tiles = h.tiles;
  c.callFlags = h.flags;
  c.marks = h.marks;
  c.tsumo = tsumo;
  c.seatWind = seatWind;
  c.roundWind = roundWind;
  return c;
}

// ---- an independent checker: plain backtracking over the concealed counts ----

bool Sets(int* c, bool pairUsed) {
  int k = 1;
  while (k < 40 && c[k] == 0) ++k;
  if (k == 40) return pairUsed;
  if (!pairUsed && c[k] >= 2) {
    c[k] -= 2;
    bool ok = Sets(c, true);
    c[k] += 2;
    if (ok) return true;
  }
  if (c[k] >= 3) {
    c[k] -= 3;
    bool ok = Sets(c, pairUsed);
    c[k] += 3;
    if (ok) return true;
  }
  if (k < 30 && k % 10 <= 7 && c[k + 1] > 0 && c[k + 2] > 0) {
    --c[k], --c[k + 1], --c[k + 2];
    bool ok = Sets(c, pairUsed);
    ++c[k], ++c[k + 1], ++c[k + 2];
    if (ok) return true;
  }
  return false;
}

int ReferenceComplete(int* c) {
  static const int orphans[13] = {1, 9, 11, 19, 21, 29, 31, 32, 33, 34, 35, 36, 37};
  int total = 0, present = 0, orphanSum = 0, pairs = 0, others = 0;
  for (int k = 0; k < 40; ++k) total += c[k];
  for (int k : orphans) {
    present += c[k] > 0;
    orphanSum += c[k];
  }
  if (present == 13 && orphanSum == 14) return 3;
  for (int k = 0; k < 40; ++k) {
    if (c[k] == 2) ++pairs;
    else if (c[k] != 0) ++others;
  }
  if (pairs == 7 && others == 0) return 2;
  return Sets(c, false) ? 1 : 0;
}

void ConcealedCounts(const TestHand& h, bool withDrawn, int* c) {
  std::fill(c, c + 40, 0);
  for (int i = 0; i < (withDrawn ? 14 : 13); ++i) {
    if (h.flags[i] != 0) continue;
    if (h.tiles[i] < 0 || h.tiles[i] >= 400) break;
    ++c[h.tiles[i] / 10];
  }
}

std::vector<int> ReferenceWaits(const TestHand& h) {
  int c[40];
  ConcealedCounts(h, false, c);
  std::vector<int> waits;
  for (int k = 1; k <= 37; ++k) {
    if (k % 10 == 0 || c[k] >= 4) continue;
    ++c[k];
    if (ReferenceComplete(c)) waits.push_back(k);
    --c[k];
  }
  return waits;
}

std::vector<int> WaitsOf(TestHand& h) {
  MahjongHandContext c = ContextOf(h);
  int n = ListWaits(&c);
  std::vector<int> out;
  for (const int32_t* w = c.waitList; *w != -1; ++w) out.push_back(*w);
  EXPECT_EQ(n, static_cast<int>(out.size()));
  EXPECT_EQ(c.waitList, GetWaitList());
  return out;
}

// Random hands: 0-4 called sets, then concealed tiles from a wall that a mode narrows
// so that complete and waiting hands are common.
TestHand RandomHand(std::mt19937& rng, int mode) {
  TestHand h;
  std::vector<int> wall;
  auto allowed = [&](int kind) {
    switch (mode) {
      case 0: return true;
      case 1: return kind >= 1 && kind <= 9;
      case 2: return (kind >= 11 && kind <= 19) || kind >= 31;
      default: return (kind >= 21 && kind <= 27) || (kind >= 1 && kind <= 4) || kind == 37;
    }
  };
  for (int kind = 1; kind <= 37; ++kind)
    if (kind % 10 != 0 && allowed(kind))
      for (int copy = 0; copy < 4; ++copy) wall.push_back(kind * 10 + copy);
  std::shuffle(wall.begin(), wall.end(), rng);
  for (int i = 0; i < 14; ++i) h.tiles[i] = 600, h.flags[i] = 0, h.marks[i] = 0;
  int calls = std::uniform_int_distribution<int>(0, 9)(rng);
  calls = calls < 5 ? 0 : calls - 5;  // half the hands are closed
  int slot = 0;
  for (int g = 0; g < calls; ++g) {
    int kind = std::uniform_int_distribution<int>(1, 37)(rng);
    if (kind % 10 == 0) kind = 35;
    int type = std::uniform_int_distribution<int>(0, 3)(rng);
    for (int j = 0; j < 3; ++j) {
      h.tiles[slot + j] = (type == 0 && kind < 30 && kind % 10 <= 7 ? kind + j : kind) * 10 + j;
      h.flags[slot + j] = type == 0 && kind < 30 && kind % 10 <= 7 ? 1 + j : type == 1 ? 4 : type == 2 ? 5 : -1;
    }
    slot += 3;
  }
  std::vector<int> concealed(wall.begin(), wall.begin() + (13 - slot));
  std::sort(concealed.begin(), concealed.end());
  for (int code : concealed) h.tiles[slot++] = code;
  h.tiles[13] = wall[13];
  return h;
}

}  // namespace

TEST(MahjongAnalysis, CompleteTestAndWaitsAgreeWithBacktracking) {
  std::mt19937 rng(20261219);
  int complete = 0, waiting = 0;
  for (int i = 0; i < 120000; ++i) {
    TestHand h = RandomHand(rng, i % 4);
    MahjongHandContext c = ContextOf(h);
    int counts[40];
    ConcealedCounts(h, true, counts);
    int expected = ReferenceComplete(counts);
    ASSERT_EQ(TestCompleteHand(&c), expected) << "hand " << i;
    if (expected) {
      ++complete;
      // Every standard reading accounts for exactly the concealed tiles.
      DecomposeHand(&c);
      ASSERT_GE(gMahjongAnalysis.decompositionCount, 1) << "hand " << i;
      for (int d = 0; d < gMahjongAnalysis.decompositionCount; ++d) {
        const MahjongDecomposition& r = gMahjongAnalysis.decompositions[d];
        if (r.shape != MAHJONG_SHAPE_STANDARD) continue;
        int rebuilt[42] = {};
        rebuilt[r.pairKind] += 2;
        for (int s = 0; s < 4; ++s) {
          if (r.setMark[s] != 0) continue;  // called or concealed kan
          rebuilt[r.setKind[s]] += r.setIsRun[s] ? 1 : 3;
          if (r.setIsRun[s]) ++rebuilt[r.setKind[s] + 1], ++rebuilt[r.setKind[s] + 2];
        }
        ASSERT_TRUE(std::equal(counts, counts + 40, rebuilt)) << "hand " << i << " reading " << d;
      }
    }
    std::vector<int> waits = WaitsOf(h);
    ASSERT_EQ(waits, ReferenceWaits(h)) << "hand " << i;
    waiting += !waits.empty();
  }
  // The generator must reach the interesting hands, or the comparison proves little.
  EXPECT_GT(complete, 1000);
  EXPECT_GT(waiting, 10000);
}
