// The machine's table of built-ins against the constants published beside each name,
// and the dispatcher's handling of a hash that nothing binds.
#include <cstring>
#include <set>

#include "services_fixture.h"
#include "vm/dispatch.h"

namespace {

struct Expected {
  uint32_t hash;
  const char* name;
  bool direct;
};

// Copied from the published tables of the waits, threads, modes, events and calls.
constexpr Expected kExpected[] = {
    {0xCF35F0E3, "wait", false},
    {0xFF75CD29, "timer_sync", false},
    {0x4662E95D, "draw_wait", false},
    {0x008ACBC0, "wait_click", false},
    {0x892E9B20, "get_click", false},
    {0x1204D7E8, "wait_key_release", false},
    {0x4EF903F3, "thread_end", false},
    {0x9FB53FBE, "thread_is_exist", false},
    {0x461EA516, "thread_set_restart", false},
    {0xAE497F1A, "thread_begin_child", false},
    {0x3704C919, "exit", false},
    {0x32530606, "system_restart_file", false},
    {0x8D8FB32E, "system_end", false},
    {0x806261CE, "set_clock_speed", false},
    {0x4B306C5C, "skip_force", false},
    {0x86F0F608, "skip_read", false},
    {0xFAC4F361, "set_auto_mode", false},
    {0x9EF1DDC3, "set_fast_mode", false},
    {0x818A4B92, "reset_fast_mode", false},
    {0xBC42CA9A, "set_fast_stat", false},
    {0x3C84073C, "get_fast_stat", false},
    {0xA62AA5EB, "is_fast_mode", false},
    {0xC21F8B49, "is_auto_mode", false},
    {0x0EBC053B, "auto_mode_config", false},
    {0x3EABF498, "fast_mode_config", false},
    {0x81CE0485, "fast_mode_disable", false},
    {0x8C7F4C1E, "fast_mode_enable", false},
    {0xC102BCC3, "skip_to_next_choice", false},
    {0x38721A26, "is_skipping_to_choice", false},
    {0xF3D276F1, "end_skip_to_choice", false},
    {0x8FE5D6E7, "enable_next_choice", false},
    {0x45ACD4A7, "disable_next_choice", false},
    {0xC68C011A, "prevsel_enable", false},
    {0x86E933D1, "prevsel_disable", false},
    {0xF6416E87, "is_read_marked", false},
    {0xDD2056F6, "is_read", false},
    {0x7547C477, "set_read_filter", false},
    {0x60085FA4, "mouse_disable", false},
    {0x44BC7555, "mouse_enable", false},
    {0xB84C9953, "mouse_set_pos", false},
    {0xD4590BD3, "mouse_move", false},
    {0xAB13BE44, "show_mouse_cursor", false},
    {0x62374297, "screen_mode", false},
    {0x078A756E, "event_add", false},
    {0x1295BBDA, "event_add_first", false},
    {0xA93C9856, "event_release", false},
    {0x76EE6C90, "do_event", true},
    {0x29F1AC40, "do_event_single", true},
    {0xCD00D280, "call", true},
    {0x10DB0A43, "load_library", true},
    {0x9627DDC3, "call_sub", true},
    {0xEDEFB0B0, "call_sub_str", true},
    {0x718EF651, "exec", true},
    {0x1E24E1B6, "jump_function", true},
    {0xF2F9DAA8, "thread_begin", false},
};

using BuiltinTableTest = ServicesTest;

TEST_F(BuiltinTableTest, EveryEntryCarriesItsPublishedHashAndKind) {
  ASSERT_EQ(kVmServiceBuiltinCount, std::size(kExpected));
  std::set<std::string> seen;
  for (size_t k = 0; k < kVmServiceBuiltinCount; ++k) {
    const BuiltinEntry& e = kVmServiceBuiltins[k];
    const Expected* x = nullptr;
    for (const Expected& c : kExpected)
      if (std::strcmp(c.name, e.name) == 0) x = &c;
    ASSERT_NE(x, nullptr) << e.name;
    EXPECT_TRUE(seen.insert(e.name).second) << e.name;
    EXPECT_EQ(e.hash, x->hash) << e.name;
    EXPECT_EQ(e.direct != nullptr, x->direct) << e.name;
    EXPECT_EQ(e.regular != nullptr, !x->direct) << e.name;
    // Bound in the dispatcher to this very entry.
    EXPECT_EQ(FindBuiltin(e.hash), &e) << e.name;
  }
}

TEST_F(BuiltinTableTest, NoHashOrHandlerTwiceButTheSecondHashOfCall) {
  std::set<uint32_t> hashes;
  std::map<uintptr_t, std::vector<std::string>> byHandler;
  for (size_t k = 0; k < kVmServiceBuiltinCount; ++k) {
    const BuiltinEntry& e = kVmServiceBuiltins[k];
    EXPECT_TRUE(hashes.insert(e.hash).second) << e.name;
    uintptr_t fn = e.direct ? reinterpret_cast<uintptr_t>(e.direct) : reinterpret_cast<uintptr_t>(e.regular);
    byHandler[fn].push_back(e.name);
  }
  for (auto& [fn, names] : byHandler) {
    if (names.size() == 1) continue;
    EXPECT_EQ(names, (std::vector<std::string>{"call", "load_library"}));
  }
  // Across every table registered in this program, a hash is bound once.
  std::set<uint32_t> all;
  for (size_t k = 0; k < BuiltinCount(); ++k) EXPECT_TRUE(all.insert(BuiltinAt(k)->hash).second);
  // A second registration of the table binds nothing new.
  size_t before = BuiltinCount();
  EXPECT_TRUE(RegisterVmServiceBuiltins());
  EXPECT_EQ(BuiltinCount(), before);
}

// An unbound hash is reported with the hash and completes as a call whose handler
// pushed nothing: the arguments are released and the stack stays balanced.
TEST_F(BuiltinTableTest, UnboundHashReportsAndKeepsTheStackBalanced) {
  struct Case {
    const char* call;
    int32_t expectHeightDelta;  // against the height before the arguments
  } cases[] = {
      {"CALL_BUILTIN {12345678} 0", 1},
      {"CALL_BUILTIN_DISCARD {12345678} 0", 0},
      {"CALL_BUILTIN {12345678} 2", 1},
      {"CALL_BUILTIN_DISCARD {12345678} 2", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.call);
    errors_.clear();
    bool twoArgs = std::strstr(c.call, " 2") != nullptr;
    std::string src = std::string(".entry\n") +
                      "  PUSH_STRING \"below\"\n"  // a value of the caller under the call
                      + (twoArgs ? "  PUSH_STRING \"b\"\n  PUSH_STRING \"a\"\n" : "") + "  " + c.call +
                      "\n  PUSH_INT -1\n  CALL_BUILTIN_DISCARD wait 1\n";
    int64_t strings = LiveScriptStrings();
    Start("unbound", src);
    Pass();
    ScriptThread* t = FindThreadById(0);
    ASSERT_NE(t, nullptr);
    // slot 0, "below", the result (if kept), then the pending wait's argument
    EXPECT_EQ(t->frames[0].sp, 1 + 1 + c.expectHeightDelta + 1);
    // "below", and a kept result: the int 0 without arguments, else the first argument
    // moved into the result slot (one owner each).
    bool keptString = twoArgs && c.expectHeightDelta;
    EXPECT_EQ(LiveScriptStrings(), strings + 1 + (keptString ? 1 : 0));
    if (c.expectHeightDelta) {
      EXPECT_EQ(t->stack[2].type, keptString ? VT_STRING : VT_INT);
      EXPECT_NE(t->stack[2].ptr, t->stack[1].ptr);  // no value with two owners
      if (keptString) EXPECT_STREQ(t->stack[2].str->text, "a");
    }
    ASSERT_EQ(errors_.size(), 1u);
    EXPECT_NE(errors_[0].find("[12345678]"), std::string::npos) << errors_[0];
    // The next instruction ran: the wait is pending.
    EXPECT_EQ(t->frames[0].waitUntil, -1);
    ResetScriptThread(t);
  }
}

}  // namespace
