/*
 * Maps an indicator's kind to its dora, wrapping within each group: 19 gives 11.
 */
#include "mahjong/tiles.h"

int32_t MahjongSuccessorKind(int32_t kind) {
  if (IsMahjongSuitKind(kind)) return kind % 10 == 9 ? kind - 8 : kind + 1;
  if (IsMahjongWindKind(kind)) return kind == 34 ? 31 : kind + 1;
  if (IsMahjongDragonKind(kind)) return kind == 37 ? 35 : kind + 1;
  return -1;
}
