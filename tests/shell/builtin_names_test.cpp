// The assembler knows every built-in of the engine by name, from the tables start-up
// registers: each name assembles to its own hash and disassembles back to the name.
#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <string>

#include "shell/shell.h"
#include "vlasm/vlasm.h"
#include "vm/dispatch.h"

namespace {

uint32_t HashOfCall(const std::string& name) {
  vlasm::AsmResult r = vlasm::Assemble(".entry\n CALL_BUILTIN_DISCARD " + name + " 0\n RETURN\n");
  EXPECT_TRUE(r.ok) << name << ": " << r.error;
  if (!r.ok) return 0;
  std::vector<uint8_t> bytes = r.Bytes();
  std::string text = vlasm::Disassemble(bytes.data(), bytes.size());
  if (name[0] != '{') EXPECT_NE(text.find("CALL_BUILTIN_DISCARD " + name + " 0"), std::string::npos) << text;
  // The instruction: 16-bit opcode, then the 32-bit hash.
  const std::vector<uint8_t>& code = r.object.code;
  if (code.size() < 6) return 0;
  return code[2] | code[3] << 8 | code[4] << 16 | static_cast<uint32_t>(code[5]) << 24;
}

TEST(BuiltinNames, EverySubsystemsBuiltinsAssembleByName) {
  RegisterEngineBuiltins();
  // One built-in of each subsystem's table, with the constant listed beside it.
  const struct {
    const char* name;
    uint32_t hash;
  } known[] = {
      {"system_end", 0x8D8FB32E},       {"debugout", 0xF3679C34},     {"page_create", 0x83D81F59},
      {"grp_boxfill", 0xD01BE374},      {"sprite_create", 0xEF4581DC}, {"console_set", 0x403960F8},
      {"clickarea_update", 0x3A3BFB29}, {"areaevent_set", 0xF8D18340},
  };
  for (const auto& k : known) EXPECT_EQ(HashOfCall(k.name), k.hash) << k.name;
  // Every registered name: a name listed twice assembles to its first entry.
  std::set<std::string> seen;
  size_t named = 0;
  for (size_t i = 0; i < BuiltinCount(); ++i) {
    const BuiltinEntry* e = BuiltinAt(i);
    if (!e->name || !seen.insert(e->name).second) continue;
    ++named;
    EXPECT_EQ(HashOfCall(e->name), e->hash) << e->name;
  }
  // Music, saves, mahjong, movies, settings and the message window are all in.
  for (const char* name : {"music", "voice", "sound_ch", "do_save", "loadsave_select_dialog", "mahjong_deal_my_hand",
                           "movie_play", "config_dialog", "console_on", "clickarea_clear"})
    EXPECT_TRUE(seen.count(name)) << name;
  EXPECT_GT(named, 300u);
  // Hashes stay accepted.
  EXPECT_EQ(HashOfCall("{8D8FB32E}"), 0x8D8FB32Eu);
}

}  // namespace
