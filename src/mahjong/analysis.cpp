#include "mahjong/analysis.h"

#include <cstring>
#include "mahjong/state.h"

MahjongHandContext gMahjongHandContext;
MahjongAnalysis gMahjongAnalysis = [] {
  MahjongAnalysis a{};
  a.waitList[0] = -1;
  a.decompositions[0].shape = MAHJONG_SHAPE_END;
  return a;
}();

namespace {

constexpr int32_t kOrphanKinds[13] = {1, 9, 11, 19, 21, 29, 31, 32, 33, 34, 35, 36, 37};
constexpr int32_t kPow5[10] = {1, 5, 25, 125, 625, 3125, 15625, 78125, 390625, 1953125};
constexpr int32_t kSuitPatterns = 1953125;  // counts 0-4 for ranks 1-9

// The greedy rule over one suit's ranks 1-9: a count of 1 starts a run, 2 two runs, 3 a
// triplet, 4 a triplet and a run; a run that runs past rank 9 fails.
bool SuitConsumes(int32_t c[11]) {
  for (int r = 0; r < 9; ++r) {
    int32_t v = c[r];
    if (v < 0) return false;
    if (v == 1 || v == 4) {
      --c[r + 1];
      --c[r + 2];
    } else if (v == 2) {
      c[r + 1] -= 2;
      c[r + 2] -= 2;
    }
    if (c[r + 1] < 0 || c[r + 2] < 0) return false;
  }
  return true;
}

// One bit per suit pattern: set when the greedy rule consumes every tile of it.
const uint64_t* SuitTable() {
  static const uint64_t* table = [] {
    static uint64_t bits[(kSuitPatterns + 63) / 64];
    for (int32_t index = 0; index < kSuitPatterns; ++index) {
      int32_t c[11] = {};
      int32_t rest = index;
      for (int r = 0; r < 9; ++r) {
        c[r] = rest % 5;
        rest /= 5;
      }
      if (SuitConsumes(c)) bits[index >> 6] |= uint64_t{1} << (index & 63);
    }
    return bits;
  }();
  return table;
}

inline bool SuitPasses(const uint64_t* table, int32_t index) { return (table[index >> 6] >> (index & 63)) & 1; }

inline bool HonourBad(int32_t c) { return c != 0 && c != 3; }

// The table covers counts 0-4 on suit kinds only; anything else takes the literal rule.
bool CountsInTableRange(const int32_t* counts) {
  if (counts[0] | counts[10] | counts[20] | counts[30] | counts[38] | counts[39]) return false;
  for (int k = 1; k < 38; ++k)
    if (static_cast<uint32_t>(counts[k]) > 4) return false;
  return true;
}

// The greedy test of one pair candidate exactly as the rule reads, over kinds 1-29 and
// then the honours.
bool StandardByRule(const int32_t* counts, int32_t pairKind) {
  int32_t c[kMahjongKindCount + 2];
  std::memcpy(c, counts, sizeof(int32_t) * kMahjongKindCount);
  c[40] = c[41] = 0;
  c[pairKind] -= 2;
  for (int k = 1; k <= 29; ++k) {
    int32_t v = c[k];
    if (v < 0 || v > 4) return false;
    if (v == 1 || v == 4) {
      --c[k + 1];
      --c[k + 2];
    } else if (v == 2) {
      c[k + 1] -= 2;
      c[k + 2] -= 2;
    }
    if (c[k + 1] < 0 || c[k + 2] < 0) return false;
  }
  for (int k = 31; k <= 37; ++k)
    if (HonourBad(c[k])) return false;
  return true;
}

int32_t SuitIndex(const int32_t* counts, int suit) {
  const int32_t* c = counts + suit * 10 + 1;
  int32_t index = 0;
  for (int r = 8; r >= 0; --r) index = index * 5 + c[r];
  return index;
}

bool OrphansComplete(const int32_t* counts) {
  int32_t sum = 0;
  for (int32_t k : kOrphanKinds) {
    if (counts[k] < 1) return false;
    sum += counts[k];
  }
  return sum == 14;
}

int PairCount(const int32_t* pairs) {
  int n = 0;
  while (n < 8 && pairs[n] != 0) ++n;
  return n;
}

void BuildPairCandidates(const int32_t* counts, int32_t* pairs) {
  int n = 0;
  for (int k = 1; k < kMahjongKindCount && n < 7; ++k)
    if (counts[k] >= 2) pairs[n++] = k;
  pairs[n] = 0;
}

// Four sets and a pair: does some pair candidate leave sets only?
bool StandardComplete(const int32_t* counts, const int32_t* pairs) {
  if (!CountsInTableRange(counts)) {
    for (int i = 0; i < 8 && pairs[i] != 0; ++i)
      if (pairs[i] > 0 && pairs[i] < kMahjongKindCount && StandardByRule(counts, pairs[i])) return true;
    return false;
  }
  const uint64_t* table = SuitTable();
  int32_t index[3];
  bool ok[3];
  for (int s = 0; s < 3; ++s) {
    index[s] = SuitIndex(counts, s);
    ok[s] = SuitPasses(table, index[s]);
  }
  int honourBad = 0;
  for (int k = 31; k <= 37; ++k) honourBad += HonourBad(counts[k]);
  for (int i = 0; i < 8 && pairs[i] != 0; ++i) {
    int32_t p = pairs[i];
    if (p < 1 || p >= kMahjongKindCount || counts[p] < 2) continue;  // cannot pass the rule
    if (p > 30) {
      int bad = honourBad - HonourBad(counts[p]) + HonourBad(counts[p] - 2);
      if (bad == 0 && ok[0] && ok[1] && ok[2]) return true;
    } else {
      int s = p / 10;
      if (honourBad != 0) continue;
      bool fine = SuitPasses(table, index[s] - 2 * kPow5[p % 10 - 1]);
      for (int t = 0; t < 3 && fine; ++t)
        if (t != s) fine = ok[t];
      if (fine) return true;
    }
  }
  return false;
}

int TestCounts(const int32_t* counts, const int32_t* pairs) {
  if (OrphansComplete(counts)) return 3;
  if (PairCount(pairs) == 7) return 2;
  return StandardComplete(counts, pairs) ? 1 : 0;
}

bool HandUsable(const MahjongHandContext* context) {
  return context && context->tiles && context->callFlags && context->marks;
}

// Counts as CountMahjongHand does, with slot 13 left out.
void CountWithoutDrawn(const int32_t* tiles, const int32_t* callFlags, int32_t* counts) {
  std::memset(counts, 0, sizeof(int32_t) * kMahjongKindCount);
  for (int i = 0; i < kMahjongDrawnSlot; ++i) {
    if (callFlags[i] != 0) continue;
    if (!IsMahjongTileCode(tiles[i])) break;
    ++counts[tiles[i] / 10];
  }
}

constexpr int32_t kWaitKinds[34] = {1,  2,  3,  4,  5,  6,  7,  8,  9,  11, 12, 13, 14, 15, 16, 17, 18,
                                    19, 21, 22, 23, 24, 25, 26, 27, 28, 29, 31, 32, 33, 34, 35, 36, 37};

bool IsOrphanKind(int32_t k) { return IsMahjongTerminalKind(k) || IsMahjongHonourKind(k); }

// The wait search over counts the table covers: each added kind changes one suit (or the
// honours), so only that group's pattern is looked up again.
int FastWaits(int32_t* counts, int32_t* waits) {
  const uint64_t* table = SuitTable();
  int32_t index[3];
  bool ok[3];
  for (int s = 0; s < 3; ++s) {
    index[s] = SuitIndex(counts, s);
    ok[s] = SuitPasses(table, index[s]);
  }
  int honourBad = 0;
  for (int k = 31; k <= 37; ++k) honourBad += HonourBad(counts[k]);
  int32_t pairs[8];
  BuildPairCandidates(counts, pairs);
  int npairs = PairCount(pairs);
  int orphansPresent = 0, orphanSum = 0;
  for (int32_t k : kOrphanKinds) {
    orphansPresent += counts[k] > 0;
    orphanSum += counts[k];
  }

  int n = 0;
  for (int32_t k : kWaitKinds) {
    int32_t c = counts[k];
    if (c >= 4) continue;
    bool complete = false;
    if (IsOrphanKind(k)) {
      complete = orphansPresent + (c == 0) == 13 && orphanSum + 1 == 14;
    } else {
      complete = orphansPresent == 13 && orphanSum == 14;
    }
    if (!complete && npairs + (c == 1) == 7) complete = true;
    if (!complete) {
      // Groups after adding k: 0-2 suits, 3 honours.
      int g = k > 30 ? 3 : k / 10;
      int32_t idx[3] = {index[0], index[1], index[2]};
      bool gok[3] = {ok[0], ok[1], ok[2]};
      int hBad = honourBad;
      if (g == 3) {
        hBad += HonourBad(c + 1) - HonourBad(c);
      } else {
        idx[g] += kPow5[k % 10 - 1];
        gok[g] = SuitPasses(table, idx[g]);
      }
      int badGroups = !gok[0] + !gok[1] + !gok[2] + (hBad != 0);
      if (badGroups <= 1) {
        ++counts[k];
        int32_t cand[9];
        int nc = 0;
        for (int i = 0; i < npairs; ++i) cand[nc++] = pairs[i];
        if (c == 1) cand[nc++] = k;
        for (int i = 0; i < nc && !complete; ++i) {
          int32_t p = cand[i];
          if (p > 30) {
            if (!(gok[0] && gok[1] && gok[2])) continue;
            complete = hBad - HonourBad(counts[p]) + HonourBad(counts[p] - 2) == 0;
          } else {
            int s = p / 10;
            if (hBad != 0) continue;
            bool fine = SuitPasses(table, idx[s] - 2 * kPow5[p % 10 - 1]);
            for (int t = 0; t < 3 && fine; ++t)
              if (t != s) fine = gok[t];
            complete = fine;
          }
        }
        --counts[k];
      }
    }
    if (complete) waits[n++] = k;
  }
  waits[n] = -1;
  return n;
}

// The wait search step by step: add, rebuild the candidates, test, take away.
int RuleWaits(int32_t* counts, int32_t* waits) {
  int n = 0;
  int32_t pairs[8];
  for (int32_t k : kWaitKinds) {
    if (counts[k] >= 4) continue;
    ++counts[k];
    BuildPairCandidates(counts, pairs);
    if (TestCounts(counts, pairs) != 0) waits[n++] = k;
    --counts[k];
  }
  waits[n] = -1;
  return n;
}

struct SetBuilder {
  MahjongDecomposition* d;
  int n = 0;
  bool Add(int32_t kind, int32_t isRun, int32_t mark, int32_t fu) {
    if (n == 4) return false;  // more sets than a hand has room for: not a reading
    d->setKind[n] = kind;
    d->setIsRun[n] = isRun;
    d->setMark[n] = mark;
    d->setFu[n] = fu;
    ++n;
    return true;
  }
};

// One reading with the given pair; false when the candidate is abandoned.
bool BuildReading(const int32_t* kinds, const int32_t* callFlags, const int32_t* counts, int32_t pairKind,
                  MahjongDecomposition* d) {
  std::memset(d, 0, sizeof *d);
  d->shape = MAHJONG_SHAPE_STANDARD;
  d->pairKind = pairKind;
  SetBuilder sets{d};
  int32_t g = 1;
  for (int slot = 0; slot <= 12; slot += 3) {
    int32_t kind = kinds[slot];
    switch (callFlags[slot]) {
      case MAHJONG_CALL_CHI_1:
        if (!sets.Add(kind, 1, g++, 0)) return false;
        break;
      case MAHJONG_CALL_PON:
        if (!sets.Add(kind, 0, g++, MahjongKindFu(kind))) return false;
        break;
      case MAHJONG_CALL_OPEN_KAN:
        if (!sets.Add(kind, 0, g++, 4 * MahjongKindFu(kind))) return false;
        break;
      case MAHJONG_CALL_CONCEALED_KAN:
        ++g;
        if (!sets.Add(kind, 0, kMahjongMarkConcealedKan, 8 * MahjongKindFu(kind))) return false;
        break;
      default:
        break;
    }
  }
  int32_t c[kMahjongKindCount + 2];
  std::memcpy(c, counts, sizeof(int32_t) * kMahjongKindCount);
  c[40] = c[41] = 0;
  c[pairKind] -= 2;
  for (int k = 1; k <= 29; ++k) {
    int32_t v = c[k];
    if (v < 0 || v > 4) return false;
    int32_t triplets = v >= 3;
    int32_t runs = v == 4 ? 1 : (v == 3 ? 0 : v);
    if (triplets && !sets.Add(k, 0, 0, 2 * MahjongKindFu(k))) return false;
    for (int r = 0; r < runs; ++r)
      if (!sets.Add(k, 1, 0, 0)) return false;
    c[k + 1] -= runs;
    c[k + 2] -= runs;
    if (c[k + 1] < 0 || c[k + 2] < 0) return false;
  }
  for (int k = 31; k <= 37; ++k) {
    if (c[k] == 0) continue;
    if (c[k] != 3) return false;
    if (!sets.Add(k, 0, 0, 2 * MahjongKindFu(k))) return false;
  }
  return true;
}

bool IsOpenMark(int32_t mark) { return mark % 99 > 0; }

int32_t WindKind(int32_t wind) { return wind >= 0 && wind <= 3 ? 31 + wind : -1; }

void FuOfReading(const MahjongHandContext* ctx, int32_t winKind, MahjongDecomposition* d) {
  if (d->shape == MAHJONG_SHAPE_SEVEN_PAIRS) {
    d->fu = 25;
    return;
  }
  if (d->shape == MAHJONG_SHAPE_THIRTEEN_ORPHANS) {
    d->fu = 30;
    return;
  }
  int32_t fu = 20;
  if (ctx->tsumo)
    fu = 22;
  else if (IsClosedDecomposition(d))
    fu = 30;

  int32_t pairFu = 0;
  if (d->pairKind == WindKind(ctx->seatWind)) pairFu += 2;
  if (d->pairKind == WindKind(ctx->roundWind) && ctx->roundWind != ctx->seatWind) pairFu += 2;
  if (d->pairKind > 34) pairFu += 2;
  d->pairFu = pairFu;
  fu += pairFu;

  bool edge = false, closed = false, triplet = false, inRun = false;
  int32_t rank = winKind % 10;
  for (int i = 0; i < 4; ++i) {
    int32_t k = d->setKind[i];
    if (d->setIsRun[i]) {
      if (winKind <= 30 && ((rank == 3 && k == winKind - 2) || (rank == 7 && k == winKind))) edge = true;
      if (k == winKind - 1) closed = true;
      if (k <= winKind && winKind <= k + 2) inRun = true;
    } else if (k == winKind) {
      triplet = true;
    }
  }
  if (edge || closed || d->pairKind == winKind || triplet) fu += 2;

  if (!ctx->tsumo && d->pairKind != winKind && !inRun) {
    for (int i = 0; i < 4; ++i) {
      if (!d->setIsRun[i] && d->setKind[i] == winKind) {
        d->setMark[i] = kMahjongMarkRonTriplet;
        d->setFu[i] /= 2;
      }
    }
  }
  for (int i = 0; i < 4; ++i) fu += d->setFu[i];
  d->fu = fu;
}

}  // namespace

void CountMahjongHand(const int32_t* tiles, const int32_t* callFlags) {
  int32_t* counts = gMahjongAnalysis.counts;
  std::memset(counts, 0, sizeof gMahjongAnalysis.counts);
  for (int i = 0; i < kMahjongHandSlots; ++i) {
    if (callFlags[i] != 0) continue;
    if (!IsMahjongTileCode(tiles[i])) break;
    ++counts[tiles[i] / 10];
  }
  BuildPairCandidates(counts, gMahjongAnalysis.pairCandidates);
}

int TestCompleteHand(MahjongHandContext* context) {
  if (context) {
    if (!HandUsable(context)) return 0;
    CountMahjongHand(context->tiles, context->callFlags);
  }
  return TestCounts(gMahjongAnalysis.counts, gMahjongAnalysis.pairCandidates);
}

int ListWaits(MahjongHandContext* context) {
  MahjongAnalysis& a = gMahjongAnalysis;
  int n = 0;
  if (HandUsable(context)) {
    CountWithoutDrawn(context->tiles, context->callFlags, a.counts);
    n = CountsInTableRange(a.counts) ? FastWaits(a.counts, a.waitList) : RuleWaits(a.counts, a.waitList);
    BuildPairCandidates(a.counts, a.pairCandidates);
  } else {
    a.waitList[0] = -1;
  }
  if (context) context->waitList = a.waitList;
  return n;
}

const int32_t* GetWaitList() { return gMahjongAnalysis.waitList; }

void DecomposeHand(MahjongHandContext* context) {
  MahjongAnalysis& a = gMahjongAnalysis;
  a.decompositionCount = 0;
  MahjongDecomposition end{};
  end.shape = MAHJONG_SHAPE_END;
  a.decompositions[0] = end;
  if (!HandUsable(context)) return;

  int32_t kinds[kMahjongHandSlots];
  for (int i = 0; i < kMahjongHandSlots; ++i) kinds[i] = MahjongKindOf(context->tiles[i]);
  CountMahjongHand(context->tiles, context->callFlags);

  int count = 0;
  for (int i = 0; i < 7 && a.pairCandidates[i] != 0 && count < kMahjongMaxDecompositions; ++i)
    if (BuildReading(kinds, context->callFlags, a.counts, a.pairCandidates[i], &a.decompositions[count])) ++count;
  if (count == 0 && OrphansComplete(a.counts)) {
    a.decompositions[0] = end;
    a.decompositions[0].shape = MAHJONG_SHAPE_THIRTEEN_ORPHANS;
    count = 1;
  }
  if (count < kMahjongMaxDecompositions && PairCount(a.pairCandidates) == 7) {
    a.decompositions[count] = end;
    a.decompositions[count].shape = MAHJONG_SHAPE_SEVEN_PAIRS;
    ++count;
  }
  a.decompositions[count] = end;
  a.decompositionCount = count;
}

void ComputeFu(MahjongHandContext* context) {
  DecomposeHand(context);
  if (!HandUsable(context)) return;
  int32_t winKind = MahjongKindOf(context->tiles[kMahjongDrawnSlot]);
  for (int i = 0; i < gMahjongAnalysis.decompositionCount; ++i)
    FuOfReading(context, winKind, &gMahjongAnalysis.decompositions[i]);
}

int IsClosedDecomposition(const MahjongDecomposition* d) {
  for (int i = 0; i < 4; ++i)
    if (IsOpenMark(d->setMark[i])) return 0;
  return -1;
}

int IsFuriten(int32_t seat) {
  MahjongHand hand = MahjongSeatHand(&gMahjongState, seat);
  if (!hand.tiles) return 0;
  MahjongHandContext context{};
  context.tiles = hand.tiles;
  context.callFlags = hand.callFlags;
  context.marks = hand.marks;
  if (ListWaits(&context) == 0) return 0;
  const int32_t* discards = seat == 3 ? gMahjongState.myDiscards : gMahjongState.comDiscards + seat * 40;
  for (int i = 0; i < 40 && IsMahjongTileCode(discards[i]); ++i)
    for (const int32_t* w = context.waitList; *w != -1; ++w)
      if (*w == discards[i] / 10) return 1;
  return 0;
}
