// A plain backtracking checker for complete hands and waits, independent of the
// engine's rule, for the tests and as the benchmarks' peer.
#pragma once
#include <algorithm>
#include <vector>
#include "hand_builder.h"

namespace reference {

// The lowest kind still held must go into the pair, a triplet or a run that starts on it, so
// trying these three at one kind covers every split. Each branch puts its tiles back before
// returning, which leaves c as it was whatever the result.
inline bool Sets(int* c, bool pairUsed) {
  int k = 1;
  while (k < 40 && c[k] == 0) ++k;
  if (k == 40) return pairUsed;
  if (!pairUsed && c[k] >= 2) {
    c[k] -= 2;
    bool ok = Sets(c, true);
    c[k] += 2;
    if (ok) return true;
  }
  if (c[k] >= 3) {
    c[k] -= 3;
    bool ok = Sets(c, pairUsed);
    c[k] += 3;
    if (ok) return true;
  }
  if (k < 30 && k % 10 <= 7 && c[k + 1] > 0 && c[k + 2] > 0) {
    --c[k], --c[k + 1], --c[k + 2];
    bool ok = Sets(c, pairUsed);
    ++c[k], ++c[k + 1], ++c[k + 2];
    if (ok) return true;
  }
  return false;
}

// Gives 3 for thirteen orphans, 2 for seven different pairs, 1 for sets and a pair, 0 otherwise.
// The special shapes are tested first, so 223344m 556677p 88s gives 2.
inline int ReferenceComplete(int* c) {
  static const int orphans[13] = {1, 9, 11, 19, 21, 29, 31, 32, 33, 34, 35, 36, 37};
  int present = 0, orphanSum = 0, pairs = 0, others = 0;
  for (int k : orphans) {
    present += c[k] > 0;
    orphanSum += c[k];
  }
  if (present == 13 && orphanSum == 14) return 3;
  for (int k = 0; k < 40; ++k) {
    if (c[k] == 2) ++pairs;
    else if (c[k] != 0) ++others;
  }
  if (pairs == 7 && others == 0) return 2;
  return Sets(c, false) ? 1 : 0;
}

inline void ConcealedCounts(const TestHand& h, bool withDrawn, int* c) {
  std::fill(c, c + 40, 0);
  for (int i = 0; i < (withDrawn ? 14 : 13); ++i) {
    if (h.flags[i] != 0) continue;
    if (h.tiles[i] < 0 || h.tiles[i] >= 400) break;
    ++c[h.tiles[i] / 10];
  }
}

inline std::vector<int> ReferenceWaits(const TestHand& h) {
  int c[40];
  ConcealedCounts(h, false, c);
  std::vector<int> waits;
  for (int k = 1; k <= 37; ++k) {
    // Kinds 10, 20 and 30 name no tile, and a fifth copy cannot exist.
    if (k % 10 == 0 || c[k] >= 4) continue;
    ++c[k];
    if (ReferenceComplete(c)) waits.push_back(k);
    --c[k];
  }
  return waits;
}

}  // namespace reference
