// Hands for the mahjong tests and benchmarks from a short text:
//   "123m 456p 789s 11z +1z"  concealed tiles, "+" the tile in slot 13
//   "chi:123m pon:555p kan:777s ankan:111z"  called sets, in slot order
// m, p, s are the three suits (kinds 1-9, 11-19, 21-29), z the honours 1-7 (kinds
// 31-37); "0p" is a red five. Plain tiles take the copies 3, 2, 1, 0 in turn, so a
// third plain 5p is red.
#pragma once
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>
#include "mahjong/tiles.h"

struct TestHand {
  int32_t tiles[14];
  int32_t flags[14];
  int32_t marks[14];
  bool ok = true;  // false when the text did not fit
  MahjongHand View() { return {tiles, flags, marks}; }
};

namespace hand_builder {

inline int32_t SuitBase(char c) {
  switch (c) {
    case 'm': return 0;
    case 'p': return 10;
    case 's': return 20;
    case 'z': return 30;
    default: return -1;
  }
}

// Kinds of a group such as "123m" or "0p" (red: returned as -15).
inline std::vector<int32_t> Kinds(const std::string& group) {
  std::vector<int32_t> out, digits;
  for (char c : group) {
    if (c >= '0' && c <= '9') {
      digits.push_back(c - '0');
    } else {
      int32_t base = SuitBase(c);
      for (int32_t d : digits) out.push_back(d == 0 ? -(base + 5) : base + d);
      digits.clear();
    }
  }
  return out;
}

struct Copies {
  int used[40] = {};  // bit per copy
  int32_t Take(int32_t kind) {
    if (kind < 0) {  // red five: copy 0 or 1
      kind = -kind;
      for (int c = 0; c < 2; ++c)
        if (!(used[kind] & (1 << c))) { used[kind] |= 1 << c; return kind * 10 + c; }
      return -1;
    }
    for (int c = 3; c >= 0; --c)
      if (!(used[kind] & (1 << c))) { used[kind] |= 1 << c; return kind * 10 + c; }
    return -1;
  }
};

}  // namespace hand_builder

inline TestHand MakeHand(const std::string& text) {
  using namespace hand_builder;
  TestHand h;
  for (int i = 0; i < 14; ++i) {
    h.tiles[i] = kMahjongEmptySlot;
    h.flags[i] = 0;
    h.marks[i] = 0;
  }
  Copies copies;
  int slot = 0;
  std::vector<int32_t> concealed;
  int32_t drawn = kMahjongEmptySlot;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find(' ', pos);
    if (end == std::string::npos) end = text.size();
    std::string tok = text.substr(pos, end - pos);
    pos = end + 1;
    if (tok.empty()) continue;
    size_t colon = tok.find(':');
    if (colon != std::string::npos) {
      std::string kind = tok.substr(0, colon);
      std::vector<int32_t> ks = Kinds(tok.substr(colon + 1));
      if (slot + 3 > 13 || ks.size() < 3) { h.ok = false; continue; }
      if (kind == "kan" || kind == "ankan") {
        int32_t k = ks[0] < 0 ? -ks[0] : ks[0];
        for (int c = 0; c < 3; ++c) {
          copies.used[k] |= 1 << c;
          h.tiles[slot + c] = k * 10 + c;
          h.flags[slot + c] = kind == "kan" ? MAHJONG_CALL_OPEN_KAN : MAHJONG_CALL_CONCEALED_KAN;
        }
        copies.used[k] |= 8;
        if (kind == "kan") h.marks[slot] = 1;
      } else {
        for (int c = 0; c < 3; ++c) {
          h.tiles[slot + c] = copies.Take(ks[c]);
          h.flags[slot + c] = kind == "chi" ? MAHJONG_CALL_CHI_1 + c : MAHJONG_CALL_PON;
        }
        h.marks[slot] = 1;
      }
      slot += 3;
    } else if (tok[0] == '+') {
      std::vector<int32_t> ks = Kinds(tok.substr(1));
      if (ks.size() == 1) drawn = copies.Take(ks[0]);
      else h.ok = false;
    } else {
      for (int32_t k : Kinds(tok)) concealed.push_back(copies.Take(k));
    }
  }
  std::sort(concealed.begin(), concealed.end());
  for (int32_t code : concealed) {
    if (slot >= 13) { h.ok = false; break; }
    h.tiles[slot++] = code;
  }
  h.tiles[13] = drawn;
  return h;
}
