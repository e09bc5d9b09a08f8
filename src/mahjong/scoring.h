// Yaku, dora and score of a complete hand, the choice of the best reading, and the
// export of the last evaluation to the scripts' result variables.
#pragma once
#include <cstdint>
#include "mahjong/analysis.h"
#include "mahjong/state.h"

// Indices into MahjongYakuNames; the scripts rely on them.
enum MahjongYaku : int32_t {
  YAKU_OTHER = 0, YAKU_TENHO, YAKU_CHIHO, YAKU_RENHO, YAKU_CHUREN, YAKU_RYUISO, YAKU_DAISYARIN,
  YAKU_TUIISO, YAKU_DAISANGEN, YAKU_HYAKUMANGOKU, YAKU_SUKANTU, YAKU_SURENKO, YAKU_CHINROTO,
  YAKU_DAISUSI, YAKU_SYOSUSI, YAKU_SUANKO_TANKI, YAKU_SUANKO, YAKU_KOKUSI, YAKU_CHINITU,
  YAKU_HONITU, YAKU_HONROTO, YAKU_RYANPEIKO, YAKU_JUNCHAN, YAKU_SANKANTU, YAKU_SYOSANGEN,
  YAKU_SANANKO, YAKU_SANRENKO, YAKU_TOITOI, YAKU_CHITOITU, YAKU_IKKITUKAN, YAKU_SANSYOKU_DOKO,
  YAKU_SANSYOKU_DOJUN, YAKU_CHANTA, YAKU_DOUBLE_REACH, YAKU_HAITEI, YAKU_RINSYAN, YAKU_TANYAO,
  YAKU_PINFU, YAKU_IIPEIKO, YAKU_REACH, YAKU_IPPATU, YAKU_TUMO, YAKU_DOUBLE_EAST,
  YAKU_DOUBLE_SOUTH, YAKU_DOUBLE_WEST, YAKU_DOUBLE_NORTH, YAKU_EAST, YAKU_SOUTH, YAKU_WEST,
  YAKU_NORTH, YAKU_WHITE, YAKU_GREEN, YAKU_RED, YAKU_DORA2, YAKU_DORA3, YAKU_DORA4, YAKU_DORA5,
  YAKU_DORA6, YAKU_DORA7, YAKU_DORA8, YAKU_DORA_MANY, YAKU_DORA, YAKU_YAKUHAI,
  kMahjongYakuNameCount
};
static_assert(kMahjongYakuNameCount == 63, "63 names");

// The 63 yaku names (CP932), ended by a null entry.
extern const char* const MahjongYakuNames[kMahjongYakuNameCount + 1];

// Index of the first table name that is a prefix of the name, or -1.
int32_t FindMahjongYakuIndex(const char* name);

// Fills gMahjongHandContext for seat 0-2 or 3 from gMahjongState and evaluates it; the
// winning total in units of 100 points, or 0 (also for any other seat).
int EvaluateSeat(int32_t seat);
// The same for a context already filled; house rules come from gMahjongState.
int EvaluateHand(MahjongHandContext* context);
// Scores the decompositions and copies the best into the context; its total or 0.
int ScoreBestDecomposition(MahjongHandContext* context);

// Limit class 0-7 of a total: none, mangan, haneman, baiman, sanbaiman, yakuman, double,
// triple.
int32_t MahjongLimitClass(int32_t total, int32_t seatWind);

// Writes the context's results into the mirror's result fields; a yaku name missing from
// the table is reported through vars (when given) and exported as index 0.
void FillMahjongResults(const MahjongHandContext* context, MahjongState* state, MahjongVariables* vars);
// The export built-in's work: load the state, fill the results, store it. Returns 0.
int ExportMahjongEvaluation(MahjongVariables& vars);
