/*
 * Checks how the computer players draw, discard, claim tiles and build waiting hands, by planting
 * a game state and reading back what the routines leave in it. The routines work on the globals
 * gMahjongState and gMahjongWall, so tests that take tiles call Fresh first, then plant an end
 * hand, and only then stack candidates or set the last discard. After the call they compare the
 * hand rows, the draw position and the undrawn tiles, because a tile that is looked at and refused
 * has to be back in the wall.
 */
#include <gtest/gtest.h>

#include "mahjong/ai.h"
#include "mahjong/deal.h"
#include "wall_fixture.h"

namespace {

// Helpers for the flat per-seat arrays, in which seat s owns slots s * 14 to s * 14 + 13. Seat 2,
// for example, starts at index 28.
class MahjongComTest : public MahjongWallFixture {
 protected:
  // Takes kinds, not tile codes (a code is kind * 10 + copy), and needs fourteen of them. Leaving
  // out the markers clears all fourteen, so markers from an earlier call do not linger.
  static void SetEnd(int seat, std::vector<int32_t> kinds, std::vector<int32_t> markers = {}) {
    for (int i = 0; i < 14; ++i) {
      gMahjongState.comEnd[seat * 14 + i] = kinds[i];
      gMahjongState.comEndCalls[seat * 14 + i] = markers.empty() ? 0 : markers[i];
    }
  }
  static std::vector<int32_t> Row(const int32_t* table, int seat) { return {table + seat * 14, table + seat * 14 + 14}; }
};

// Four honour triplets and a pair of 35. Kinds 36 and 37 are the only honours it does not need,
// which is what the first draw cases rely on.
const std::vector<int32_t> kHonourEnd = {31, 31, 31, 32, 32, 32, 33, 33, 33, 34, 34, 34, 35, 35};
const std::vector<int32_t> kSuitEnd = {1, 2, 3, 11, 12, 13, 21, 22, 23, 31, 31, 31, 32, 32};

// The candidate with the lowest rating is kept, so a computer that is not waiting is steered away
// from the tiles its end hand wants. In the first case 31, 32 and 33 belong to triplets of the end
// hand and 37 does not, so 37 is kept.
TEST_F(MahjongComTest, DrawKeepsWhatTheEndHandNeedsLeast) {
  struct Case {
    int32_t players;
    std::vector<int32_t> end;
    std::vector<int32_t> candidates;  // kind * 10 + 9: any copy
    int32_t kept;  // kind
  };
  const Case cases[] = {
      {4, kHonourEnd, {319, 329, 339, 379}, 37},
      {4, kHonourEnd, {379, 319, 369, 329}, 37},  // equal bases: noise decides between 6z and 7z
      {3, kHonourEnd, {379, 19, 319, 329}, 1},    // three players: an unneeded 1m rates -3
      {4, kSuitEnd, {49, 319, 129, 289}, 28},     // 4m 8, 1z 90, 2p 12, 8s 4 (before noise)
      {4, kSuitEnd, {379, 319, 329, 229}, 37},
  };
  for (const Case& c : cases) {
    for (uint32_t seed : {1u, 2u, 3u}) {
      Fresh(c.players, seed);
      SetEnd(0, c.end);
      Stack(c.candidates);
      auto undrawn = Undrawn();
      int32_t got = MahjongComDraw(0);
      // Picks out the second case, the only one with 379 first and 369 third. The end hand wants
      // neither kind, so either is a correct answer there.
      if (c.candidates[0] == 379 && c.candidates[2] == 369) {
        EXPECT_TRUE(got / 10 == 37 || got / 10 == 36) << seed;
      } else {
        EXPECT_EQ(got / 10, c.kept) << seed;
      }
      // Four candidates are looked at but only one leaves the wall, so the position moves by one.
      EXPECT_EQ(gMahjongWall.drawPos, 1);
      // An entry that reaches zero is erased because a map holding a zero count differs from one
      // without the key. A returned code that was not in the wall would leave -1 here and fail the
      // comparison.
      if (--undrawn[got] == 0) undrawn.erase(got);
      EXPECT_EQ(Undrawn(), undrawn);
      ExpectCountsConsistent();
    }
  }
}

TEST_F(MahjongComTest, OnlyTheLastThreeDiscardsCountAgainstADraw) {
  for (uint32_t seed : {1u, 5u, 9u}) {
    Fresh(4, seed);
    SetEnd(0, kSuitEnd);
    // Seat 0's discards, oldest first. All three copies of 34 come before the three of 37, so only
    // a window of the last three tells the two kinds apart.
    const int32_t discards[6] = {340, 341, 342, 370, 371, 372};
    std::memcpy(gMahjongState.comDiscards, discards, sizeof discards);
    Stack({379, 349, 319, 329});
    // 7z: 1 + 15 * 3; 4z: 0, its discards being older than the last three.
    EXPECT_EQ(MahjongComDraw(0) / 10, 34) << seed;
  }
}

TEST_F(MahjongComTest, WaitingComputerDrawsLuckyOrPlain) {
  // Thirteen tiles whose only wait is the pair tile 2z, kind 32. The lucky cases therefore expect
  // 32 wherever it lies among the four, and the plain cases expect 5, the kind of the first
  // candidate.
  const char* waiting = "123m 456p 789s 111z 2z";
  struct Case {
    int32_t luck, unluck;
    std::vector<int32_t> candidates;
    int32_t kept;  // kind, or -1: not the winning kind
  };
  const Case cases[] = {
      {100, 0, {59, 69, 329, 79}, 32},
      {100, 0, {329, 69, 59, 79}, 32},
      {100, 100, {59, 329, 69, 79}, 5},  // the unlucky weight wins first: a plain draw
      {0, 0, {59, 329, 69, 79}, 5},      // no luck (save 1 in 400): plain
  };
  for (const Case& c : cases) {
    for (uint32_t seed : {2u, 4u}) {
      Fresh(4, seed);
      SetComHand(0, waiting);
      // Once comTenpai is set, comEnd2 is the row a refresh restores the hand from, so it has to
      // match comTiles.
      std::memcpy(gMahjongState.comEnd2, gMahjongState.comTiles, 14 * sizeof(int32_t));
      gMahjongState.comTenpai[0] = 1;
      gMahjongState.comLuck[0] = c.luck;
      gMahjongState.comUnluck[0] = c.unluck;
      gMahjongState.comSeatWind[0] = 0;
      Stack(c.candidates);
      auto undrawn = Undrawn();
      int32_t got = MahjongComDraw(0);
      EXPECT_EQ(got / 10, c.kept) << c.luck << "/" << c.unluck << " seed " << seed;
      // The draw only returns the code. The hand stays at thirteen tiles and slot 13 stays empty.
      EXPECT_EQ(gMahjongState.comTiles[13], kMahjongEmptySlot);
      if (--undrawn[got] == 0) undrawn.erase(got);
      EXPECT_EQ(Undrawn(), undrawn);
      ExpectCountsConsistent();
    }
  }
  // With luck but no winning candidate the four go back and a plain draw follows.
  Fresh(4, 3);
  SetComHand(0, waiting);
  std::memcpy(gMahjongState.comEnd2, gMahjongState.comTiles, 14 * sizeof(int32_t));
  gMahjongState.comTenpai[0] = 1;
  gMahjongState.comLuck[0] = 100;
  // None of 5m to 8m completes the hand. A draw position of 1 afterwards shows that all four were
  // put back before the single plain draw.
  Stack({59, 69, 79, 89});
  int32_t got = DrawLuckyForCom(0);
  EXPECT_GE(got, 0);
  EXPECT_EQ(gMahjongWall.drawPos, 1);
  ExpectCountsConsistent();
}

TEST_F(MahjongComTest, DiscardSlotChanceFallsWithTheDiscards) {
  struct Case {
    int32_t discards;
    // The bounds are inclusive. With up to three discards all 400 calls must choose a hand slot;
    // with six, 240 to 320 (60 to 80 percent); with twenty, 80 to 160 (20 to 40 percent).
    int lowHand, highHand;  // of 400 calls, how many discard from the hand
  };
  for (Case c : {Case{0, 400, 400}, Case{3, 400, 400}, Case{6, 240, 320}, Case{20, 80, 160}}) {
    // Seat 1's discard row is entries 40 to 79, and -1 marks the unused ones. All forty are
    // rewritten so that nothing remains from the previous case.
    for (int i = 0; i < 40; ++i) gMahjongState.comDiscards[40 + i] = i < c.discards ? 100 + i : -1;
    int fromHand = 0;
    EngineSrand(7);
    for (int n = 0; n < 400; ++n) {
      int32_t slot = MahjongComDiscardSlot(1);
      ASSERT_GE(slot, 0);
      ASSERT_LE(slot, 13);
      fromHand += slot < 13;
    }
    EXPECT_GE(fromHand, c.lowHand) << c.discards;
    EXPECT_LE(fromHand, c.highHand) << c.discards;
  }
}

// Starts each case from a position in which seat 1 may claim a discard, so that a test need change
// only the condition it is about.
class MahjongComCallTest : public MahjongComTest {
 protected:
  // Seat 1 plans a pon of 5p (slots 6-8) and a run 3s 4s 5s (slots 9-11).
  void Base() {
    Fresh(4, 21);
    // The markers give each slot's role: 1, 2, 3 for the places in a run, 4 for a triplet, 0 for
    // the pair.
    SetEnd(1, {1, 2, 3, 11, 11, 11, 15, 15, 15, 23, 24, 25, 37, 37}, {1, 2, 3, 4, 4, 4, 4, 4, 4, 1, 2, 3, 0, 0});
    for (int i = 0; i < 14; ++i) {
      gMahjongState.comTiles[14 + i] = gMahjongState.comEnd[14 + i] * 10;
      gMahjongState.comEnd2[14 + i] = kMahjongEmptySlot;
    }
    gMahjongState.comMayCall[1] = 1;
    // Seat 1 is not the priority seat here, so tiles reserved in the wall count as somebody else's
    // until a case sets this to 1.
    gMahjongState.comPriority = 0;
    gMahjongState.lastDiscardSeat = 3;
  }
};

TEST_F(MahjongComCallTest, PonOnlyWhereTheEndHandAllowsIt) {
  struct Case {
    const char* what;
    // A lambda without captures converts to this plain function pointer, which is enough because
    // the changes touch globals only.
    void (*change)();
    int32_t result;
  };
  const Case cases[] = {
      {"allowed", [] {}, 1},
      {"waiting", [] { gMahjongState.comTenpai[1] = 1; }, 0},
      {"discarded the kind", [] { gMahjongState.comDiscards[40] = 153; }, 0},
      {"never calls", [] { gMahjongState.comMayCall[1] = 0; }, 0},
      {"four calls", [] { gMahjongState.comCallFlags[14 + 11] = 4; }, 0},
      {"not callable", [] { gMahjongState.lastDiscard = 370; }, 0},
      {"marked for a run only", [] { gMahjongState.lastDiscard = 240; }, 0},
      {"others' reserved tiles", [] { while (ReserveKindInWall(15) >= 0) {} }, 0},
      {"own reserved tiles", [] { while (ReserveKindInWall(15) >= 0) {} gMahjongState.comPriority = 1; }, 1},
  };
  for (const Case& c : cases) {
    Base();
    gMahjongState.lastDiscard = 152;
    // Runs after lastDiscard is set, since two of the cases replace that discard with 370 or 240.
    c.change();
    // A refusal must leave no trace, so the hands and the draw position are compared with their
    // values before the call.
    MahjongState before = gMahjongState;
    int32_t drawPos = gMahjongWall.drawPos;
    EXPECT_EQ(DecidePon(1), c.result) << c.what;
    if (c.result == 0) {
      EXPECT_EQ(gMahjongWall.drawPos, drawPos) << c.what;
      EXPECT_EQ(std::memcmp(before.comTiles, gMahjongState.comTiles, sizeof before.comTiles), 0) << c.what;
      continue;
    }
    // The set stands first; the end hand's pon moved to the front with it.
    const int32_t* t = gMahjongState.comTiles + 14;
    EXPECT_EQ(t[0], 152);
    EXPECT_EQ(t[1] / 10, 15);
    EXPECT_EQ(t[2] / 10, 15);
    EXPECT_EQ(Row(gMahjongState.comEnd, 1), (std::vector<int32_t>{15, 15, 15, 1, 2, 3, 11, 11, 11, 23, 24, 25, 37, 37}));
    for (int i = 0; i < 3; ++i) {
      EXPECT_EQ(gMahjongState.comCallFlags[14 + i], MAHJONG_CALL_PON);
      EXPECT_EQ(gMahjongState.comEnd2[14 + i], t[i]);
      EXPECT_EQ(gMahjongState.comEndCalls2[14 + i], MAHJONG_CALL_PON);
      // The claimed 152 lies in slot 0 while the mark is in slot 1: the mark tells who discarded
      // the tile, not where it lies.
      EXPECT_EQ(gMahjongState.comMarks[14 + i], i == 1 ? 1 : 0);  // seat 1 from the player
    }
    // Two tiles come from the wall; the third is the discard itself.
    EXPECT_EQ(gMahjongWall.drawPos, drawPos + 2);
    ExpectCountsConsistent();
  }
}

// Counting upwards round the seats, a discard from the next seat marks slot 2, from the opposite
// seat slot 1 and from the previous seat slot 0. With three players seat 3 follows seat 1
// directly, so slot 1 is never marked; with two players it is the only one.
TEST_F(MahjongComCallTest, ClaimedTileMarkByDirection) {
  struct Case {
    int32_t players, seat, from;
    int32_t marked;
  };
  for (Case c : {Case{4, 0, 1, 2}, Case{4, 0, 2, 1}, Case{4, 0, 3, 0}, Case{4, 1, 0, 0}, Case{4, 1, 2, 2},
                 Case{4, 2, 0, 1}, Case{4, 2, 1, 0}, Case{4, 2, 3, 2}, Case{3, 0, 1, 2}, Case{3, 0, 3, 0},
                 Case{3, 1, 0, 0}, Case{3, 1, 3, 2}, Case{2, 0, 3, 1}}) {
    Fresh(c.players, 4);
    SetEnd(c.seat, {15, 15, 15, 1, 2, 3, 11, 12, 13, 21, 22, 23, 37, 37}, {4, 4, 4, 1, 2, 3, 1, 2, 3, 1, 2, 3, 0, 0});
    gMahjongState.lastDiscard = 153;
    gMahjongState.lastDiscardSeat = c.from;
    ExecuteComPon(c.seat);
    for (int i = 0; i < 3; ++i)
      EXPECT_EQ(gMahjongState.comMarks[c.seat * 14 + i], i == c.marked ? 1 : 0)
          << c.players << " players, seat " << c.seat << " from " << c.from;
  }
}

TEST_F(MahjongComCallTest, FourthCallFillsTheProgressCounter) {
  Base();
  for (int i = 0; i < 9; ++i) gMahjongState.comCallFlags[14 + i] = 4;
  // The first three triplets are already called, so the pon of 15 belongs in slots 9 to 11. It
  // must not move ahead of them as a first call would.
  SetEnd(1, {1, 1, 1, 2, 2, 2, 3, 3, 3, 15, 15, 15, 37, 37}, {4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 0, 0});
  gMahjongState.lastDiscard = 151;
  EXPECT_EQ(DecidePon(1), 1);
  EXPECT_EQ(gMahjongState.comProgress[1], 15);
  EXPECT_EQ(gMahjongState.comCallFlags[14 + 11], MAHJONG_CALL_PON);
}

TEST_F(MahjongComCallTest, ChiChanceAndEffect) {
  for (int32_t mayCall : {1, 2}) {
    int calls = 0;
    for (uint32_t seed = 0; seed < 400; ++seed) {
      Base();
      gMahjongState.comMayCall[1] = mayCall;
      gMahjongState.lastDiscard = 240;
      // Seeding comes after Base, which starts from the same seed each time. Otherwise all 400
      // rounds would make the same roll.
      EngineSrand(seed);
      if (DecideChi(1) == 0) continue;
      ++calls;
      const int32_t* t = gMahjongState.comTiles + 14;
      for (int j = 0; j < 3; ++j) {
        EXPECT_EQ(t[j] / 10, 23 + j);
        EXPECT_EQ(gMahjongState.comCallFlags[14 + j], j + 1);
        EXPECT_EQ(gMahjongState.comEndCalls2[14 + j], j + 1);
        EXPECT_EQ(gMahjongState.comEnd2[14 + j], t[j]);
        EXPECT_EQ(gMahjongState.comMarks[14 + j], j == 1 ? 1 : 0);
      }
      // A run is laid out in ascending order, so the claimed 4s goes to the middle slot, unlike a
      // pon, where the claimed tile comes first.
      EXPECT_EQ(t[1], 240);
      EXPECT_EQ(gMahjongState.comEnd[14], 23);
      EXPECT_EQ(gMahjongState.comEnd[14 + 3], 1);
      ExpectCountsConsistent();
    }
    if (mayCall == 1) {
      // A setting of 1 calls in roughly a quarter of the 400 rounds, and 2 in roughly half.
      EXPECT_GT(calls, 60);
      EXPECT_LT(calls, 140);
    } else {
      EXPECT_GT(calls, 150);
      EXPECT_LT(calls, 250);
    }
  }
  // The run's other kinds must be in the wall.
  Base();
  gMahjongState.comMayCall[1] = 2;
  gMahjongState.lastDiscard = 240;
  // Empties the wall of 5s. Fifty seeds follow because one refusal could be mere chance: at this
  // setting about half the rolls decline anyway.
  while (TakeKindFromWall(25) >= 0) {}
  for (uint32_t seed = 0; seed < 50; ++seed) {
    EngineSrand(seed);
    EXPECT_EQ(DecideChi(1), 0);
  }
}

TEST_F(MahjongComTest, MakingAComputerWait) {
  // Pattern 6 leaves out the last slot, giving a single wait on 32. For pattern 2 the test accepts
  // any omitted slot and checks only that the thirteen kinds come from the end hand.
  for (int32_t pattern : {6, 2}) {
    Fresh(4, 8);
    SetEnd(0, kSuitEnd);
    gMahjongState.comDealPattern[0] = pattern;
    int32_t code = gMahjongWall.tiles[0];
    EXPECT_EQ(MahjongComSetTenpai(0, code), 1);
    std::vector<int32_t> kinds;
    for (int i = 0; i < 13; ++i) {
      int32_t c = gMahjongState.comTiles[i];
      ASSERT_NE(c, kMahjongEmptySlot);
      EXPECT_EQ(gMahjongState.comEnd2[i], c);
      kinds.push_back(c / 10);
    }
    EXPECT_EQ(gMahjongState.comTiles[13], kMahjongEmptySlot);
    EXPECT_EQ(gMahjongState.comEnd2[13], kMahjongEmptySlot);
    std::vector<int32_t> end = kSuitEnd;
    if (pattern == 6) {
      end.pop_back();
      EXPECT_EQ(kinds, end);  // the last slot is left out
    } else {
      // std::includes needs both ranges sorted; kSuitEnd is already in ascending order.
      std::sort(kinds.begin(), kinds.end());
      EXPECT_TRUE(std::includes(end.begin(), end.end(), kinds.begin(), kinds.end()));
    }
    EXPECT_EQ(gMahjongWall.drawPos, 13);  // the left-out tile is back in the wall
    ExpectCountsConsistent();
  }
  // A wall that cannot supply the end hand changes nothing.
  Fresh(4, 8);
  SetEnd(0, kSuitEnd);
  // With three of the four copies gone, one 32 is left for a pair that needs two. Both routines
  // must then fail without keeping the tiles they could have found.
  TakeKindFromWall(32);
  TakeKindFromWall(32);
  TakeKindFromWall(32);
  MahjongState before = gMahjongState;
  EXPECT_EQ(MahjongComSetTenpai(0, 100), 0);
  EXPECT_EQ(MahjongComCompleteEnd(0), 0);
  EXPECT_EQ(std::memcmp(&before, &gMahjongState, sizeof before), 0);
  EXPECT_EQ(gMahjongWall.drawPos, 3);
  // Completing takes all fourteen.
  Fresh(4, 8);
  SetEnd(2, kSuitEnd);
  EXPECT_EQ(MahjongComCompleteEnd(2), 1);
  for (int i = 0; i < 14; ++i) EXPECT_EQ(gMahjongState.comTiles[28 + i] / 10, kSuitEnd[i]);
  EXPECT_EQ(gMahjongWall.drawPos, 14);
  // Computers hold seats 0 to 2. Seat 3 is the player and is refused.
  EXPECT_EQ(MahjongComSetTenpai(3, 100), 0);
}

TEST_F(MahjongComTest, RefreshAndEndSetMoves) {
  SetEnd(2, kSuitEnd);
  // Slots 28 to 30 count as called, so the planted 333 survives although the end hand has kind 1
  // there.
  gMahjongState.comCallFlags[28] = gMahjongState.comCallFlags[29] = gMahjongState.comCallFlags[30] = 4;
  gMahjongState.comTiles[28] = 333;
  RefreshComHand(2);
  EXPECT_EQ(gMahjongState.comTiles[28], 333);  // called slots stay
  for (int i = 3; i < 14; ++i) EXPECT_EQ(gMahjongState.comTiles[28 + i], kSuitEnd[i] * 10);
  gMahjongState.comTenpai[2] = 1;
  for (int i = 0; i < 14; ++i) {
    gMahjongState.comEnd2[28 + i] = 200 + i;
    gMahjongState.comEndCalls2[28 + i] = i < 3 ? 4 : 0;
  }
  // With the wait set, the whole row is restored from comEnd2, called slots included.
  RefreshComHand(2);
  for (int i = 0; i < 14; ++i) EXPECT_EQ(gMahjongState.comTiles[28 + i], 200 + i);

  struct Case {
    int32_t to, from;
    std::vector<int32_t> kinds;
  };
  // Fourteen different values make every shift visible, and using them as markers too lets one
  // expected row check both arrays.
  const std::vector<int32_t> k = {1, 2, 3, 4, 5, 6, 7, 8, 9, 11, 12, 13, 14, 15};
  // A move lifts three slots to the target and shifts those between back by three. Nothing changes
  // when the source is not behind the target, or when it starts at 12 and would run past slot 13.
  for (const Case& c : {Case{0, 6, {7, 8, 9, 1, 2, 3, 4, 5, 6, 11, 12, 13, 14, 15}},
                        Case{3, 11, {1, 2, 3, 13, 14, 15, 4, 5, 6, 7, 8, 9, 11, 12}},
                        Case{3, 3, k}, Case{6, 3, k}, Case{0, 12, k}}) {
    SetEnd(1, k, k);
    MoveEndSetToFront(1, c.to, c.from);
    EXPECT_EQ(Row(gMahjongState.comEnd, 1), c.kinds) << c.to << " " << c.from;
    EXPECT_EQ(Row(gMahjongState.comEndCalls, 1), c.kinds);  // markers move with their kinds
  }
}

}  // namespace
