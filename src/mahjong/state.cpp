/*
 * Moves the game state between the script variables and one flat struct of int32_t fields. A
 * constant table pairs each variable name with a field offset, an element room and a direction;
 * the whole-state load and store walk it in order and hand matching rows to the same two helpers
 * that serve the single-variable functions. Names are hashed once into an array parallel to the
 * table, so an index means the same variable in both. A row that fails is reported and the walk
 * goes on, so a load can leave old and new values side by side.
 */
#include "mahjong/state.h"

#include <cstdio>
#include <cstring>
#include "foundation/hash.h"
#include "mahjong/texts.h"

// Filled during static initialisation, so the dora lists carry their end mark before main starts.
// An initialiser in another source file may run earlier and see plain zeros.
MahjongState gMahjongState = [] {
  MahjongState s;
  ResetMahjongState(&s);
  return s;
}();

// The -1 marks must follow the memset. MahjongOpenDora looks for the first -1, and on an all-zero
// list it would find none, count to 12 and open nothing.
void ResetMahjongState(MahjongState* state) {
  std::memset(state, 0, sizeof *state);
  state->dora[0] = -1;
  state->uraDora[0] = -1;
}

// The pointers alias the given state, so writing through them changes it. Seat 2 starts at element
// 28 and ends at 41, the last of the 42.
MahjongHand MahjongSeatHand(MahjongState* state, int32_t seat) {
  if (seat == 3) return {state->myTiles, state->myCallFlags, state->myMarks};
  if (seat >= 0 && seat <= 2)
    return {state->comTiles + seat * 14, state->comCallFlags + seat * 14, state->comMarks + seat * 14};
  return {nullptr, nullptr, nullptr};
}

namespace {

// Room 0 is what TableKeys, LoadOne and StoreOne test to tell an int from an array.
#define MJ_INT(key, field, dir) {key, offsetof(MahjongState, field), 0, dir}
// The room comes from the member itself, so resizing an array in the struct carries over to its
// row: comDiscards has 480 bytes and gets room 120.
#define MJ_ARR(key, field, dir) \
  {key, offsetof(MahjongState, field), int32_t(sizeof(MahjongState::field) / sizeof(int32_t)), dir}

// Row order is the order of the exchange and so of its failure reports. Load-only rows are not
// written back by the whole-state store, and store-only rows are not read, so a load leaves the
// result fields alone.
const MahjongStateEntry kTable[] = {
    MJ_INT("@M_my_score@GLOBAL", myScore, MAHJONG_BOTH),
    MJ_ARR("@M_my_pre_te#@GLOBAL", myTiles, MAHJONG_BOTH),
    MJ_ARR("@M_my_naki_flag#@GLOBAL", myCallFlags, MAHJONG_BOTH),
    MJ_ARR("@M_my_naki_flag2#@GLOBAL", myMarks, MAHJONG_BOTH),
    MJ_ARR("@M_my_sute#@GLOBAL", myDiscards, MAHJONG_BOTH),
    MJ_INT("@M_my_is_reach@GLOBAL", myRiichi, MAHJONG_BOTH),
    MJ_INT("@M_my_reach_cyokugo@GLOBAL", myRiichiJustDeclared, MAHJONG_BOTH),
    MJ_INT("@M_my_kaze@GLOBAL", mySeatWind, MAHJONG_BOTH),
    MJ_INT("@M_my_luck@GLOBAL", myLuck, MAHJONG_BOTH),
    MJ_INT("@M_my_unluck@GLOBAL", myUnluck, MAHJONG_BOTH),
    MJ_INT("@M_tatioya@GLOBAL", firstDealer, MAHJONG_BOTH),
    MJ_INT("@M_ba_kaze@GLOBAL", roundWind, MAHJONG_BOTH),
    MJ_INT("@M_ba_mawari@GLOBAL", dealerTurns, MAHJONG_BOTH),
    MJ_INT("@M_kan_kazu@GLOBAL", kanCount, MAHJONG_BOTH),
    MJ_INT("@M_ba_100ten@GLOBAL", table100, MAHJONG_BOTH),
    MJ_INT("@M_ba_1000ten@GLOBAL", table1000, MAHJONG_BOTH),
    MJ_ARR("@M_dora#@GLOBAL", dora, MAHJONG_BOTH),
    MJ_ARR("@M_dora_ura#@GLOBAL", uraDora, MAHJONG_BOTH),
    MJ_INT("@M_maj_mode@GLOBAL", players, MAHJONG_BOTH),
    MJ_INT("@M_pi_tumo_nokori@GLOBAL", drawsLeft, MAHJONG_BOTH),
    MJ_ARR("@M_reach_sel_stat#@GLOBAL", riichiDiscardSlots, MAHJONG_BOTH),
    MJ_ARR("@M_com_end#@GLOBAL", comEnd, MAHJONG_BOTH),
    MJ_ARR("@M_com_end2#@GLOBAL", comEnd2, MAHJONG_BOTH),
    MJ_ARR("@M_com_endnaki#@GLOBAL", comEndCalls, MAHJONG_BOTH),
    MJ_ARR("@M_com_endnaki2#@GLOBAL", comEndCalls2, MAHJONG_BOTH),
    MJ_ARR("@M_com_do_reach#@GLOBAL", comMayRiichi, MAHJONG_BOTH),
    MJ_ARR("@M_com_do_naki#@GLOBAL", comMayCall, MAHJONG_BOTH),
    MJ_ARR("@M_com_te_susunda#@GLOBAL", comProgress, MAHJONG_BOTH),
    MJ_ARR("@M_com_is_tenpai#@GLOBAL", comTenpai, MAHJONG_BOTH),
    MJ_INT("@M_com_yuusen@GLOBAL", comPriority, MAHJONG_BOTH),
    MJ_ARR("@M_com_sute#@GLOBAL", comDiscards, MAHJONG_BOTH),
    MJ_ARR("@M_com_score#@GLOBAL", comScore, MAHJONG_BOTH),
    MJ_ARR("@M_com_kaze#@GLOBAL", comSeatWind, MAHJONG_BOTH),
    MJ_ARR("@M_com_pre_te#@GLOBAL", comTiles, MAHJONG_BOTH),
    MJ_ARR("@M_com_naki_flag#@GLOBAL", comCallFlags, MAHJONG_BOTH),
    MJ_ARR("@M_com_naki_flag2#@GLOBAL", comMarks, MAHJONG_BOTH),
    MJ_ARR("@M_com_is_reach#@GLOBAL", comRiichi, MAHJONG_BOTH),
    MJ_ARR("@M_com_reach_cyokugo#@GLOBAL", comRiichiJustDeclared, MAHJONG_BOTH),
    MJ_ARR("@com_id#@GLOBAL", comId, MAHJONG_BOTH),
    MJ_ARR("@com_lvl#@GLOBAL", comDealPattern, MAHJONG_BOTH),
    MJ_ARR("@com_tuyosa#@GLOBAL", comStrength, MAHJONG_BOTH),
    MJ_ARR("@com_luck#@GLOBAL", comLuck, MAHJONG_BOTH),
    MJ_ARR("@com_unluck#@GLOBAL", comUnluck, MAHJONG_BOTH),
    MJ_ARR("@ply_luck_seed#@GLOBAL", playerLuckSeed, MAHJONG_BOTH),
    MJ_ARR("@ply_unluck_seed#@GLOBAL", playerUnluckSeed, MAHJONG_BOTH),
    MJ_INT("@O_is_tumo_not_wait@GLOBAL", tsumoNotWait, MAHJONG_BOTH),
    MJ_INT("@O_is_quit@GLOBAL", quit, MAHJONG_BOTH),
    MJ_INT("@O_winner@GLOBAL", winner, MAHJONG_BOTH),
    MJ_INT("@O_is_tenho@GLOBAL", firstTurn, MAHJONG_BOTH),
    MJ_INT("@O_is_haitei@GLOBAL", lastTile, MAHJONG_BOTH),
    MJ_INT("@O_is_tumo@GLOBAL", tsumo, MAHJONG_BOTH),
    MJ_INT("@O_is_kan_cyokugo@GLOBAL", afterKan, MAHJONG_BOTH),
    MJ_INT("@O_is_kandora_akero@GLOBAL", kanDoraOpen, MAHJONG_BOTH),
    MJ_INT("@M_last_sute@GLOBAL", lastDiscard, MAHJONG_BOTH),
    MJ_INT("@M_last_sute_pl@GLOBAL", lastDiscardSeat, MAHJONG_BOTH),
    MJ_INT("#kuitan@CONFIG", ruleKuitan, MAHJONG_LOAD),
    MJ_INT("#tumopin@CONFIG", ruleTumopin, MAHJONG_LOAD),
    MJ_INT("#uradora@CONFIG", ruleUradora, MAHJONG_LOAD),
    MJ_INT("#kandora@CONFIG", ruleKandora, MAHJONG_LOAD),
    MJ_INT("#akau@CONFIG", ruleAkau, MAHJONG_LOAD),
    MJ_INT("#dobon@CONFIG", ruleDobon, MAHJONG_LOAD),
    MJ_INT("#tonnan@CONFIG", ruleTonnan, MAHJONG_LOAD),
    MJ_INT("#syairi@CONFIG", ruleSyairi, MAHJONG_LOAD),
    MJ_INT("#oyanagare@CONFIG", ruleOyanagare, MAHJONG_LOAD),
    MJ_INT("@ConEn@GLOBAL", rulesInForce, MAHJONG_LOAD),
    MJ_INT("@InSuv@GLOBAL", survival, MAHJONG_LOAD),
    MJ_INT("@M_yaku_sonota_add@GLOBAL", scoreOtherOnly, MAHJONG_LOAD),
    MJ_ARR("@M_yaku_no#@GLOBAL", resultYakuNo, MAHJONG_STORE),
    MJ_ARR("@M_yaku_han#@GLOBAL", resultYakuHan, MAHJONG_STORE),
    MJ_INT("@M_yaku_fu_total@GLOBAL", resultFu, MAHJONG_STORE),
    MJ_INT("@M_yaku_han_total@GLOBAL", resultHan, MAHJONG_STORE),
    MJ_INT("@M_yaku_man_total@GLOBAL", resultLimitClass, MAHJONG_STORE),
    MJ_INT("@M_yaku_score@GLOBAL", resultScore, MAHJONG_STORE),
    MJ_INT("@M_yaku_score_ko@GLOBAL", resultScoreNonDealer, MAHJONG_STORE),
    MJ_INT("@M_yaku_score_oya@GLOBAL", resultScoreDealer, MAHJONG_STORE),
    MJ_INT("@M_yaku_is_tumo@GLOBAL", resultTsumo, MAHJONG_STORE),
    MJ_INT("@M_yaku_is_reach@GLOBAL", resultRiichi, MAHJONG_STORE),
    MJ_INT("@M_yaku_my_kaze@GLOBAL", resultSeatWind, MAHJONG_STORE),
};
#undef MJ_INT
#undef MJ_ARR

constexpr size_t kTableSize = sizeof kTable / sizeof kTable[0];

// The keys' lookup values, hashed once.
const MahjongVarKey* TableKeys() {
  // Built on the first call and kept until the program ends, so the returned pointer stays valid.
  static const auto keys = [] {
    // The array sits in a struct because a lambda cannot return a bare array.
    struct Keys { MahjongVarKey k[kTableSize]; } out;
    for (size_t i = 0; i < kTableSize; ++i)
      out.k[i] = kTable[i].room ? MahjongArrayKey(kTable[i].name) : MahjongIntKey(kTable[i].name);
    return out;
  }();
  return keys.k;
}

// The offset counts bytes, hence the step through char*. The cast back holds only while every
// field named in the table is an int32_t or an array of them.
int32_t* Field(MahjongState* state, const MahjongStateEntry& e) {
  return reinterpret_cast<int32_t*>(reinterpret_cast<char*>(state) + e.offset);
}

void ReportFailure(MahjongVariables& vars, const char* name, MahjongVarStatus status) {
  char text[256];
  // Every status but kWrongType gets the missing-item text, so this is to be called for failures
  // only. Both texts take exactly one string argument.
  std::snprintf(text, sizeof text,
                status == MahjongVarStatus::kWrongType ? kMsgMahjongItemWrongType : kMsgMahjongItemMissing,
                name);
  vars.Report(status, text);
}

// A room of 0 asks for an int, any other for an array of at most that many elements. The room must
// not exceed the 128 elements of scratch; the static_assert below covers the table's rows and
// LoadMahjongArray clamps its own.
bool LoadOne(MahjongVariables& vars, const MahjongVarKey& key, int32_t* field, int32_t room) {
  MahjongVarStatus status;
  if (room == 0) {
    int32_t value = 0;
    status = vars.GetInt(key, &value);
    if (status == MahjongVarStatus::kOk) *field = value;
  } else {
    // Through a scratch copy: a refused array leaves the field whole.
    int32_t scratch[128];
    size_t copied = 0;
    status = vars.GetIntArray(key, scratch, static_cast<size_t>(room), &copied);
    if (status == MahjongVarStatus::kOk) {
      // Keeps the copy inside the field even if an implementation reports more than it was
      // offered. A shorter script array replaces only the front: 10 elements loaded into a room of
      // 14 leave slots 10 to 13 as they were.
      if (copied > static_cast<size_t>(room)) copied = static_cast<size_t>(room);
      std::memcpy(field, scratch, copied * sizeof(int32_t));
    }
  }
  if (status != MahjongVarStatus::kOk) ReportFailure(vars, key.name, status);
  return status == MahjongVarStatus::kOk;
}

// Needs no limit of 128, because the elements are read straight from the field without a scratch
// copy.
bool StoreOne(MahjongVariables& vars, const MahjongVarKey& key, const int32_t* field, int32_t room) {
  MahjongVarStatus status = room == 0 ? vars.SetInt(key, *field)
                                      : vars.SetIntArray(key, field, static_cast<size_t>(room));
  if (status != MahjongVarStatus::kOk) ReportFailure(vars, key.name, status);
  return status == MahjongVarStatus::kOk;
}

}  // namespace

// comDiscards, with 120 elements, is the largest array in the table, so checking it covers the
// others. A larger array added to the table would need the check moved to it.
static_assert(sizeof(MahjongState::comDiscards) / sizeof(int32_t) <= 128, "scratch room");

// The key keeps the name pointer, not a copy of the text, so the string must outlive the key.
// Table names are literals and meet this.
MahjongVarKey MahjongIntKey(const char* name) {
  return {name, Crc32String(name), name[0] == '@' ? MAHJONG_SCOPE_GLOBAL : MAHJONG_SCOPE_ETERNAL};
}

MahjongVarKey MahjongArrayKey(const char* name) { return {name, Crc32String(name), MAHJONG_SCOPE_GLOBAL}; }

void LoadMahjongState(MahjongVariables& vars, MahjongState* state) {
  const MahjongVarKey* keys = TableKeys();
  // The direction is a bit mask: MAHJONG_BOTH is 3 and passes this test for bit 1 as well as the
  // store's test for bit 2.
  for (size_t i = 0; i < kTableSize; ++i)
    if (kTable[i].dir & MAHJONG_LOAD) LoadOne(vars, keys[i], Field(state, kTable[i]), kTable[i].room);
}

void StoreMahjongState(MahjongVariables& vars, MahjongState* state) {
  const MahjongVarKey* keys = TableKeys();
  for (size_t i = 0; i < kTableSize; ++i)
    if (kTable[i].dir & MAHJONG_STORE) StoreOne(vars, keys[i], Field(state, kTable[i]), kTable[i].room);
}

bool LoadMahjongInt(MahjongVariables& vars, const char* name, int32_t* field) {
  return LoadOne(vars, MahjongIntKey(name), field, 0);
}

bool StoreMahjongInt(MahjongVariables& vars, const char* name, const int32_t* field) {
  return StoreOne(vars, MahjongIntKey(name), field, 0);
}

bool LoadMahjongArray(MahjongVariables& vars, const char* name, int32_t* field, size_t room) {
  // Must return before LoadOne, which would take room 0 for an int and write one element into a
  // field that has none.
  if (room == 0) return true;
  // Scratch holds no more, so elements from index 128 on are not loaded, whatever room the caller
  // has.
  if (room > 128) room = 128;
  return LoadOne(vars, MahjongArrayKey(name), field, static_cast<int32_t>(room));
}

bool StoreMahjongArray(MahjongVariables& vars, const char* name, const int32_t* field, size_t room) {
  // StoreOne would treat room 0 as an int and read a first element that need not exist.
  if (room == 0) return true;
  return StoreOne(vars, MahjongArrayKey(name), field, static_cast<int32_t>(room));
}

const MahjongStateEntry* MahjongStateTable(size_t* count) {
  *count = kTableSize;
  return kTable;
}
