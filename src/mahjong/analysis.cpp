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
constexpr int kMaxWaits = 13;                // the wait list's room, less its end mark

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

// One bit per suit pattern: set when the greedy rule consumes every tile of it. Built on
// first use (about two million patterns).
uint64_t gSuitBits[(kSuitPatterns + 63) / 64];
bool gSuitBitsBuilt = false;

void BuildSuitTable() {
  for (int32_t index = 0; index < kSuitPatterns; ++index) {
    int32_t c[11] = {};
    int32_t rest = index;
    for (int r = 0; r < 9; ++r) {
      c[r] = rest % 5;
      rest /= 5;
    }
    if (SuitConsumes(c)) gSuitBits[index >> 6] |= uint64_t{1} << (index & 63);
  }
  gSuitBitsBuilt = true;
}

inline const uint64_t* SuitTable() {
  if (__builtin_expect(!gSuitBitsBuilt, 0)) BuildSuitTable();
  return gSuitBits;
}

inline bool SuitPasses(const uint64_t* table, int32_t index) { return (table[index >> 6] >> (index & 63)) & 1; }

inline bool HonourBad(int32_t c) { return c != 0 && c != 3; }

// The suit table covers counts 0-4 on tile kinds only; anything else takes the literal rule.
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

// ---- the counts as the suit table sees them ----
// Groups: the three suits (0-2) and the honours (3). A passing group holds a multiple of
// three tiles, so the pair of a complete hand lies in the one group that holds two over
// a multiple of three, and every other group must pass as it is.

struct Tally {
  int32_t groupTiles[4];
  int32_t suitIndex[3];
  uint64_t pairMask;  // kinds with a count of 2 or more
};

void TallyCounts(const int32_t* counts, Tally* t) {
  t->pairMask = 0;
  for (int s = 0; s < 3; ++s) {
    const int32_t* c = counts + s * 10 + 1;
    int32_t index = 0, n = 0;
    for (int r = 8; r >= 0; --r) {
      index = index * 5 + c[r];
      n += c[r];
      if (c[r] >= 2) t->pairMask |= uint64_t{1} << (s * 10 + 1 + r);
    }
    t->suitIndex[s] = index;
    t->groupTiles[s] = n;
  }
  int32_t n = 0;
  for (int k = 31; k <= 37; ++k) {
    n += counts[k];
    if (counts[k] >= 2) t->pairMask |= uint64_t{1} << k;
  }
  t->groupTiles[3] = n;
}

constexpr uint64_t kGroupMask[4] = {0x3FEull, 0x3FEull << 10, 0x3FEull << 20, 0xFEull << 30};

bool HonoursPass(const int32_t* counts, int32_t pairKind) {
  for (int k = 31; k <= 37; ++k)
    if (HonourBad(counts[k] - (k == pairKind ? 2 : 0))) return false;
  return true;
}

// The group with this pair taken out (pairKind 0: nothing taken) is consumed by the rule.
bool GroupPasses(const uint64_t* table, const int32_t* counts, const Tally& t, int g, int32_t pairKind) {
  if (g == 3) return HonoursPass(counts, pairKind);
  if (pairKind == 0) return t.groupTiles[g] == 0 || SuitPasses(table, t.suitIndex[g]);
  return SuitPasses(table, t.suitIndex[g] - 2 * kPow5[pairKind % 10 - 1]);
}

// The group that must hold the pair, or -1 when the tile numbers rule a reading out.
int PairGroup(const Tally& t) {
  int g = -1;
  for (int h = 0; h < 4; ++h) {
    int32_t r = t.groupTiles[h] % 3;
    if (r == 1) return -1;
    if (r == 2) {
      if (g >= 0) return -1;
      g = h;
    }
  }
  return g;
}

bool OthersPass(const uint64_t* table, const int32_t* counts, const Tally& t, int g) {
  for (int h = 0; h < 4; ++h)
    if (h != g && !GroupPasses(table, counts, t, h, 0)) return false;
  return true;
}

// The pair candidates (as the rule lists them: ascending, at most seven) that pass.
uint64_t PassingPairs(const int32_t* counts, const Tally& t, uint64_t candidates) {
  const uint64_t* table = SuitTable();
  int g = PairGroup(t);
  if (g < 0 || !(candidates & kGroupMask[g]) || !OthersPass(table, counts, t, g)) return 0;
  uint64_t passing = 0;
  for (uint64_t m = candidates & kGroupMask[g]; m; m &= m - 1) {
    int32_t p = __builtin_ctzll(m);
    if (GroupPasses(table, counts, t, g, p)) passing |= uint64_t{1} << p;
  }
  return passing;
}

// The first seven kinds of a mask, as the candidate list keeps them.
uint64_t FirstSeven(uint64_t mask) {
  uint64_t out = 0;
  for (int n = 0; n < 7 && mask; ++n, mask &= mask - 1) out |= mask & -mask;
  return out;
}

// Four sets and a pair: does some pair candidate leave sets only?
bool StandardComplete(const int32_t* counts, const int32_t* pairs) {
  if (!CountsInTableRange(counts)) {
    for (int i = 0; i < 8 && pairs[i] != 0; ++i)
      if (pairs[i] > 0 && pairs[i] < kMahjongKindCount && StandardByRule(counts, pairs[i])) return true;
    return false;
  }
  uint64_t candidates = 0;
  for (int i = 0; i < 8 && pairs[i] != 0; ++i)
    if (pairs[i] > 0 && pairs[i] < kMahjongKindCount && counts[pairs[i]] >= 2) candidates |= uint64_t{1} << pairs[i];
  Tally t;
  TallyCounts(counts, &t);
  return PassingPairs(counts, t, candidates) != 0;
}

int TestCounts(const int32_t* counts, const int32_t* pairs) {
  if (OrphansComplete(counts)) return 3;
  if (PairCount(pairs) == 7) return 2;
  return StandardComplete(counts, pairs) ? 1 : 0;
}

bool HandUsable(const MahjongHandContext* context) {
  return context && context->tiles && context->callFlags && context->marks;
}

alignas(16) const int32_t kZeroCounts[kMahjongKindCount] = {};

// Kinds with a count after the last CountContext.
uint64_t gPresentKinds = 0;

// Counts the concealed tiles of the first `slots` slots, stopping at the first one that
// holds no tile code; false when some count lies outside what the suit table covers.
bool CountSlots(const int32_t* tiles, const int32_t* callFlags, int slots, int32_t* counts,
                uint64_t* pairMask = nullptr, uint64_t* presentMask = nullptr) {
  // Copied zeros become plain vector stores, which later loads can forward from.
  std::memcpy(counts, kZeroCounts, sizeof kZeroCounts);
  bool inTable = true;
  uint64_t mask = 0, present = 0;
  for (int i = 0; i < slots; ++i) {
    if (callFlags[i] != 0) continue;
    if (!IsMahjongTileCode(tiles[i])) break;
    int32_t k = tiles[i] / 10;
    int32_t c = ++counts[k];
    present |= uint64_t{1} << k;
    if (c == 2) mask |= uint64_t{1} << k;
    if (c > 4 || k % 10 == 0 || k >= 38) inTable = false;
  }
  if (pairMask) *pairMask = mask;
  if (presentMask) *presentMask = present;
  return inTable;
}

void PairsFromMask(uint64_t mask, int32_t* pairs) {
  int n = 0;
  for (; n < 7 && mask; ++n, mask &= mask - 1) pairs[n] = __builtin_ctzll(mask);
  pairs[n] = 0;
}

// The wait search over counts the table covers. The same three tests as the rule, but
// a kind is looked at only where the tile numbers allow a reading.
int FastWaits(int32_t* counts, int32_t* waits) {
  const uint64_t* table = SuitTable();
  Tally t;
  TallyCounts(counts, &t);
  uint64_t found = 0;

  int orphansPresent = 0, orphanSum = 0;
  for (int32_t k : kOrphanKinds) {
    orphansPresent += counts[k] > 0;
    orphanSum += counts[k];
  }
  if (orphanSum == 13)
    for (int32_t k : kOrphanKinds)
      if (counts[k] < 4 && orphansPresent + (counts[k] == 0) == 13) found |= uint64_t{1} << k;

  if (__builtin_popcountll(t.pairMask) == 6)
    for (int k = 1; k <= 37; ++k)
      if (counts[k] == 1) found |= uint64_t{1} << k;

  for (int g = 0; g < 4; ++g) {
    int32_t r = t.groupTiles[g] % 3;
    if (r == 0) continue;
    int first = g == 3 ? 31 : g * 10 + 1, last = g == 3 ? 37 : g * 10 + 9;
    if (r == 1) {
      // The added tile makes this the pair's group; the others must pass as they are.
      bool othersOk = true;
      for (int h = 0; h < 4 && othersOk; ++h)
        if (h != g) othersOk = t.groupTiles[h] % 3 == 0 && GroupPasses(table, counts, t, h, 0);
      if (!othersOk) continue;
      for (int k = first; k <= last; ++k) {
        if (counts[k] >= 4) continue;
        ++counts[k];
        Tally added = t;
        if (g < 3) added.suitIndex[g] += kPow5[k % 10 - 1];
        uint64_t pairs = t.pairMask & kGroupMask[g];
        if (counts[k] == 2) pairs |= uint64_t{1} << k;
        for (uint64_t m = pairs; m; m &= m - 1)
          if (GroupPasses(table, counts, added, g, __builtin_ctzll(m))) {
            found |= uint64_t{1} << k;
            break;
          }
        --counts[k];
      }
    } else {
      // The added tile completes this group's sets; exactly one other group holds the pair.
      int pairGroup = -1;
      bool othersOk = true;
      for (int h = 0; h < 4 && othersOk; ++h) {
        if (h == g) continue;
        int32_t rh = t.groupTiles[h] % 3;
        if (rh == 2 && pairGroup < 0) pairGroup = h;
        else if (rh != 0) othersOk = false;
        else othersOk = GroupPasses(table, counts, t, h, 0);
      }
      if (!othersOk || pairGroup < 0) continue;
      bool pairOk = false;
      for (uint64_t m = t.pairMask & kGroupMask[pairGroup]; m && !pairOk; m &= m - 1)
        pairOk = GroupPasses(table, counts, t, pairGroup, __builtin_ctzll(m));
      if (!pairOk) continue;
      for (int k = first; k <= last; ++k) {
        if (counts[k] >= 4) continue;
        bool ok;
        if (g == 3) {
          ++counts[k];
          ok = HonoursPass(counts, 0);
          --counts[k];
        } else {
          ok = SuitPasses(table, t.suitIndex[g] + kPow5[k % 10 - 1]);
        }
        if (ok) found |= uint64_t{1} << k;
      }
    }
  }

  int n = 0;
  for (; found && n < kMaxWaits; found &= found - 1) waits[n++] = __builtin_ctzll(found);
  waits[n] = -1;
  return n;
}

// The wait search step by step: add, rebuild the candidates, test, take away.
int RuleWaits(int32_t* counts, int32_t* waits) {
  static constexpr int32_t kWaitKinds[34] = {1,  2,  3,  4,  5,  6,  7,  8,  9,  11, 12, 13, 14, 15, 16, 17, 18,
                                             19, 21, 22, 23, 24, 25, 26, 27, 28, 29, 31, 32, 33, 34, 35, 36, 37};
  int n = 0;
  int32_t pairs[8];
  for (int32_t k : kWaitKinds) {
    if (counts[k] >= 4) continue;
    ++counts[k];
    BuildPairCandidates(counts, pairs);
    if (TestCounts(counts, pairs) != 0 && n < kMaxWaits) waits[n++] = k;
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
// present: the kinds with a count; a kind without one can only go below zero, which the
// subtraction itself finds, so the greedy visit skips it.
bool BuildReading(const int32_t* kinds, const int32_t* callFlags, const int32_t* counts, uint64_t present,
                  int32_t pairKind, MahjongDecomposition* d) {
  static const MahjongDecomposition kBlank{};
  std::memcpy(d, &kBlank, sizeof *d);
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
  for (uint64_t m = present & 0x3FFFFFFEull; m; m &= m - 1) {
    int k = __builtin_ctzll(m);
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
  for (uint64_t m = present & (0xFEull << 30); m; m &= m - 1) {
    int k = __builtin_ctzll(m);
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

namespace {

// Counts a context's hand into the working tables; the mask holds the pair candidates.
bool CountContext(const MahjongHandContext* context, uint64_t* pairMask) {
  MahjongAnalysis& a = gMahjongAnalysis;
  uint64_t mask;
  bool inTable = CountSlots(context->tiles, context->callFlags, kMahjongHandSlots, a.counts, &mask, &gPresentKinds);
  mask = FirstSeven(mask & ~uint64_t{1});  // kind 0 is never a candidate
  PairsFromMask(mask, a.pairCandidates);
  *pairMask = mask;
  return inTable;
}

// The candidates whose reading the rule can complete (all of them off the table).
uint64_t ViableCandidates(bool inTable, uint64_t mask) {
  if (!inTable) return mask;
  Tally t;
  TallyCounts(gMahjongAnalysis.counts, &t);
  return PassingPairs(gMahjongAnalysis.counts, t, mask);
}

}  // namespace

void CountMahjongHand(const int32_t* tiles, const int32_t* callFlags) {
  uint64_t mask;
  CountSlots(tiles, callFlags, kMahjongHandSlots, gMahjongAnalysis.counts, &mask);
  PairsFromMask(FirstSeven(mask & ~uint64_t{1}), gMahjongAnalysis.pairCandidates);
}

namespace {

int TestCounted(bool inTable, uint64_t mask, uint64_t viable) {
  MahjongAnalysis& a = gMahjongAnalysis;
  if (OrphansComplete(a.counts)) return 3;
  if (__builtin_popcountll(mask) == 7) return 2;
  if (!inTable) return StandardComplete(a.counts, a.pairCandidates) ? 1 : 0;
  return viable ? 1 : 0;
}

void DecomposeCounted(const MahjongHandContext* context, uint64_t mask, uint64_t viable) {
  MahjongAnalysis& a = gMahjongAnalysis;
  static const MahjongDecomposition kEnd = [] {
    MahjongDecomposition d{};
    d.shape = MAHJONG_SHAPE_END;
    return d;
  }();
  int32_t kinds[kMahjongHandSlots];
  for (int i = 0; i < kMahjongHandSlots; ++i) kinds[i] = MahjongKindOf(context->tiles[i]);
  int count = 0;
  for (uint64_t m = viable; m && count < kMahjongMaxDecompositions; m &= m - 1)
    if (BuildReading(kinds, context->callFlags, a.counts, gPresentKinds, __builtin_ctzll(m), &a.decompositions[count]))
      ++count;
  if (count == 0 && OrphansComplete(a.counts)) {
    a.decompositions[0] = kEnd;
    a.decompositions[0].shape = MAHJONG_SHAPE_THIRTEEN_ORPHANS;
    count = 1;
  }
  if (count < kMahjongMaxDecompositions && __builtin_popcountll(mask) == 7) {
    a.decompositions[count] = kEnd;
    a.decompositions[count].shape = MAHJONG_SHAPE_SEVEN_PAIRS;
    ++count;
  }
  a.decompositions[count] = kEnd;
  a.decompositionCount = count;
}

void FuOfAll(const MahjongHandContext* context) {
  int32_t winKind = MahjongKindOf(context->tiles[kMahjongDrawnSlot]);
  for (int i = 0; i < gMahjongAnalysis.decompositionCount; ++i)
    FuOfReading(context, winKind, &gMahjongAnalysis.decompositions[i]);
}

void ClearDecompositions() {
  MahjongAnalysis& a = gMahjongAnalysis;
  a.decompositionCount = 0;
  a.decompositions[0] = MahjongDecomposition{};
  a.decompositions[0].shape = MAHJONG_SHAPE_END;
}

}  // namespace

int TestCompleteHand(MahjongHandContext* context) {
  MahjongAnalysis& a = gMahjongAnalysis;
  if (!context) return TestCounts(a.counts, a.pairCandidates);
  if (!HandUsable(context)) return 0;
  uint64_t mask;
  bool inTable = CountContext(context, &mask);
  return TestCounted(inTable, mask, ViableCandidates(inTable, mask));
}

int ListWaits(MahjongHandContext* context) {
  MahjongAnalysis& a = gMahjongAnalysis;
  int n = 0;
  if (HandUsable(context)) {
    bool inTable = CountSlots(context->tiles, context->callFlags, kMahjongDrawnSlot, a.counts);
    n = inTable ? FastWaits(a.counts, a.waitList) : RuleWaits(a.counts, a.waitList);
    BuildPairCandidates(a.counts, a.pairCandidates);
  } else {
    a.waitList[0] = -1;
  }
  if (context) context->waitList = a.waitList;
  return n;
}

const int32_t* GetWaitList() { return gMahjongAnalysis.waitList; }

void DecomposeHand(MahjongHandContext* context) {
  ClearDecompositions();
  if (!HandUsable(context)) return;
  uint64_t mask;
  bool inTable = CountContext(context, &mask);
  DecomposeCounted(context, mask, ViableCandidates(inTable, mask));
}

void ComputeFu(MahjongHandContext* context) {
  DecomposeHand(context);
  if (HandUsable(context)) FuOfAll(context);
}

int TestAndComputeFu(MahjongHandContext* context) {
  if (!HandUsable(context)) return 0;
  uint64_t mask;
  bool inTable = CountContext(context, &mask);
  uint64_t viable = ViableCandidates(inTable, mask);
  int shape = TestCounted(inTable, mask, viable);
  if (shape != 0) {
    DecomposeCounted(context, mask, viable);
    FuOfAll(context);
  }
  return shape;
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
