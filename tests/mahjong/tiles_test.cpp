/*
 * Small tables pin down two lookups: which kind follows another, and which kind a code belongs to.
 */
#include <gtest/gtest.h>
#include "mahjong/tiles.h"

TEST(MahjongTiles, SuccessorsWrapWithinTheirGroup) {
  struct Row { int32_t kind, next; };
  const Row rows[] = {{1, 2}, {9, 1}, {19, 11}, {29, 21}, {31, 32}, {34, 31}, {35, 36}, {37, 35},
                      {0, -1}, {10, -1}, {30, -1}, {38, -1}, {39, -1}};
  for (const Row& r : rows) EXPECT_EQ(MahjongSuccessorKind(r.kind), r.next) << r.kind;
}

TEST(MahjongTiles, CodesOutsideTheRangeHaveNoKind) {
  for (int32_t code : {-1, -15, 400, 600, 2147483647}) EXPECT_EQ(MahjongKindOf(code), 0) << code;
  // Dropping the last digit gives the kind: 399 / 10 = 39.
  EXPECT_EQ(MahjongKindOf(399), 39);
  EXPECT_EQ(MahjongKindOf(150), 15);
}
