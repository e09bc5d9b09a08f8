// The instruction set: opcode numbers and operand layouts. The interpreter and the
// assembler/disassembler both use this one table.
#pragma once
#include <cstddef>
#include <cstdint>

// Operators: base + type code (0 int, 1 float, 2 string, 3-5 arrays). Assignments: plain
// form; + 0x60 popping, + 0xC0 element, + 0x120 popping element.
constexpr int OP_MUL = 0x100;
constexpr int OP_DIV = 0x108;
constexpr int OP_MOD = 0x110;
constexpr int OP_ADD = 0x118;
constexpr int OP_SUB = 0x120;
constexpr int OP_SHR = 0x128;
constexpr int OP_SHL = 0x130;
constexpr int OP_LE = 0x138;
constexpr int OP_LT = 0x140;
constexpr int OP_GE = 0x148;
constexpr int OP_GT = 0x150;
constexpr int OP_EQ = 0x158;
constexpr int OP_NE = 0x160;
constexpr int OP_XOR = 0x168;
constexpr int OP_LAND = 0x170;
constexpr int OP_LOR = 0x178;
constexpr int OP_AND = 0x180;
constexpr int OP_OR = 0x188;
constexpr int OP_LNOT = 0x190;
constexpr int OP_NOT = 0x198;
constexpr int OP_NEG = 0x1A0;
constexpr int OP_PLUS = 0x1A8;
constexpr int OP_ASSIGN = 0x1B0;
constexpr int OP_MUL_ASSIGN = 0x1B8;
constexpr int OP_DIV_ASSIGN = 0x1C0;
constexpr int OP_MOD_ASSIGN = 0x1C8;
constexpr int OP_ADD_ASSIGN = 0x1D0;
constexpr int OP_SUB_ASSIGN = 0x1D8;
constexpr int OP_SHL_ASSIGN = 0x1E0;
constexpr int OP_SHR_ASSIGN = 0x1E8;
constexpr int OP_AND_ASSIGN = 0x1F0;
constexpr int OP_XOR_ASSIGN = 0x1F8;
constexpr int OP_OR_ASSIGN = 0x200;
constexpr int OP_ASSIGN_POP_DELTA = 0x60;
constexpr int OP_ELEM_DELTA = 0xC0;
constexpr int OP_ELEM_POP_DELTA = 0x120;
constexpr int OP_PUSH_INT = 0x800;
constexpr int OP_PUSH_STRING = 0x801;
constexpr int OP_PUSH_VAR = 0x802;
constexpr int OP_PUSH_FLOAT = 0x803;
constexpr int OP_CALL = 0x80F;
constexpr int OP_CALL_DISCARD = 0x810;
constexpr int OP_ALLOC_LOCALS = 0x829;
constexpr int OP_RETURN = 0x82B;
constexpr int OP_JUMP = 0x82C;
constexpr int OP_JUMP_IF_TRUE = 0x82D;
constexpr int OP_JUMP_IF_FALSE = 0x82E;
constexpr int OP_POP = 0x82F;
constexpr int OP_SWITCH = 0x830;
constexpr int OP_CASE_EQ = 0x831;
constexpr int OP_CASE_GT = 0x832;
constexpr int OP_CASE_LT = 0x833;
constexpr int OP_CALL_BUILTIN = 0x834;
constexpr int OP_CALL_BUILTIN_DISCARD = 0x835;
constexpr int OP_CHECK_ARGS = 0x836;
constexpr int OP_PUSH_ELEM = 0x837;
constexpr int OP_CASE_LE = 0x838;
constexpr int OP_CASE_GE = 0x839;
constexpr int OP_LINE = 0x83A;
constexpr int OP_SET_DECIDE_JUMP = 0x83B;
constexpr int OP_SET_SKIPKEY_JUMP = 0x83C;
constexpr int OP_SET_CANCEL_JUMP = 0x83D;
constexpr int OP_TO_INT = 0x83E;
constexpr int OP_TO_FLOAT = 0x83F;
constexpr int OP_TEXT = 0x840;
constexpr int OP_MESSAGE = 0x841;
constexpr int OP_TEXT_CTRL = 0x842;
constexpr int OP_SET_ALL_KEY_JUMPS = 0x843;
constexpr int OP_CLEAR_KEY_JUMPS = 0x844;
constexpr int OP_SET_EXIT_JUMP = 0x845;
constexpr int OP_TAKE_EXIT_JUMP = 0x846;
constexpr int OP_SET_RESUME_JUMP = 0x847;
constexpr int OP_JUMP_TABLE = 0x850;

// The thread variable that holds the switch selector.
constexpr uint32_t SWITCH_SELECTOR_HASH = 0x11F91FD3;

enum class OperandKind : uint8_t {
  None,
  Int32,    // i32
  Float32,  // f32 bits
  Int16,    // i16 (LINE)
  Text,     // i16 n, n bytes (NUL included)
  Var,      // variable operand: u16 flags, u32 hash, i16 cache
  ElemVar,  // variable operand of an element instruction (index count in the flags)
  Call,     // u32 hash, u32 address cache, i16 argc
  Builtin,  // u32 hash, i16 argc
  Types,    // i16 n, n type bytes
  Rel,      // i32 relative jump
  Table,    // i16 n, n x i32 rel
};

struct OpInfo {
  uint16_t code;
  char name[28];
  OperandKind kind;
};

// Every defined opcode, in code order.
size_t OpCount();
const OpInfo& OpAt(size_t index);
// Null when the code is not defined.
const OpInfo* FindOp(uint16_t code);
// Case-insensitive; null when unknown.
const OpInfo* FindOpByName(const char* name);
// Bytes of the fixed part of the operands (for Text/Types/Table: the i16 count only).
size_t FixedOperandBytes(OperandKind kind);

// Variable operand flags.
constexpr uint16_t kVarIncMask = 0x7;        // 0 none, 1 pre++, 2 pre--, 3 post++, 4 post--
constexpr uint16_t kVarModShift = 3;         // 0 none, 1 negate, 2 logical not, 3 bitwise not
constexpr uint16_t kVarScopeShift = 5;
constexpr uint16_t kVarTypeShift = 8;
constexpr uint16_t kVarIndexShift = 11;
inline uint16_t MakeVarFlags(int scope, int type, int inc = 0, int mod = 0, int indices = 0) {
  return static_cast<uint16_t>((inc & 7) | ((mod & 3) << kVarModShift) | ((scope & 7) << kVarScopeShift) |
                               ((type & 7) << kVarTypeShift) | ((indices & 3) << kVarIndexShift));
}
