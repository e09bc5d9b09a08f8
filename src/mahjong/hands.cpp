/*
 * Keeps the 14-slot hands in gMahjongState in order while tiles are dealt, claimed and grouped.
 * Called groups fill the slots from the front in threes, the concealed tiles follow, and slot 13
 * takes the drawn or claimed tile; codes, call flags and claim marks are parallel arrays over
 * these slots. Pon, chi and a new kan take the first free group and then sort what lies behind it,
 * so the next call can find the boundary from the flags alone. The riichi and kan checks try their
 * changes on copies and compare waits, leaving the real hand as it was.
 */
#include "mahjong/hands.h"

#include <algorithm>
#include <cstring>
#include "mahjong/analysis.h"
#include "mahjong/state.h"
#include "mahjong/wall.h"

namespace {

// First slot after the called groups (three slots per group whose first flag is set).
int32_t ConcealedStart(const int32_t* callFlags) {
  // One flag speaks for its whole group, so the result is 0, 3, 6, 9 or 12; 12 means four called
  // groups with two slots left behind them.
  int32_t s = 0;
  while (s <= 11 && callFlags[s] != 0) s += 3;
  return s;
}

int32_t FirstUncalled(const int32_t* callFlags) {
  // Pon and chi refuse a result above 11, because a set needs three slots: 12 leaves room for two,
  // and 14 means no slot is free.
  for (int32_t i = 0; i < 14; ++i)
    if (callFlags[i] == 0) return i;
  return 14;
}

void SortSlots(int32_t* tiles, int32_t from) {
  if (from < 14) std::sort(tiles + from, tiles + 14);
}

// A given list needs 14 entries: up to 13 waits and the closing -1, which is written even when
// there are no waits.
int32_t Waits(int32_t* tiles, int32_t* flags, int32_t* marks, int32_t* list) {
  MahjongHandContext c{};
  c.tiles = tiles;
  c.callFlags = flags;
  c.marks = marks;
  int32_t n = ListWaits(&c);
  if (list) {
    int i = 0;
    for (; i < 13 && c.waitList && c.waitList[i] != -1; ++i) list[i] = c.waitList[i];
    list[i] = -1;
  }
  return n;
}

// Claim position tables of a computer seat (rows) from a discarding seat (columns); the
// combinations that cannot occur take the middle.
constexpr int32_t kClaim3[3][4] = {{1, 2, 1, 0}, {0, 1, 1, 2}, {1, 1, 1, 1}};
constexpr int32_t kClaim4[3][4] = {{1, 2, 1, 0}, {0, 1, 2, 1}, {1, 0, 1, 2}};

// Marks the claimed tile of a called set at slot i and moves it there.
void MarkClaim(MahjongHand h, int32_t seat, int32_t i, bool swap) {
  const MahjongState& st = gMahjongState;
  int32_t d = st.lastDiscardSeat;
  int32_t at;
  if (st.players == 2) {
    at = i + 1;
  } else if (st.players == 3) {
    at = d == 0 ? i + 2 : i;
  } else if (seat == 3) {
    // The player's mark shows the source of the tile: discards from seats 0, 1 and 2 mark the
    // third, second and first slot of the set.
    at = i + 2 - d;
  } else {
    at = i + MahjongClaimPosition(seat, d);  // a computer claiming the player's discard
  }
  // Without the clamp, a lastDiscardSeat outside 0 to 2 could mark a slot of the neighbouring
  // group.
  at = std::clamp(at, i, i + 2);
  h.marks[at] = 1;
  if (swap) std::swap(h.tiles[at], h.tiles[i + 2]);
}

}  // namespace

int32_t MahjongClaimPosition(int32_t seat, int32_t from) {
  const MahjongState& st = gMahjongState;
  if (st.players == 2 || seat < 0 || seat > 2 || from < 0 || from > 3) return 1;
  return st.players == 3 ? kClaim3[seat][from] : kClaim4[seat][from];
}

void MahjongSetWinds() {
  MahjongState& st = gMahjongState;
  int32_t t = st.firstDealer, m = st.dealerTurns;
  // The sum is 64-bit so that two large counters cannot overflow, and adding b folds a negative
  // remainder back into 0 to b-1.
  auto mod = [](int64_t a, int32_t b) { return static_cast<int32_t>(((a % b) + b) % b); };
  if (st.players == 4) {
    for (int32_t i = 0; i < 4; ++i) {
      // Counting from the current dealer, seat p gets wind i. With t=1 and m=2 the player (3) gets
      // wind 0, and computer seats 0, 1 and 2 get 1, 2 and 3.
      int32_t p = mod(int64_t{t} + m + i, 4);
      (p == 3 ? st.mySeatWind : st.comSeatWind[p]) = i;
    }
  } else if (st.players == 3) {
    // With three at the table the player is position 2, not 3, so a first dealer of 3 is mapped
    // before the modulo.
    if (t == 3) t = 2;
    for (int32_t i = 0; i < 3; ++i) {
      int32_t p = mod(int64_t{t} + m + i, 3);
      (p == 2 ? st.mySeatWind : st.comSeatWind[p]) = i;
    }
  } else if (st.players == 2) {
    // Two players sit opposite each other at positions 0 and 2 of a four-wind circle, so each
    // dealer turn moves by two and they hold winds 0 and 2.
    int64_t s = 2 * int64_t{m} + (t != 0 ? 2 : 0);
    for (int32_t i = 0; i < 4; ++i) {
      int32_t p = mod(s + i, 4);
      if (p == 0) st.comSeatWind[0] = i;
      if (p == 2) st.mySeatWind = i;
    }
  }
}

void SortMahjongHand(int32_t* tiles, const int32_t* callFlags) { SortSlots(tiles, ConcealedStart(callFlags)); }

// The call flags must already be clear, because sorting starts behind the groups they describe.
void MahjongDealMyHand() {
  MahjongState& st = gMahjongState;
  for (int i = 0; i < 13; ++i) st.myTiles[i] = DrawFromWall();
  st.myTiles[kMahjongDrawnSlot] = kMahjongEmptySlot;
  SortMahjongHand(st.myTiles, st.myCallFlags);
}

int32_t MahjongCheckReach() {
  MahjongState& st = gMahjongState;
  bool closed = true;
  for (int i = 0; i < 14; ++i) closed = closed && st.myCallFlags[i] <= 0;
  std::memset(st.riichiDiscardSlots, 0, sizeof st.riichiDiscardSlots);
  if (st.myRiichi != 0) return 0;
  bool any = false;
  for (int32_t s = 0; s < 14; ++s) {
    if (st.myCallFlags[s] != 0) continue;
    int32_t tiles[14];
    std::memcpy(tiles, st.myTiles, sizeof tiles);
    // Closing the gap leaves the 13 remaining tiles in slots 0 to 12. The flags need no shift:
    // with called groups at the front, the slots from s on are all uncalled.
    for (int32_t i = s; i < 13; ++i) tiles[i] = tiles[i + 1];
    int32_t flags[14], marks[14];
    std::memcpy(flags, st.myCallFlags, sizeof flags);
    std::memcpy(marks, st.myMarks, sizeof marks);
    if (Waits(tiles, flags, marks, nullptr) > 0) {
      st.riichiDiscardSlots[s] = 1;
      any = true;
    }
  }
  // An open hand still gets its discard slots marked when it would be waiting; openness affects
  // just the return value.
  return closed && any ? 1 : 0;
}

int32_t MahjongCheckKan(int32_t mode) {
  MahjongState& st = gMahjongState;
  if (st.lastTile || st.kanCount == -1) return 0;
  const int32_t* tiles = st.myTiles;
  const int32_t* flags = st.myCallFlags;
  // Tiles in a called run or an existing kan cannot join a kan, so they are left out of both
  // counts below.
  auto kanFlag = [&](int i) { return flags[i] == 0 || flags[i] == MAHJONG_CALL_PON; };
  int32_t k = MahjongKindOf(tiles[kMahjongDrawnSlot]);
  int32_t matching = 0;
  if (k != 0)
    for (int i = 0; i < 13; ++i) matching += kanFlag(i) && MahjongKindOf(tiles[i]) == k;
  bool drawnRule = matching == 3;
  if (!st.myRiichi) {
    // Mode 0 asks about the drawn tile alone; other modes accept four of one kind among the
    // concealed and pon slots, wherever they lie.
    if (mode == 0) return drawnRule ? 1 : 0;
    int32_t count[kMahjongKindCount] = {};
    for (int i = 0; i < 14; ++i)
      if (kanFlag(i) && IsMahjongTileCode(tiles[i])) ++count[MahjongKindOf(tiles[i])];
    for (int32_t c = 1; c < kMahjongKindCount; ++c)
      if (count[c] == 4) return 1;
    return 0;
  }
  if (!drawnRule) return 0;
  int32_t t[14], f[14], m[14], before[14], after[14];
  std::memcpy(t, tiles, sizeof t);
  std::memcpy(f, flags, sizeof f);
  std::memcpy(m, st.myMarks, sizeof m);
  // After riichi a kan is allowed if the waits stay the same, so they are listed once before the
  // regrouping and once after it.
  if (Waits(t, f, m, before) == 0) return 0;
  // The three tiles go to the first concealed slots as a concealed kan; a pon of the
  // kind stays where it is and only changes its flags.
  int32_t start = ConcealedStart(f);
  int32_t kan[3], rest[14], nk = 0, nr = 0;
  bool inPon = false;
  for (int i = 0; i < 13; ++i) {
    if (f[i] == MAHJONG_CALL_PON && MahjongKindOf(t[i]) == k) inPon = true;
    if (i < start) continue;
    if (MahjongKindOf(t[i]) == k && nk < 3 && f[i] == 0) kan[nk++] = t[i];
    else rest[nr++] = t[i];
  }
  if (inPon) {
    for (int i = 0; i < 13; ++i)
      if (f[i] == MAHJONG_CALL_PON && MahjongKindOf(t[i]) == k) f[i] = MAHJONG_CALL_CONCEALED_KAN;
  } else if (nk == 3 && start + 3 <= 13) {
    for (int i = 0; i < 3; ++i) {
      t[start + i] = kan[i];
      f[start + i] = MAHJONG_CALL_CONCEALED_KAN;
    }
    for (int i = 0; i < nr && start + 3 + i < 13; ++i) t[start + 3 + i] = rest[i];
  } else {
    return 0;
  }
  Waits(t, f, m, after);
  // Both lists end in -1. The first difference returns, and a shared -1 stops the loop before it
  // reads entries that were not written.
  for (int i = 0; i < 14; ++i) {
    if (before[i] != after[i]) return 0;
    if (before[i] == -1) break;
  }
  return 1;
}

int32_t DoKan(int32_t seat, int32_t code) {
  MahjongState& st = gMahjongState;
  MahjongHand h = MahjongSeatHand(&st, seat);
  if (!h.tiles || !IsMahjongTileCode(code)) return 0;
  int32_t k = MahjongKindOf(code);
  st.afterKan = 1;
  int32_t kansHeld = 0;
  for (int g = 0; g < 12; g += 3)
    kansHeld += h.callFlags[g] == MAHJONG_CALL_CONCEALED_KAN || h.callFlags[g] == MAHJONG_CALL_OPEN_KAN;
  MahjongAddWrapping(&st.kanCount, 1);
  // kansHeld was counted before this kan, so 3 means one seat owns all four. The -1 then makes
  // MahjongCheckKan refuse further kans; four kans spread over several seats leave the count at 4.
  if (st.kanCount == 4 && kansHeld >= 3) st.kanCount = -1;
  bool open = false;
  // An empty slot 13 means the seat has not drawn, so the tile is a claimed discard and the kan is
  // open.
  if (h.tiles[kMahjongDrawnSlot] == kMahjongEmptySlot) {
    h.tiles[kMahjongDrawnSlot] = code;
    open = true;
  }
  // An added kan needs a pon of the kind; a run that holds the kind is no pon.
  int32_t pon = -1;
  for (int g = 0; g < 12 && pon < 0; g += 3)
    if (h.callFlags[g] == MAHJONG_CALL_PON && MahjongKindOf(h.tiles[g]) == k) pon = g;
  int32_t start = ConcealedStart(h.callFlags);
  bool concealed = false;
  if (!open && pon >= 0) {
    for (int i = 0; i < 14; ++i)
      if (MahjongKindOf(h.tiles[i]) == k && IsMahjongTileCode(h.tiles[i])) h.tiles[i] = kMahjongEmptySlot;
    for (int i = 0; i < 3; ++i) {
      // A kan keeps three codes for its four tiles: kind 15 is stored as 150, 151 and 152. The
      // fourth copy's slot stays empty and sorts to the end.
      h.tiles[pon + i] = k * 10 + i;
      h.callFlags[pon + i] = MAHJONG_CALL_OPEN_KAN;
    }
  } else {
    concealed = !open;
    int32_t rest[14], nr = 0;
    for (int i = start; i < 14; ++i)
      if (!(IsMahjongTileCode(h.tiles[i]) && MahjongKindOf(h.tiles[i]) == k)) rest[nr++] = h.tiles[i];
    if (start + 3 > 14) return 0;
    for (int i = 0; i < 3; ++i) {
      h.tiles[start + i] = k * 10 + i;
      h.callFlags[start + i] = concealed ? MAHJONG_CALL_CONCEALED_KAN : MAHJONG_CALL_OPEN_KAN;
      h.marks[start + i] = 0;
    }
    // With no earlier groups, the kan takes slots 0 to 2, the ten other tiles take 3 to 12, and
    // slot 13 is left empty for the next draw.
    int32_t p = start + 3;
    for (int i = 0; i < nr && p < 14; ++i) h.tiles[p++] = rest[i];
    while (p < 14) h.tiles[p++] = kMahjongEmptySlot;
    if (open) MarkClaim(h, seat, start, false);
  }
  SortMahjongHand(h.tiles, h.callFlags);
  return concealed ? 1 : 0;
}

void DoPon(int32_t seat, int32_t code) {
  MahjongState& st = gMahjongState;
  MahjongHand h = MahjongSeatHand(&st, seat);
  if (!h.tiles || !IsMahjongTileCode(code)) return;
  int32_t i = FirstUncalled(h.callFlags);
  if (i > 11) return;
  h.tiles[kMahjongDrawnSlot] = code;
  int32_t k = MahjongKindOf(code);
  for (int32_t s = i; s < i + 3; ++s) {
    h.callFlags[s] = MAHJONG_CALL_PON;
    // The search runs upwards and the claimed tile sits in slot 13, so with two held copies it is
    // found last and lands in slot i+2, where MarkClaim expects it.
    for (int32_t j = s; j < 14; ++j)
      if (IsMahjongTileCode(h.tiles[j]) && MahjongKindOf(h.tiles[j]) == k) {
        std::swap(h.tiles[s], h.tiles[j]);
        break;
      }
  }
  if (st.players == 2) {
    h.marks[i + 1] = 1;
    std::swap(h.tiles[i + 1], h.tiles[i + 2]);
  } else {
    MarkClaim(h, seat, i, true);
  }
  SortSlots(h.tiles, i + 3);
}

void DoChi(int32_t seat, int32_t code, int32_t low) {
  MahjongState& st = gMahjongState;
  MahjongHand h = MahjongSeatHand(&st, seat);
  if (!h.tiles || !IsMahjongTileCode(code)) return;
  int32_t i = FirstUncalled(h.callFlags);
  if (i > 11) return;
  // Slot i's tile is parked in slot 13 so that the claimed tile can take its place without losing
  // one.
  h.tiles[kMahjongDrawnSlot] = h.tiles[i];
  h.tiles[i] = code;
  int32_t k = MahjongKindOf(code);
  int32_t wanted = low;
  for (int32_t j = 1; j <= 3; ++j) {
    int32_t s = i + j - 1;
    h.callFlags[s] = j;
    for (int32_t q = s; q < 14; ++q)
      if (IsMahjongTileCode(h.tiles[q]) && MahjongKindOf(h.tiles[q]) == wanted) {
        std::swap(h.tiles[s], h.tiles[q]);
        ++wanted;
        break;
      }
    // A run holds each kind once, so comparing kinds marks a single slot. Claiming 152 with low 14
    // gives kinds 14, 15, 16, flags 1, 2, 3 and marks 0, 1, 0.
    h.marks[s] = MahjongKindOf(h.tiles[s]) == k ? 1 : 0;
  }
  SortSlots(h.tiles, i + 3);
}

int32_t MahjongCountWaits(int32_t seat) {
  MahjongHand h = MahjongSeatHand(&gMahjongState, seat);
  if (!h.tiles) return 0;
  return Waits(h.tiles, h.callFlags, h.marks, nullptr);
}
