// A small assembled program that reads a content file with the built-ins and works on
// its fields, run by the interpreter.
#include "builtins_fixture.h"
#include "vlasm/vlasm.h"
#include "vm/dispatcher_builtins.h"
#include "vm/variables.h"

// Assembles a small program, runs it headless and checks the variables it leaves behind, then
// checks that two groups of built-ins can be registered side by side. Script arguments are pushed
// last to first, so the text a call works on is pushed just before the call. The folder must be
// mounted before the run, because the program opens its file by a bare name.
class ProgramTest : public BuiltinsTest {};

TEST_F(ProgramTest, ReadsAFileAndSplitsItsText) {
  // file_read takes 42 and file_read$ the quoted name. file_read_line$ then gives the second line,
  // so the note and the first line's end are passed over.
  WriteFile("data/table.dat", "42, \"" + J(u8"名前テスト") + "\" ; note\nred,green,blue\n");
  ASSERT_EQ(MountArchiveOrFolder("data", 0), 0);
  std::string error;
  ASSERT_NE(vlasm::AssembleAndInstall("start", R"(
.entry
  PUSH_STRING "table.dat"
  CALL_BUILTIN file_open 1
  ASSIGN_INT_POP @h:int
  PUSH_VAR @h:int
  CALL_BUILTIN file_read 1
  ASSIGN_INT_POP @num:int
  PUSH_VAR @h:int
  CALL_BUILTIN file_read$ 1
  ASSIGN_STRING_POP @name:string
  PUSH_VAR @h:int
  CALL_BUILTIN file_read_line$ 1
  ASSIGN_STRING_POP @line:string
  PUSH_VAR @h:int
  CALL_BUILTIN_DISCARD file_close 1
  PUSH_INT 2
  PUSH_INT 1
  PUSH_VAR @name:string
  CALL_BUILTIN strmid$ 3
  ASSIGN_STRING_POP @mid:string
  PUSH_INT 2
  PUSH_VAR @line:string
  CALL_BUILTIN string_field 2
  ASSIGN_STRING_POP @third:string
  PUSH_STRING "GREEN"
  PUSH_VAR @line:string
  CALL_BUILTIN strstr 2
  ASSIGN_INT_POP @pos:int
  PUSH_INT 3
  PUSH_STRING "@num"
  CALL_BUILTIN_DISCARD set_variable 2
  RETURN
)",
                                      &error),
            nullptr)
      << error;
  HeadlessRunResult r = RunProgramHeadless({});
  EXPECT_TRUE(r.finished);
  // A missing or non-string variable gives a marker text, so the comparison fails with a readable
  // message.
  auto text = [](const char* name) {
    ScriptValue* v = FindVariableByName(name);
    return v && v->type == VT_STRING ? std::string(v->str->text) : std::string("<missing>");
  };
  // The file put 42 here; 3 shows that set_variable found the variable by its name in a string.
  EXPECT_EQ(FindVariableByName("@num")->i, 3);
  EXPECT_EQ(text("@name"), J(u8"名前テスト"));
  EXPECT_EQ(text("@mid"), J(u8"前テ"));
  EXPECT_EQ(text("@line"), "red,green,blue");
  EXPECT_EQ(text("@third"), "blue");
  // "red," takes positions 0 to 3, so GREEN matches at 4, ignoring case.
  EXPECT_EQ(FindVariableByName("@pos")->i, 4);
  EXPECT_EQ(OpenTextFileCount(), 0u);
  EXPECT_TRUE(Errors().empty());
}

TEST_F(ProgramTest, GeneralTablesSitBesideTheMachinesOwn) {
  UnregisterAllBuiltins();
  // Both registrations must succeed on the emptied table, so neither group may clash with the
  // other.
  ASSERT_TRUE(RegisterVmServiceBuiltins());
  EXPECT_TRUE(RegisterGeneralBuiltins());
  // A few hashes as listed beside the built-ins, looked up both ways.
  struct Case {
    uint32_t hash;
    const char* name;
  } cases[] = {{0x8AEF9167u, "strmid$"}, {0x4694366Au, "string_hash"}, {0xE4E3B40Du, "file_open"},
               {0xDACA10AFu, "open_url"}, {0xF3679C34u, "debugout"}, {0x134D5585u, "array_default_string"}};
  for (const Case& c : cases) {
    ASSERT_NE(FindBuiltin(c.hash), nullptr) << c.name;
    EXPECT_STREQ(FindBuiltin(c.hash)->name, c.name);
    EXPECT_EQ(FindBuiltinByName(c.name)->hash, c.hash);
  }
}
