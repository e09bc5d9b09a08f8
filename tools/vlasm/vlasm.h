// vlasm: a small text form of script objects, assembled into object files and
// disassembled back, driven by the interpreter's own opcode table.
//
//   ; comment (also //)            .lines N        .scrambled (write the "X" magic)
//   .entry [label]                 .function NAME [label]   (NAME hashed as written,
//   label:                          "@GLOBAL" added when it names no group; {HEX} = hash)
//   .byte 1 2 ..  .word ..  .dword ..   raw data
//   PUSH_INT -5        PUSH_FLOAT 1.5        PUSH_STRING "UTF-8 text\n" (stored as CP932)
//   PUSH_VAR _i:int/0 post++ neg      PUSH_VAR @score:int      PUSH_VAR #flag@CONFIG:int
//   PUSH_ELEM @a:int[2]               ELEM_ASSIGN_STRING_POP %names:string[1]
//   CALL $sub 2        CALL_BUILTIN thread_end 1     CALL_BUILTIN {4EF903F3} 0
//   (built-in names resolve through the registered tables; the vlasm tool registers
//   every subsystem's, as start-up does)
//   ALLOC_LOCALS int string           CHECK_ARGS int float
//   JUMP label         JUMP_TABLE l0 l1 l2          LINE 12
// A variable is sigil ('#' eternal, '@' global, '%' thread, '_' local), name (or {HEX}),
// ':type' (int float string int_array float_array string_array; defaults from the
// opcode), '[k]' indices for element forms, '/N' cache word (the slot for locals), then
// modifiers pre++ pre-- post++ post-- neg lnot bnot, or flags=0xNNNN for raw flags.
// A jump operand is a label or a number (the raw relative offset).
//
// Aids for longer scripts:
//   BUILTIN sprite_move(@s:int, 10, 20)    BUILTIN_VALUE strlen("abc")   (result kept)
//   FUNC $pause()                          FUNC_VALUE $square(_n:int/-2)
//     arguments are pushed last first; each is an int, a float, a "string", a variable
//     as PUSH_VAR writes it, or &$function (the function's name hash as an int)
//   .macro NAME p1 p2 ... / .endm          NAME a, "b"   (\p1 in the body is the argument
//     text, a quoted one without its quotes: TEXT "\who「\line」"; \@ is a number unique
//     to each expansion, for labels)
//   .include "file"                        (relative to the including file)
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "vm/object.h"

namespace vlasm {

struct AsmResult {
  bool ok = false;
  std::string error;  // "line N: what"
  ParsedObject object;
  bool scrambled = false;
  std::vector<uint8_t> Bytes() const { return SerializeObjectFile(object, scrambled); }
};

AsmResult Assemble(std::string_view source);
// The file's text; .include names are relative to its folder. Errors as Assemble's.
AsmResult AssembleFile(const std::string& path);
// Text for an object file; on bytes that are not a valid object, a comment line saying why.
std::string Disassemble(const uint8_t* data, size_t size);
std::string DisassembleObject(const ParsedObject& object, bool scrambled);

// Hash of a function name as the assembler writes it ("@GLOBAL" added when needed).
uint32_t FunctionNameHash(const char* name);

// Assembles and installs the object under the name (tests); null with the error in
// *error when the text does not assemble.
ScriptObject* AssembleAndInstall(const char* name, std::string_view source, std::string* error = nullptr,
                                 uint64_t fileTime = 0);

}  // namespace vlasm
