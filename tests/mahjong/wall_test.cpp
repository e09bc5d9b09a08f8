#include <gtest/gtest.h>

#include <set>
#include "mahjong/scoring.h"
#include "wall_fixture.h"

namespace {

using MahjongWallTest = MahjongWallFixture;

// The layout a seed gives: kinds ascending with copies 0-3, then two passes that swap
// every position with r % size.
std::vector<int32_t> ExpectedLayout(int32_t players, uint32_t seed) {
  std::vector<int32_t> t;
  for (int32_t k = 0; k < 40; ++k) {
    bool tile = (k % 10 != 0 && k <= 37) && !(players == 3 && k >= 2 && k <= 8);
    if (tile)
      for (int c = 0; c < 4; ++c) t.push_back(k * 10 + c);
  }
  EngineSrand(seed);
  for (int pass = 0; pass < 2; ++pass)
    for (size_t i = 0; i < t.size(); ++i) std::swap(t[i], t[EngineRand() % t.size()]);
  return t;
}

TEST_F(MahjongWallTest, BuildLaysOutAndShufflesByPlayerCount) {
  struct Case {
    int32_t players;
    int32_t size;
    int32_t drawsLeft;
  };
  for (Case c : {Case{2, 136, 40}, Case{3, 108, 55}, Case{4, 136, 70}}) {
    for (uint32_t seed : {1u, 77u}) {
      Fresh(c.players, seed);
      std::vector<int32_t> expected = ExpectedLayout(c.players, seed);
      ASSERT_EQ(static_cast<int32_t>(expected.size()), c.size);
      EXPECT_EQ(gMahjongWall.size, c.size);
      EXPECT_EQ(gMahjongWall.drawPos, 0);
      EXPECT_EQ(gMahjongState.drawsLeft, c.drawsLeft);
      for (int32_t p = 0; p < kMahjongWallRoom; ++p) {
        EXPECT_EQ(gMahjongWall.tiles[p], p < c.size ? expected[p] : -1) << p;
        EXPECT_EQ(gMahjongWall.reserved[p], 0);
      }
      for (int32_t k = 2; k <= 8; ++k) EXPECT_EQ(CountRemainingAll(k), c.players == 3 ? 0 : 4);
      EXPECT_EQ(CountRemainingFree(37), 4);
      EXPECT_EQ(CountRemainingAll(30), 0);
      ExpectCountsConsistent();
    }
  }
  // Any other player count builds nothing and leaves the draws left alone.
  Fresh(4, 3);
  int32_t before[kMahjongWallRoom];
  std::memcpy(before, gMahjongWall.tiles, sizeof before);
  gMahjongState.players = 5;
  gMahjongState.drawsLeft = 9;
  BuildMahjongWall();
  EXPECT_EQ(std::memcmp(before, gMahjongWall.tiles, sizeof before), 0);
  EXPECT_EQ(gMahjongState.drawsLeft, 9);
}

TEST_F(MahjongWallTest, DrawsInOrderAndReturnsToARandomUndrawnPlace) {
  int32_t first = gMahjongWall.tiles[0], second = gMahjongWall.tiles[1];
  EXPECT_EQ(DrawFromWall(), first);
  EXPECT_EQ(DrawIndicatorFromWall(), second);
  EXPECT_EQ(gMahjongWall.drawPos, 2);
  EXPECT_EQ(CountRemainingAll(first / 10), first / 10 == second / 10 ? 2 : 3);
  ExpectCountsConsistent();
  // A draw followed by its return leaves position, counts and undrawn tiles as before.
  auto undrawn = Undrawn();
  int32_t code = DrawFromWall();
  ReturnTileToWall(code);
  EXPECT_EQ(gMahjongWall.drawPos, 2);
  EXPECT_EQ(Undrawn(), undrawn);
  ExpectCountsConsistent();
  // Nothing to return to before the first draw, and no tile code: the wall is unchanged.
  ReturnTileToWall(-1);
  ReturnTileToWall(600);
  EXPECT_EQ(Undrawn(), undrawn);
  // Past the end of the wall a draw gives -1 and changes nothing.
  while (gMahjongWall.drawPos < gMahjongWall.size) ASSERT_GE(DrawFromWall(), 0);
  EXPECT_EQ(DrawFromWall(), -1);
  EXPECT_EQ(gMahjongWall.drawPos, gMahjongWall.size);
  ExpectCountsConsistent();
}

TEST_F(MahjongWallTest, ReservedTilesAreSkippedButStayTakeable) {
  const int32_t kind = 15;
  for (int i = 0; i < 4; ++i) EXPECT_EQ(ReserveKindInWall(kind) / 10, kind);
  EXPECT_EQ(ReserveKindInWall(kind), -1);
  EXPECT_EQ(CountRemainingAll(kind), 4);
  EXPECT_EQ(CountRemainingFree(kind), 0);
  EXPECT_EQ(TakeFreeKindFromWall(kind), -1);
  for (int i = 0; i < 136 - 4; ++i) ASSERT_NE(DrawFromWall() / 10, kind);
  EXPECT_EQ(DrawFromWall(), -1);  // only reserved tiles are left
  ExpectCountsConsistent();
  std::set<int32_t> taken;
  for (int i = 0; i < 4; ++i) taken.insert(TakeKindFromWall(kind));
  EXPECT_EQ(taken, (std::set<int32_t>{150, 151, 152, 153}));
  EXPECT_EQ(TakeKindFromWall(kind), -1);
  EXPECT_EQ(gMahjongWall.drawPos, 136);
}

TEST_F(MahjongWallTest, TakesSearchFromTheBackReservedFirst) {
  Fresh(3, 5);
  // The reservation and the search both start at the back of the wall.
  int32_t last = -1;
  for (int32_t p = gMahjongWall.size - 1; p >= 0 && last < 0; --p)
    if (gMahjongWall.tiles[p] / 10 == 21) last = gMahjongWall.tiles[p];
  int32_t reservedCode = ReserveKindInWall(21);
  EXPECT_EQ(reservedCode, last);
  EXPECT_EQ(TakeKindFromWall(21), reservedCode);
  EXPECT_EQ(CountRemainingAll(21), 3);
  EXPECT_EQ(CountRemainingFree(21), 3);
  int32_t free = TakeFreeKindFromWall(21);
  EXPECT_EQ(free / 10, 21);
  EXPECT_EQ(CountRemainingAll(21), 2);
  EXPECT_EQ(CountRemainingFree(21), 2);
  EXPECT_EQ(gMahjongWall.drawPos, 2);
  ExpectCountsConsistent();
  // Kinds the wall does not hold, or that are no kind at all.
  for (int32_t kind : {5, 0, 30, 39, -1, 40, 1000}) {
    EXPECT_EQ(TakeKindFromWall(kind), -1) << kind;
    EXPECT_EQ(TakeFreeKindFromWall(kind), -1) << kind;
    EXPECT_EQ(ReserveKindInWall(kind), -1) << kind;
    EXPECT_EQ(CountRemainingAll(kind), 0) << kind;
  }
  ExpectCountsConsistent();
}

TEST_F(MahjongWallTest, EndHandCompletesOnlyWhileTheWallHoldsItsTiles) {
  int32_t* end = gMahjongState.comEnd + 14;  // seat 1
  const int32_t kinds[14] = {1, 1, 1, 2, 3, 4, 15, 15, 15, 31, 31, 31, 37, 37};
  std::memcpy(end, kinds, sizeof kinds);
  EXPECT_EQ(CanCompleteEndHand(1), 1);
  ReserveKindInWall(1);  // reserved tiles still count
  EXPECT_EQ(CanCompleteEndHand(1), 1);
  TakeKindFromWall(1);
  TakeKindFromWall(1);
  EXPECT_EQ(CanCompleteEndHand(1), 0);  // two 1m left, three needed
  // Called slots need nothing from the wall.
  for (int i = 0; i < 3; ++i) gMahjongState.comCallFlags[14 + i] = MAHJONG_CALL_PON;
  EXPECT_EQ(CanCompleteEndHand(1), 1);
  end[13] = -1;  // an unplanned slot can never be supplied
  EXPECT_EQ(CanCompleteEndHand(1), 0);
  EXPECT_EQ(CanCompleteEndHand(3), 0);
  EXPECT_EQ(CanCompleteEndHand(-1), 0);
}

TEST_F(MahjongWallTest, PlayerDrawRating) {
  struct Case {
    const char* hand;
    int32_t code;
    int32_t rating;  // -1: a win, above 1000
  };
  const Case cases[] = {
      {"24m 6m 9m 111p 222p 333s", 30, 2 + 2 + 1 + 5 + 1},  // 3m between held 2m and 4m
      {"24m 6m 9m 111p 222p 333s", 70, 2 + 2 + 1 + 1},
      {"24m 6m 9m 111p 222p 333s", 90, 2 + 1 + 1},          // 9m: rank 9 keeps only the lower side
      {"19m 19p 1s 11z 5z 234s 67s", 310, 10 + 7},          // East: five per East held, plus orphan kinds held
      {"19m 19p 1s 11z 5z 234s 67s", 320, 7},
      {"234m 456p 678s 55p 67m", 50, -1},
  };
  for (const Case& c : cases) {
    SetMyHand(c.hand);
    CountHandKinds(gMahjongState.myTiles, nullptr);
    int32_t r = RateDrawForPlayer(c.code);
    if (c.rating < 0) EXPECT_GT(r, 1000) << c.hand;
    else EXPECT_EQ(r, c.rating) << c.hand << " + " << c.code;
    EXPECT_EQ(gMahjongState.myTiles[13], kMahjongEmptySlot);
  }
  // The counts leave out called slots when flags are given and codes outside 1-379.
  SetMyHand("pon:111z 23m 456p 789s 5z");
  gMahjongState.myTiles[11] = 380;  // in place of the 5z
  CountHandKinds(gMahjongState.myTiles, gMahjongState.myCallFlags);
  EXPECT_EQ(gMahjongHandKinds[31], 0);
  EXPECT_EQ(gMahjongHandKinds[2], 1);
  EXPECT_EQ(gMahjongHandKinds[35], 0);
  CountHandKinds(gMahjongState.myTiles, nullptr);
  EXPECT_EQ(gMahjongHandKinds[31], 3);
}

TEST_F(MahjongWallTest, PlayerDrawKeepsTheBestOrWorstOfFive) {
  const char* hand = "24m 6m 9m 111p 222p 333s";
  // Candidates 1z 7m 3m 8s 5z rate 2, 6, 11, 1, 2: 3m is the best, 8s the worst.
  const std::vector<int32_t> five = {310, 70, 30, 280, 350};
  struct Case {
    int32_t luck, unluck;
    int32_t kept;
  };
  for (Case c : {Case{115, 0, 30}, Case{200, 200, 30}, Case{0, 115, 280}, Case{0, 0, 310}}) {
    Fresh(4, 9);
    SetMyHand(hand);
    gMahjongState.myLuck = c.luck;
    gMahjongState.myUnluck = c.unluck;
    std::vector<int32_t> codes;
    for (int32_t k : five) codes.push_back(k + 9);  // any copy
    Stack(codes);
    std::vector<int32_t> actual(gMahjongWall.tiles, gMahjongWall.tiles + 5);
    CountHandKinds(gMahjongState.myTiles, nullptr);
    auto undrawn = Undrawn();
    int32_t got = MahjongPlayerDraw();
    EXPECT_EQ(got / 10, c.kept / 10) << c.luck << "/" << c.unluck;
    EXPECT_EQ(gMahjongWall.drawPos, 1);
    --undrawn[got];
    if (undrawn[got] == 0) undrawn.erase(got);
    EXPECT_EQ(Undrawn(), undrawn);  // the other four went back
    ExpectCountsConsistent();
    EXPECT_EQ(gMahjongState.myTiles[13], kMahjongEmptySlot);
  }
}

TEST_F(MahjongWallTest, OpenDoraFillsTheNextOfSixIndicators) {
  for (int32_t shown : {0, 5, 6}) {
    Fresh(4, 2);
    for (int i = 0; i < shown; ++i) gMahjongState.dora[i] = gMahjongState.uraDora[i] = 10 + i;
    int32_t a = gMahjongWall.tiles[0], b = gMahjongWall.tiles[1];
    MahjongOpenDora();
    if (shown < 6) {
      EXPECT_EQ(gMahjongState.dora[shown], a);
      EXPECT_EQ(gMahjongState.uraDora[shown], b);
      EXPECT_EQ(gMahjongWall.drawPos, 2);
    } else {
      EXPECT_EQ(gMahjongWall.drawPos, 0);
    }
    EXPECT_EQ(gMahjongState.dora[shown + 1], -1);
  }
}

TEST_F(MahjongWallTest, ExhaustiveDrawSettlement) {
  const char* waiting = "123m 456p 789s 111z 2z";
  const char* notWaiting = "159m 159p 159s 1234z";
  struct Case {
    int32_t players;
    int32_t tenpai[3];
    bool me;
    int32_t survival;
    int32_t dealerSeat;  // 0-2 computer, 3 the player
    int32_t delta[4];    // computers 0-2, then the player
    int32_t result;
  };
  const Case cases[] = {
      {4, {0, 0, 0}, true, 0, 0, {-10, -10, -10, 30}, 0},
      {4, {0, 0, 0}, true, 0, 3, {-10, -10, -10, 30}, 1},
      {4, {0, 0, 0}, true, 1, 3, {-10, -10, -10, 0}, 1},
      {4, {1, 0, 0}, true, 0, 0, {15, -15, -15, 15}, 1},
      {4, {1, 1, 0}, true, 0, 2, {10, 10, -30, 10}, 0},
      {4, {1, 1, 1}, true, 0, 2, {0, 0, 0, 0}, 1},
      {4, {0, 0, 0}, false, 0, 0, {0, 0, 0, 0}, 0},
      {3, {0, 1, 0}, false, 0, 1, {-15, 30, 0, -15}, 1},
      {3, {1, 1, 0}, false, 0, 3, {15, 15, 0, -30}, 0},
      {3, {1, 1, 0}, true, 0, 3, {0, 0, 0, 0}, 1},
      {2, {0, 0, 0}, true, 0, 0, {-15, 0, 0, 15}, 0},
      {2, {1, 0, 0}, true, 0, 0, {0, 0, 0, 0}, 1},
  };
  for (const Case& c : cases) {
    Fresh(c.players, 4);
    SetMyHand(c.me ? waiting : notWaiting);
    for (int i = 0; i < 3; ++i) {
      gMahjongState.comTenpai[i] = c.tenpai[i];
      gMahjongState.comScore[i] = 250;
      gMahjongState.comSeatWind[i] = c.dealerSeat == i ? 0 : 1;
    }
    gMahjongState.mySeatWind = c.dealerSeat == 3 ? 0 : 1;
    gMahjongState.myScore = 250;
    gMahjongState.survival = c.survival;
    EXPECT_EQ(MahjongExhaustiveDraw(), c.result) << c.players << " " << c.dealerSeat;
    for (int i = 0; i < 3; ++i) EXPECT_EQ(gMahjongState.comScore[i] - 250, c.delta[i]) << c.players << " seat " << i;
    EXPECT_EQ(gMahjongState.myScore - 250, c.delta[3]) << c.players;
  }
}

}  // namespace
