/*
 * Values a finished hand under each way it can be split and keeps the best result. EvaluateSeat
 * copies a seat's situation into gMahjongHandContext and builds the dora list; EvaluateHand then
 * has the shared analysis produce the decompositions, counts the tiles once, and runs the yaku
 * tests on each decomposition. Row i of gReadingYaku belongs to decomposition i, and
 * ScoreBestDecomposition copies the winning row and its payments into the context.
 * ExportMahjongEvaluation reads that context afterwards, so an evaluation has to come first.
 */
#include "mahjong/scoring.h"

#include <cstdio>
#include <cstring>
#include "mahjong/texts.h"

// A name's position is its yaku number: AddYaku indexes the table by it and FindMahjongYakuIndex
// returns it, so entries cannot be moved on their own. The closing null pointer ends the search.
const char* const MahjongYakuNames[kMahjongYakuNameCount + 1] = {
    "\202\273\202\314\221\274",  // 0 その他
    "\223V\230a",  // 1 天和
    "\222n\230a",  // 2 地和
    "\220l\230a",  // 3 人和
    "\213\343\230A\225\363\223\225",  // 4 九連宝燈
    "\227\316\210\352\220F",  // 5 緑一色
    "\221\345\216\324\227\326",  // 6 大車輪
    "\216\232\210\352\220F",  // 7 字一色
    "\221\345\216O\214\263",  // 8 大三元
    "\225S\226\234\220\316",  // 9 百万石
    "\216l\236\310\216q",  // 10 四槓子
    "\216l\230A\215\217",  // 11 四連刻
    "\220\264\230V\223\252",  // 12 清老頭
    "\221\345\216l\212\354",  // 13 大四喜
    "\217\254\216l\212\354",  // 14 小四喜
    "\216l\210\303\215\217\222P\213R",  // 15 四暗刻単騎
    "\216l\210\303\215\217",  // 16 四暗刻
    "\215\221\216m\226\263\221o",  // 17 国士無双
    "\220\264\210\352\220F",  // 18 清一色
    "\215\254\210\352\220F",  // 19 混一色
    "\215\254\230V\223\252",  // 20 混老頭
    "\223\361\224u\214\373",  // 21 二盃口
    "\203W\203\205\203\223\203`\203\203\203\223",  // 22 ジュンチャン
    "\216O\236\310\216q",  // 23 三槓子
    "\217\254\216O\214\263",  // 24 小三元
    "\216O\210\303\215\217",  // 25 三暗刻
    "\216O\230A\215\217",  // 26 三連刻
    "\221\316\201X\230a",  // 27 対々和
    "\216\265\221\316\216q",  // 28 七対子
    "\210\352\213C\222\312\212\321",  // 29 一気通貫
    "\216O\220F\223\257\215\217",  // 30 三色同刻
    "\216O\220F\223\257\217\207",  // 31 三色同順
    "\203`\203\203\203\223\203^",  // 32 チャンタ
    "\203_\203u\203\213\227\247\222\274",  // 33 ダブル立直
    "\203n\203C\203e\203C",  // 34 ハイテイ
    "\227\344\217\343\212J\211\324",  // 35 嶺上開花
    "\203^\203\223\203\204\203I",  // 36 タンヤオ
    "\225\275\230a",  // 37 平和
    "\210\352\224u\214\373",  // 38 一盃口
    "\227\247\222\274",  // 39 立直
    "\210\352\224\255",  // 40 一発
    "\216\251\226\314",  // 41 自摸
    "\203_\203u\223\214",  // 42 ダブ東
    "\203_\203u\223\354",  // 43 ダブ南
    "\203_\203u\220\274",  // 44 ダブ西
    "\203_\203u\226k",  // 45 ダブ北
    "\223\214",  // 46 東
    "\223\354",  // 47 南
    "\220\274",  // 48 西
    "\226k",  // 49 北
    "\224\222",  // 50 白
    "\224\255",  // 51 発
    "\222\206",  // 52 中
    "\203h\203\211\203h\203\211",  // 53 ドラドラ
    "\203h\203\211\202R",  // 54 ドラ３
    "\203h\203\211\202S",  // 55 ドラ４
    "\203h\203\211\202T",  // 56 ドラ５
    "\203h\203\211\202U",  // 57 ドラ６
    "\203h\203\211\202V",  // 58 ドラ７
    "\203h\203\211\202W",  // 59 ドラ８
    "\203h\203\211\224\232",  // 60 ドラ爆
    "\203h\203\211",  // 61 ドラ
    "\226\360\224v",  // 62 役牌
    nullptr,
};

int32_t FindMahjongYakuIndex(const char* name) {
  for (int32_t i = 0; MahjongYakuNames[i]; ++i) {
    // The comparison covers the length of the table's name, so a name matches any entry it begins
    // with. Longer names therefore have to stand before their own beginnings, as 15 does before 16
    // and 53 to 60 do before 61.
    size_t n = std::strlen(MahjongYakuNames[i]);
    if (std::strncmp(name, MahjongYakuNames[i], n) == 0) return i;
  }
  return -1;
}

namespace {

// What the yaku tests need of the 14 tiles, gathered once per evaluation.
struct HandSummary {
  int32_t kinds[kMahjongHandSlots];
  int32_t winKind;
  // These count slots, not groups. A kan fills three slots, so three kans give kanFlags 9; two
  // dragon triplets and a dragon pair give dragons 8.
  int32_t honours, terminals, simples, greens, dragons, winds, kanFlags;
  int32_t suitTiles[4];  // the three suits, then a slot for every other kind
  int32_t suitsPresent;
  int32_t rankCount[10];  // ranks of the suit tiles, for the nine gates
  int32_t dora;           // dora and red fives
};

// The decomposition being tested with its yaku list and han sums.
struct Reading {
  const MahjongHandContext* ctx;
  const HandSummary* hand;
  MahjongDecomposition* d;
  MahjongYakuEntry* list;
  // Han from yaku alone, which decides whether the hand may win; allHan adds the dora and sets the
  // price.
  int32_t yakuHan;
  int32_t allHan;
  bool closed;
  uint64_t triplets;  // kinds with a triplet or kan, open or closed
  uint64_t runs;      // kinds a run starts at
};

inline uint64_t KindBit(int32_t kind) {
  // A kind outside the table gives no bit, so callers may ask about w - 2 or k + 2 without
  // checking the range first.
  return kind >= 0 && kind < kMahjongKindCount ? uint64_t{1} << kind : 0;
}

MahjongYakuEntry gReadingYaku[kMahjongMaxDecompositions][kMahjongYakuSlots];
// Room for twelve dora indicators, twelve ura dora indicators and the closing -1.
int32_t gDoraList[25] = {-1};

// When no rule set is in force, every optional rule asked about here counts as on.
bool RulesSay(int32_t rule) { return !gMahjongState.rulesInForce || rule; }

int32_t WindKind(int32_t wind) { return wind >= 0 && wind <= 3 ? 31 + wind : -1; }

// Name lengths with their NUL, so entries are filled by a plain copy.
const auto kNameSizes = [] {
  struct Sizes { uint8_t n[kMahjongYakuNameCount]; } out{};
  for (int i = 0; i < kMahjongYakuNameCount; ++i) out.n[i] = static_cast<uint8_t>(std::strlen(MahjongYakuNames[i]) + 1);
  return out;
}();

void AddYaku(Reading& r, int32_t index, int32_t han, bool isYaku) {
  // The sums grow before the list is touched, so they stay right even when the list is full and
  // entries are folded together.
  r.allHan += han;
  if (isYaku) r.yakuHan += han;
  for (int i = 0; i < kMahjongYakuSlots; ++i) {
    if (r.list[i].name[0] == '\0') {
      std::memcpy(r.list[i].name, MahjongYakuNames[index], kNameSizes.n[index]);
      r.list[i].han = han;
      return;
    }
  }
  // A full list folds everything from the eighth entry on into one "other" entry.
  std::memcpy(r.list[kMahjongYakuSlots - 1].name, MahjongYakuNames[YAKU_OTHER], kNameSizes.n[YAKU_OTHER]);
  r.list[kMahjongYakuSlots - 1].han += han;
}

bool HasRun(const Reading& r, int32_t kind) { return (r.runs & KindBit(kind)) != 0; }
// Whether the reading holds a triplet or kan of the kind, open ones included.
bool HasTriplet(const Reading& r, int32_t kind) { return (r.triplets & KindBit(kind)) != 0; }

void CheckTenho(Reading& r) {
  if (!r.ctx->firstTurn) return;
  // The dealer gets this for a self-drawn win alone; a first-turn win on a discard is worth
  // something just to the other seats.
  if (r.ctx->seatWind == 0) {
    if (r.ctx->tsumo) AddYaku(r, YAKU_TENHO, 100, true);
  } else {
    AddYaku(r, r.ctx->tsumo ? YAKU_CHIHO : YAKU_RENHO, 100, true);
  }
}

void CheckTuiiso(Reading& r) {
  if (r.hand->honours == kMahjongHandSlots) AddYaku(r, YAKU_TUIISO, 100, true);
}

void CheckReach(Reading& r) {
  if (r.ctx->riichi == 1) AddYaku(r, YAKU_REACH, 1, true);
  if (r.ctx->riichi == 2) AddYaku(r, YAKU_DOUBLE_REACH, 2, true);
}

void CheckIppatsu(Reading& r) {
  if (r.ctx->riichi && r.ctx->ippatsu) AddYaku(r, YAKU_IPPATU, 1, true);
}

void CheckHonitu(Reading& r) {
  if (r.hand->suitsPresent != 1) return;
  if (r.hand->honours > 0)
    AddYaku(r, YAKU_HONITU, r.closed ? 3 : 2, true);
  else
    AddYaku(r, YAKU_CHINITU, r.closed ? 6 : 5, true);
}

void CheckHonroto(Reading& r) {
  if (r.hand->terminals + r.hand->honours != kMahjongHandSlots) return;
  // CheckChanta has to run first, since its entry is taken back here along with its han. AddYaku
  // then fills the freed entry, so the list keeps no gap. A standard hand without honours does not
  // get this far: it is all terminals and has already ended as YAKU_CHINROTO.
  for (int i = 0; i < kMahjongYakuSlots; ++i) {
    if (std::strcmp(r.list[i].name, MahjongYakuNames[YAKU_CHANTA]) == 0) {
      r.allHan -= r.list[i].han;
      r.yakuHan -= r.list[i].han;
      r.list[i].name[0] = '\0';
      r.list[i].han = 0;
      break;
    }
  }
  AddYaku(r, YAKU_HONROTO, 2, true);
}

void CheckTanyao(Reading& r) {
  if (r.hand->simples != kMahjongHandSlots) return;
  // Under a rule set, an open hand needs ruleKuitan; a closed hand passes either way.
  if (gMahjongState.rulesInForce && !gMahjongState.ruleKuitan && !r.closed) return;
  AddYaku(r, YAKU_TANYAO, 1, true);
}

void CheckTumo(Reading& r) {
  if (r.ctx->tsumo && r.closed) AddYaku(r, YAKU_TUMO, 1, true);
}

void CheckDora(Reading& r) {
  // Dora are added with isYaku false, so they raise the price but cannot make a hand valid. From
  // five on, one entry carries the whole number.
  int32_t n = r.hand->dora;
  if (n == 1) AddYaku(r, YAKU_DORA, 1, false);
  else if (n == 2) AddYaku(r, YAKU_DORA2, 2, false);
  else if (n == 3) AddYaku(r, YAKU_DORA3, 3, false);
  else if (n == 4) AddYaku(r, YAKU_DORA4, 4, false);
  else if (n >= 5) AddYaku(r, YAKU_DORA_MANY, n, false);
}

void CheckPinfu(Reading& r) {
  const MahjongDecomposition* d = r.d;
  if (!r.closed || d->pairFu != 0) return;
  for (int i = 0; i < 4; ++i)
    if (!d->setIsRun[i]) return;
  int32_t w = r.hand->winKind;
  int32_t rank = w % 10;
  // The win must complete a two-sided wait, as the low or the high end of a run. Rank 7 at the low
  // end means 8-9 was held, and rank 3 at the high end means 1-2 was held; both wait on one side,
  // so they are excluded.
  if (!((HasRun(r, w) && rank != 7) || (HasRun(r, w - 2) && rank != 3))) return;
  if (r.ctx->tsumo) {
    if (!RulesSay(gMahjongState.ruleTumopin)) return;
    AddYaku(r, YAKU_PINFU, 1, true);
    // The fixed fu replaces the computed value. It survives the 20-to-30 step in EvaluateHand,
    // because a closed self-drawn hand also gets YAKU_TUMO and so has at least two han.
    r.d->fu = 20;
  } else {
    AddYaku(r, YAKU_PINFU, 1, true);
    r.d->fu = 30;
  }
}

void CheckSyosangen(Reading& r) {
  if (r.hand->dragons == 8) AddYaku(r, YAKU_SYOSANGEN, 2, true);
}

void CheckSankantu(Reading& r) {
  if (r.hand->kanFlags == 9) AddYaku(r, YAKU_SANKANTU, 2, true);
}

void CheckSansyokuDoko(Reading& r) {
  for (int32_t rank = 1; rank <= 9; ++rank) {
    if (HasTriplet(r, rank) && HasTriplet(r, 10 + rank) && HasTriplet(r, 20 + rank)) {
      AddYaku(r, YAKU_SANSYOKU_DOKO, 2, true);
      return;
    }
  }
}

void CheckSansyokuDojun(Reading& r) {
  for (int32_t rank = 1; rank <= 7; ++rank) {
    if (HasRun(r, rank) && HasRun(r, 10 + rank) && HasRun(r, 20 + rank)) {
      AddYaku(r, YAKU_SANSYOKU_DOJUN, r.closed ? 2 : 1, true);
      return;
    }
  }
}

void CheckSanrenko(Reading& r) {
  for (int i = 0; i < 4; ++i) {
    int32_t k = r.d->setKind[i];
    // The limit of 30 keeps winds and dragons from counting as consecutive. Suits cannot run into
    // each other either: 9 would need a triplet of kind 10, which is no tile.
    if (k < 30 && HasTriplet(r, k) && HasTriplet(r, k + 1) && HasTriplet(r, k + 2)) {
      AddYaku(r, YAKU_SANRENKO, 2, true);
      return;
    }
  }
}

void CheckSananko(Reading& r) {
  int n = 0;
  for (int i = 0; i < 4; ++i)
    if (!r.d->setIsRun[i] && r.d->setMark[i] <= 0) ++n;
  // Four such triplets are a limit hand, and TestStandard has returned before this point.
  if (n == 3) AddYaku(r, YAKU_SANANKO, 2, true);
}

void CheckIipeiko(Reading& r) {
  if (!r.closed) return;
  int paired = 0;
  for (int i = 0; i < 4; ++i) {
    if (!r.d->setIsRun[i]) continue;
    int same = 0;
    for (int j = 0; j < 4; ++j)
      if (r.d->setIsRun[j] && r.d->setKind[j] == r.d->setKind[i]) ++same;
    // Each run of a matching pair counts itself, so one pair gives 2 and two pairs give 4: runs
    // starting at 1, 1, 4 and 4 make paired 4.
    if (same == 2) ++paired;
  }
  if (paired == 4) AddYaku(r, YAKU_RYANPEIKO, 3, true);
  else if (paired == 2) AddYaku(r, YAKU_IIPEIKO, 1, true);
}

void CheckToitoi(Reading& r) {
  for (int i = 0; i < 4; ++i)
    if (r.d->setIsRun[i]) return;
  AddYaku(r, YAKU_TOITOI, 2, true);
}

void CheckIkkitukan(Reading& r) {
  for (int32_t base = 0; base <= 20; base += 10) {
    if (HasRun(r, base + 1) && HasRun(r, base + 4) && HasRun(r, base + 7)) {
      AddYaku(r, YAKU_IKKITUKAN, r.closed ? 2 : 1, true);
      return;
    }
  }
}

void CheckChanta(Reading& r) {
  const MahjongDecomposition* d = r.d;
  // The pair and all four sets must each contain a terminal or an honour, so an ordinary pair ends
  // the test at once.
  if (!IsMahjongTerminalKind(d->pairKind) && !IsMahjongHonourKind(d->pairKind)) return;
  bool honour = IsMahjongHonourKind(d->pairKind);
  for (int i = 0; i < 4; ++i) {
    int32_t k = d->setKind[i];
    if (IsMahjongHonourKind(k) && !d->setIsRun[i]) {
      honour = true;
      continue;
    }
    if (!IsMahjongSuitKind(k)) return;
    int32_t rank = k % 10;
    // setKind is the lowest tile of a run, so 7 qualifies as the run 7-8-9 but not as a triplet,
    // while 9 qualifies as a triplet. Rank 1 fits both.
    bool holds = rank == 1 || (rank == 9 && !d->setIsRun[i]) || (rank == 7 && d->setIsRun[i]);
    if (!holds) return;
  }
  if (honour)
    AddYaku(r, YAKU_CHANTA, r.closed ? 2 : 1, true);
  else
    AddYaku(r, YAKU_JUNCHAN, r.closed ? 3 : 2, true);
}

void CheckYakuhai(Reading& r) {
  int32_t n = 0;
  for (int32_t k = 35; k <= 37; ++k) n += HasTriplet(r, k);
  int32_t seat = WindKind(r.ctx->seatWind), round = WindKind(r.ctx->roundWind);
  // The seat wind and the round wind are counted separately, so a triplet of a wind that is both
  // is worth two han.
  if (seat > 0 && HasTriplet(r, seat)) ++n;
  if (round > 0 && HasTriplet(r, round)) ++n;
  if (n > 0) AddYaku(r, YAKU_YAKUHAI, n, true);
}

void TestThirteenOrphans(Reading& r) {
  CheckTenho(r);
  AddYaku(r, YAKU_KOKUSI, 100, true);
}

void TestSevenPairs(Reading& r) {
  CheckTuiiso(r);
  // A limit hand stands alone: ordinary yaku and dora are not added to it.
  if (r.yakuHan > 0) return;
  CheckReach(r);
  CheckIppatsu(r);
  CheckHonitu(r);
  CheckHonroto(r);
  AddYaku(r, YAKU_CHITOITU, 2, true);
  if (r.ctx->lastTile) AddYaku(r, YAKU_HAITEI, 1, true);
  CheckTanyao(r);
  CheckTumo(r);
  CheckDora(r);
}

void TestStandard(Reading& r) {
  const HandSummary& h = *r.hand;
  const MahjongDecomposition* d = r.d;
  // Limit yaku come first and add up in hundreds, 200 for a double one. These sums cannot be
  // confused with ordinary han, and ScoreReading reads the price from them.
  CheckTenho(r);
  CheckTuiiso(r);
  if (HasTriplet(r, 35) && HasTriplet(r, 36) && HasTriplet(r, 37))
    AddYaku(r, YAKU_DAISANGEN, 100, true);
  bool fourConcealed = true;
  for (int i = 0; i < 4; ++i)
    if (d->setIsRun[i] || d->setMark[i] > 0) fourConcealed = false;
  if (fourConcealed) {
    // If the winning tile completed the pair, all four triplets were already in the hand, which is
    // worth double.
    if (d->pairKind == h.winKind)
      AddYaku(r, YAKU_SUANKO_TANKI, 200, true);
    else
      AddYaku(r, YAKU_SUANKO, 100, true);
  }
  if (h.kanFlags == 12) AddYaku(r, YAKU_SUKANTU, 100, true);
  // Four wind triplets fill 12 slots; three triplets and a wind pair fill 11.
  if (h.winds == 12) AddYaku(r, YAKU_DAISUSI, 200, true);
  else if (h.winds == 11) AddYaku(r, YAKU_SYOSUSI, 100, true);
  if (h.terminals == kMahjongHandSlots) AddYaku(r, YAKU_CHINROTO, 100, true);
  if (h.greens == kMahjongHandSlots) AddYaku(r, YAKU_RYUISO, 100, true);
  if (r.closed && h.suitsPresent == 1 && (h.suitTiles[0] == 14 || h.suitTiles[1] == 14 || h.suitTiles[2] == 14)) {
    // rankCount mixes the suits, so it means something here just because all 14 tiles share one
    // suit. The pattern 3-1-1-1-1-1-1-1-3 uses 13 tiles, and the fourteenth may be any rank.
    bool gates = h.rankCount[1] >= 3 && h.rankCount[9] >= 3;
    for (int rank = 2; rank <= 8 && gates; ++rank) gates = h.rankCount[rank] >= 1;
    if (gates) AddYaku(r, YAKU_CHUREN, 100, true);
  }
  // With a limit yaku the reading is finished; otherwise the order below matters, as CheckHonroto
  // must follow CheckChanta.
  if (r.yakuHan > 0) return;

  CheckReach(r);
  CheckIppatsu(r);
  CheckPinfu(r);
  CheckSyosangen(r);
  CheckHonitu(r);
  CheckSankantu(r);
  CheckSansyokuDoko(r);
  CheckSansyokuDojun(r);
  CheckSanrenko(r);
  CheckSananko(r);
  CheckIipeiko(r);
  CheckToitoi(r);
  CheckIkkitukan(r);
  CheckChanta(r);
  CheckHonroto(r);
  CheckTanyao(r);
  if (r.ctx->lastTile) AddYaku(r, YAKU_HAITEI, 1, true);
  if (r.ctx->afterKan) AddYaku(r, YAKU_RINSYAN, 1, true);
  CheckTumo(r);
  CheckYakuhai(r);
  CheckDora(r);
}

// What each kind is, for counting the tiles of a hand without a chain of tests.
struct KindInfo {
  uint8_t honour, wind, dragon, terminal, simple, green;
  uint8_t suit;  // 0-2, or 3 for an honour or a kind that never occurs
  uint8_t rank;  // 1-9 for a suit kind, else 0
};

const KindInfo* KindTable() {
  // Built on the first call and shared afterwards, so counting a tile takes one lookup.
  static const auto table = [] {
    struct Table { KindInfo k[kMahjongKindCount]; } t{};
    for (int32_t k = 0; k < kMahjongKindCount; ++k) {
      KindInfo& i = t.k[k];
      i.honour = IsMahjongHonourKind(k);
      i.wind = IsMahjongWindKind(k);
      i.dragon = IsMahjongDragonKind(k);
      i.terminal = IsMahjongTerminalKind(k);
      i.simple = IsMahjongSimpleKind(k);
      i.green = IsMahjongGreenKind(k);
      i.suit = IsMahjongSuitKind(k) ? static_cast<uint8_t>(k / 10) : 3;
      i.rank = IsMahjongSuitKind(k) ? static_cast<uint8_t>(k % 10) : 0;
    }
    return t;
  }();
  return table.k;
}

void SummariseHand(const MahjongHandContext* ctx, HandSummary* h) {
  // Copied zeros become plain vector stores, which the loads below can forward from.
  static const HandSummary kEmpty{};
  static const int32_t kNoDora[kMahjongKindCount] = {};
  std::memcpy(h, &kEmpty, sizeof *h);
  int32_t doraOf[kMahjongKindCount];
  std::memcpy(doraOf, kNoDora, sizeof doraOf);
  if (ctx->doraList) {
    for (int i = 0; i < 24 && IsMahjongTileCode(ctx->doraList[i]); ++i) {
      int32_t s = MahjongSuccessorKind(ctx->doraList[i] / 10);
      // The list holds indicators, and the tile after an indicator is the dora. Two equal
      // indicators make each such tile count twice.
      if (s > 0) ++doraOf[s];
    }
  }
  bool redFives = gMahjongState.players == 2 || (gMahjongState.ruleAkau && gMahjongState.rulesInForce);
  const KindInfo* info = KindTable();
  for (int i = 0; i < kMahjongHandSlots; ++i) {
    int32_t code = ctx->tiles[i];
    int32_t k = MahjongKindOf(code);
    h->kinds[i] = k;
    int32_t flag = ctx->callFlags[i];
    bool kanFlag = flag == MAHJONG_CALL_CONCEALED_KAN || flag == MAHJONG_CALL_OPEN_KAN;
    h->kanFlags += kanFlag;
    h->dora += doraOf[k];
    // Called groups start at slots divisible by 3, so this adds the kan's missing fourth tile once
    // per group: a dora kan counts 4, not 3.
    if (i % 3 == 0 && kanFlag) h->dora += doraOf[k];  // a kan stores three of its four tiles
    if (redFives && (code == kMahjongRedFive0 || code == kMahjongRedFive1)) ++h->dora;
    const KindInfo& ki = info[k];
    h->honours += ki.honour;
    h->winds += ki.wind;
    h->dragons += ki.dragon;
    h->terminals += ki.terminal;
    h->simples += ki.simple;
    h->greens += ki.green;
    // An honour adds zero to the spare slot 3, so suitsPresent needs to look at the first three.
    h->suitTiles[ki.suit] += ki.suit < 3;
    h->rankCount[ki.rank] += ki.suit < 3;
  }
  for (int s = 0; s < 3; ++s) h->suitsPresent += h->suitTiles[s] > 0;
  // The winning tile must be in slot 13. Sorting the full hand before the evaluation would put the
  // highest code there and could change the wait-dependent yaku.
  h->winKind = h->kinds[kMahjongDrawnSlot];
}

// The factor doubles with each han from 8 at one han; zero han is worth nothing.
constexpr int32_t kHanFactor[6] = {0, 8, 16, 32, 64, 128};

int32_t Ceil100(int32_t x) { return (x + 99) / 100; }

void ScoreReading(MahjongDecomposition* d, int32_t seatWind) {
  bool dealer = seatWind == 0;
  if (d->han >= 6) {
    // From six han on, fu no longer matter. One limit yaku (100) gives 160, two (200) give 320 and
    // three or more give 480.
    int32_t limit = d->han <= 7 ? 60 : d->han <= 10 ? 80 : d->han <= 12 ? 120 : d->han <= 199 ? 160
                  : d->han <= 299 ? 320 : 480;
    if (dealer) {
      d->total = 3 * limit;
      d->dealerPays = d->nonDealerPays = limit;
    } else {
      d->total = 2 * limit;
      d->dealerPays = limit;
      d->nonDealerPays = limit / 2;
    }
    return;
  }
  int32_t han = d->han < 0 ? 0 : d->han;
  // Scores are kept in hundreds, rounded up. A non-dealer's 30 fu and 3 han give base 960: total
  // 39, with 20 from the dealer and 10 from each other seat. The cap at 2000 gives 80, or 120 for
  // the dealer.
  int32_t base = d->fu * kHanFactor[han];
  if (base > 2000) base = 2000;
  if (dealer) {
    d->total = Ceil100(6 * base);
    d->dealerPays = d->nonDealerPays = Ceil100(2 * base);
  } else {
    d->total = Ceil100(4 * base);
    d->dealerPays = Ceil100(2 * base);
    d->nonDealerPays = Ceil100(base);
  }
}

void BuildDoraList(const MahjongState& st, int32_t riichi) {
  int n = 0;
  for (int i = 0; i < 12 && IsMahjongTileCode(st.dora[i]); ++i) gDoraList[n++] = st.dora[i];
  // Without ruleKandora one indicator of each sort counts. The list is cut to 1 before the ura
  // dora are appended and to 2 afterwards, which keeps the first of each.
  bool firstOnly = st.rulesInForce && !st.ruleKandora;
  if (firstOnly && n > 1) n = 1;
  if (riichi != 0 && (!st.rulesInForce || st.ruleUradora)) {
    for (int i = 0; i < 12 && IsMahjongTileCode(st.uraDora[i]); ++i) gDoraList[n++] = st.uraDora[i];
    if (firstOnly && n > 2) n = 2;
  }
  gDoraList[n] = -1;
}

}  // namespace

int ScoreBestDecomposition(MahjongHandContext* context) {
  context->fu = context->han = context->total = context->dealerPays = context->nonDealerPays = 0;
  MahjongAnalysis& a = gMahjongAnalysis;
  int best = -1;
  for (int i = 0; i < a.decompositionCount && i < kMahjongMaxDecompositions; ++i) {
    MahjongDecomposition* d = &a.decompositions[i];
    d->total = 0;
    // Fu are rounded up to tens, 32 becoming 40, except the fixed 25. The -1 that EvaluateHand
    // sets for a reading without yaku becomes 0 here and is skipped.
    if (d->fu != 25) d->fu = (d->fu + 9) / 10 * 10;
    if (d->fu <= 0) continue;
    ScoreReading(d, context->seatWind);
    // A reading takes over when neither its total nor its han is lower than the best so far, so on
    // a full tie the later one wins.
    if (d->total >= context->total && d->han >= context->han) {
      best = i;
      context->total = d->total;
      context->dealerPays = d->dealerPays;
      context->nonDealerPays = d->nonDealerPays;
      context->fu = d->fu;
      context->han = d->han;
      std::memcpy(context->yaku, gReadingYaku[i], sizeof context->yaku);
    }
  }
  return best < 0 ? 0 : context->total;
}

int EvaluateHand(MahjongHandContext* context) {
  MahjongAnalysis& a = gMahjongAnalysis;
  // In this mode the tiles are not analysed: one made-up reading of 30 fu and 1 han under
  // YAKU_OTHER goes through the normal scoring, and an end shape closes the list behind it.
  if (gMahjongState.scoreOtherOnly) {
    context->fu = 30;
    MahjongDecomposition& d = a.decompositions[0];
    std::memset(&d, 0, sizeof d);
    d.fu = 30;
    d.han = 1;
    std::memset(gReadingYaku[0], 0, sizeof gReadingYaku[0]);
    std::strcpy(gReadingYaku[0][0].name, MahjongYakuNames[YAKU_OTHER]);
    gReadingYaku[0][0].han = 1;
    a.decompositionCount = 1;
    std::memset(&a.decompositions[1], 0, sizeof a.decompositions[1]);
    a.decompositions[1].shape = MAHJONG_SHAPE_END;
    return ScoreBestDecomposition(context);
  }
  if (TestAndComputeFu(context) == 0) return 0;

  HandSummary hand;
  SummariseHand(context, &hand);
  for (int i = 0; i < a.decompositionCount; ++i) {
    MahjongDecomposition* d = &a.decompositions[i];
    for (auto& e : gReadingYaku[i]) {
      e.name[0] = '\0';
      e.han = 0;
    }
    Reading r{context, &hand, d, gReadingYaku[i], 0, 0, IsClosedDecomposition(d) != 0, 0, 0};
    // The masks must be filled before any test runs, because HasRun and HasTriplet read nothing
    // else.
    for (int j = 0; j < 4; ++j) (d->setIsRun[j] ? r.runs : r.triplets) |= KindBit(d->setKind[j]);
    if (d->shape == MAHJONG_SHAPE_THIRTEEN_ORPHANS)
      TestThirteenOrphans(r);
    else if (d->shape == MAHJONG_SHAPE_SEVEN_PAIRS)
      TestSevenPairs(r);
    else
      TestStandard(r);
    d->han = r.allHan;
    if (r.yakuHan == 0) d->fu = -1;
    else if (r.yakuHan == 1 && d->fu == 20) d->fu = 30;
  }
  return ScoreBestDecomposition(context);
}

int EvaluateSeat(int32_t seat) {
  MahjongState& st = gMahjongState;
  MahjongHand hand = MahjongSeatHand(&st, seat);
  if (!hand.tiles) return 0;
  MahjongHandContext& c = gMahjongHandContext;
  c.firstTurn = st.firstTurn;
  c.afterKan = st.afterKan;
  c.roundWind = st.roundWind;
  c.lastTile = st.lastTile;
  c.tsumo = st.tsumo;
  if (seat == 3) {
    c.seatWind = st.mySeatWind;
    c.ippatsu = st.myRiichiJustDeclared;
    c.riichi = st.myRiichi;
  } else {
    c.seatWind = st.comSeatWind[seat];
    c.ippatsu = st.comRiichiJustDeclared[seat];
    c.riichi = st.comRiichi[seat];
  }
  // The context points at the seat's own arrays and at the shared dora list, so it describes this
  // seat until the next evaluation.
  c.tiles = hand.tiles;
  c.callFlags = hand.callFlags;
  c.marks = hand.marks;
  BuildDoraList(st, c.riichi);
  c.doraList = gDoraList;
  return EvaluateHand(&c);
}

int32_t MahjongLimitClass(int32_t total, int32_t seatWind) {
  // Undoes the dealer and non-dealer multiples to get back to the limit. A capped hand is 120 / 3
  // or 80 / 2, both 40 and class 1; anything lower is class 0, and 480 or more is class 7.
  int32_t c = seatWind == 0 ? total / 3 : total / 2;
  static constexpr int32_t kBounds[7] = {40, 60, 80, 120, 160, 320, 480};
  for (int32_t i = 0; i < 7; ++i)
    if (c < kBounds[i]) return i;
  return 7;
}

void FillMahjongResults(const MahjongHandContext* context, MahjongState* state, MahjongVariables* vars) {
  for (int i = 0; i < kMahjongYakuSlots; ++i) {
    // Written first, so the -1 remains as the end mark when the entry is empty. A completely
    // filled list has no end mark.
    state->resultYakuNo[i] = -1;
    const MahjongYakuEntry& e = context->yaku[i];
    if (e.name[0] == '\0') break;
    char name[sizeof e.name];
    std::memcpy(name, e.name, sizeof name);
    name[sizeof name - 1] = '\0';
    int32_t index = FindMahjongYakuIndex(name);
    if (index < 0) {
      if (vars) {
        char text[160];
        std::snprintf(text, sizeof text, kMsgMahjongYakuUnknown, name);
        vars->Inform(text);
      }
      // An unknown name is reported if there is somewhere to report it, and its han are still
      // exported under entry 0.
      index = 0;
    }
    state->resultYakuNo[i] = index;
    state->resultYakuHan[i] = e.han;
  }
  state->resultFu = context->fu;
  state->resultHan = context->han;
  state->resultScore = context->total;
  state->resultScoreNonDealer = context->nonDealerPays;
  state->resultScoreDealer = context->dealerPays;
  state->resultTsumo = context->tsumo;
  state->resultRiichi = context->riichi;
  state->resultSeatWind = context->seatWind;
  state->resultLimitClass = MahjongLimitClass(context->total, context->seatWind);
}

int ExportMahjongEvaluation(MahjongVariables& vars) {
  // The results are filled in between loading and storing, so the rest of the state makes the same
  // round trip.
  LoadMahjongState(vars);
  FillMahjongResults(&gMahjongHandContext, &gMahjongState, &vars);
  StoreMahjongState(vars);
  return 0;
}
