// Tile codes, tile kinds and the three parallel arrays of a seat's hand.
#pragma once
#include <cstdint>

// A tile as an int: kind * 10 + copy (copy 0-3). 600 marks an empty slot.
using MahjongTileCode = int32_t;

constexpr MahjongTileCode kMahjongEmptySlot = 600;
constexpr int kMahjongKindCount = 40;  // tables indexed by kind
constexpr int kMahjongHandSlots = 14;
constexpr int kMahjongDrawnSlot = 13;
constexpr MahjongTileCode kMahjongRedFive0 = 150;
constexpr MahjongTileCode kMahjongRedFive1 = 151;

// Call flag of one hand slot.
enum MahjongCallFlag : int32_t {
  MAHJONG_CALL_CONCEALED_KAN = -1,
  MAHJONG_CALL_NONE = 0,
  MAHJONG_CALL_CHI_1 = 1,  // position of the slot in the run, ascending kinds
  MAHJONG_CALL_CHI_2 = 2,
  MAHJONG_CALL_CHI_3 = 3,
  MAHJONG_CALL_PON = 4,
  MAHJONG_CALL_OPEN_KAN = 5,
};

// One seat's hand: three parallel 14-slot arrays inside the mirror (or a test's own).
struct MahjongHand {
  int32_t* tiles;      // MahjongTileCode per slot
  int32_t* callFlags;  // MahjongCallFlag per slot
  int32_t* marks;      // 1 on the slot of a called set that holds the claimed tile
};

// Codes below 0 or of 400 and above end the tiles the rules count.
inline bool IsMahjongTileCode(int32_t code) { return code >= 0 && code < 400; }

// The kind of a code; anything that is no tile code maps to kind 0, which never occurs,
// so kind-indexed tables stay in range whatever a hand holds.
inline int32_t MahjongKindOf(int32_t code) { return IsMahjongTileCode(code) ? code / 10 : 0; }

inline bool IsMahjongSuitKind(int32_t kind) {
  return kind >= 1 && kind <= 29 && kind % 10 != 0;
}
inline bool IsMahjongHonourKind(int32_t kind) { return kind >= 31 && kind <= 37; }
inline bool IsMahjongTerminalKind(int32_t kind) {
  return IsMahjongSuitKind(kind) && (kind % 10 == 1 || kind % 10 == 9);
}
inline bool IsMahjongSimpleKind(int32_t kind) {
  return IsMahjongSuitKind(kind) && kind % 10 >= 2 && kind % 10 <= 8;
}
inline bool IsMahjongGreenKind(int32_t kind) {
  return kind == 22 || kind == 23 || kind == 24 || kind == 26 || kind == 28 || kind == 36;
}
inline bool IsMahjongWindKind(int32_t kind) { return kind >= 31 && kind <= 34; }
inline bool IsMahjongDragonKind(int32_t kind) { return kind >= 35 && kind <= 37; }
// Set fu unit: 4 for a terminal or honour kind, 2 for a simple kind.
inline int32_t MahjongKindFu(int32_t kind) {
  return IsMahjongTerminalKind(kind) || IsMahjongHonourKind(kind) ? 4 : 2;
}

// Adds to a script-held counter the way script arithmetic does, wrapping at 32 bits.
inline void MahjongAddWrapping(int32_t* value, int32_t delta) {
  *value = static_cast<int32_t>(static_cast<uint32_t>(*value) + static_cast<uint32_t>(delta));
}
// 4 x a script-held weight, without overflow.
inline int64_t MahjongWeight4(int32_t weight) { return 4 * static_cast<int64_t>(weight); }

// The kind a dora indicator of this kind points at; -1 for a kind that never occurs.
int32_t MahjongSuccessorKind(int32_t kind);
