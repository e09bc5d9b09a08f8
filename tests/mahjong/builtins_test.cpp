/*
 * Calls the mahjong builtins by way of the script stack, as a script would, and checks the values
 * they return and the script variables they change. The fixture registers the builtins, declares
 * the variables they exchange and seeds the random generator. Call pushes the arguments and pops
 * the result; Int, At and SetAt reach the variables directly. The scripts' variables are the
 * authority: a builtin copies them into gMahjongState before it works, so a value planted only in
 * the mirror is overwritten.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>
#include "foundation/settings.h"
#include "mahjong/builtins.h"
#include "mahjong/state.h"
#include "mahjong/wall.h"
#include "platform/clock.h"
#include "platform/headless/headless.h"
#include "vm/dispatch.h"
#include "vm/error.h"
#include "vm/headless_run.h"
#include "vm/runmode.h"
#include "vm/value.h"
#include "vm/variables.h"

namespace {

struct Named {
  const char* name;
  uint32_t hash;
};
// BoundUnderTheirListedHashes compares the size of this table with the number of registered
// builtins, so a new builtin needs a row here as well.
const Named kNames[] = {
    {"set_com_end", 0x269BDA78}, {"get_nanido", 0x0692314A}, {"mahjong_get_gamespeed", 0x140C298E},
    {"mahjong_set_winds", 0x1F5A14D4}, {"mahjong_sort_hand", 0xEBB5886C}, {"mahjong_deal_my_hand", 0xF5E5BE93},
    {"mahjong_check_reach", 0x2C18D5A9}, {"mahjong_check_kan", 0xB758AC4E}, {"mahjong_check_my_win", 0x5C9761C5},
    {"mahjong_kan", 0x850EECF4}, {"mahjong_pon", 0xD481E1A2}, {"mahjong_chi", 0xE5A2CE14},
    {"is_furiten", 0x6DDEB30E}, {"mahjong_count_waits", 0x23D5D11D}, {"mahjong_com_draw", 0xF0FD9886},
    {"mahjong_com_discard_slot", 0x45E32EA6}, {"com_set_tenpai", 0xBEF4EDFA}, {"mahjong_com_complete_end", 0x0D36E2A7},
    {"mahjong_com_refresh_hand", 0xBB9D7A7F}, {"mahjong_evaluate", 0xAEFC64DA}, {"mahjong_com_try_pon", 0xCA5C98F2},
    {"mahjong_com_try_chi", 0xFB7FB744}, {"get_yaku_stat", 0xE316A8F2}, {"mahjong_exhaustive_draw", 0x50CD2DCA},
    {"mahjong_build_wall", 0xFAF17B1C}, {"mahjong_my_draw", 0xD583668C}, {"mahjong_open_dora", 0x2E99E98C},
    {"mahjong_draw", 0x62442EC6}, {"mahjong_take_kind", 0x1CD5BCA8}, {"mahjong_return_tile", 0xDA60F137},
};

// Splits the room evenly over the rows: 42 becomes 3 rows of 14 and 120 becomes 3 rows of 40. A
// fill of -1 is stored as an unsigned word, and At casts it back.
void PutArray(const char* name, int32_t rows, int32_t room, int32_t fill) {
  ScriptValue v{};
  v.type = VT_INT_ARRAY;
  v.arr = NewScriptArray(0, 1, rows, room / rows);
  for (size_t i = 0; i < v.arr->Count(); ++i) v.arr->words[i] = static_cast<uint32_t>(fill);
  SetVariableByName(name, &v);
  ReleaseValue(&v);
}

class MahjongBuiltinsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    plat::HeadlessMessageBoxes().writeToStderr = false;
    // Cleared so that the check in TearDown sees only messages raised by the current test.
    plat::HeadlessMessageBoxes().transcript.clear();
    SetRunMode(RUN_MODE_DEVELOPMENT);
    // Registration fails while the builtins are still bound, so leftovers have to go first.
    UnregisterAllBuiltins();
    ASSERT_TRUE(RegisterMahjongBuiltins());
    EnsureScriptState();
    ResetMahjongState(&gMahjongState);
    std::memset(&gMahjongWall, 0, sizeof gMahjongWall);
    // Every exchanged variable, as the game's scripts declare them.
    size_t n;
    const MahjongStateEntry* table = MahjongStateTable(&n);
    for (size_t i = 0; i < n; ++i) {
      const MahjongStateEntry& e = table[i];
      std::string name = e.name;
      // Each kind of array gets its own empty value: 600 for tile slots, -1 for dora and discard
      // lists, 0 for the rest. Matching on com_end2 keeps the planned kinds in com_end out of the
      // tile group.
      bool tiles = name.find("pre_te") != std::string::npos || name.find("com_end2") != std::string::npos;
      bool ends = name.find("dora") != std::string::npos || name.find("sute#") != std::string::npos;
      if (e.room == 0) SetIntVariable(e.name, 0);
      else PutArray(e.name, e.room == 42 || e.room == 120 ? 3 : 1, e.room, tiles ? 600 : ends ? -1 : 0);
    }
    // Selects four players. It comes after the loop, which sets the scalars to 0.
    SetIntVariable("@M_maj_mode@GLOBAL", 4);
    EngineSrand(11);
  }
  void TearDown() override {
    // A builtin that cannot find a variable reports it in a message box, so an empty transcript
    // shows that the names in the table were enough.
    EXPECT_TRUE(plat::HeadlessMessageBoxes().transcript.empty());  // no variable went missing
    ShutdownScriptState();
    UnregisterAllBuiltins();
    ResetMahjongState(&gMahjongState);
  }

  // Runs one builtin and returns its integer result. Arguments are pushed last to first, so {3,
  // 152} leaves 3 on top. A missing name gives 0 after a recorded failure, because fatal
  // assertions cannot be used in a function that returns a value.
  static int32_t Call(const char* name, std::vector<int32_t> args = {}) {
    const BuiltinEntry* e = FindBuiltinByName(name);
    EXPECT_NE(e, nullptr) << name;
    if (!e) return 0;
    // Measured before the arguments go on, so height + 1 afterwards proves that the builtin
    // consumed them all and left exactly one value.
    const int32_t height = GetStackHeight();
    for (size_t k = args.size(); k-- > 0;) PushInt(args[k]);  // the first argument on top
    CallBuiltin(e->hash, static_cast<int32_t>(args.size()), false);
    EXPECT_EQ(GetStackHeight(), height + 1) << name;
    const ScriptValue* top = GetStackTop();
    EXPECT_EQ(top->type, VT_INT) << name;
    int32_t result = top->i;
    PopValue();
    return result;
  }
  // These accessors work only for names that SetUp has declared. Indices are flat: slot 0 of seat
  // 1 in a row of 14 is index 14.
  static int32_t Int(const char* name) { return FindVariableByName(name)->i; }
  static int32_t At(const char* name, size_t i) { return static_cast<int32_t>(FindVariableByName(name)->arr->words[i]); }
  static void SetAt(const char* name, size_t i, int32_t v) { FindVariableByName(name)->arr->words[i] = static_cast<uint32_t>(v); }
};

TEST_F(MahjongBuiltinsTest, BoundUnderTheirListedHashes) {
  for (const Named& n : kNames) {
    const BuiltinEntry* e = FindBuiltinByName(n.name);
    ASSERT_NE(e, nullptr) << n.name;
    EXPECT_EQ(e->hash, n.hash) << n.name;
    EXPECT_EQ(FindBuiltin(n.hash), e) << n.name;
    EXPECT_NE(e->regular, nullptr);
  }
  EXPECT_EQ(BuiltinCount(), sizeof kNames / sizeof kNames[0]);
  // A second registration is refused while the first is in force.
  EXPECT_FALSE(RegisterMahjongBuiltins());
}

TEST_F(MahjongBuiltinsTest, WallBuiltinsCopyTheStateInAndOut) {
  EXPECT_EQ(Call("mahjong_build_wall"), 0);
  EXPECT_EQ(Int("@M_pi_tumo_nokori@GLOBAL"), 70);
  // Saved before the deal. The hand takes the first thirteen tiles, so next[13] is the following
  // draw, and the dora and its hidden partner come from positions 14 and 15.
  int32_t next[14];
  std::memcpy(next, gMahjongWall.tiles, sizeof next);
  EXPECT_EQ(Call("mahjong_deal_my_hand"), 0);
  std::vector<int32_t> hand;
  for (int i = 0; i < 13; ++i) hand.push_back(At("@M_my_pre_te#@GLOBAL", i));
  EXPECT_TRUE(std::is_sorted(hand.begin(), hand.end()));
  EXPECT_EQ(At("@M_my_pre_te#@GLOBAL", 13), 600);
  EXPECT_EQ(Call("mahjong_draw"), next[13]);
  EXPECT_EQ(At("@M_my_pre_te#@GLOBAL", 13), 600);  // a draw puts nothing into a hand
  EXPECT_EQ(Call("mahjong_open_dora"), 0);
  EXPECT_EQ(At("@M_dora#@GLOBAL", 0), gMahjongWall.tiles[14]);
  EXPECT_EQ(At("@M_dora_ura#@GLOBAL", 0), gMahjongWall.tiles[15]);
  EXPECT_EQ(At("@M_dora#@GLOBAL", 1), -1);
  int32_t taken = Call("mahjong_take_kind", {37});
  EXPECT_EQ(taken / 10, 37);
  // No tile has kind 40, so the search ends with -1 and takes nothing.
  EXPECT_EQ(Call("mahjong_take_kind", {40}), -1);
  int32_t pos = gMahjongWall.drawPos;
  EXPECT_EQ(Call("mahjong_return_tile", {taken}), 0);
  // Returning a tile undoes one take, so the position steps back by one.
  EXPECT_EQ(gMahjongWall.drawPos, pos - 1);
  SetIntVariable("@M_my_luck@GLOBAL", 0);
  int32_t drawn = Call("mahjong_my_draw");
  EXPECT_GE(drawn, 10);
  EXPECT_LT(drawn, 380);
  // The mirror holds what the scripts hold, not what a test put there before the call.
  gMahjongState.myScore = 12345;
  // The call must start from 250. If the copy from the script variables were skipped, the planted
  // 12345 could survive.
  SetIntVariable("@M_my_score@GLOBAL", 250);
  Call("mahjong_exhaustive_draw");
  EXPECT_EQ(Int("@M_my_score@GLOBAL") % 5, 0);
  EXPECT_NE(gMahjongState.myScore, 12345);
}

TEST_F(MahjongBuiltinsTest, HandBuiltinsTakeSeatAndTileArguments) {
  // Three runs and the pairs 5p and 1z: a third copy of either completes the hand, hence two
  // waits.
  const int32_t hand[14] = {10, 20, 30, 150, 151, 170, 180, 190, 250, 260, 270, 310, 311, 600};
  for (int i = 0; i < 14; ++i) SetAt("@M_my_pre_te#@GLOBAL", i, hand[i]);
  SetIntVariable("@M_last_sute_pl@GLOBAL", 2);
  EXPECT_EQ(Call("mahjong_count_waits", {3}), 2);  // 5p and 1z
  EXPECT_EQ(Call("mahjong_pon", {3, 152}), 0);
  EXPECT_EQ(At("@M_my_naki_flag#@GLOBAL", 0), MAHJONG_CALL_PON);
  EXPECT_EQ(At("@M_my_pre_te#@GLOBAL", 0), 152);  // from seat 2: the first slot of the set
  EXPECT_EQ(At("@M_my_naki_flag2#@GLOBAL", 0), 1);
  // The kan check reads the state and stores nothing back.
  SetAt("@M_my_pre_te#@GLOBAL", 13, 153);
  SetIntVariable("@M_kan_kazu@GLOBAL", 0);
  // Planted to catch a stale mirror. The script variable says 0, so the kan below must make it 1;
  // counting on from 77 would give 78.
  gMahjongState.kanCount = 77;
  EXPECT_EQ(Call("mahjong_check_kan", {0}), 1);
  // The fourth 5p joins the existing pon instead of opening a new set. The three slots change to
  // the open kan flag and slot 13 becomes empty.
  EXPECT_EQ(Call("mahjong_kan", {3, 153}), 0);  // added to the pon
  EXPECT_EQ(At("@M_my_naki_flag#@GLOBAL", 2), MAHJONG_CALL_OPEN_KAN);
  EXPECT_EQ(Int("@M_kan_kazu@GLOBAL"), 1);
  EXPECT_EQ(Int("@O_is_kan_cyokugo@GLOBAL"), 1);
  EXPECT_EQ(At("@M_my_pre_te#@GLOBAL", 13), 600);
  SetNanido(3);
  EXPECT_EQ(Call("get_nanido"), 3);
  // Seat winds in a four-player game, the first dealer at ring position 1.
  SetIntVariable("@M_tatioya@GLOBAL", 1);
  Call("mahjong_set_winds");
  EXPECT_EQ(At("@M_com_kaze#@GLOBAL", 1), 0);
  // Winds count from the dealer: the player sits at ring position 3 and the dealer at 1, so 3 - 1
  // = 2.
  EXPECT_EQ(Int("@M_my_kaze@GLOBAL"), 2);
}

TEST_F(MahjongBuiltinsTest, DealAndComputerBuiltinsWorkOnTheScriptsState) {
  for (int s = 0; s < 3; ++s) {
    SetAt("@com_lvl#@GLOBAL", s, 2);  // the riichi recipe, always built
    SetAt("@com_tuyosa#@GLOBAL", s, 5);
  }
  Call("mahjong_build_wall");
  EXPECT_EQ(Call("set_com_end"), 0);
  int32_t priority = Int("@M_com_yuusen@GLOBAL");
  // Fatal, because priority is used below as a row index and only 0 to 2 stay inside the 42 slots.
  ASSERT_GE(priority, 0);
  ASSERT_LE(priority, 2);
  for (int i = 0; i < 42; ++i) EXPECT_GE(At("@M_com_end#@GLOBAL", i), 1);
  EXPECT_EQ(At("@M_com_do_reach#@GLOBAL", 1), 1);
  EXPECT_EQ(At("@M_com_end2#@GLOBAL", 0), 600);  // the deal takes no tile
  EXPECT_EQ(Call("mahjong_com_refresh_hand", {1}), 0);
  // The deal plans kinds only. Refreshing turns them into displayable codes by taking copy 0, kind
  // * 10.
  EXPECT_EQ(At("@M_com_pre_te#@GLOBAL", 14), At("@M_com_end#@GLOBAL", 14) * 10);
  int32_t slot = Call("mahjong_com_discard_slot", {0});
  EXPECT_GE(slot, 0);
  EXPECT_LE(slot, 12);  // no discards yet: always from the hand
  int32_t code = Call("mahjong_com_draw", {0});
  EXPECT_GE(code, 10);
  EXPECT_EQ(Call("com_set_tenpai", {priority, code}), 1);
  // A waiting hand has thirteen tiles, so slot 13 is empty, and com_end2, still empty after the
  // deal, now holds the hand.
  EXPECT_EQ(At("@M_com_pre_te#@GLOBAL", priority * 14 + 13), 600);
  EXPECT_NE(At("@M_com_end2#@GLOBAL", priority * 14), 600);
  EXPECT_EQ(Call("mahjong_com_try_pon", {0}), 0);  // nothing discarded yet
}

}  // namespace
