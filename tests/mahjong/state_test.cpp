/*
 * Checks how the mahjong state passes between script variables and the mirror structure
 * MahjongState. The table from MahjongStateTable ties a variable name to a field offset, a room
 * and a direction; the tests walk it to fill a FakeVariables store, load the mirror from it, store
 * the mirror back and compare both sides. Variables that are absent, of the wrong type or of
 * another length are tried as well, along with the notices they cause. The last test runs the
 * whole chain in its order: load, evaluate, store, export.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>
#include "fake_variables.h"
#include "hand_builder.h"
#include "mahjong/scoring.h"
#include "mahjong/state.h"
#include "mahjong/texts.h"

namespace {

// A room of 0 marks a single value. One whose name does not start with @, such as #kuitan@CONFIG,
// lives in the eternal table; arrays and names with a leading @ are global.
int32_t ScopeOf(const MahjongStateEntry& e) {
  return e.room == 0 && e.name[0] != '@' ? MAHJONG_SCOPE_ETERNAL : MAHJONG_SCOPE_GLOBAL;
}

// Every variable of the table, each element with its own value.
void DeclareAll(FakeVariables& vars, int32_t seed) {
  size_t n;
  const MahjongStateEntry* table = MahjongStateTable(&n);
  for (size_t i = 0; i < n; ++i) {
    const MahjongStateEntry& e = table[i];
    // Entries are 1000 apart and elements count up from there, so a mix-up of two variables shows:
    // with seed 1, element 2 of entry 3 holds 3003. This needs rooms of at most 1000.
    int32_t base = seed + static_cast<int32_t>(i) * 1000;
    if (e.room == 0) {
      vars.PutInt(e.name, ScopeOf(e), base);
    } else {
      std::vector<int32_t> elements(e.room);
      for (int32_t j = 0; j < e.room; ++j) elements[j] = base + j;
      vars.PutArray(e.name, elements);
    }
  }
}

// Offsets are in bytes, hence the step through char before the field is read as 32-bit integers.
const int32_t* FieldOf(const MahjongState& st, const MahjongStateEntry& e) {
  return reinterpret_cast<const int32_t*>(reinterpret_cast<const char*>(&st) + e.offset);
}

// The expected notice is built from the engine's own format string, so most checks follow a change
// of wording; the byte comparison further down pins the text itself.
std::string Missing(const char* name) {
  char text[256];
  std::snprintf(text, sizeof text, kMsgMahjongItemMissing, name);
  return text;
}

}  // namespace

TEST(MahjongState, TableCountsAndRooms) {
  size_t n;
  const MahjongStateEntry* table = MahjongStateTable(&n);
  int loads = 0, stores = 0, config = 0;
  for (size_t i = 0; i < n; ++i) {
    loads += (table[i].dir & MAHJONG_LOAD) != 0;
    stores += (table[i].dir & MAHJONG_STORE) != 0;
    config += std::strstr(table[i].name, "@CONFIG") != nullptr;
  }
  // An entry that goes both ways counts in both sums. Adding or removing a table entry means
  // changing these numbers too.
  EXPECT_EQ(loads, 67);
  EXPECT_EQ(stores, 66);
  EXPECT_EQ(config, 9);
  MahjongState fresh;
  ResetMahjongState(&fresh);
  // An empty indicator list starts with -1, so a reset cannot simply zero the whole mirror.
  EXPECT_EQ(fresh.dora[0], -1);
  EXPECT_EQ(fresh.uraDora[0], -1);
  EXPECT_EQ(fresh.myScore, 0);
}

TEST(MahjongState, EveryKeyRoundTrips) {
  size_t n;
  const MahjongStateEntry* table = MahjongStateTable(&n);
  FakeVariables source;
  DeclareAll(source, 1);
  MahjongState st;
  ResetMahjongState(&st);
  for (int32_t& v : st.resultYakuNo) v = 77;  // results are never loaded
  LoadMahjongState(source, &st);
  EXPECT_TRUE(source.reports.empty());
  for (size_t i = 0; i < n; ++i) {
    const MahjongStateEntry& e = table[i];
    const int32_t* field = FieldOf(st, e);
    int32_t room = e.room ? e.room : 1;
    for (int32_t j = 0; j < room; ++j) {
      // For a loaded entry, the value DeclareAll gave this element with seed 1. Otherwise it is 77
      // for the yaku list and, through the next line, the 0 left by the reset for other results.
      int32_t expected = e.dir & MAHJONG_LOAD ? 1 + static_cast<int32_t>(i) * 1000 + j : 77;
      if (!(e.dir & MAHJONG_LOAD) && field != st.resultYakuNo) expected = 0;
      ASSERT_EQ(field[j], expected) << e.name << "[" << j << "]";
    }
  }

  // Store into another store: every stored key receives the mirror's value; load-only
  // keys are left as the scripts set them.
  FakeVariables target;
  // Uses a seed far from the first, so that a value left over in the target cannot be taken for
  // one from the mirror.
  DeclareAll(target, 500000);
  // Gives each place its own value, so a shifted copy is noticed; 77 throughout would hide it.
  for (int i = 0; i < 8; ++i) st.resultYakuNo[i] = 40 + i;
  StoreMahjongState(target, &st);
  EXPECT_TRUE(target.reports.empty());
  for (size_t i = 0; i < n; ++i) {
    const MahjongStateEntry& e = table[i];
    FakeVariables::Var* v = target.Find(e.name, ScopeOf(e));
    ASSERT_NE(v, nullptr) << e.name;
    const int32_t* field = FieldOf(st, e);
    int32_t room = e.room ? e.room : 1;
    for (int32_t j = 0; j < room; ++j) {
      int32_t got = e.room ? v->elements[j] : v->i;
      int32_t expected = e.dir & MAHJONG_STORE ? field[j] : 500000 + static_cast<int32_t>(i) * 1000 + j;
      ASSERT_EQ(got, expected) << e.name << "[" << j << "]";
    }
  }
}

TEST(MahjongState, MissingVariablesAreReportedOncePerCallAndDirection) {
  FakeVariables vars;
  DeclareAll(vars, 1);
  // One variable of each direction: the rule is just loaded, the score just stored, and the tiles
  // go both ways, so they turn up in both lists of notices.
  vars.Remove("#kuitan@CONFIG", MAHJONG_SCOPE_ETERNAL);
  vars.Remove("@M_yaku_score@GLOBAL", MAHJONG_SCOPE_GLOBAL);
  vars.Remove("@M_my_pre_te#@GLOBAL", MAHJONG_SCOPE_GLOBAL);
  MahjongState st;
  ResetMahjongState(&st);
  st.ruleKuitan = 7;
  st.myTiles[3] = 123;
  LoadMahjongState(vars, &st);
  // Notices come in table order, not in the order of removal above.
  EXPECT_EQ(vars.reports, (std::vector<std::string>{Missing("@M_my_pre_te#@GLOBAL"), Missing("#kuitan@CONFIG")}));
  EXPECT_EQ(st.ruleKuitan, 7);  // the old mirror value stays
  EXPECT_EQ(st.myTiles[3], 123);
  // 1 is what DeclareAll gives the table's first entry under seed 1, so moving that entry changes
  // the number expected here.
  EXPECT_EQ(st.myScore, 1);     // the rest went on
  vars.reports.clear();
  StoreMahjongState(vars, &st);
  EXPECT_EQ(vars.reports, (std::vector<std::string>{Missing("@M_my_pre_te#@GLOBAL"), Missing("@M_yaku_score@GLOBAL")}));
  EXPECT_EQ(vars.Find("@M_yaku_score@GLOBAL", MAHJONG_SCOPE_GLOBAL), nullptr);  // nothing created
  vars.reports.clear();
  LoadMahjongState(vars, &st);
  // Both notices come again, as a later call does not remember what an earlier one reported.
  EXPECT_EQ(vars.reports.size(), 2u);
  // The message is the engine's own text, byte for byte.
  EXPECT_EQ(Missing("#kuitan@CONFIG"),
            "item[#kuitan@CONFIG]\202\252\224\255\214\251\202\305\202\253\202\334\202\271\202\361\202\305\202\265\202\275");
}

TEST(MahjongState, HouseRulesComeFromTheEternalTable) {
  FakeVariables vars;
  DeclareAll(vars, 1);
  vars.Remove("#akau@CONFIG", MAHJONG_SCOPE_ETERNAL);
  vars.PutInt("#akau@CONFIG", MAHJONG_SCOPE_GLOBAL, 1);  // same name in the wrong table
  MahjongState st;
  ResetMahjongState(&st);
  LoadMahjongState(vars, &st);
  EXPECT_EQ(vars.reports, (std::vector<std::string>{Missing("#akau@CONFIG")}));
  // Still the 0 from the reset; a 1 would mean that the global variable of the same name was
  // taken.
  EXPECT_EQ(st.ruleAkau, 0);
}

TEST(MahjongState, WrongTypesAreRefusedNotReinterpreted) {
  struct Row {
    const char* name;
    FakeVariables::Type type;
  };
  const Row rows[] = {
      {"@M_my_score@GLOBAL", FakeVariables::kString},
      {"@M_my_score@GLOBAL", FakeVariables::kFloat},
      {"@M_my_score@GLOBAL", FakeVariables::kIntArray},
      {"@M_my_pre_te#@GLOBAL", FakeVariables::kInt},
      {"@M_my_pre_te#@GLOBAL", FakeVariables::kFloatArray},
      {"@M_my_pre_te#@GLOBAL", FakeVariables::kString},
  };
  for (const Row& r : rows) {
    FakeVariables vars;
    DeclareAll(vars, 1);
    // Holds for the names above, where # occurs just in arrays; the house rules carry one although
    // they are single values.
    bool isArray = std::strchr(r.name, '#') != nullptr;
    // Puts a variable of the wrong type in place of the right one. Its integer, string and
    // elements are then all filled with markers, so that a read of the wrong slot would show.
    FakeVariables::Var& v = vars.Put(r.name, MAHJONG_SCOPE_GLOBAL, r.type);
    v.i = 0x5A5A5A5A;
    v.s = "abc";
    v.elements.assign(14, 0x5A5A5A5A);
    MahjongState st;
    ResetMahjongState(&st);
    // Non-zero old values reveal a load that writes anyway, even if it writes just a 0.
    st.myScore = 9;
    st.myTiles[0] = 9;
    LoadMahjongState(vars, &st);
    // Has to stop the test on failure, as the first report is read below.
    ASSERT_EQ(vars.reports.size(), 1u) << r.name << " type " << r.type;
    char expected[256];
    std::snprintf(expected, sizeof expected, kMsgMahjongItemWrongType, r.name);
    EXPECT_EQ(vars.reports[0], expected);
    EXPECT_EQ(isArray ? st.myTiles[0] : st.myScore, 9) << r.name << " type " << r.type;
    vars.reports.clear();
    // Storing must refuse as well and leave both the type and the contents of the script's
    // variable alone.
    StoreMahjongState(vars, &st);
    EXPECT_EQ(vars.reports.size(), 1u);
    FakeVariables::Var* after = vars.Find(r.name, MAHJONG_SCOPE_GLOBAL);
    EXPECT_EQ(after->type, r.type);
    EXPECT_EQ(after->i, 0x5A5A5A5A);
    EXPECT_EQ(after->s, "abc");
    EXPECT_EQ(after->elements[0], 0x5A5A5A5A);
  }
}

TEST(MahjongState, ArraysOfOtherSizes) {
  struct Row {
    const char* name;
    size_t elements;
    size_t room;
  };
  const Row rows[] = {
      {"@M_my_pre_te#@GLOBAL", 20, 14},  // the rest of a longer array is never touched
      {"@M_my_pre_te#@GLOBAL", 5, 14},   // a shorter one fills the front only
      {"@M_com_pre_te#@GLOBAL", 42, 42},  // one dimension of 42 is exchanged as 3 x 14
  };
  for (const Row& r : rows) {
    FakeVariables vars;
    DeclareAll(vars, 1);
    std::vector<int32_t> elements(r.elements);
    for (size_t j = 0; j < r.elements; ++j) elements[j] = 1000 + static_cast<int32_t>(j);
    vars.PutArray(r.name, elements);
    MahjongState st;
    ResetMahjongState(&st);
    int32_t* field = std::strstr(r.name, "com") ? st.comTiles : st.myTiles;
    // -5 shows which places the load leaves alone: an array of 5 puts 1000 to 1004 into places 0
    // to 4, and places 5 to 13 keep -5.
    for (size_t j = 0; j < r.room; ++j) field[j] = -5;
    LoadMahjongState(vars, &st);
    for (size_t j = 0; j < r.room; ++j)
      EXPECT_EQ(field[j], j < r.elements ? 1000 + static_cast<int32_t>(j) : -5) << r.name << " " << j;
    // Now the other way: in the array of 20, places 0 to 13 become 7 and 14 to 19 keep 1014 to
    // 1019. The script's array is not resized.
    for (size_t j = 0; j < r.room; ++j) field[j] = 7;
    StoreMahjongState(vars, &st);
    FakeVariables::Var* v = vars.Find(r.name, MAHJONG_SCOPE_GLOBAL);
    ASSERT_EQ(v->elements.size(), r.elements);
    for (size_t j = 0; j < r.elements; ++j)
      EXPECT_EQ(v->elements[j], j < r.room ? 7 : 1000 + static_cast<int32_t>(j)) << r.name << " " << j;
    // A different length is accepted without a notice, unlike a wrong type.
    EXPECT_TRUE(vars.reports.empty());
  }
}

TEST(MahjongState, OneVariableAtATime) {
  FakeVariables vars;
  vars.PutInt("@M_my_score@GLOBAL", MAHJONG_SCOPE_GLOBAL, 250);
  vars.PutArray("@M_dora#@GLOBAL", {10, 20, -1});
  int32_t score = 0, dora[12] = {};
  EXPECT_TRUE(LoadMahjongInt(vars, "@M_my_score@GLOBAL", &score));
  EXPECT_EQ(score, 250);
  // Three elements for a room of 12 still count as success.
  EXPECT_TRUE(LoadMahjongArray(vars, "@M_dora#@GLOBAL", dora, 12));
  EXPECT_EQ(dora[1], 20);
  score = 300;
  EXPECT_TRUE(StoreMahjongInt(vars, "@M_my_score@GLOBAL", &score));
  EXPECT_EQ(vars.Find("@M_my_score@GLOBAL", MAHJONG_SCOPE_GLOBAL)->i, 300);
  // A missing variable gives false as well as a notice.
  EXPECT_FALSE(LoadMahjongInt(vars, "@nothing@GLOBAL", &score));
  EXPECT_EQ(vars.reports, (std::vector<std::string>{Missing("@nothing@GLOBAL")}));
}

// The export after an evaluation, through the variables, as the export built-in runs it.
TEST(MahjongState, ExportWritesTheLastEvaluation) {
  FakeVariables vars;
  // Declares everything so that no notice comes up. What bears on the score is overwritten below,
  // since filler values such as 5000 would switch conditions on.
  DeclareAll(vars, 0);
  TestHand h = MakeHand("pon:777z 234m 678m 99m 11z +1z");
  for (const auto& [name, src] : {std::pair{"@M_my_pre_te#@GLOBAL", h.tiles}, std::pair{"@M_my_naki_flag#@GLOBAL", h.flags},
                                  std::pair{"@M_my_naki_flag2#@GLOBAL", h.marks}})
    vars.PutArray(name, std::vector<int32_t>(src, src + 14));
  vars.PutInt("@M_my_kaze@GLOBAL", MAHJONG_SCOPE_GLOBAL, 1);
  vars.PutInt("@M_ba_kaze@GLOBAL", MAHJONG_SCOPE_GLOBAL, 0);
  vars.PutInt("@O_is_tumo@GLOBAL", MAHJONG_SCOPE_GLOBAL, 0);
  for (const char* off : {"@O_is_tenho@GLOBAL", "@O_is_haitei@GLOBAL", "@O_is_kan_cyokugo@GLOBAL",
                          "@M_my_is_reach@GLOBAL", "@M_my_reach_cyokugo@GLOBAL", "@ConEn@GLOBAL",
                          "@M_yaku_sonota_add@GLOBAL"})
    vars.PutInt(off, MAHJONG_SCOPE_GLOBAL, 0);
  vars.PutArray("@M_dora#@GLOBAL", std::vector<int32_t>(12, -1));
  vars.PutArray("@M_dora_ura#@GLOBAL", std::vector<int32_t>(12, -1));
  vars.PutInt("@M_yaku_score@GLOBAL", MAHJONG_SCOPE_GLOBAL, 9999);  // written by a script

  ResetMahjongState(&gMahjongState);
  LoadMahjongState(vars);
  // 4 han 30 fu have the base 30 x 2^6 = 1920; four times that is 7680, so 77 in hundreds. The
  // export is checked against these numbers, so a wrong total stops the test here.
  ASSERT_EQ(EvaluateSeat(3), 77);
  // Writes the mirror, whose result fields are still 0 from the reset, so the script's 9999 is
  // lost although the hand is already scored.
  StoreMahjongState(vars);
  EXPECT_EQ(vars.Find("@M_yaku_score@GLOBAL", MAHJONG_SCOPE_GLOBAL)->i, 0);  // the results of no export yet
  EXPECT_EQ(ExportMahjongEvaluation(vars), 0);
  EXPECT_TRUE(vars.reports.empty());
  auto Int = [&](const char* name) { return vars.Find(name, MAHJONG_SCOPE_GLOBAL)->i; };
  EXPECT_EQ(Int("@M_yaku_score@GLOBAL"), 77);
  EXPECT_EQ(Int("@M_yaku_fu_total@GLOBAL"), 30);
  EXPECT_EQ(Int("@M_yaku_han_total@GLOBAL"), 4);
  EXPECT_EQ(Int("@M_yaku_man_total@GLOBAL"), 0);
  EXPECT_EQ(Int("@M_yaku_score_ko@GLOBAL"), 20);
  EXPECT_EQ(Int("@M_yaku_score_oya@GLOBAL"), 39);
  EXPECT_EQ(Int("@M_yaku_my_kaze@GLOBAL"), 1);
  std::vector<int32_t> no = vars.Find("@M_yaku_no#@GLOBAL", MAHJONG_SCOPE_GLOBAL)->elements;
  std::vector<int32_t> han = vars.Find("@M_yaku_han#@GLOBAL", MAHJONG_SCOPE_GLOBAL)->elements;
  // Two yaku, then -1 as the end of the list; the places behind it are not compared.
  EXPECT_EQ(std::vector<int32_t>(no.begin(), no.begin() + 3), (std::vector<int32_t>{YAKU_HONITU, YAKU_YAKUHAI, -1}));
  EXPECT_EQ(std::vector<int32_t>(han.begin(), han.begin() + 2), (std::vector<int32_t>{2, 2}));

  // A name the table does not know is exported as index 0 after a notice.
  std::strcpy(gMahjongHandContext.yaku[0].name, "unknown");
  ExportMahjongEvaluation(vars);
  // The earlier export gave no notice, so the one counted here comes from the changed name.
  EXPECT_EQ(vars.notes.size(), 1u);
  EXPECT_EQ(vars.Find("@M_yaku_no#@GLOBAL", MAHJONG_SCOPE_GLOBAL)->elements[0], 0);
  ResetMahjongState(&gMahjongState);
}
