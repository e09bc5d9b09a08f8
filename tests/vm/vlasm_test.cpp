// The assembler and disassembler: encodings, round trips over the whole opcode table,
// CP932 text, and errors in the text form.
#include "vm_fixture.h"

#include "foundation/hash.h"
#include "vm/opcodes.h"

#include <sys/stat.h>
#include <unistd.h>
#include <cstdio>

namespace {

using VlasmTest = VmTest;

// One instruction of every defined opcode, with operands of its kind.
std::string EveryOpcode() {
  // The label gives jump operands a target that is already defined, and $main serves as the target
  // of call operands.
  std::string s = ".lines 40\n.function $main\n.entry $main\ntop:\n";
  for (size_t k = 0; k < OpCount(); ++k) {
    const OpInfo& op = OpAt(k);
    s += std::string("  ") + op.name;
    // Below 0x800 the low three bits of an opcode give its value type. Element operands must name
    // a matching type: 1 is float, 2 is string and the rest use int.
    int type = op.code < 0x800 ? (op.code & 7) : 0;
    // A new operand kind needs a case here, or its instructions are written without operands and
    // the assembler rejects them.
    switch (op.kind) {
      case OperandKind::None: break;
      case OperandKind::Int32: s += " -123456"; break;
      case OperandKind::Float32: s += " 2.5"; break;
      case OperandKind::Int16: s += " 17"; break;
      // Mixes double-byte text, a newline and a control byte, so the disassembler has to write
      // escapes that the assembler reads back.
      case OperandKind::Text: s += " \"テキスト\\n\\x01\""; break;
      case OperandKind::Var: s += std::string(" @v:") + (type <= 5 ? "int" : "int") + "/3"; break;
      case OperandKind::ElemVar: s += " %e:" + std::string(type == 1 ? "float" : type == 2 ? "string" : "int") + "[2]/0"; break;
      case OperandKind::Call: s += " $main 2"; break;
      case OperandKind::Builtin: s += " t_capture 1"; break;
      case OperandKind::Types: s += " int float string_array"; break;
      case OperandKind::Rel: s += " top"; break;
      case OperandKind::Table: s += " top top"; break;
    }
    s += "\n";
  }
  return s;
}

TEST_F(VlasmTest, DisassemblyAssemblesToTheSameBytes) {
  for (bool scrambled : {false, true}) {
    vlasm::AsmResult first = vlasm::Assemble(EveryOpcode());
    ASSERT_TRUE(first.ok) << first.error;
    // Set only on the first result. The second starts from text alone, so the bytes match only if
    // the disassembly records the scrambled form.
    first.scrambled = scrambled;
    std::vector<uint8_t> bytes = first.Bytes();
    std::string text = vlasm::Disassemble(bytes.data(), bytes.size());
    vlasm::AsmResult second = vlasm::Assemble(text);
    ASSERT_TRUE(second.ok) << second.error << "\n" << text;
    // Bytes are compared, not text, since the disassembler need not reproduce the source's
    // spelling.
    EXPECT_EQ(second.Bytes(), bytes);
  }
  // Odd bytes survive as data: undefined opcodes, flags outside the defined ones, an
  // instruction cut by the end.
  const char* odd = ".entry 3\n .word 0x0999\n .byte 7\n PUSH_VAR @x:int/2 flags=0xE0FF\n .word 0x0800 0x1234";
  // The word and the byte take 3 bytes, so .entry 3 points at PUSH_VAR, and the instructions after
  // them start at odd offsets.
  vlasm::AsmResult r = vlasm::Assemble(odd);
  ASSERT_TRUE(r.ok) << r.error;
  std::vector<uint8_t> bytes = r.Bytes();
  std::string text = vlasm::Disassemble(bytes.data(), bytes.size());
  vlasm::AsmResult again = vlasm::Assemble(text);
  ASSERT_TRUE(again.ok) << again.error << "\n" << text;
  EXPECT_EQ(again.Bytes(), bytes);
}

TEST_F(VlasmTest, EncodingsFollowTheOpcodeTable) {
  vlasm::AsmResult r = vlasm::Assemble(
      ".function $init\n.entry $init\n PUSH_STRING \"漢字\"\n PUSH_VAR _i:int/-2 post++ neg\n"
      " ELEM_ADD_ASSIGN_INT_POP #t@CONFIG:int[3]/5\n CALL_BUILTIN t_wait 1\n JUMP next\nnext:\n");
  ASSERT_TRUE(r.ok) << r.error;
  // Words are little-endian: slot -2 is FE FF. The string length is 5, four CP932 bytes plus the
  // NUL. A jump counts from the end of its own instruction, so going to the next one is 0.
  const std::vector<uint8_t> expected = {
      0x01, 0x08, 0x05, 0x00, 0x8A, 0xBF, 0x8E, 0x9A, 0x00,  // PUSH_STRING, CP932, NUL counted
      0x02, 0x08, 0x6B, 0x00, 0, 0, 0, 0, 0xFE, 0xFF,       // PUSH_VAR flags: local, int, post++, neg
      0xF0, 0x02, 0x00, 0x18, 0, 0, 0, 0, 0x05, 0x00,       // 0x1D0 + 0x60 + 0xC0: eternal, 3 indices
      0x34, 0x08, 0x02, 0x00, 0x57, 0x7E, 0x01, 0x00,       // CALL_BUILTIN by the table's hash
      0x2C, 0x08, 0x00, 0x00, 0x00, 0x00,                   // JUMP to the next instruction
  };
  std::vector<uint8_t> code = r.object.code;
  uint32_t h1 = VariableNameHash("_i"), h2 = Crc32String("#t@CONFIG");
  // The name hashes are blanked to match the zeros in the table and checked separately below.
  // PUSH_VAR starts at 9 and the element instruction at 19, and each hash follows 4 bytes of
  // opcode and flags, at 13 and 23.
  std::memcpy(&code[13], "\0\0\0\0", 4);
  std::memcpy(&code[23], "\0\0\0\0", 4);
  EXPECT_EQ(code, expected);
  uint32_t got1, got2;
  std::memcpy(&got1, &r.object.code[13], 4);
  std::memcpy(&got2, &r.object.code[23], 4);
  EXPECT_EQ(got1, h1);
  EXPECT_EQ(got2, h2);
  ASSERT_EQ(r.object.functions.size(), 1u);
  // Function names get the same default @GLOBAL suffix as variables before hashing.
  EXPECT_EQ(r.object.functions[0].nameHash, Crc32String("$init@GLOBAL"));
  EXPECT_EQ(r.object.entryOffset, 0);
}

TEST_F(VlasmTest, ErrorsNameTheLine) {
  // An error inside a macro body gives the line of the macro's use, then the macro's name. An
  // unknown .entry label has no line number in its message.
  struct Case {
    const char* source;
    const char* error;
  } cases[] = {
      {"  NOPE 1", "line 1: unknown instruction NOPE"},
      {"\n  JUMP nowhere", "line 2: unknown label nowhere"},
      {"  PUSH_VAR x:int", "line 1: variable needs a scope sigil"},
      {"  PUSH_VAR _x:int", "line 1: local variable needs its slot /N"},
      {"  PUSH_INT", "line 1: PUSH_INT takes 1 operand(s)"},
      {"  PUSH_INT 99999999999", "line 1: number out of range"},
      {"  CALL_BUILTIN no_such 0", "line 1: unknown built-in no_such"},
      {"  PUSH_STRING \"a\\q\"", "line 1: unknown escape \\q"},
      {"  PUSH_STRING \"open", "line 1: unterminated string"},
      {"  PUSH_ELEM @a:int", "line 1: element instruction needs [k] indices"},
      {"  PUSH_VAR @a:int[1]", "line 1: indices only for element instructions"},
      {"a:\na:", "line 2: label defined twice: a"},
      {".entry missing", "unknown label missing in .entry"},
      {"  ALLOC_LOCALS bogus", "line 1: type expected: bogus"},
      {".macro M a\n PUSH_INT \\a", "line 2: .macro M has no .endm"},
      {".endm", "line 1: .endm without .macro"},
      {".macro M a\n NOPE \\a\n.endm\n\n M 1", "line 5: in M: unknown instruction NOPE"},
      {".macro M a\n.endm\n M 1, 2", "line 3: macro M takes 1 arguments"},
      {" FUNC $f", "line 1: FUNC needs name(arguments)"},
      {" BUILTIN timer(1, , 2)", "line 1: empty argument 2"},
      {" BUILTIN timer(abc)", "line 1: argument 1 is not a value: abc"},
      {".include \"/no/such/file.vlasm\"", "line 1: cannot read /no/such/file.vlasm"},
  };
  for (const Case& c : cases) {
    vlasm::AsmResult r = vlasm::Assemble(c.source);
    EXPECT_FALSE(r.ok) << c.source;
    // Position 0 means the message must begin with the expected text; more may follow it.
    EXPECT_EQ(r.error.find(c.error), 0u) << c.source << " -> " << r.error;
  }
}

// The call forms and macros give the same bytes as the instructions written out.
TEST_F(VlasmTest, CallFormsAndMacrosExpandToPlainInstructions) {
  // The V delimiter is needed because the text contains )", which would end a plain raw string.
  // Arguments are pushed last to first, so the first ends on top, and &$main becomes the
  // function's hash. \@ differs per expansion; without it the second SHOW would define done twice.
  const char* aided = R"V(
.macro SHOW text, n
  BUILTIN debugout("\text", \n, 2.5, @v:int, &$main)
  JUMP done\@
done\@:
.endm
.function $main
.entry $main
  SHOW "a, (b)", -3   ; comment
  SHOW "c", 4
  FUNC_VALUE $main(1)
  POP
  BUILTIN_VALUE t_capture()
  RETURN
)V";
  // PUSH_INT takes a signed number, so a hash with its top bit set must be written as a negative.
  const std::string hash = std::to_string(static_cast<int32_t>(vlasm::FunctionNameHash("$main")));
  const std::string plain = R"V(
.function $main
.entry $main
  PUSH_INT )V" + hash + R"V(
  PUSH_VAR @v:int
  PUSH_FLOAT 2.5
  PUSH_INT -3
  PUSH_STRING "a, (b)"
  CALL_BUILTIN_DISCARD t_capture 5
  JUMP d1
d1:
  PUSH_INT )V" + hash + R"V(
  PUSH_VAR @v:int
  PUSH_FLOAT 2.5
  PUSH_INT 4
  PUSH_STRING "c"
  CALL_BUILTIN_DISCARD t_capture 5
  JUMP d2
d2:
  PUSH_INT 1
  CALL $main 1
  POP
  CALL_BUILTIN t_capture 0
  RETURN
)V";
  // debugout is not registered here; the test built-in stands in for it.
  std::string source = aided;
  // The loop ends because the replacement does not contain the name being searched for.
  for (size_t at; (at = source.find("debugout")) != std::string::npos;) source.replace(at, 8, "t_capture");
  vlasm::AsmResult a = vlasm::Assemble(source);
  ASSERT_TRUE(a.ok) << a.error;
  vlasm::AsmResult b = vlasm::Assemble(plain);
  ASSERT_TRUE(b.ok) << b.error;
  // Label names leave no trace in the bytes, so d1 and d2 can stand for the macro's generated
  // labels.
  EXPECT_EQ(a.Bytes(), b.Bytes());
}

TEST_F(VlasmTest, IncludedFilesAreRelativeToTheIncludingFile) {
  // mkdtemp writes the final name into this buffer, so it must be a writable array.
  char pattern[] = "/tmp/vlasm-include-XXXXXX";
  ASSERT_TRUE(mkdtemp(pattern));
  const std::string dir = pattern;
  ASSERT_EQ(mkdir((dir + "/lib").c_str(), 0700), 0);
  auto write = [](const std::string& path, const char* text) {
    FILE* f = std::fopen(path.c_str(), "wb");
    std::fputs(text, f);
    std::fclose(f);
  };
  // b.vlasm exists only in lib, so this include works only if it is resolved against the folder of
  // a.vlasm. The macro it defines must then reach main.vlasm through both levels.
  write(dir + "/lib/a.vlasm", ".include \"b.vlasm\"\n");
  write(dir + "/lib/b.vlasm", ".macro ONE\n PUSH_INT 1\n.endm\n");
  write(dir + "/main.vlasm", ".include \"lib/a.vlasm\"\n.entry\n ONE\n RETURN\n");
  vlasm::AsmResult r = vlasm::AssembleFile(dir + "/main.vlasm");
  EXPECT_TRUE(r.ok) << r.error;
  write(dir + "/lib/b.vlasm", "\n BOGUS\n");
  r = vlasm::AssembleFile(dir + "/main.vlasm");
  EXPECT_FALSE(r.ok);
  // The message runs from the outermost file inwards, naming each include as it was written.
  EXPECT_EQ(r.error, "line 1: in lib/a.vlasm line 1: in b.vlasm line 2: unknown instruction BOGUS");
  // rmdir removes only empty directories, so files go first, then lib, then its parent.
  std::remove((dir + "/lib/a.vlasm").c_str());
  std::remove((dir + "/lib/b.vlasm").c_str());
  std::remove((dir + "/main.vlasm").c_str());
  rmdir((dir + "/lib").c_str());
  rmdir(dir.c_str());
}

TEST_F(VlasmTest, NotAnObjectIsSaidSo) {
  const uint8_t junk[] = {1, 2, 3};
  // Bad input yields a message in the returned text, written as an assembler comment, instead of a
  // separate error result.
  EXPECT_EQ(vlasm::Disassemble(junk, sizeof junk), "; not a script object: truncated\n");
}

}  // namespace
