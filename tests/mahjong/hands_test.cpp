/*
 * Checks the winds, the sorting and dealing of a hand, the riichi and kan checks, and the claims
 * by kan, pon and chi. Most tests build the player's hand from text with SetMyHand, then set the
 * fields a case needs, call one function and compare gMahjongState. The check functions must leave
 * the hand as they found it. The claims are made for seat 3, the player, and must put the new set
 * behind earlier calls with the remaining tiles sorted after it.
 */
#include <gtest/gtest.h>

#include "mahjong/hands.h"
#include "wall_fixture.h"

namespace {

using MahjongHandsTest = MahjongWallFixture;

TEST_F(MahjongHandsTest, SeatWindsByPlayersDealerAndTurns) {
  struct Case {
    int32_t players, firstDealer, turns;
    int32_t com[3];
    int32_t me;
  };
  // The rows for three and four players follow (ring position - first dealer - turns) modulo the
  // number of players. In the third row seat 0 gives 0 - 3 - 2 = -5, which is 3 modulo 4.
  const Case cases[] = {
      {4, 0, 0, {0, 1, 2}, 3},
      {4, 1, 2, {1, 2, 3}, 0},
      {4, 3, 2, {3, 0, 1}, 2},
      {3, 3, 0, {1, 2, 9}, 0},  // the player as first dealer sits at ring position 2
      {3, 0, 1, {2, 0, 9}, 1},
      {2, 0, 0, {0, 9, 9}, 2},  // the two swap East and West with each dealer turn
      {2, 0, 1, {2, 9, 9}, 0},
      {2, 1, 0, {2, 9, 9}, 0},
      {2, 1, 1, {0, 9, 9}, 2},
      {5, 0, 0, {9, 9, 9}, 9},  // no such game: nothing changes
  };
  for (const Case& c : cases) {
    Fresh(c.players, 1);
    // 9 is no wind, so a seat that MahjongSetWinds skips is still recognisable afterwards.
    for (int i = 0; i < 3; ++i) gMahjongState.comSeatWind[i] = 9;
    gMahjongState.mySeatWind = 9;
    gMahjongState.firstDealer = c.firstDealer;
    gMahjongState.dealerTurns = c.turns;
    MahjongSetWinds();
    for (int i = 0; i < 3; ++i) EXPECT_EQ(gMahjongState.comSeatWind[i], c.com[i]) << c.players << c.firstDealer << c.turns;
    EXPECT_EQ(gMahjongState.mySeatWind, c.me) << c.players << c.firstDealer << c.turns;
  }
}

TEST_F(MahjongHandsTest, SortAndDealKeepCalledGroupsInFront) {
  int32_t tiles[14] = {330, 331, 332, 210, 90, 600, 10, 150, 151, 11, 371, 372, 40, 20};
  // Only the first three slots are flagged as called; the rest are zero. That keeps 330 to 332 in
  // front although they are larger than the codes behind them.
  int32_t flags[14] = {4, 4, 4};
  SortMahjongHand(tiles, flags);
  const int32_t sorted[14] = {330, 331, 332, 10, 11, 20, 40, 90, 150, 151, 210, 371, 372, 600};
  for (int i = 0; i < 14; ++i) EXPECT_EQ(tiles[i], sorted[i]) << i;

  // Taken before the deal, so the hand can be compared with the first 13 tiles of the wall in
  // sorted order.
  std::vector<int32_t> first(gMahjongWall.tiles, gMahjongWall.tiles + 13);
  MahjongDealMyHand();
  std::sort(first.begin(), first.end());
  for (int i = 0; i < 13; ++i) EXPECT_EQ(gMahjongState.myTiles[i], first[i]);
  EXPECT_EQ(gMahjongState.myTiles[13], kMahjongEmptySlot);
  EXPECT_EQ(gMahjongWall.drawPos, 13);
}

TEST_F(MahjongHandsTest, RiichiCheckMarksTheDiscardsThatWait) {
  struct Case {
    const char* hand;
    int32_t riichi;
    int32_t result;
    std::vector<int> marked;
  };
  // In the first row four sets are complete, and slots 12 and 13 hold 2z and 5z. Discarding either
  // one leaves a wait on the other, so both slots are marked.
  const Case cases[] = {
      {"123m 456p 789s 111z 2z +5z", 0, 1, {12, 13}},
      {"pon:111z 123m 456p 789s 2z +5z", 0, 0, {12, 13}},  // open: marked, not allowed
      {"ankan:111z 123m 456p 789s 2z +5z", 0, 1, {12, 13}},  // a concealed kan stays closed
      {"123m 456p 789s 111z 2z +5z", 1, 0, {}},
      {"159m 159p 159s 1234z +6z", 0, 0, {}},
  };
  for (const Case& c : cases) {
    SetMyHand(c.hand);
    gMahjongState.myRiichi = c.riichi;
    // 7 is neither answer, so the check must write a 0 or 1 to each slot, even when riichi is
    // already declared and nothing can be marked.
    for (int i = 0; i < 14; ++i) gMahjongState.riichiDiscardSlots[i] = 7;
    int32_t before[14];
    std::memcpy(before, gMahjongState.myTiles, sizeof before);
    EXPECT_EQ(MahjongCheckReach(), c.result) << c.hand;
    for (int i = 0; i < 14; ++i) {
      bool marked = std::find(c.marked.begin(), c.marked.end(), i) != c.marked.end();
      EXPECT_EQ(gMahjongState.riichiDiscardSlots[i], marked ? 1 : 0) << c.hand << " slot " << i;
      EXPECT_EQ(gMahjongState.myTiles[i], before[i]);
    }
  }
}

TEST_F(MahjongHandsTest, KanCheck) {
  struct Case {
    const char* hand;
    int32_t mode, riichi, haitei, kanCount;
    int32_t result;
  };
  // In the riichi row that succeeds, 45p waits on 3p and 6p whether 111m is a triplet or a kan, so
  // the waits are unchanged.
  const Case cases[] = {
      {"pon:555p 123m 456s 78s 11z +5p", 0, 0, 0, 0, 1},  // added kan
      {"555p 123m 456s 789s 1z +5p", 0, 0, 0, 0, 1},      // concealed kan with the drawn tile
      {"55p 123m 456s 789s 11z +5p", 0, 0, 0, 0, 0},
      {"5555p 23m 456s 789s +1z", 0, 0, 0, 0, 0},        // mode 0 needs the drawn tile
      {"5555p 23m 456s 789s +1z", 1, 0, 0, 0, 1},        // mode 1: any four alike
      {"555p 123m 456s 789s 1z +5p", 0, 0, 1, 0, 0},      // last tile
      {"555p 123m 456s 789s 1z +5p", 0, 0, 0, -1, 0},     // no kan left
      {"111m 234p 567s 88s 45p +1m", 0, 1, 0, 0, 1},      // riichi: waits unchanged
      {"111m 23m 456p 789s 55z +1m", 0, 1, 0, 0, 0},      // riichi: 1m 4m 5z become 1m 4m
      {"1111m 234p 567s 88s 4p +9s", 1, 1, 0, 0, 0},      // riichi: never with another tile
  };
  for (const Case& c : cases) {
    SetMyHand(c.hand);
    gMahjongState.myRiichi = c.riichi;
    gMahjongState.lastTile = c.haitei;
    gMahjongState.kanCount = c.kanCount;
    int32_t before[14], flags[14];
    // Tiles and flags are saved because a check must only answer the question, whatever it tries
    // on the hand meanwhile.
    std::memcpy(before, gMahjongState.myTiles, sizeof before);
    std::memcpy(flags, gMahjongState.myCallFlags, sizeof flags);
    EXPECT_EQ(MahjongCheckKan(c.mode), c.result) << c.hand;
    EXPECT_EQ(std::memcmp(before, gMahjongState.myTiles, sizeof before), 0);
    EXPECT_EQ(std::memcmp(flags, gMahjongState.myCallFlags, sizeof flags), 0);
  }
}

TEST_F(MahjongHandsTest, KanForms) {
  struct Case {
    const char* hand;
    int32_t code;  // the kan's tile (600 in slot 13 first: a kan on a discard)
    bool onDiscard;
    int32_t result;
    int32_t at;     // first slot of the kan
    int32_t flag;
  };
  const Case cases[] = {
      {"055p 123m 456s 789s 1z +5p", 153, false, 1, 0, MAHJONG_CALL_CONCEALED_KAN},
      {"pon:555p 123m 456s 78s 11z +5p", 150, false, 0, 0, MAHJONG_CALL_OPEN_KAN},
      {"chi:123m 555p 456s 789s 1z +5p", 153, false, 1, 3, MAHJONG_CALL_CONCEALED_KAN},  // behind a call
      {"555p 123m 456s 789s 1z", 153, true, 0, 0, MAHJONG_CALL_OPEN_KAN},
  };
  for (const Case& c : cases) {
    Fresh(4, 1);
    SetMyHand(c.hand);
    gMahjongState.lastDiscardSeat = 1;
    EXPECT_EQ(DoKan(3, c.code), c.result) << c.hand;
    const int32_t* t = gMahjongState.myTiles;
    for (int i = 0; i < 3; ++i) {
      // A kan is stored in three slots as copies 0, 1 and 2, whichever copies were held or
      // claimed; its flag is what tells it from a triplet.
      EXPECT_EQ(t[c.at + i], 150 + i) << c.hand;
      EXPECT_EQ(gMahjongState.myCallFlags[c.at + i], c.flag) << c.hand;
    }
    EXPECT_EQ(t[13], kMahjongEmptySlot) << c.hand;
    EXPECT_EQ(gMahjongState.afterKan, 1);
    EXPECT_TRUE(std::is_sorted(t + c.at + 3, t + 14)) << c.hand;
    int fives = 0;
    for (int i = 0; i < 14; ++i) fives += t[i] / 10 == 15;
    // The fourth tile must be gone from the hand, so three slots of kind 15 remain and not four.
    EXPECT_EQ(fives, 3) << c.hand;
    if (c.onDiscard) {
      EXPECT_EQ(gMahjongState.myMarks[c.at + 1], 1);  // from seat 1: i + 2 - 1
    }
  }
  // The fourth kan: of one seat that holds three, or spread over seats.
  for (auto [hand, count] : {std::pair{"ankan:111z ankan:222z kan:333z 55p +5z", -1},
                             std::pair{"ankan:111z 555p 22z 333z +5z", 4}}) {
    SetMyHand(hand);
    gMahjongState.kanCount = 3;
    DoKan(3, 350);
    // The count starts at 3, so this is the fourth kan. A seat that already shows three ends at
    // -1, the value for which MahjongCheckKan refuses another; otherwise the count simply becomes
    // 4.
    EXPECT_EQ(gMahjongState.kanCount, count) << hand;
  }
}

TEST_F(MahjongHandsTest, PonMarksTheClaimedTileByDiscardingSeat) {
  struct Case {
    int32_t players, from;
    int32_t marked;  // offset in the new set
  };
  // The marked slot tells whom the tile came from. With four players it is 2 - from: seat 0 marks
  // the last slot and seat 2 the first. With three players seat 1 marks the first, and with two
  // the middle one is used.
  for (Case c : {Case{4, 0, 2}, Case{4, 1, 1}, Case{4, 2, 0}, Case{3, 0, 2}, Case{3, 1, 0}, Case{2, 0, 1}}) {
    Fresh(c.players, 1);
    SetMyHand("chi:123m 55p 789p 456s 1z 3z");
    gMahjongState.lastDiscardSeat = c.from;
    DoPon(3, 152);
    const int32_t* t = gMahjongState.myTiles;
    // The chi fills slots 0 to 2, so the new set must start at slot 3.
    for (int i = 3; i < 6; ++i) {
      EXPECT_EQ(t[i] / 10, 15);
      EXPECT_EQ(gMahjongState.myCallFlags[i], MAHJONG_CALL_PON);
      EXPECT_EQ(gMahjongState.myMarks[i], i - 3 == c.marked ? 1 : 0) << c.players << " from " << c.from;
    }
    // The claimed code itself has to lie in the marked slot, not just another tile of its kind.
    EXPECT_EQ(t[3 + c.marked], 152) << c.players << " from " << c.from;
    EXPECT_TRUE(std::is_sorted(t + 6, t + 14));
  }
}

TEST_F(MahjongHandsTest, ChiBuildsTheRunFromItsLowestKind) {
  // The lowest kind is passed separately because a claimed tile may fit several runs: a 3 can end
  // 123, sit inside 234 or start 345.
  struct Case {
    int32_t code, low;
    const char* hand;  // the two other tiles of the run 1m 2m 3m
    int32_t marked;
  };
  // For a chi the mark follows the tile's place in the run and not the discarding seat: code 20 is
  // kind 2, and 2 - 1 = 1 marks the middle slot.
  for (Case c : {Case{20, 1, "pon:777z 13m 47p 99s 56z", 1}, Case{10, 1, "pon:777z 23m 47p 99s 56z", 0},
                 Case{30, 1, "pon:777z 12m 47p 99s 56z", 2}}) {
    SetMyHand(c.hand);
    DoChi(3, c.code, c.low);
    const int32_t* t = gMahjongState.myTiles;
    for (int j = 0; j < 3; ++j) {
      EXPECT_EQ(t[3 + j] / 10, 1 + j) << c.code;
      // The flags count 1, 2, 3 along the run, unlike a pon, where the three slots share one flag.
      EXPECT_EQ(gMahjongState.myCallFlags[3 + j], 1 + j);
      EXPECT_EQ(gMahjongState.myMarks[3 + j], j == c.marked ? 1 : 0) << c.code;
    }
    EXPECT_EQ(t[3 + c.marked], c.code);
    EXPECT_TRUE(std::is_sorted(t + 6, t + 14));
  }
}

TEST_F(MahjongHandsTest, BadSeatsAndCodesChangeNothing) {
  // Comparing the whole state byte by byte catches a stray write to any field. The seats used lie
  // outside 0 to 3, and 600 is no tile that could be claimed.
  MahjongState before = gMahjongState;
  DoPon(4, 150);
  DoChi(-1, 150, 14);
  EXPECT_EQ(DoKan(7, 150), 0);
  DoPon(3, 600);
  EXPECT_EQ(MahjongCountWaits(9), 0);
  EXPECT_EQ(std::memcmp(&before, &gMahjongState, sizeof before), 0);
}

}  // namespace
