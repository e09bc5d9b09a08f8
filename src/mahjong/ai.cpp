/*
 * A computer seat plays from a plan: 14 kinds in comEnd, with markers in comEndCalls giving a
 * tile's place in a run (1-3) or a triplet (4). Until comTenpai is set, RefreshComHand makes up
 * the shown hand in comTiles from those kinds. DecidePon and DecideChi match the last discard
 * against the plan, and the Execute functions move the set behind earlier calls and write real
 * tiles to comTiles and comEnd2. MahjongComSetTenpai and MahjongComCompleteEnd take the uncalled
 * tiles from the wall. Called sets must stay packed at the front, because slot positions are
 * derived from them.
 */
#include "mahjong/ai.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include "mahjong/analysis.h"
#include "mahjong/hands.h"
#include "mahjong/scoring.h"
#include "mahjong/state.h"
#include "mahjong/tiles.h"
#include "mahjong/wall.h"
#include "platform/clock.h"

namespace {

int32_t Rand(int32_t n) { return EngineRand() % n; }
bool ComSeat(int32_t seat) { return seat >= 0 && seat <= 2; }

// Indexed by rank; the middle ranks cost more, so at equal counts the ends of a suit are kept
// sooner.
constexpr int32_t kRankBase[10] = {-1, 0, 1, 2, 3, 3, 3, 2, 1, 0};
constexpr int32_t kHonourBase[8] = {0, 0, 0, 0, 0, 1, 1, 1};

int32_t* Row(int32_t* table, int32_t seat) { return table + seat * 14; }

int32_t LeadingCalls(const int32_t* flags) {
  int32_t b = 0;
  while (b < 14 && flags[b] != 0) ++b;
  return b;
}

bool DiscardedKind(int32_t seat, int32_t kind) {
  const int32_t* d = gMahjongState.comDiscards + seat * 40;
  for (int i = 0; i < 40 && d[i] != -1; ++i)
    if (IsMahjongTileCode(d[i]) && MahjongKindOf(d[i]) == kind) return true;
  return false;
}

int32_t DiscardCount(int32_t seat) {
  const int32_t* d = gMahjongState.comDiscards + seat * 40;
  int32_t n = 0;
  while (n < 40 && d[n] != -1) ++n;
  return n;
}

bool IsPriority(int32_t seat) { return gMahjongState.comPriority == seat; }

// Must choose the same pool as TakeFor, or a count tested by a decider would not describe the
// tiles taken afterwards.
int32_t LeftInWallFor(int32_t seat, int32_t kind) {
  return IsPriority(seat) ? CountRemainingAll(kind) : CountRemainingFree(kind);
}

int32_t TakeFor(int32_t seat, int32_t kind) {
  return IsPriority(seat) ? TakeKindFromWall(kind) : TakeFreeKindFromWall(kind);
}

// Builds a code from a kind alone, without touching the wall: kind 25 gives 250.
int32_t EndCode(int32_t kind) {
  return IsMahjongSuitKind(kind) || IsMahjongHonourKind(kind) ? kind * 10 : kMahjongEmptySlot;
}

// The rating of a drawn tile for a computer that is not yet waiting; lower is kept.
int32_t RateComDraw(int32_t code, const int32_t* count) {
  int32_t k = MahjongKindOf(code);
  int32_t noise = Rand(4);
  // A failed draw gets the worst rating, so it loses to a real tile.
  if (code < 0) return INT_MAX;
  if (gMahjongState.players == 3 && k < 10) return 15 * count[k] - 3 + noise;
  if (IsMahjongHonourKind(k)) return kHonourBase[k % 10] + 15 * count[k] + noise;
  if (!IsMahjongSuitKind(k)) return noise;
  int32_t e = k % 10;
  // Lower ratings lie further from the plan. If 24, 25 and 26 are planned once (count 2 for each),
  // a drawn 25 rates 3 + 4 + 2 + 2, plus 3 for the kinds present in the suit: 14 before noise.
  int32_t rate = kRankBase[e] + 2 * count[k];
  if (e > 1) rate += count[k - 1];
  if (e < 9) rate += count[k + 1];
  int32_t suit = k - e;
  for (int32_t r = 1; r <= 9; ++r) rate += count[suit + r] != 0;
  return rate + noise;
}

// Leaves out one slot of the end hand so the visible hand waits; rates one try.
int32_t RateLeftOut(int32_t seat, int32_t slot, int32_t code) {
  MahjongState& st = gMahjongState;
  // Rebuilds the hand first, since an earlier try left it sorted and with a hole.
  RefreshComHand(seat);
  int32_t* tiles = Row(st.comTiles, seat);
  int32_t* flags = Row(st.comCallFlags, seat);
  tiles[slot] = kMahjongEmptySlot;
  SortMahjongHand(tiles, flags);
  int32_t waits = MahjongCountWaits(seat);
  // Copied because GetWaitList points into the shared analysis, which IsFuriten overwrites with
  // its own wait search.
  int32_t list[14];
  const int32_t* w = GetWaitList();
  int i = 0;
  for (; i < 13 && w[i] != -1; ++i) list[i] = w[i];
  list[i] = -1;
  int32_t penalty = IsFuriten(seat);
  int32_t k = MahjongKindOf(code);
  for (int j = 0; list[j] != -1; ++j)
    if (list[j] == k) {
      ++penalty;
      break;
    }
  // A penalty outweighs a wider wait: three waits that include the code's kind give 3 - 10 = -7
  // and lose to a single clean wait at 1.
  return waits - 10 * penalty;
}

// Called slots are skipped: their real tiles were put in comEnd2 when the call was made.
void TakeEndTiles(int32_t seat) {
  MahjongState& st = gMahjongState;
  for (int i = 0; i < 14; ++i)
    if (Row(st.comCallFlags, seat)[i] == 0) Row(st.comEnd2, seat)[i] = TakeKindFromWall(Row(st.comEnd, seat)[i]);
}

}  // namespace

void RefreshComHand(int32_t seat) {
  if (!ComSeat(seat)) return;
  MahjongState& st = gMahjongState;
  if (st.comTenpai[seat]) {
    std::memcpy(Row(st.comTiles, seat), Row(st.comEnd2, seat), 14 * sizeof(int32_t));
    std::memcpy(Row(st.comCallFlags, seat), Row(st.comEndCalls2, seat), 14 * sizeof(int32_t));
    return;
  }
  // Slots with a call flag keep their codes, which are real tiles and not made from the plan.
  for (int i = 0; i < 14; ++i)
    if (Row(st.comCallFlags, seat)[i] == 0) Row(st.comTiles, seat)[i] = EndCode(Row(st.comEnd, seat)[i]);
}

int32_t DrawLuckyForCom(int32_t seat) {
  if (!ComSeat(seat)) return -1;
  MahjongState& st = gMahjongState;
  // The bound is inclusive: a weight of 99 lets rolls 0-99 through, 100 in 400.
  if (Rand(400) > MahjongWeight4(st.comLuck[seat])) return DrawFromWall();
  RefreshComHand(seat);
  int32_t* slot13 = &Row(st.comTiles, seat)[kMahjongDrawnSlot];
  int32_t codes[4];
  int kept = -1;
  // All four tiles are drawn before any goes back, so the same tile cannot be tried twice. The
  // first that makes EvaluateSeat exceed 1 is kept.
  for (int i = 0; i < 4; ++i) {
    codes[i] = DrawFromWall();
    *slot13 = codes[i];
    if (codes[i] >= 0 && EvaluateSeat(seat) > 1 && kept < 0) kept = i;
  }
  *slot13 = kMahjongEmptySlot;
  for (int i = 0; i < 4; ++i)
    if (i != kept && codes[i] >= 0) ReturnTileToWall(codes[i]);
  // With no winning tile all four have gone back, and an ordinary draw follows.
  return kept >= 0 ? codes[kept] : DrawFromWall();
}

int32_t MahjongComDraw(int32_t seat) {
  if (!ComSeat(seat)) return -1;
  MahjongState& st = gMahjongState;
  if (st.comTenpai[seat]) {
    // The bad-luck roll comes first; only when it misses does the seat get its chance at a lucky
    // draw.
    if (Rand(400) <= MahjongWeight4(st.comUnluck[seat])) return DrawFromWall();
    return DrawLuckyForCom(seat);
  }
  int32_t codes[14];
  for (int i = 0; i < 14; ++i) {
    int32_t kind = Row(st.comEnd, seat)[i];
    codes[i] = kind >= 0 && kind < kMahjongKindCount ? kind * 10 : -1;
  }
  CountHandKinds(codes, nullptr);
  int32_t count[kMahjongKindCount];
  // A planned tile weighs 2 and a recent discard 1, so a kind planned twice and discarded once
  // lately counts 5. Steering draws away from planned kinds leaves them in the wall for
  // TakeEndTiles.
  for (int k = 0; k < kMahjongKindCount; ++k) count[k] = 2 * gMahjongHandKinds[k];
  int32_t n = DiscardCount(seat);
  // Only the last three discards count: with n = 7, entries 4 to 6.
  for (int32_t i = std::max(0, n - 3); i < n; ++i) {
    int32_t d = st.comDiscards[seat * 40 + i];
    if (IsMahjongTileCode(d)) ++count[MahjongKindOf(d)];
  }
  int32_t drawn[4], rates[4];
  for (int i = 0; i < 4; ++i) {
    drawn[i] = DrawFromWall();
    rates[i] = RateComDraw(drawn[i], count);
  }
  // Ties keep the earlier draw. If all four draws fail, the first stays and its negative code is
  // returned.
  int kept = 0;
  for (int i = 1; i < 4; ++i)
    if (rates[i] < rates[kept]) kept = i;
  for (int i = 0; i < 4; ++i)
    if (i != kept && drawn[i] >= 0) ReturnTileToWall(drawn[i]);
  return drawn[kept];
}

int32_t MahjongComDiscardSlot(int32_t seat) {
  if (!ComSeat(seat)) return 13;
  int32_t n = DiscardCount(seat);
  // The chance of discarding from slots 0-12 falls as the round goes on: 70 percent after 5
  // discards, 30 after 18. Otherwise the drawn tile in slot 13 goes.
  int32_t p = n <= 3 ? 100 : n <= 6 ? 70 : n <= 13 ? 55 : n <= 17 ? 40 : 30;
  if (Rand(100) < p) return Rand(13);
  return 13;
}

// Swaps the plan for real tiles and gives one back to the wall, leaving 13 that wait. Two random
// candidates are rated, and the kind of code counts against a try that would wait on it.
int32_t MahjongComSetTenpai(int32_t seat, int32_t code) {
  if (!ComSeat(seat) || !CanCompleteEndHand(seat)) return 0;
  MahjongState& st = gMahjongState;
  TakeEndTiles(seat);
  int32_t* end2 = Row(st.comEnd2, seat);
  int32_t chosen = 13;
  if (st.comDealPattern[seat] == 6) {
    // The tile set aside goes back to the wall, which keeps the wall's counts whole.
    ReturnTileToWall(end2[13]);
  } else {
    int32_t g = 0;
    while (g < 14 && Row(st.comCallFlags, seat)[g] != 0) ++g;
    if (g >= 14) return 0;
    // Only slots from the first uncalled one are candidates: with one called set g is 3, giving
    // 3-13.
    int32_t first = g + Rand(14 - g);
    int32_t firstRate = RateLeftOut(seat, first, code);
    int32_t second = g + Rand(14 - g);
    int32_t secondRate = RateLeftOut(seat, second, code);
    chosen = secondRate > firstRate ? second : first;
    ReturnTileToWall(end2[chosen]);
  }
  // The last tile fills the gap before slot 13 is emptied; if slot 13 itself was chosen, the copy
  // changes nothing.
  end2[chosen] = end2[13];
  end2[13] = kMahjongEmptySlot;
  std::memcpy(Row(st.comTiles, seat), end2, 14 * sizeof(int32_t));
  return 1;
}

// Unlike MahjongComSetTenpai, keeps all 14 planned tiles, so the shown hand is the whole plan.
int32_t MahjongComCompleteEnd(int32_t seat) {
  if (!ComSeat(seat) || !CanCompleteEndHand(seat)) return 0;
  MahjongState& st = gMahjongState;
  TakeEndTiles(seat);
  std::memcpy(Row(st.comTiles, seat), Row(st.comEnd2, seat), 14 * sizeof(int32_t));
  return 1;
}

void MoveEndSetToFront(int32_t seat, int32_t to, int32_t from) {
  if (!ComSeat(seat) || to == from || to < 0 || from < to || from > 11) return;
  MahjongState& st = gMahjongState;
  int32_t* kinds = Row(st.comEnd, seat);
  int32_t* markers = Row(st.comEndCalls, seat);
  int32_t k[3], m[3];
  for (int i = 0; i < 3; ++i) {
    k[i] = kinds[from + i];
    m[i] = markers[from + i];
  }
  // Runs downward because the ranges overlap. With to = 3 and from = 9, slots 3-8 move to 6-11 and
  // the saved set lands in 3-5.
  for (int32_t i = from - 1; i >= to; --i) {
    kinds[i + 3] = kinds[i];
    markers[i + 3] = markers[i];
  }
  for (int i = 0; i < 3; ++i) {
    kinds[to + i] = k[i];
    markers[to + i] = m[i];
  }
}

namespace {

bool MayCall(int32_t seat, int32_t kind) {
  const MahjongState& st = gMahjongState;
  return !st.comTenpai[seat] && !DiscardedKind(seat, kind);
}

bool CallsLeft(int32_t seat) {
  const MahjongState& st = gMahjongState;
  // Slots 9-11 hold the fourth called set, so a flag in slot 11 means no call is left.
  return st.comMayCall[seat] != 0 && st.comCallFlags[seat * 14 + 11] == 0;
}

// Leading calls before a new set; the fourth call fills the progress counter.
int32_t NextSetSlot(int32_t seat) {
  MahjongState& st = gMahjongState;
  // Sets take three slots, so this is 0, 3, 6 or 9; after four calls it is 12, which the callers
  // reject.
  int32_t b = LeadingCalls(Row(st.comCallFlags, seat));
  if (b == 9) st.comProgress[seat] = 15;
  return b;
}

}  // namespace

int32_t DecidePon(int32_t seat) {
  if (!ComSeat(seat)) return 0;
  MahjongState& st = gMahjongState;
  int32_t k = MahjongKindOf(st.lastDiscard);
  if (!IsMahjongTileCode(st.lastDiscard) || !MayCall(seat, k)) return 0;
  bool wanted = false;
  for (int i = 0; i < 14 && !wanted; ++i)
    wanted = Row(st.comCallFlags, seat)[i] == 0 && Row(st.comEndCalls, seat)[i] == 4 && Row(st.comEnd, seat)[i] == k;
  if (!wanted || !CallsLeft(seat)) return 0;
  // This coin toss comes before the wall check, so progress can rise even when no call follows.
  if (EngineRand() & 1) MahjongAddWrapping(&st.comProgress[seat], 1);
  // The two companion tiles must come from the wall, as the uncalled tiles shown are only made-up
  // codes.
  if (LeftInWallFor(seat, k) < 2) return 0;
  ExecuteComPon(seat);
  return 1;
}

void ExecuteComPon(int32_t seat) {
  if (!ComSeat(seat)) return;
  MahjongState& st = gMahjongState;
  int32_t b = NextSetSlot(seat);
  if (b > 11) return;
  int32_t k = MahjongKindOf(st.lastDiscard);
  int32_t* tiles = Row(st.comTiles, seat);
  int32_t* flags = Row(st.comCallFlags, seat);
  int32_t* marks = Row(st.comMarks, seat);
  for (int i = 0; i < 3; ++i) flags[b + i] = MAHJONG_CALL_PON;
  tiles[b] = st.lastDiscard;
  tiles[b + 1] = TakeFor(seat, k);
  tiles[b + 2] = TakeFor(seat, k);
  for (int32_t i = b; i <= 11; ++i)
    if (Row(st.comEnd, seat)[i] == k && Row(st.comEndCalls, seat)[i] == 4) {
      MoveEndSetToFront(seat, b, i);
      break;
    }
  // Saves the called tiles and flags in the End2 rows, from which RefreshComHand restores the hand
  // once the seat waits.
  std::memcpy(Row(st.comEnd2, seat), tiles, (b + 3) * sizeof(int32_t));
  std::memcpy(Row(st.comEndCalls2, seat), flags, (b + 3) * sizeof(int32_t));
  for (int i = 0; i < 3; ++i) marks[b + i] = 0;
  marks[b + MahjongClaimPosition(seat, st.lastDiscardSeat)] = 1;
}

int32_t DecideChi(int32_t seat) {
  if (!ComSeat(seat)) return 0;
  MahjongState& st = gMahjongState;
  int32_t k = MahjongKindOf(st.lastDiscard);
  if (!IsMahjongTileCode(st.lastDiscard) || !MayCall(seat, k)) return 0;
  int32_t chosen = -1;
  for (int i = 0; i < 14; ++i) {
    int32_t marker = Row(st.comEndCalls, seat)[i];
    if (Row(st.comCallFlags, seat)[i] != 0 || marker < 1 || marker > 3 || Row(st.comEnd, seat)[i] != k) continue;
    // A discard that fills the middle of a planned run is preferred and ends the search; otherwise
    // the first match stands.
    if (marker == 2) {
      chosen = i;
      break;
    }
    if (chosen < 0) chosen = i;
  }
  if (chosen < 0 || !CallsLeft(seat)) return 0;
  if (EngineRand() & 1) MahjongAddWrapping(&st.comProgress[seat], 1);
  int32_t marker = Row(st.comEndCalls, seat)[chosen];
  // The other two kinds of the run follow from the marker: discard 25 with marker 3 needs 23 and
  // 24, with marker 1 it needs 26 and 27.
  int32_t a = marker == 1 ? k + 1 : marker == 2 ? k - 1 : k - 2;
  int32_t c = marker == 1 ? k + 2 : marker == 2 ? k + 1 : k - 1;
  if (LeftInWallFor(seat, a) < 1 || LeftInWallFor(seat, c) < 1) return 0;
  // The call goes ahead one time in two when comMayCall is 2, else one time in four.
  if (st.comMayCall[seat] == 2 ? Rand(2) != 0 : Rand(4) != 0) return 0;
  ExecuteComChi(seat, chosen);
  return 1;
}

void ExecuteComChi(int32_t seat, int32_t endSlot) {
  if (!ComSeat(seat) || endSlot < 0 || endSlot > 13) return;
  MahjongState& st = gMahjongState;
  int32_t b = NextSetSlot(seat);
  // Steps back from the matched slot to the run's start: slot 8 with marker 3 gives 6.
  int32_t first = endSlot - Row(st.comEndCalls, seat)[endSlot] + 1;
  if (b > 11 || first < b || first > 11) return;
  MoveEndSetToFront(seat, b, first);
  int32_t k = MahjongKindOf(st.lastDiscard);
  bool claimed = false;
  for (int32_t j = 1; j <= 3; ++j) {
    int32_t s = b + j - 1;
    int32_t kind = Row(st.comEnd, seat)[s];
    Row(st.comCallFlags, seat)[s] = j;
    Row(st.comEndCalls2, seat)[s] = j;
    int32_t code;
    // The discard fills just one slot, which also gets the mark; the other tiles come from the
    // wall.
    if (kind == k && !claimed) {
      code = st.lastDiscard;
      claimed = true;
      Row(st.comMarks, seat)[s] = 1;
    } else {
      code = TakeFor(seat, kind);
      Row(st.comMarks, seat)[s] = 0;
    }
    Row(st.comTiles, seat)[s] = code;
    Row(st.comEnd2, seat)[s] = code;
  }
}
