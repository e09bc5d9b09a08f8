/*
 * Exercises the planning of the computers' end hands and the state around it. Most tests call
 * Fresh with a player count and a seed, adjust fields of gMahjongState, run a planning function
 * and read the result back from the shared globals gMahjongDeal, gMahjongState and gMahjongWall.
 * Fresh therefore comes before the fields a case sets. Kinds, Shape and MarkersFit turn a plan
 * into something that can be asserted, while random choices are covered by sweeping fixed seeds
 * and, for frequencies, by counting results between loose bounds.
 */
#include <gtest/gtest.h>

#include <climits>
#include <set>
#include "foundation/settings.h"
#include "mahjong/analysis.h"
#include "mahjong/ai.h"
#include "mahjong/deal.h"
#include "wall_fixture.h"

namespace {

using MahjongDealTest = MahjongWallFixture;

// Copies the 14 planned kinds out of the global, so the vector stays as it was when a later plan
// overwrites gMahjongDeal.
std::vector<int32_t> Kinds() { return {gMahjongDeal.kinds, gMahjongDeal.kinds + 14}; }

// 3 orphans, 2 seven pairs, 1 four sets and a pair, 0 not complete.
int Shape(const std::vector<int32_t>& kinds) {
  // Turns kinds into tile codes, kind * 10 + copy, because TestCompleteHand works on codes: two
  // tiles of kind 15 become 150 and 151. The copy number is the count of that kind so far.
  int32_t tiles[14], flags[14] = {}, marks[14] = {};
  int used[40] = {};
  for (int i = 0; i < 14; ++i) {
    // The range test has to come first, since the kind then indexes used. A fifth copy, or a -1
    // from an empty plan, gives -1, so a caller that expects more than 0 rejects impossible hands
    // as well as incomplete ones.
    if (kinds[i] < 0 || kinds[i] >= 40 || used[kinds[i]] >= 4) return -1;
    tiles[i] = kinds[i] * 10 + used[kinds[i]]++;
  }
  MahjongHandContext c{};
  // The context only points at the local arrays, so it must not outlive this call. Flags of 0
  // present the hand as fully concealed.
  c.tiles = tiles;
  c.callFlags = flags;
  c.marks = marks;
  return TestCompleteHand(&c);
}

// Markers: 4 on three equal kinds, 1 2 3 on a run, 0 elsewhere.
bool MarkersFit(const std::vector<int32_t>& kinds) {
  const int32_t* m = gMahjongDeal.markers;
  // The step depends on the marker, 3 past a set and 1 past a single tile, so the loop header has
  // no increment.
  for (int i = 0; i < 14;) {
    if (m[i] == 4) {
      // The bound is tested before the two following slots are read, so a set that starts in slot
      // 12 or 13 fails instead of reading past the 14 entries.
      if (i + 2 >= 14 || m[i + 1] != 4 || m[i + 2] != 4 || kinds[i + 1] != kinds[i] || kinds[i + 2] != kinds[i]) return false;
      i += 3;
    } else if (m[i] == 1) {
      if (i + 2 >= 14 || m[i + 1] != 2 || m[i + 2] != 3 || kinds[i + 1] != kinds[i] + 1 || kinds[i + 2] != kinds[i] + 2) return false;
      i += 3;
    } else if (m[i] == 0) {
      ++i;
    } else {
      // A 2 or 3 that is not reached through its leading 1 ends here, as does a value outside 0 to
      // 4.
      return false;
    }
  }
  return true;
}

TEST_F(MahjongDealTest, EveryPatternPlansACompleteHandFromThePool) {
  const std::set<int32_t> firstSuitAnyway = {10, 22, 40, 45, 52};  // the three-colour runs
  const std::set<int32_t> orphans = {16, 27, 39};
  for (int32_t players : {3, 4}) {
    for (int32_t p = 0; p <= 54; ++p) {
      for (uint32_t seed = 0; seed < 12; ++seed) {
        Fresh(players, seed);
        // With 12 seeds, each wind from 0 to 3 is used three times per pattern.
        gMahjongState.comSeatWind[0] = seed % 4;
        PlanEndHandForPattern(1, p);
        std::vector<int32_t> kinds = Kinds();
        // These two numbers plan no hand: the 14 kinds stay at -1, which Shape would reject, so
        // the remaining checks are skipped.
        if (p == 0 || p == 54) {
          EXPECT_EQ(kinds, std::vector<int32_t>(14, -1));
          continue;
        }
        int shape = Shape(kinds);
        EXPECT_GT(shape, 0) << "pattern " << p << " players " << players << " seed " << seed;
        EXPECT_TRUE(MarkersFit(kinds)) << "pattern " << p << " seed " << seed;
        if (players == 3) {
          int north = 0;
          for (int32_t k : kinds) north += k == 34;
          // Thirteen orphans takes one of each terminal and honour and doubles one of them, so
          // kind 34 may appear twice there. Elsewhere a three-player plan may hold it once at
          // most.
          if (!orphans.count(p)) {
            EXPECT_LE(north, 1) << "pattern " << p << " seed " << seed;
          }
          if (!firstSuitAnyway.count(p)) {
            // Kinds 1 and 9 remain allowed with three players; only 2 to 8 of the first suit are
            // ruled out.
            for (int32_t k : kinds) EXPECT_FALSE(k >= 2 && k <= 8) << "pattern " << p << " seed " << seed;
          }
        }
      }
    }
  }
}

TEST_F(MahjongDealTest, PatternFlagsAndShapes) {
  struct Case {
    int32_t pattern;
    int32_t mayCall, mayRiichi;  // -1: either
    bool (*shape)(const std::vector<int32_t>&);
  };
  const Case cases[] = {
      {1, 1, 0, nullptr},
      {2, 0, 1, nullptr},
      {8, 0, 1, [](const std::vector<int32_t>& k) { return Shape(k) == 2; }},
      {16, 0, 1, [](const std::vector<int32_t>& k) { return Shape(k) == 3; }},
      {17, 0, 0, [](const std::vector<int32_t>& k) {
         // A 1 in slot 2 means the first run starts right behind the pair in slots 0 and 1. The
         // lambda reads the global markers, so it must run before the next plan.
         return std::all_of(k.begin(), k.end(), IsMahjongSimpleKind) && gMahjongDeal.markers[2] == 1;
       }},
      {43, 1, 0, [](const std::vector<int32_t>& k) {
         return std::all_of(k.begin(), k.end(), IsMahjongSimpleKind) && gMahjongDeal.markers[13] == 4;
       }},
      {50, 1, 0, [](const std::vector<int32_t>& k) {
         return std::all_of(k.begin(), k.end(), [](int32_t x) { return (x > 20 && x < 30) || IsMahjongHonourKind(x); });
       }},
      {11, 1, 1, [](const std::vector<int32_t>& k) {
         // Rounds down to the start of the suit: 11 gives base 10, so the three runs must start at
         // 11, 14 and 17.
         int32_t base = k[2] / 10 * 10;  // after the pair
         return k[2] == base + 1 && k[5] == base + 4 && k[8] == base + 7;
       }},
      {22, 1, 0, [](const std::vector<int32_t>& k) { return k[0] + 10 == k[3] && k[3] + 10 == k[6]; }},
      {29, 0, 0, [](const std::vector<int32_t>& k) {
         // The first eight slots may hold only these kinds. Slots 8 and 11 are checked against
         // starts, as they open the last two sets.
         const std::set<int32_t> set = {11, 12, 13, 14, 16, 17, 18, 21, 22, 23, 24, 26, 28, 31, 32, 33, 34, 35, 36};
         const std::set<int32_t> starts = {11, 12, 13, 14, 16, 21, 22, 23, 24, 25, 26};
         return std::all_of(k.begin(), k.begin() + 8, [&](int32_t x) { return set.count(x) > 0; }) &&
                starts.count(k[8]) && starts.count(k[11]);
       }},
      {36, 0, 1, nullptr},
      {49, 1, 0, nullptr},
      {51, 1, 0, [](const std::vector<int32_t>& k) { return IsMahjongDragonKind(k[8]) && IsMahjongDragonKind(k[11]); }},
      {12, 0, 1, nullptr},
      {34, 0, 0, nullptr},
      {35, 0, 0, nullptr},
      {38, 0, 1, nullptr},
      {31, 1, 0, nullptr},
      {47, 0, 0, nullptr},
      {30, 0, 0, nullptr},
  };
  for (const Case& c : cases) {
    for (uint32_t seed = 0; seed < 10; ++seed) {
      Fresh(4, seed);
      PlanEndHandForPattern(0, c.pattern);
      if (c.mayCall >= 0) {
        EXPECT_EQ(gMahjongDeal.mayCall, c.mayCall) << c.pattern;
      }
      if (c.mayRiichi >= 0) {
        EXPECT_EQ(gMahjongDeal.mayRiichi, c.mayRiichi) << c.pattern;
      }
      if (c.shape) {
        EXPECT_TRUE(c.shape(Kinds())) << "pattern " << c.pattern << " seed " << seed;
      }
    }
  }
  // The wind triplet of pattern 13 is computer seat 0's, whichever seat is planned.
  Fresh(4, 3);
  gMahjongState.comSeatWind[0] = 2;
  PlanEndHandForPattern(2, 13);
  // Wind 2 is kind 31 + 2 = 33, expected as a triplet in the first three slots.
  EXPECT_EQ(std::vector<int32_t>(gMahjongDeal.kinds, gMahjongDeal.kinds + 3), (std::vector<int32_t>{33, 33, 33}));
}

TEST_F(MahjongDealTest, PatternTwelveFillsTheProgressCounterInTwoOfSeven) {
  int full = 0;
  for (uint32_t seed = 0; seed < 700; ++seed) {
    Fresh(4, seed);
    // The start value has to differ from 15, or a seed that leaves the counter alone would be
    // counted as full.
    gMahjongState.comProgress[1] = 5;
    PlanEndHandForPattern(1, 12);
    full += gMahjongState.comProgress[1] == 15;
  }
  // Two in seven of 700 seeds is 200, so the bounds allow 50 either way, roughly four standard
  // deviations.
  EXPECT_GT(full, 150);
  EXPECT_LT(full, 250);
}

TEST_F(MahjongDealTest, SeatOrderIsStableAndDescending) {
  struct Case {
    std::vector<int32_t> keys, order;
  };
  // Equal keys keep their seat order: with 3, 5, 5, seats 1 and 2 tie and come out as 1, 2 ahead
  // of seat 0.
  for (const Case& c : {Case{{3, 5, 5}, {1, 2, 0}}, Case{{0, 0, 0}, {0, 1, 2}}, Case{{1, 2, 3}, {2, 1, 0}},
                        Case{{7, 2}, {0, 1}}, Case{{4}, {0}}}) {
    std::vector<int32_t> seats(c.keys.size());
    for (size_t i = 0; i < seats.size(); ++i) seats[i] = static_cast<int32_t>(i);
    SortSeatsByKey(c.keys.data(), seats.data(), static_cast<int32_t>(seats.size()));
    EXPECT_EQ(seats, c.order);
  }
}

TEST_F(MahjongDealTest, PlanningTheHandForEveryComputer) {
  struct Case {
    int32_t players, nanido, survival;
    int32_t progressLow, progressHigh;
  };
  for (Case c : {Case{4, 4, 0, 9, 11}, Case{4, 4, 1, 4, 6}, Case{3, 2, 0, 6, 8}, Case{2, 4, 0, 4, 6}}) {
    for (uint32_t seed : {1u, 2u, 3u, 4u}) {
      Fresh(c.players, seed);
      SetNanido(c.nanido);
      gMahjongState.survival = c.survival;
      const int32_t strength[3] = {1, 3, 0};  // 0 counts as 1 rather than dividing by zero
      for (int s = 0; s < 3; ++s) {
        gMahjongState.comDealPattern[s] = 2;
        gMahjongState.comStrength[s] = strength[s];
        // Starts at 1 so that the reset to 0 shows which seats were planned; a seat without a
        // player must still hold 1 afterwards.
        gMahjongState.comTenpai[s] = 1;
      }
      // The order comes from the first random values, one per computer seat.
      EngineSrand(seed);
      int32_t keys[3];
      // The range of a key grows with strength: strengths 1, 3 and 0 give remainders below 4, 12
      // and 4.
      for (int s = 0; s < c.players - 1; ++s) keys[s] = EngineRand() % (4 * std::max(1, strength[s]));
      int32_t expected = 0;
      // The strict comparison leaves a tie with the lower seat, in line with the stable order of
      // SortSeatsByKey.
      for (int s = 1; s < c.players - 1; ++s)
        if (keys[s] > keys[expected]) expected = s;
      // Rewinds the generator so that PlanComEndHands draws the same first values as the keys
      // above. No other random call may come between this line and that one.
      EngineSrand(seed);
      MahjongState before = gMahjongState;
      PlanComEndHands();
      EXPECT_EQ(gMahjongState.comPriority, expected);
      // Exactly the priority seat's kinds are reserved, as far as the wall holds them.
      int32_t wanted[40] = {};
      for (int i = 0; i < 14; ++i) ++wanted[gMahjongState.comEnd[expected * 14 + i]];
      // The difference of the two counts is what has been reserved. If the hand wants three of a
      // kind and the wall holds two, two are expected.
      for (int k = 0; k < 40; ++k)
        EXPECT_EQ(gMahjongWall.kindCount[k] - gMahjongWall.freeKindCount[k], std::min(wanted[k], gMahjongWall.kindCount[k])) << k;
      for (int s = 0; s < 3; ++s) {
        // One seat belongs to the player, so four players mean three planned computers and two
        // players mean one.
        bool planned = s < c.players - 1;
        EXPECT_EQ(gMahjongState.comTenpai[s], planned ? 0 : 1);
        if (!planned) continue;
        EXPECT_GT(Shape({gMahjongState.comEnd + s * 14, gMahjongState.comEnd + s * 14 + 14}), 0);
        EXPECT_EQ(gMahjongState.comMayRiichi[s], 1);
        EXPECT_GE(gMahjongState.comProgress[s], c.progressLow);
        EXPECT_LE(gMahjongState.comProgress[s], c.progressHigh);
      }
      // The deal writes no tile: hands, taken end hands and the draw position stay.
      EXPECT_EQ(std::memcmp(before.comEnd2, gMahjongState.comEnd2, sizeof before.comEnd2), 0);
      EXPECT_EQ(std::memcmp(before.comTiles, gMahjongState.comTiles, sizeof before.comTiles), 0);
      EXPECT_EQ(std::memcmp(before.myTiles, gMahjongState.myTiles, sizeof before.myTiles), 0);
      EXPECT_EQ(gMahjongWall.drawPos, 0);
      ExpectCountsConsistent();
    }
  }
  // Leaves the nanido at 0 instead of the 4 set by the last case.
  SetNanido(0);
}

}  // namespace

namespace {

TEST_F(MahjongDealTest, UnknownPatternsPlanNothingOrAGenericHand) {
  int empty = 0, generic = 0;
  for (uint32_t seed = 0; seed < 60; ++seed) {
    Fresh(4, seed);
    for (int s = 0; s < 3; ++s) {
      // Seat 0 gets pattern 0 and the other two get 54, the numbers for which
      // PlanEndHandForPattern plans nothing. PlanComEndHands may still put a generic hand in their
      // place.
      gMahjongState.comDealPattern[s] = s == 0 ? 0 : 54;
      gMahjongState.comStrength[s] = 1;
    }
    PlanComEndHands();
    for (int s = 0; s < 3; ++s) {
      std::vector<int32_t> kinds(gMahjongState.comEnd + s * 14, gMahjongState.comEnd + s * 14 + 14);
      if (kinds == std::vector<int32_t>(14, -1)) {
        ++empty;
        EXPECT_EQ(gMahjongState.comMayCall[s] + gMahjongState.comMayRiichi[s], 0);
      } else {
        ++generic;  // one of the four generic hands, two times in five
        EXPECT_GT(Shape(kinds), 0);
      }
    }
  }
  // There are 60 * 3 = 180 hands. Two in five makes about 72 generic and 108 empty, so both bounds
  // lie about 27 below the expected count.
  EXPECT_GT(empty, 80);
  EXPECT_GT(generic, 45);
}

TEST_F(MahjongDealTest, ScriptHeldExtremesStayInRange) {
  // Any int the scripts hold: weights are not multiplied past 32 bits, a seat wind
  // outside 0-3 names no wind, counters wrap as script arithmetic does.
  Fresh(4, 6);
  for (int s = 0; s < 3; ++s) {
    gMahjongState.comStrength[s] = INT32_MAX;
    gMahjongState.comDealPattern[s] = 13;
    gMahjongState.comLuck[s] = INT32_MAX;
  }
  // Pattern 13 takes its wind triplet from this seat, so the extreme value reaches the wind
  // lookup, and the hands must still come out complete.
  gMahjongState.comSeatWind[0] = INT32_MIN;
  PlanComEndHands();
  for (int s = 0; s < 3; ++s) EXPECT_GT(Shape({gMahjongState.comEnd + s * 14, gMahjongState.comEnd + s * 14 + 14}), 0);
  gMahjongState.myLuck = INT32_MAX;
  EXPECT_GE(MahjongPlayerDraw(), 0);
  // Extreme luck may affect which tile is drawn, but exactly one position of the wall is used up.
  EXPECT_EQ(gMahjongWall.drawPos, 1);
  gMahjongState.myScore = INT32_MAX;
  gMahjongState.kanCount = INT32_MAX;
  // Fills the hand with codes 10 to 90 and then 10 to 50, all valid tiles, so that the exhaustive
  // draw runs with the score and kan count at their limits.
  for (int i = 0; i < 14; ++i) gMahjongState.myTiles[i] = 10 * (i % 9 + 1);
  MahjongExhaustiveDraw();
  gMahjongState.comProgress[1] = INT32_MAX;
  gMahjongState.comTenpai[1] = 0;
  gMahjongState.comMayCall[1] = 1;
  gMahjongState.lastDiscard = 150;
  for (int i = 0; i < 14; ++i) {
    // Offset 14 is where seat 1's block starts. Its planned hand is nothing but kind 15, the kind
    // of discard 150, to lead DecidePon towards the progress counter at its limit.
    gMahjongState.comEnd[14 + i] = 15;
    gMahjongState.comEndCalls[14 + i] = 4;
  }
  EngineSrand(1);
  // Nothing is asserted here; the calls only have to return. Eight of them move through several
  // random values.
  for (int n = 0; n < 8; ++n) DecidePon(1);
}

}  // namespace
