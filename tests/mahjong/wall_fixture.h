// A fresh mirror and a wall built from a seeded generator, with helpers to put chosen
// tiles at the draw position.
#pragma once
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <vector>
#include "hand_builder.h"
#include "mahjong/state.h"
#include "mahjong/wall.h"
#include "platform/clock.h"

class MahjongWallFixture : public ::testing::Test {
 protected:
  void SetUp() override { Fresh(4, 1); }
  void TearDown() override { ResetMahjongState(&gMahjongState); }

  static void Fresh(int32_t players, uint32_t seed) {
    ResetMahjongState(&gMahjongState);
    std::memset(&gMahjongWall, 0, sizeof gMahjongWall);
    gMahjongState.players = players;
    for (int i = 0; i < 14; ++i) gMahjongState.myTiles[i] = kMahjongEmptySlot;
    for (int i = 0; i < 42; ++i) gMahjongState.comTiles[i] = kMahjongEmptySlot;
    for (int i = 0; i < 40; ++i) gMahjongState.myDiscards[i] = -1;
    for (int i = 0; i < 120; ++i) gMahjongState.comDiscards[i] = -1;
    for (int i = 0; i < 12; ++i) gMahjongState.dora[i] = gMahjongState.uraDora[i] = -1;
    EngineSrand(seed);
    BuildMahjongWall();
  }

  // Moves the first undrawn tile of each code (any copy when the code is a kind * 10 + 9)
  // to the draw position onwards, in order.
  static void Stack(const std::vector<int32_t>& codes) {
    MahjongWall& w = gMahjongWall;
    int32_t at = w.drawPos;
    for (int32_t code : codes) {
      int32_t p = at;
      while (p < w.size && !(code % 10 == 9 ? w.tiles[p] / 10 == code / 10 : w.tiles[p] == code)) ++p;
      ASSERT_LT(p, w.size) << code;
      std::swap(w.tiles[p], w.tiles[at]);
      std::swap(w.reserved[p], w.reserved[at]);
      ++at;
    }
  }

  // Undrawn tiles per code.
  static std::map<int32_t, int> Undrawn() {
    std::map<int32_t, int> m;
    for (int32_t p = gMahjongWall.drawPos; p < gMahjongWall.size; ++p) ++m[gMahjongWall.tiles[p]];
    return m;
  }

  // The counts agree with the undrawn tiles and their reservations.
  static void ExpectCountsConsistent() {
    int32_t all[40] = {}, free[40] = {};
    for (int32_t p = gMahjongWall.drawPos; p < gMahjongWall.size; ++p) {
      ++all[gMahjongWall.tiles[p] / 10];
      if (!gMahjongWall.reserved[p]) ++free[gMahjongWall.tiles[p] / 10];
    }
    for (int k = 0; k < 40; ++k) {
      EXPECT_EQ(gMahjongWall.kindCount[k], all[k]) << k;
      EXPECT_EQ(gMahjongWall.freeKindCount[k], free[k]) << k;
    }
  }

  static void SetMyHand(const char* text) {
    TestHand h = MakeHand(text);
    ASSERT_TRUE(h.ok) << text;
    std::memcpy(gMahjongState.myTiles, h.tiles, sizeof h.tiles);
    std::memcpy(gMahjongState.myCallFlags, h.flags, sizeof h.flags);
    std::memcpy(gMahjongState.myMarks, h.marks, sizeof h.marks);
  }
  static void SetComHand(int seat, const char* text) {
    TestHand h = MakeHand(text);
    ASSERT_TRUE(h.ok) << text;
    std::memcpy(gMahjongState.comTiles + seat * 14, h.tiles, sizeof h.tiles);
    std::memcpy(gMahjongState.comCallFlags + seat * 14, h.flags, sizeof h.flags);
    std::memcpy(gMahjongState.comMarks + seat * 14, h.marks, sizeof h.marks);
  }
};
