#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>
#include "mahjong/analysis.h"
#include "mahjong/state.h"
#include "hand_builder.h"
#include "reference_checker.h"

namespace {

using reference::ConcealedCounts;
using reference::ReferenceComplete;
using reference::ReferenceWaits;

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

TEST(MahjongAnalysis, CompleteHandShapes) {
  struct Row {
    const char* hand;
    int expected;
  };
  const Row rows[] = {
      {"19m 19p 19s 1234567z +1m", 3},
      {"11m 22p 33s 44s 66z 77z 9p +9p", 2},
      {"123m 456m 789m 123p 1s +1s", 1},
      // Four of a kind is not two pairs: no seven pairs here, and no other reading.
      {"1111m 22p 33p 44s 55s 6z +6z", 0},
      // Only concealed tiles count, so thirteen orphans with a called set never completes.
      {"chi:123m 9m 19p 19s 12345z +6z", 0},
      // An empty slot among the concealed tiles ends the count.
      {"123m 456m 789m 123p 1s", 0},
      {"chi:234m pon:555p kan:777s ankan:111z 9m +9m", 1},
  };
  for (const Row& r : rows) {
    TestHand h = MakeHand(r.hand);
    ASSERT_TRUE(h.ok) << r.hand;
    MahjongHandContext c = ContextOf(h);
    EXPECT_EQ(TestCompleteHand(&c), r.expected) << r.hand;
  }
}

TEST(MahjongAnalysis, WaitLists) {
  struct Row {
    const char* hand;
    std::vector<int> waits;
  };
  const Row rows[] = {
      {"1112345678999m", {1, 2, 3, 4, 5, 6, 7, 8, 9}},
      {"19m 19p 19s 1234567z", {1, 9, 11, 19, 21, 29, 31, 32, 33, 34, 35, 36, 37}},
      {"119m 19p 19s 123456z", {37}},
      {"11m 22m 33p 44p 55s 66s 7z", {37}},
      // The only completing kind is held four times: nothing is listed.
      {"1111m 234p 567p 789s", {}},
      // Three held: the fourth still completes, wherever it lies.
      {"111m 23m 567p 789s 55z", {1, 4, 35}},
      // The drawn tile in slot 13 is set aside.
      {"111m 23m 567p 789s 55z +6z", {1, 4, 35}},
      {"chi:123m pon:777z kan:9999p 5s", {25}},
  };
  for (const Row& r : rows) {
    TestHand h = MakeHand(r.hand);
    ASSERT_TRUE(h.ok) << r.hand;
    EXPECT_EQ(WaitsOf(h), r.waits) << r.hand;
  }
}

TEST(MahjongAnalysis, DecompositionsAndTheirMarks) {
  struct Set {
    int kind, isRun, mark, fu;
  };
  struct Row {
    const char* hand;
    int tsumo;
    int pairKind;
    std::vector<Set> sets;
  };
  const Row rows[] = {
      // Three triplets in a row read as triplets, never as three runs.
      {"111222333m 567p 9s +9s", 0, 29, {{1, 0, 0, 8}, {2, 0, 0, 4}, {3, 0, 0, 4}, {15, 1, 0, 0}}},
      // Four of a kind: the triplet first, then the run from the same kind.
      {"1111m 23m 456p 789s 5s +5s", 0, 25, {{1, 0, 0, 8}, {1, 1, 0, 0}, {14, 1, 0, 0}, {27, 1, 0, 0}}},
      // Called groups number in slot order; a concealed kan uses a number too; a ron
      // completing a concealed triplet halves it and marks it 99.
      {"chi:123m ankan:5555p pon:777s 99m 11z +1z", 0, 9,
       {{1, 1, 1, 0}, {15, 0, -2, 16}, {27, 0, 3, 2}, {31, 0, 99, 4}}},
      {"chi:123m ankan:5555p pon:777s 99m 11z +1z", 1, 9,
       {{1, 1, 1, 0}, {15, 0, -2, 16}, {27, 0, 3, 2}, {31, 0, 0, 8}}},
      {"kan:9999m pon:222p 345s 66s +6s", 0, 26, {{9, 0, 1, 16}, {12, 0, 2, 2}, {23, 1, 0, 0}}},
  };
  for (const Row& r : rows) {
    TestHand h = MakeHand(r.hand);
    ASSERT_TRUE(h.ok) << r.hand;
    MahjongHandContext c = ContextOf(h, r.tsumo);
    ComputeFu(&c);
    ASSERT_EQ(gMahjongAnalysis.decompositionCount, 1) << r.hand;
    const MahjongDecomposition& d = gMahjongAnalysis.decompositions[0];
    EXPECT_EQ(d.shape, MAHJONG_SHAPE_STANDARD);
    EXPECT_EQ(d.pairKind, r.pairKind) << r.hand;
    for (size_t s = 0; s < 4; ++s) {
      Set want = s < r.sets.size() ? r.sets[s] : Set{0, 0, 0, 0};
      EXPECT_EQ(d.setKind[s], want.kind) << r.hand << " set " << s;
      EXPECT_EQ(d.setIsRun[s], want.isRun) << r.hand << " set " << s;
      EXPECT_EQ(d.setMark[s], want.mark) << r.hand << " set " << s;
      EXPECT_EQ(d.setFu[s], want.fu) << r.hand << " set " << s;
    }
    EXPECT_EQ(gMahjongAnalysis.decompositions[1].shape, MAHJONG_SHAPE_END);
  }
}

TEST(MahjongAnalysis, ShapesOfTheReadings) {
  struct Row {
    const char* hand;
    std::vector<int> shapes;
  };
  const Row rows[] = {
      // Two pairs of identical runs are also seven pairs: both readings exist.
      {"223344m 556677p 8s +8s", {0, 1}},
      {"19m 19p 19s 1234567z +1m", {2}},
      {"11m 22p 33s 44s 66z 77z 9p +9p", {1}},
      // Three pair candidates of one suit pass.
      {"1112344445677m +7m", {0, 0, 0}},
      {"111222333444m 5m +5m", {0, 0}},
  };
  for (const Row& r : rows) {
    TestHand h = MakeHand(r.hand);
    MahjongHandContext c = ContextOf(h);
    DecomposeHand(&c);
    std::vector<int> shapes;
    for (int i = 0; i < gMahjongAnalysis.decompositionCount; ++i) shapes.push_back(gMahjongAnalysis.decompositions[i].shape);
    EXPECT_EQ(shapes, r.shapes) << r.hand;
    EXPECT_EQ(gMahjongAnalysis.decompositions[gMahjongAnalysis.decompositionCount].shape, MAHJONG_SHAPE_END);
  }
}

// Unrounded fu of the first reading: base, pair, wait and the halving of a ron triplet.
TEST(MahjongAnalysis, FuRules) {
  struct Row {
    const char* what;
    const char* hand;
    int tsumo, seatWind, roundWind;
    int fu, pairFu;
  };
  const Row rows[] = {
      {"open ron base", "chi:234m 56p 345s 678s 55m +7p", 0, 1, 0, 20, 0},
      {"self-draw base", "chi:234m 56p 345s 678s 55m +7p", 1, 1, 0, 22, 0},
      {"closed ron base", "234m 56p 345s 678s 55m +7p", 0, 1, 0, 30, 0},
      {"seat wind pair", "234m 56p 345s 678s 22z +7p", 0, 1, 0, 32, 2},
      {"round wind pair", "234m 56p 345s 678s 11z +7p", 0, 1, 0, 32, 2},
      {"double wind pair counts once", "234m 56p 345s 678s 11z +7p", 0, 0, 0, 32, 2},
      {"dragon pair", "234m 56p 345s 678s 66z +7p", 0, 1, 0, 32, 2},
      {"other wind pair", "234m 56p 345s 678s 44z +7p", 0, 1, 0, 30, 0},
      {"edge wait on 3", "12m 456m 678p 234s 99s +3m", 0, 1, 0, 32, 0},
      {"edge wait on 7", "89m 456m 678p 234s 99s +7m", 0, 1, 0, 32, 0},
      {"edge on 3 beside a run from 3", "12m 345m 678p 234s 99s +3m", 0, 1, 0, 32, 0},
      {"closed wait", "13m 456m 678p 234s 99s +2m", 0, 1, 0, 32, 0},
      {"single wait", "123m 456m 678p 234s 9s +9s", 0, 1, 0, 32, 0},
      {"two-sided wait", "23m 456m 678p 234s 99s +4m", 0, 1, 0, 30, 0},
      {"ron triplet halved", "11m 99s 555p 678p 234s +9s", 0, 1, 0, 40, 0},
      {"self-drawn triplet full", "11m 99s 555p 678p 234s +9s", 1, 1, 0, 36, 0},
      {"ron triplet beside a run through it", "34m 555m 678p 234s 99s +5m", 0, 1, 0, 36, 0},
      {"open pon simple and honour", "pon:222p pon:777z 345s 678s 5m +5m", 0, 1, 0, 20 + 2 + 2 + 4, 0},
      {"open and concealed kans", "kan:2222p ankan:9999s 345s 678s 5m +5m", 0, 1, 0, 20 + 2 + 8 + 32, 0},
      {"seven pairs", "11m 22p 33s 44s 66z 77z 9p +9p", 0, 1, 0, 25, 0},
      {"thirteen orphans", "19m 19p 19s 1234567z +1m", 0, 1, 0, 30, 0},
  };
  for (const Row& r : rows) {
    TestHand h = MakeHand(r.hand);
    ASSERT_TRUE(h.ok) << r.what;
    MahjongHandContext c = ContextOf(h, r.tsumo, r.seatWind, r.roundWind);
    ComputeFu(&c);
    ASSERT_GE(gMahjongAnalysis.decompositionCount, 1) << r.what;
    EXPECT_EQ(gMahjongAnalysis.decompositions[0].fu, r.fu) << r.what;
    EXPECT_EQ(gMahjongAnalysis.decompositions[0].pairFu, r.pairFu) << r.what;
  }
}

TEST(MahjongAnalysis, ClosedDecompositions) {
  MahjongDecomposition d{};
  EXPECT_EQ(IsClosedDecomposition(&d), -1);
  d.setMark[2] = kMahjongMarkConcealedKan;
  d.setMark[3] = kMahjongMarkRonTriplet;
  EXPECT_EQ(IsClosedDecomposition(&d), -1);
  d.setMark[1] = 4;
  EXPECT_EQ(IsClosedDecomposition(&d), 0);
}

TEST(MahjongAnalysis, Furiten) {
  struct Row {
    int seat;
    std::vector<int> discards;  // codes; the list is ended with -1
    int expected;
  };
  // The hand waits on 1m and 4m.
  const Row rows[] = {
      {3, {315, 43}, 1},       // 4m among the discards
      {3, {315, 370}, 0},
      {3, {315, -1, 43}, 0},   // after the end of the list
      {1, {10}, 1},            // a computer's own row
      {2, {10}, 0},            // another computer's hand does not wait
      {7, {10}, 0},            // no such seat
  };
  for (const Row& r : rows) {
    ResetMahjongState(&gMahjongState);
    TestHand h = MakeHand("111m 23m 567p 789s 55z");
    MahjongHand seat = MahjongSeatHand(&gMahjongState, r.seat == 7 ? 1 : r.seat);
    std::copy(h.tiles, h.tiles + 14, seat.tiles);
    std::copy(h.flags, h.flags + 14, seat.callFlags);
    for (int i = 0; i < 14; ++i) gMahjongState.comTiles[28 + i] = 600;
    int32_t* discards = r.seat == 3 ? gMahjongState.myDiscards : gMahjongState.comDiscards + (r.seat % 3) * 40;
    std::fill(discards, discards + 40, -1);
    std::copy(r.discards.begin(), r.discards.end(), discards);
    if (r.seat == 2) std::copy(r.discards.begin(), r.discards.end(), gMahjongState.comDiscards + 40);
    EXPECT_EQ(IsFuriten(r.seat), r.expected) << "seat " << r.seat << " first discard " << r.discards[0];
  }
  ResetMahjongState(&gMahjongState);
}

// Hands no game produces stay inside every table.
TEST(MahjongAnalysis, MalformedHandsStayInBounds) {
  std::mt19937 rng(7);
  std::uniform_int_distribution<int> code(-1200, 1200), flag(-3, 7), pick(0, 3);
  for (int i = 0; i < 20000; ++i) {
    TestHand h;
    for (int s = 0; s < 14; ++s) {
      int v = code(rng);
      h.tiles[s] = pick(rng) == 0 ? v : (v & 0x7fffffff) % 400;
      h.flags[s] = pick(rng) == 0 ? flag(rng) : 0;
      h.marks[s] = flag(rng);
    }
    MahjongHandContext c = ContextOf(h, i & 1, code(rng), code(rng));
    TestCompleteHand(&c);
    ListWaits(&c);
    ComputeFu(&c);
    ASSERT_LE(gMahjongAnalysis.decompositionCount, kMahjongMaxDecompositions);
  }
}

TEST(MahjongAnalysis, MoreCalledGroupsThanSetsIsNoReading) {
  // Group starts at slots 0, 3, 6, 9 and 12 all claim a call; the eight concealed
  // tiles in between would be a pair and two more sets: seven sets in all.
  TestHand h = MakeHand("11m 234m 567m +5z");
  const int32_t codes[14] = {110, 10, 11, 120, 20, 30, 130, 40, 50, 140, 60, 70, 150, 350};
  for (int s = 0; s < 14; ++s) {
    h.tiles[s] = codes[s];
    h.flags[s] = s % 3 == 0 ? MAHJONG_CALL_PON : 0;
    h.marks[s] = 0;
  }
  h.flags[13] = MAHJONG_CALL_CHI_2;
  MahjongHandContext c = ContextOf(h);
  EXPECT_EQ(TestCompleteHand(&c), 1);  // the concealed tiles alone form sets and a pair
  ComputeFu(&c);
  EXPECT_EQ(gMahjongAnalysis.decompositionCount, 0);
}
