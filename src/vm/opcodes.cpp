/*
 * Builds the instruction table once and answers lookups in it by index, code and name. Build
 * expands two compact group lists into typed entries, adds the entries without a type suffix, and
 * sorts everything by code. Table keeps the result in one static vector that is not changed
 * afterwards, so the references and pointers handed out stay valid. FixedOperandBytes stands apart
 * and works from the operand kind alone.
 */
#include "vm/opcodes.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <strings.h>
#include <vector>

namespace {

// Indexed by type code, so the order must match the header's numbering; Build appends these names
// to the group name.
const char* const kTypeNames[6] = {"INT", "FLOAT", "STRING", "INT_ARRAY", "FLOAT_ARRAY", "STRING_ARRAY"};

struct Group {
  int base;
  const char* name;
  int types;  // bit t set when type code t exists
};

// Makes the mask for type codes lo through hi, both included: T(0, 2) sets bits 0, 1 and 2 and
// gives 7, for int, float and string.
constexpr int T(int lo, int hi) {
  int m = 0;
  for (int k = lo; k <= hi; ++k) m |= 1 << k;
  return m;
}

// Bases lie 8 apart and type codes end at 5, so neighbouring groups can't overlap. A type left out
// of the mask gets no entry: FindOp returns null for 0x111, which would be MOD on floats.
const Group kOperators[] = {
    {OP_MUL, "MUL", T(0, 1)},  {OP_DIV, "DIV", T(0, 1)},   {OP_MOD, "MOD", T(0, 0)},   {OP_ADD, "ADD", T(0, 2)},
    {OP_SUB, "SUB", T(0, 1)},  {OP_SHR, "SHR", T(0, 0)},   {OP_SHL, "SHL", T(0, 0)},   {OP_LE, "LE", T(0, 2)},
    {OP_LT, "LT", T(0, 2)},    {OP_GE, "GE", T(0, 2)},     {OP_GT, "GT", T(0, 2)},     {OP_EQ, "EQ", T(0, 5)},
    {OP_NE, "NE", T(0, 5)},    {OP_XOR, "XOR", T(0, 0)},   {OP_LAND, "LAND", T(0, 0)}, {OP_LOR, "LOR", T(0, 0)},
    {OP_AND, "AND", T(0, 0)},  {OP_OR, "OR", T(0, 0)},     {OP_LNOT, "LNOT", T(0, 1)}, {OP_NOT, "NOT", T(0, 0)},
    {OP_NEG, "NEG", T(0, 1)},  {OP_PLUS, "PLUS", T(0, 1)},
};

// The mask covers the whole-variable forms; Build adds element forms for type codes 0 to 2 only.
// The bases span less than 0x60, which keeps the popping and element ranges from running into each
// other.
const Group kAssignments[] = {
    {OP_ASSIGN, "ASSIGN", T(0, 5)},         {OP_MUL_ASSIGN, "MUL_ASSIGN", T(0, 1)},
    {OP_DIV_ASSIGN, "DIV_ASSIGN", T(0, 1)}, {OP_MOD_ASSIGN, "MOD_ASSIGN", T(0, 0)},
    {OP_ADD_ASSIGN, "ADD_ASSIGN", T(0, 2)}, {OP_SUB_ASSIGN, "SUB_ASSIGN", T(0, 1)},
    {OP_SHL_ASSIGN, "SHL_ASSIGN", T(0, 0)}, {OP_SHR_ASSIGN, "SHR_ASSIGN", T(0, 0)},
    {OP_AND_ASSIGN, "AND_ASSIGN", T(0, 0)}, {OP_XOR_ASSIGN, "XOR_ASSIGN", T(0, 0)},
    {OP_OR_ASSIGN, "OR_ASSIGN", T(0, 0)},
};

struct Plain {
  int code;
  const char* name;
  OperandKind kind;
};

const Plain kPlain[] = {
    {OP_PUSH_INT, "PUSH_INT", OperandKind::Int32},
    {OP_PUSH_STRING, "PUSH_STRING", OperandKind::Text},
    {OP_PUSH_VAR, "PUSH_VAR", OperandKind::Var},
    {OP_PUSH_FLOAT, "PUSH_FLOAT", OperandKind::Float32},
    {OP_CALL, "CALL", OperandKind::Call},
    {OP_CALL_DISCARD, "CALL_DISCARD", OperandKind::Call},
    {OP_ALLOC_LOCALS, "ALLOC_LOCALS", OperandKind::Types},
    {OP_RETURN, "RETURN", OperandKind::None},
    {OP_JUMP, "JUMP", OperandKind::Rel},
    {OP_JUMP_IF_TRUE, "JUMP_IF_TRUE", OperandKind::Rel},
    {OP_JUMP_IF_FALSE, "JUMP_IF_FALSE", OperandKind::Rel},
    {OP_POP, "POP", OperandKind::None},
    {OP_SWITCH, "SWITCH", OperandKind::Rel},
    {OP_CASE_EQ, "CASE_EQ", OperandKind::Rel},
    {OP_CASE_GT, "CASE_GT", OperandKind::Rel},
    {OP_CASE_LT, "CASE_LT", OperandKind::Rel},
    {OP_CALL_BUILTIN, "CALL_BUILTIN", OperandKind::Builtin},
    {OP_CALL_BUILTIN_DISCARD, "CALL_BUILTIN_DISCARD", OperandKind::Builtin},
    {OP_CHECK_ARGS, "CHECK_ARGS", OperandKind::Types},
    {OP_PUSH_ELEM, "PUSH_ELEM", OperandKind::ElemVar},
    {OP_CASE_LE, "CASE_LE", OperandKind::Rel},
    {OP_CASE_GE, "CASE_GE", OperandKind::Rel},
    {OP_LINE, "LINE", OperandKind::Int16},
    {OP_SET_DECIDE_JUMP, "SET_DECIDE_JUMP", OperandKind::Rel},
    {OP_SET_SKIPKEY_JUMP, "SET_SKIPKEY_JUMP", OperandKind::Rel},
    {OP_SET_CANCEL_JUMP, "SET_CANCEL_JUMP", OperandKind::Rel},
    {OP_TO_INT, "TO_INT", OperandKind::None},
    {OP_TO_FLOAT, "TO_FLOAT", OperandKind::None},
    {OP_TEXT, "TEXT", OperandKind::Text},
    {OP_MESSAGE, "MESSAGE", OperandKind::None},
    {OP_TEXT_CTRL, "TEXT_CTRL", OperandKind::Text},
    {OP_SET_ALL_KEY_JUMPS, "SET_ALL_KEY_JUMPS", OperandKind::Rel},
    {OP_CLEAR_KEY_JUMPS, "CLEAR_KEY_JUMPS", OperandKind::None},
    {OP_SET_EXIT_JUMP, "SET_EXIT_JUMP", OperandKind::Rel},
    {OP_TAKE_EXIT_JUMP, "TAKE_EXIT_JUMP", OperandKind::None},
    {OP_SET_RESUME_JUMP, "SET_RESUME_JUMP", OperandKind::Rel},
    {OP_JUMP_TABLE, "JUMP_TABLE", OperandKind::Table},
};

std::vector<OpInfo> Build() {
  std::vector<OpInfo> ops;
  auto add = [&](int code, const char* name, OperandKind kind) {
    OpInfo op{};
    op.code = static_cast<uint16_t>(code);
    size_t len = std::strlen(name);
    // Cut a long name so the NUL still fits. The longest one built here,
    // ELEM_ADD_ASSIGN_STRING_POP, has 26 characters and fits whole.
    if (len >= sizeof op.name) len = sizeof op.name - 1;
    std::memcpy(op.name, name, len);
    op.name[len] = '\0';
    op.kind = kind;
    ops.push_back(op);
  };
  char name[28];
  for (const Group& g : kOperators)
    for (int t = 0; t < 6; ++t)
      if (g.types & (1 << t)) {
        std::snprintf(name, sizeof name, "%s_%s", g.name, kTypeNames[t]);
        add(static_cast<uint16_t>(g.base + t), name, OperandKind::None);
      }
  for (const Group& g : kAssignments)
    for (int t = 0; t < 6; ++t) {
      // ADD_ASSIGN on floats gives four codes: 0x1D1 plain, 0x231 popping, 0x291 element and 0x2F1
      // popping element.
      if (!(g.types & (1 << t))) continue;
      std::snprintf(name, sizeof name, "%s_%s", g.name, kTypeNames[t]);
      add(static_cast<uint16_t>(g.base + t), name, OperandKind::Var);
      std::snprintf(name, sizeof name, "%s_%s_POP", g.name, kTypeNames[t]);
      add(static_cast<uint16_t>(g.base + OP_ASSIGN_POP_DELTA + t), name, OperandKind::Var);
      if (t > 2) continue;  // no element form for whole-array assignments
      std::snprintf(name, sizeof name, "ELEM_%s_%s", g.name, kTypeNames[t]);
      add(static_cast<uint16_t>(g.base + OP_ELEM_DELTA + t), name, OperandKind::ElemVar);
      std::snprintf(name, sizeof name, "ELEM_%s_%s_POP", g.name, kTypeNames[t]);
      add(static_cast<uint16_t>(g.base + OP_ELEM_POP_DELTA + t), name, OperandKind::ElemVar);
    }
  for (const Plain& p : kPlain) add(p.code, p.name, p.kind);
  // The forms of an assignment were appended side by side, so codes are out of order until here;
  // FindOp's binary search depends on this sort.
  std::sort(ops.begin(), ops.end(), [](const OpInfo& a, const OpInfo& b) { return a.code < b.code; });
  return ops;
}

const std::vector<OpInfo>& Table() {
  static const std::vector<OpInfo> table = Build();
  return table;
}

}  // namespace

size_t OpCount() { return Table().size(); }
// The index must be below OpCount(); it is not checked.
const OpInfo& OpAt(size_t index) { return Table()[index]; }

const OpInfo* FindOp(uint16_t code) {
  const auto& t = Table();
  // Finds the first entry not below the code, which may be another opcode: 0x804 lands on CALL at
  // 0x80F, so equality is tested before returning it.
  auto it = std::lower_bound(t.begin(), t.end(), code, [](const OpInfo& a, uint16_t c) { return a.code < c; });
  return it != t.end() && it->code == code ? &*it : nullptr;
}

const OpInfo* FindOpByName(const char* name) {
  for (const OpInfo& op : Table())
    if (strcasecmp(op.name, name) == 0) return &op;
  return nullptr;
}

// Sums the field sizes of a kind: a variable is 2 + 4 + 2, a call 4 + 4 + 2. A jump table of 3
// entries counts 2 here, and the caller must add the other 12.
size_t FixedOperandBytes(OperandKind kind) {
  switch (kind) {
    case OperandKind::None: return 0;
    case OperandKind::Int32:
    case OperandKind::Float32:
    case OperandKind::Rel: return 4;
    case OperandKind::Int16:
    case OperandKind::Text:
    case OperandKind::Types:
    case OperandKind::Table: return 2;
    case OperandKind::Var:
    case OperandKind::ElemVar: return 8;
    case OperandKind::Call: return 10;
    case OperandKind::Builtin: return 6;
  }
  return 0;
}
