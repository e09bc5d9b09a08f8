/*
 * Keeps the tile wall as one array split at a draw position: places before it are drawn, places
 * from it on are still in the wall. A draw swaps its tile to that position and steps past it; a
 * return steps back and mixes the tile in at random. Tiles can be reserved by kind, which plain
 * draws skip, and two counts per kind must change in step with the array. On this rest the
 * luck-weighted player draw, the dora indicators and, apart from the wall, the settlement of an
 * exhausted hand. BuildMahjongWall has to run before any draw.
 */
#include "mahjong/wall.h"

#include <cstring>
#include "mahjong/analysis.h"
#include "mahjong/scoring.h"
#include "mahjong/state.h"
#include "platform/clock.h"

MahjongWall gMahjongWall;
// Filled by CountHandKinds and read by RateDrawForPlayer; it does not follow later changes of the
// hand.
int32_t gMahjongHandKinds[kMahjongKindCount];

namespace {

int32_t Rand(int32_t n) { return EngineRand() % n; }

bool KindInRange(int32_t kind) { return kind >= 0 && kind < kMahjongKindCount; }

// Kinds the wall holds: every tile kind, without first-suit 2-8 for three players.
bool WallHasKind(int32_t kind, int32_t players) {
  if (!IsMahjongSuitKind(kind) && !IsMahjongHonourKind(kind)) return false;
  return !(players == 3 && kind >= 2 && kind <= 8);
}

// Moves the tile at pos to the draw position's place and advances the draw position.
int32_t TakeAt(int32_t pos) {
  // pos must lie between drawPos and size - 1; callers get it from a search of that range.
  MahjongWall& w = gMahjongWall;
  int32_t code = w.tiles[pos];
  int32_t kind = MahjongKindOf(code);
  --w.kindCount[kind];
  // A reserved tile already left this count in ReserveKindInWall, so lowering it again would count
  // the tile twice.
  if (!w.reserved[pos]) --w.freeKindCount[kind];
  // The tile at the draw position fills the gap and its reservation must travel with it. With
  // drawPos 10 and pos 50, tile 10 moves to place 50 and the taken tile to place 10.
  w.tiles[pos] = w.tiles[w.drawPos];
  w.reserved[pos] = w.reserved[w.drawPos];
  w.tiles[w.drawPos] = code;
  w.reserved[w.drawPos] = 0;
  ++w.drawPos;
  return code;
}

// A wall never built has size 0 and fails. drawPos equal to size passes, so a tile can still be
// returned to an exhausted wall.
bool WallUsable() {
  const MahjongWall& w = gMahjongWall;
  return w.size > 0 && w.size <= kMahjongWallRoom && w.drawPos >= 0 && w.drawPos <= w.size;
}

// From the back of the wall down to the draw position: the first tile of the kind whose
// reservation is as asked (-1: either); its position or -1.
int32_t FindFromBack(int32_t kind, int32_t reserved) {
  const MahjongWall& w = gMahjongWall;
  if (!WallUsable() || !KindInRange(kind)) return -1;
  // The tile-code test matters for kind 0, which MahjongKindOf also gives for codes that are no
  // tile.
  for (int32_t p = w.size - 1; p >= w.drawPos; --p)
    if (MahjongKindOf(w.tiles[p]) == kind && IsMahjongTileCode(w.tiles[p]) &&
        (reserved < 0 || w.reserved[p] == reserved))
      return p;
  return -1;
}

}  // namespace

// These sizes must be four times the number of kinds WallHasKind accepts: 34 kinds make 136 tiles,
// and the 27 kinds of the three-player wall make 108.
int32_t MahjongWallSize(int32_t players) {
  switch (players) {
    case 2: case 4: return 136;
    case 3: return 108;
    default: return 0;
  }
}

void BuildMahjongWall() {
  MahjongState& st = gMahjongState;
  int32_t size = MahjongWallSize(st.players);
  // An unsupported player count leaves the previous wall and drawsLeft untouched.
  if (size == 0) return;
  MahjongWall& w = gMahjongWall;
  int32_t pos = 0;
  for (int32_t k = 0; k < kMahjongKindCount; ++k) {
    bool present = WallHasKind(k, st.players);
    w.kindCount[k] = w.freeKindCount[k] = present ? 4 : 0;
    if (present)
      for (int32_t c = 0; c < 4; ++c) w.tiles[pos++] = k * 10 + c;
  }
  for (int32_t p = pos; p < kMahjongWallRoom; ++p) w.tiles[p] = -1;
  std::memset(w.reserved, 0, sizeof w.reserved);
  for (int pass = 0; pass < 2; ++pass)
    for (int32_t i = 0; i < size; ++i) {
      int32_t j = Rand(size);
      int32_t t = w.tiles[i];
      w.tiles[i] = w.tiles[j];
      w.tiles[j] = t;
    }
  w.size = size;
  w.drawPos = 0;
  // A separate budget of draws, well below the wall's size; DrawFromWall does not lower it.
  st.drawsLeft = st.players == 4 ? 70 : st.players == 2 ? 40 : 55;
}

int32_t DrawFromWall() {
  MahjongWall& w = gMahjongWall;
  if (!WallUsable()) return -1;
  int32_t p = w.drawPos;
  while (p < w.size && w.reserved[p]) ++p;
  if (p >= w.size) return -1;  // only reserved tiles, or none, are left
  return TakeAt(p);
}

int32_t DrawIndicatorFromWall() { return DrawFromWall(); }

void ReturnTileToWall(int32_t code) {
  MahjongWall& w = gMahjongWall;
  // With drawPos 0 nothing has been drawn, so there is no free place to step back to.
  if (!WallUsable() || w.drawPos == 0 || !IsMahjongTileCode(code)) return;
  int32_t kind = MahjongKindOf(code);
  ++w.kindCount[kind];
  ++w.freeKindCount[kind];
  --w.drawPos;
  // The step back guarantees at least one place, so Rand gets a positive range. The tile at j
  // moves to the freed place with its reservation; if j is drawPos itself, the returned tile is
  // the next in line.
  int32_t j = w.drawPos + Rand(w.size - w.drawPos);
  w.tiles[w.drawPos] = w.tiles[j];
  w.reserved[w.drawPos] = w.reserved[j];
  w.tiles[j] = code;
  w.reserved[j] = 0;
}

int32_t CountRemainingAll(int32_t kind) { return KindInRange(kind) ? gMahjongWall.kindCount[kind] : 0; }
int32_t CountRemainingFree(int32_t kind) { return KindInRange(kind) ? gMahjongWall.freeKindCount[kind] : 0; }

// The tile stays where it is and still counts in kindCount, but plain draws pass it over until
// TakeKindFromWall claims it.
int32_t ReserveKindInWall(int32_t kind) {
  int32_t p = FindFromBack(kind, 0);
  if (p < 0) return -1;
  gMahjongWall.reserved[p] = 1;
  --gMahjongWall.freeKindCount[kind];
  return gMahjongWall.tiles[p];
}

int32_t TakeKindFromWall(int32_t kind) {
  // Reserved tiles go first, so a reservation is used up before a free tile of the kind is spent.
  int32_t p = FindFromBack(kind, 1);
  if (p < 0) p = FindFromBack(kind, -1);
  return p < 0 ? -1 : TakeAt(p);
}

int32_t TakeFreeKindFromWall(int32_t kind) {
  int32_t p = FindFromBack(kind, 0);
  return p < 0 ? -1 : TakeAt(p);
}

int32_t CanCompleteEndHand(int32_t seat) {
  if (seat < 0 || seat > 2) return 0;
  const MahjongState& st = gMahjongState;
  int32_t left[kMahjongKindCount];
  // Works on a copy that includes reserved tiles. Each uncalled slot of comEnd, which holds kinds
  // and not codes, uses one up: three slots of kind 31 with two left in the wall bring the count
  // to -1 and the answer to 0.
  std::memcpy(left, gMahjongWall.kindCount, sizeof left);
  for (int i = 0; i < 14; ++i) {
    if (st.comCallFlags[seat * 14 + i] != 0) continue;
    int32_t kind = st.comEnd[seat * 14 + i];
    if (!KindInRange(kind) || --left[kind] < 0) return 0;
  }
  return 1;
}

// A null callFlags counts called tiles as well. The range test drops empty slots (600) and -1,
// which would index outside the table.
void CountHandKinds(const int32_t* tiles, const int32_t* callFlags) {
  std::memset(gMahjongHandKinds, 0, sizeof gMahjongHandKinds);
  for (int i = 0; i < 14; ++i)
    if ((!callFlags || callFlags[i] == 0) && tiles[i] >= 1 && tiles[i] <= 379) ++gMahjongHandKinds[tiles[i] / 10];
}

// Expects gMahjongHandKinds to be current and the drawn slot to be free: the slot is overwritten
// for the trial evaluation and left empty, not restored.
int32_t RateDrawForPlayer(int32_t code) {
  MahjongState& st = gMahjongState;
  st.myTiles[kMahjongDrawnSlot] = code;
  int32_t total = EvaluateSeat(3);
  st.myTiles[kMahjongDrawnSlot] = kMahjongEmptySlot;
  // The ratings below stay under 100, so a tile that completes a scoring hand outranks every
  // other.
  if (total > 0) return 1000 + total;
  const int32_t* count = gMahjongHandKinds;
  int32_t k = MahjongKindOf(code);
  if (IsMahjongHonourKind(k)) {
    static constexpr int32_t kOrphans[13] = {1, 9, 11, 19, 21, 29, 31, 32, 33, 34, 35, 36, 37};
    int32_t held = 0;
    for (int32_t o : kOrphans) held += count[o] > 0;
    // Two tiles of this kind held, with six different terminal or honour kinds in hand, rate 5 * 2
    // + 6 = 16.
    return 5 * count[k] + held;
  }
  if (!IsMahjongSuitKind(k)) return 0;
  int32_t e = k % 10;
  int32_t rate = 2 * count[k];
  // The rank tests keep the neighbours inside the suit: for kind 11, k - 2 would be 9, a tile of
  // another suit.
  if (e > 1) rate += 2 * count[k - 1];
  if (e < 9) rate += 2 * count[k + 1];
  if (e > 2) rate += 2 * count[k - 2];
  if (e < 8) rate += 2 * count[k + 2];
  if (e > 3) rate += count[k - 3];
  if (e < 7) rate += count[k + 3];
  // Bonus for closing a gap: with only 14 and 16 held in the suit, drawing 15 rates 2 + 2 + 5 = 9.
  if (e > 1 && e < 9 && count[k] == 0 && count[k - 1] > 0 && count[k + 1] > 0) rate += 5;
  int32_t suit = k - e;
  // Adds one for each odd rank held in the suit, whichever tile of the suit was drawn.
  for (int32_t rank = 1; rank <= 9; rank += 2) rate += count[suit + rank] > 0;
  return rate;
}

namespace {

// Five draws; the first with the best (highest or lowest) rating is kept and the others
// go back in drawing order.
int32_t PickOfFive(bool highest) {
  int32_t codes[5], rates[5];
  // All five are drawn before any goes back, so no tile can come up twice.
  for (int i = 0; i < 5; ++i) {
    codes[i] = DrawFromWall();
    rates[i] = RateDrawForPlayer(codes[i]);
  }
  int best = -1;
  for (int i = 0; i < 5; ++i) {
    // A negative code means the wall gave no tile. The strict comparisons below keep the earliest
    // draw on a tie.
    if (codes[i] < 0) continue;
    if (best < 0 || (highest ? rates[i] > rates[best] : rates[i] < rates[best])) best = i;
  }
  for (int i = 0; i < 5; ++i)
    if (i != best && codes[i] >= 0) ReturnTileToWall(codes[i]);
  return best < 0 ? -1 : codes[best];
}

}  // namespace

int32_t MahjongPlayerDraw() {
  MahjongState& st = gMahjongState;
  // Must come before PickOfFive, whose ratings read these counts.
  CountHandKinds(st.myTiles, nullptr);
  // A luck of 23 gives 92 in 460, about one chance in five; 115 or more always succeeds. Unluck is
  // rolled only when this fails.
  if (Rand(460) < MahjongWeight4(st.myLuck)) return PickOfFive(true);
  if (Rand(460) < MahjongWeight4(st.myUnluck)) return PickOfFive(false);
  return DrawFromWall();
}

void MahjongOpenDora() {
  MahjongState& st = gMahjongState;
  int32_t n = 0;
  while (n < 12 && st.dora[n] != -1) ++n;
  // Allows six indicators at most. Each opening takes two tiles from the wall and puts them at the
  // same index of both lists.
  if (n >= 6) return;
  st.dora[n] = DrawIndicatorFromWall();
  st.uraDora[n] = DrawIndicatorFromWall();
}

int32_t MahjongExhaustiveDraw() {
  MahjongState& st = gMahjongState;
  int32_t n = st.players;
  // Also keeps the computer seats within their three entries and n - 2 within the tables below.
  if (n < 2 || n > 4) return 0;
  bool waiting[4] = {false, false, false, false};  // computer seats 0 .. n-2, then the player
  int32_t t = 0;
  bool dealer = false;
  for (int32_t i = 0; i < n - 1; ++i)
    if (st.comTenpai[i]) {
      waiting[i] = true;
      ++t;
      dealer = dealer || st.comSeatWind[i] == 0;
    }
  MahjongHandContext context{};
  context.tiles = st.myTiles;
  context.callFlags = st.myCallFlags;
  context.marks = st.myMarks;
  // The player's readiness is worked out from the hand, while the computers' is read from
  // comTenpai.
  if (ListWaits(&context) > 0) {
    waiting[n - 1] = true;
    ++t;
    dealer = dealer || st.mySeatWind == 0;
  }
  // Units of 100 points by players and waiting seats; nobody pays when all are waiting.
  static constexpr int32_t kPay[3][5] = {{0, 15, 0, 0, 0}, {0, 15, 30, 0, 0}, {0, 10, 15, 30, 0}};
  static constexpr int32_t kReceive[3][5] = {{0, 15, 0, 0, 0}, {0, 30, 15, 0, 0}, {0, 30, 15, 10, 0}};
  // With four players and one waiting, the other three pay 10 (1,000 points) each and the waiting
  // seat receives 30.
  int32_t pay = kPay[n - 2][t], receive = kReceive[n - 2][t];
  for (int32_t i = 0; i < n; ++i) {
    int32_t* score = i == n - 1 ? &st.myScore : &st.comScore[i];
    if (waiting[i]) {
      // With survival set, waiting seats gain nothing, though the others still pay.
      if (!st.survival) MahjongAddWrapping(score, receive);
    } else {
      MahjongAddWrapping(score, -pay);
    }
  }
  // 1 when a waiting seat holds wind 0; with nobody waiting it is 0.
  return dealer ? 1 : 0;
}
