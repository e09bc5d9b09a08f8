/*
 * Interprets compiled script code for cooperative threads and schedules their turns. RunScriptVM
 * repeats RunScriptPass, which gives each thread a turn in RunThreadTurn until gVMState leaves
 * VM_RUN, then runs the stop pass, the frame and input hooks and the key pass. A turn keeps the
 * stack height and code position in locals and handles the common int instructions itself; the
 * rest goes to ExecSlow or CallBuiltin after that state is written back, and is reloaded
 * afterwards because those may change the frame, the stack or the code. A fault marks the thread
 * dead and ends its turn; the pass then frees it.
 */
#include "vm/interp.h"

#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "foundation/env.h"
#include "platform/clock.h"
#include "vm/dispatch.h"
#include "vm/error.h"
#include "vm/events.h"
#include "vm/object.h"
#include "vm/opcodes.h"
#include "vm/ops.h"
#include "vm/readmark.h"
#include "vm/script_clock.h"
#include "vm/skip.h"
#include "vm/texts.h"
#include "vm/vm_internal.h"

// Any value but VM_RUN makes the running turn stop at its next reload. RunScriptPass sets it back
// to VM_RUN before each thread's turn.
int32_t gVMState = VM_RUN;
// Read once per pass, so every thread of a pass sees the same time; it stands still while
// gFastForward is set.
int32_t gScriptTime = 0;
bool gFastForward = false;
// Counts the frames that came due, including those whose sprite update was skipped.
int32_t gFrameCounter = 0;
bool gDrawPending = false;
// -1 means the environment setting has not been read yet; AggSkipDivisor fills it in on first use.
int32_t gAggSkip = -1;
bool gReturnToTitle = false;

namespace {

// Set from the signal thread: the running thread yields at its next backward jump or
// call, so the pump between turns hears the shutdown message even in a tight loop.
std::atomic<int> gVmInterrupt{0};

VmHooks gHooks;
// A turn compares this before and after each slow instruction or built-in call, and drops its
// cached code pointers when it has changed.
uint32_t gCodeGeneration = 1;

// Little-endian operand words at any alignment.
template <typename T>
inline T RdWord(const uint8_t* p) {
  T v;
  std::memcpy(&v, p, sizeof v);
  return v;
}
inline uint16_t Rd16(const uint8_t* p) { return RdWord<uint16_t>(p); }
inline int16_t Rd16s(const uint8_t* p) { return RdWord<int16_t>(p); }
inline uint32_t Rd32(const uint8_t* p) { return RdWord<uint32_t>(p); }
inline int32_t Rd32s(const uint8_t* p) { return RdWord<int32_t>(p); }

// The pointer is cleared first because it shares storage with the int; the other order would wipe
// the value. An object held before is not released, so callers must have dealt with its reference.
inline void SetInt(ScriptValue* v, int32_t x) {
  v->type = VT_INT;
  v->ptr = nullptr;
  v->i = x;
}
inline void SetFloat(ScriptValue* v, float x) {
  v->type = VT_FLOAT;
  v->ptr = nullptr;
  v->f = x;
}

int ShouldSkipNow() { return gHooks.shouldSkip ? gHooks.shouldSkip() : 0; }

// ---------------------------------------------------------------------------------
// The slow path: every instruction, operands read with full bounds checks from the
// current frame's pc (which points just after the opcode), state in memory.

struct Cursor {
  const CodeRegion* region;
  uint32_t off;  // offset of the next operand byte
  bool ok = true;
  // The sum is made in 64 bits, so an offset near the 32-bit limit cannot wrap round and pass the
  // test.
  bool Have(uint32_t n) const { return static_cast<uint64_t>(off) + n <= region->size; }
  const uint8_t* At() const { return region->code + off; }
};

// Reports and marks the thread dead, but does not leave the caller: each user must return right
// afterwards without touching the stack again.
void Fault(const char* message) {
  ScriptError("%s", message);
  EndThreadOnFault();
}

void FaultOperand(uint16_t op) {
  ScriptError(kMsgOperandBroken, op);
  EndThreadOnFault();
}

// Stack slots available in the current frame above its base.
inline bool Need(int32_t k) {
  // The second test protects slot 0 even when base is 0. With base 2 and sp 3, one value is
  // available and a request for two faults.
  if (gCurrentFrame->sp - k >= gCurrentFrame->base && gCurrentFrame->sp - k >= 1) return true;
  Fault(kMsgStackBroken);
  return false;
}

// Slot(1) is the top. The pointer goes stale when a push makes the stack grow, so it is fetched
// again after calls that may push.
inline ScriptValue* Slot(int32_t fromTop) { return &gCurrentThread->stack[gCurrentFrame->sp - fromTop]; }

// A code address after a relative jump operand; 0 when it leaves the object.
CodeAddr JumpTarget(const CodeRegion* r, uint32_t endOfOperand, int32_t rel) {
  // Displacements count from the end of the operand: an operand ending at offset 20 with -8 leads
  // to offset 12. The 64-bit sum keeps extreme displacements from wrapping back into the code.
  int64_t t = static_cast<int64_t>(endOfOperand) + rel;
  if (t < 0 || t >= static_cast<int64_t>(r->size)) return 0;
  return r->base + static_cast<uint32_t>(t);
}

// Operand values of a typed operator; objects are released and count as zero.
int32_t IntOperand(ScriptValue* v) {
  // A float operand is not converted: its bit pattern is used as the int, so 1.0 counts as
  // 1065353216.
  if (v->type == VT_INT || v->type == VT_FLOAT) return v->i;
  ReleaseValue(v);
  return 0;
}
double FloatOperand(ScriptValue* v) {
  if (v->type == VT_FLOAT) return v->f;
  if (v->type == VT_INT) return static_cast<double>(v->i);
  ReleaseValue(v);
  return 0.0;
}

void StoreStringResult(ScriptValue* v, ScriptString* s) {
  v->type = VT_STRING;
  v->str = s;
}

ScriptString* EmptyString() { return NewScriptString("", 0); }

// The string of an operand with one reference of its own (the operand is released).
ScriptString* TakeString(ScriptValue* v) {
  // The slot's reference is handed over without a retain, so the caller must overwrite or drop the
  // slot without releasing it.
  if (v->type == VT_STRING) return v->str;
  ReleaseValue(v);
  return EmptyString();
}

// The result replaces the lower operand and the stack shrinks by one. Every branch must use up
// both operands' references, since the final step just lowers sp.
void BinaryOp(uint16_t op) {
  if (!Need(2)) return;
  ScriptValue* a = Slot(2);
  ScriptValue* b = Slot(1);
  // The low three bits of the opcode name the operand type and the rest names the operation.
  int group = op & ~7;
  int type = op & 7;
  int32_t r = 0;
  if (type == VT_INT) {
    int32_t x = IntOperand(a), y = IntOperand(b);
    switch (group) {
      case OP_MUL: r = vmops::Mul(x, y); break;
      case OP_DIV: r = vmops::Div(x, y); break;
      case OP_MOD: r = vmops::Mod(x, y); break;
      case OP_ADD: r = vmops::Add(x, y); break;
      case OP_SUB: r = vmops::Sub(x, y); break;
      case OP_SHR: r = vmops::Shr(x, y); break;
      case OP_SHL: r = vmops::Shl(x, y); break;
      case OP_LE: r = x <= y; break;
      case OP_LT: r = x < y; break;
      // True is -1 here but 1 for the other int comparisons. Both count as true in a jump, yet a
      // script can see the difference in arithmetic, so the fast paths must give the same value.
      case OP_GE: r = x >= y ? -1 : 0; break;
      case OP_GT: r = x > y; break;
      case OP_EQ: r = x == y; break;
      case OP_NE: r = x != y; break;
      case OP_XOR: r = x ^ y; break;
      case OP_LAND: r = x && y; break;
      case OP_LOR: r = x || y; break;
      case OP_AND: r = x & y; break;
      case OP_OR: r = x | y; break;
    }
    SetInt(a, r);
  } else if (type == VT_FLOAT) {
    // Both operands are widened to double and the result is rounded to float once, at the end.
    double x = FloatOperand(a), y = FloatOperand(b);
    switch (group) {
      case OP_MUL: SetFloat(a, static_cast<float>(x * y)); break;
      case OP_DIV: SetFloat(a, vmops::DivF(x, y)); break;
      case OP_ADD: SetFloat(a, static_cast<float>(x + y)); break;
      case OP_SUB: SetFloat(a, static_cast<float>(x - y)); break;
      case OP_LE: SetInt(a, x <= y); break;
      // For floats both LT and GE give -1 for true; the string comparisons below all give 1.
      case OP_LT: SetInt(a, x < y ? -1 : 0); break;
      case OP_GE: SetInt(a, x >= y ? -1 : 0); break;
      case OP_GT: SetInt(a, x > y); break;
      case OP_EQ: SetInt(a, x == y); break;
      case OP_NE: SetInt(a, x != y); break;
    }
  } else if (type == VT_STRING) {
    ScriptString* x = TakeString(a);
    ScriptString* y = TakeString(b);
    if (group == OP_ADD) {
      // The result may overwrite the slot at once: x and y still hold the operands' references,
      // which are released below.
      StoreStringResult(a, ConcatScriptStrings(x, y));
    } else {
      int c = SjisCompareNoCase(x->text, y->text);
      switch (group) {
        case OP_LE: r = c <= 0; break;
        case OP_LT: r = c < 0; break;
        case OP_GE: r = c >= 0; break;
        case OP_GT: r = c > 0; break;
        case OP_EQ: r = c == 0; break;
        case OP_NE: r = c != 0; break;
      }
      SetInt(a, r);
    }
    ReleaseString(x);
    ReleaseString(y);
  } else {  // array identity
    // Two arrays are equal when they are the same object, whatever their contents; two plain
    // numbers compare by their raw int payload; any other mix is unequal. The comparison comes
    // before the releases, which may free the arrays.
    bool same = IsArrayType(a->type) && IsArrayType(b->type) ? a->arr == b->arr
                : (!IsObjectType(a->type) && !IsObjectType(b->type)) ? a->i == b->i
                                                                   : false;
    ReleaseValue(a);
    ReleaseValue(b);
    SetInt(a, group == OP_EQ ? same : !same);
  }
  --gCurrentFrame->sp;
}

void UnaryOp(uint16_t op) {
  if (!Need(1)) return;
  ScriptValue* v = Slot(1);
  // Objects turn into int 0 before the operation, so logical not of a string gives 1.
  if (IsObjectType(v->type)) {
    ReleaseValue(v);
    SetInt(v, 0);
  }
  switch (op) {
    case OP_LNOT + VT_INT: SetInt(v, v->i == 0); break;
    case OP_NOT + VT_INT: SetInt(v, ~v->i); break;
    case OP_NEG + VT_INT: SetInt(v, vmops::Sub(0, v->i)); break;
    case OP_NEG + VT_FLOAT:
      if (v->type == VT_INT) SetFloat(v, -static_cast<float>(v->i));
      else v->u ^= 0x80000000u;
      break;
    default: break;  // PLUS_INT, PLUS_FLOAT, LNOT_FLOAT leave the value as it is
  }
}

// Validated variable operand.
struct VarOperand {
  uint16_t flags;
  uint32_t hash;
  int16_t* cache;  // points into the code
  int scope;
  int type;
  // 0 none, 1 and 2 increment or decrement before the value is read, 3 and 4 after it.
  int inc;
  // Applied to the pushed value after the increment, leaving the variable alone: 1 negates, 2 is
  // logical not, 3 is bitwise not.
  int mod;
  int indices;
};

bool ReadVar(Cursor& c, uint16_t op, VarOperand* v, bool element) {
  // The operand takes eight bytes: flags at 0, name hash at 2 and the cache word at 6.
  if (!c.Have(8)) {
    FaultOperand(op);
    return false;
  }
  const uint8_t* p = c.At();
  v->flags = Rd16(p);
  v->hash = Rd32(p + 2);
  v->cache = reinterpret_cast<int16_t*>(const_cast<uint8_t*>(p + 6));
  v->inc = v->flags & kVarIncMask;
  v->mod = (v->flags >> kVarModShift) & 3;
  v->scope = (v->flags >> kVarScopeShift) & 7;
  v->type = (v->flags >> kVarTypeShift) & 7;
  v->indices = (v->flags >> kVarIndexShift) & 3;
  c.off += 8;
  // The bit fields can hold larger numbers than there are scopes and types, so they are checked
  // here before anything uses them. Element instructions also need a scalar element type and at
  // least one index.
  bool ok = v->scope <= SCOPE_LOCAL && v->type <= VT_STRING_ARRAY;
  if (element) ok = ok && v->type <= VT_STRING && v->indices >= 1;
  if (!ok) FaultOperand(op);
  return ok;
}

inline int16_t CacheValue(const VarOperand& v) {
  int16_t c;
  std::memcpy(&c, v.cache, 2);
  return c;
}

// Lookup through the (unaligned) cache word in the code.
ScriptValue* LookupVar(const VarOperand& v, int32_t type) {
  ScriptValue key{};
  key.nameHash = v.hash;
  key.scope = static_cast<int16_t>(v.scope);
  key.type = static_cast<int16_t>(type);
  int16_t cache = CacheValue(v);
  ScriptValue* r = FindVariable(&key, &cache);
  // The word is written back into the code itself, so the code must stay writable. The fast paths
  // use it as a table index, which spares them the search.
  std::memcpy(v.cache, &cache, 2);
  return r;
}

// Finds the variable or creates it with the default of the type. Null (after a fault
// report) for a local slot outside the stack.
ScriptValue* LookupOrCreate(const VarOperand& v, int32_t type) {
  if (ScriptValue* r = LookupVar(v, type)) return r;
  // A local is a stack slot at a fixed distance from the frame's base, so there is nothing to
  // create when the slot does not exist.
  if (v.scope == SCOPE_LOCAL) {
    ScriptError(kMsgLocalOutside, static_cast<int>(CacheValue(v)));
    EndThreadOnFault();
    return nullptr;
  }
  ScriptValue value{};
  value.nameHash = v.hash;
  value.scope = static_cast<int16_t>(v.scope);
  value.type = static_cast<int16_t>(type);
  InitDefaultValue(&value);
  int16_t cache = CacheValue(v);
  ScriptValue* r = StoreVariable(&value, &cache);
  std::memcpy(v.cache, &cache, 2);
  return r;
}

inline void Push(const ScriptValue& v) { PushValue(&v); }

void PushVar(Cursor& c, uint16_t op) {
  VarOperand v;
  if (!ReadVar(c, op, &v, false)) return;
  // The position moves past the operand before the lookup, so the instruction counts as done even
  // when the lookup faults or reports.
  gCurrentFrame->pc = c.region->base + c.off;
  ScriptValue* r = LookupOrCreate(v, v.type);
  if (!r) return;
  ScriptValue out{};
  out.nameHash = r->nameHash;
  out.scope = SCOPE_LOCAL;
  out.type = static_cast<int16_t>(v.type);
  // An int held in a float variable is allowed and not reported. Other mismatches are reported,
  // and the thread carries on.
  bool match = r->type == v.type || (v.type == VT_FLOAT && r->type == VT_INT);
  if (!match) ScriptError("%s", kMsgVariableTypeMismatch);
  if (v.type == VT_INT) {
    // A string or array read as an int gives 0, and the increment is left out so that the object's
    // pointer is not disturbed.
    if (IsObjectType(r->type)) {
      out.i = 0;
    } else {
      int32_t x = r->i;
      // With the variable at 5, modes 1 and 3 both leave it at 6, but mode 1 pushes 6 and mode 3
      // pushes 5.
      switch (v.inc) {
        case 1: x = r->i = vmops::Add(r->i, 1); break;
        case 2: x = r->i = vmops::Sub(r->i, 1); break;
        case 3: r->i = vmops::Add(r->i, 1); break;
        case 4: r->i = vmops::Sub(r->i, 1); break;
      }
      switch (v.mod) {
        case 1: x = vmops::Sub(0, x); break;
        case 2: x = x == 0; break;
        case 3: x = ~x; break;
      }
      out.i = x;
    }
  } else if (v.type == VT_FLOAT) {
    if (IsObjectType(r->type)) {
      out.f = 0.0f;
    } else {
      if (r->type == VT_INT) {
        // An int stored in a float variable is read as its value; an increment makes
        // the variable a float.
        float value = static_cast<float>(r->i);
        // After this the variable is a float and goes through the increment below. A plain read
        // leaves it an int and pushes the converted value.
        if (v.inc) SetFloat(r, value);
        else {
          out.f = v.mod == 1 ? -value : value;
          Push(out);
          return;
        }
      }
      float x = r->f;
      switch (v.inc) {
        case 1: x = r->f = r->f + 1.0f; break;
        case 2: x = r->f = r->f - 1.0f; break;
        case 3: r->f = r->f + 1.0f; break;
        case 4: r->f = r->f - 1.0f; break;
      }
      if (v.mod == 1) x = -x;
      out.f = x;
    }
  } else {
    // Any array kind satisfies any array read. The pushed value shares the array and adds a
    // reference, so changes made through it show in the variable.
    bool sameKind = r->type == v.type || (IsArrayType(r->type) && IsArrayType(v.type));
    if (sameKind) {
      out.ptr = r->ptr;
      if (v.type == VT_STRING) RetainString(out.str);
      else ++out.arr->refCount;
    } else {
      InitDefaultValue(&out);
    }
  }
  Push(out);
}

// Pops k indices (innermost on top) into idx[0..k).
void PopIndices(int k, int32_t* idx) {
  // The last index was pushed last, so filling from the end puts the first index in idx[0]. An
  // index that is not an int counts as 0.
  for (int n = k - 1; n >= 0; --n) {
    ScriptValue* v = Slot(1);
    idx[n] = v->type == VT_INT ? v->i : 0;
    ReleaseValue(v);
    --gCurrentFrame->sp;
  }
}

// The array variable of an element instruction, created (reported) when missing.
// Null with *faulted set when the thread was ended; null alone when the variable is not
// an array of that element kind (reported).
ScriptArray* ElementArray(const VarOperand& v, int elemType, bool* faulted) {
  *faulted = false;
  // The array types follow the scalar types in the same order, so int 0 becomes int array 3.
  int32_t arrayType = elemType + 3;
  ScriptValue* r = LookupVar(v, arrayType);
  if (!r) {
    if (v.scope == SCOPE_LOCAL) {
      ScriptError(kMsgLocalOutside, static_cast<int>(CacheValue(v)));
      EndThreadOnFault();
      *faulted = true;
      return nullptr;
    }
    // A missing table array is reported but not fatal: it is created with the default of its type
    // and the instruction goes on.
    ScriptError("%s", kMsgArrayMissing);
    r = LookupOrCreate(v, arrayType);
    if (!r) {
      *faulted = true;
      return nullptr;
    }
  }
  // Int and float arrays both store 32-bit words and may stand in for each other. String arrays
  // hold pointers, so mixing them with the others is refused.
  if (!IsArrayType(r->type) || (r->arr->elemType == 2) != (elemType == 2)) {
    ScriptError("%s", kMsgVariableTypeMismatch);
    return nullptr;
  }
  return r->arr;
}

void PushElem(Cursor& c, uint16_t op) {
  VarOperand v;
  if (!ReadVar(c, op, &v, true)) return;
  gCurrentFrame->pc = c.region->base + c.off;
  if (!Need(v.indices)) return;
  int32_t idx[3];
  PopIndices(v.indices, idx);
  bool faulted;
  ScriptArray* a = ElementArray(v, v.type, &faulted);
  if (faulted) return;
  // -1 stands for an array of the wrong kind. With any negative index the default of the element
  // type is pushed, and the thread goes on.
  int64_t k = a ? ArrayElementIndex(a, v.indices, idx) : -1;
  ScriptValue out{};
  out.scope = SCOPE_LOCAL;
  out.type = static_cast<int16_t>(v.type);
  if (k < 0) {
    InitDefaultValue(&out);
  } else if (v.type == VT_STRING) {
    out.str = a->strings[k];
    RetainString(out.str);
  } else if (v.type == VT_INT) {
    // A reference to the stored word, so the increments below change the element in place.
    int32_t& e = reinterpret_cast<int32_t&>(a->words[k]);
    int32_t x = e;
    switch (v.inc) {
      case 1: x = e = vmops::Add(e, 1); break;
      case 2: x = e = vmops::Sub(e, 1); break;
      case 3: e = vmops::Add(e, 1); break;
      case 4: e = vmops::Sub(e, 1); break;
    }
    switch (v.mod) {
      case 1: x = vmops::Sub(0, x); break;
      case 2: x = x == 0; break;
      case 3: x = ~x; break;
    }
    out.i = x;
  } else {
    float e = BitsToFloat(a->words[k]);
    float x = e;
    switch (v.inc) {
      case 1: x = e = e + 1.0f; break;
      case 2: x = e = e - 1.0f; break;
      case 3: e = e + 1.0f; break;
      case 4: e = e - 1.0f; break;
    }
    a->words[k] = FloatToBits(e);
    if (v.mod == 1) x = -x;
    out.f = x;
  }
  Push(out);
}

// Assignments to a variable: plain (group 0) and compound, keeping or popping.
void AssignVar(Cursor& c, uint16_t op, int group, int type, bool pop) {
  VarOperand v;
  if (!ReadVar(c, op, &v, false)) return;
  gCurrentFrame->pc = c.region->base + c.off;
  if (!Need(1)) return;
  ScriptValue* top = Slot(1);
  // The name and scope are written on the stack value first because the copy stored below carries
  // them, and the tables find a variable by them.
  top->scope = static_cast<int16_t>(v.scope);
  top->nameHash = v.hash;
  if (group == 0) {
    // Only int and float are converted. Any other value is stored as it is, and the variable takes
    // over its type.
    if (type == VT_INT && top->type == VT_FLOAT) SetInt(top, vmops::FloatToInt(top->f));
    else if (type == VT_FLOAT && top->type == VT_INT) SetFloat(top, static_cast<float>(top->i));
    ScriptValue value;
    CopyValue(&value, top);  // the variable gets its own reference
    ScriptValue* r;
    if (v.scope == SCOPE_LOCAL) {
      r = LookupVar(v, type);
      if (!r) {
        ReleaseValue(&value);
        ScriptError(kMsgLocalOutside, static_cast<int>(CacheValue(v)));
        EndThreadOnFault();
        return;
      }
      if (r == Slot(1) || r == gCurrentThread->stack) {  // the value itself, or the fixed slot 0
        ReleaseValue(&value);
        ScriptError(kMsgLocalOutside, static_cast<int>(CacheValue(v)));
        EndThreadOnFault();
        return;
      }
      // The new value already holds its own reference at this point, so releasing the old one
      // cannot free a string or array that both share.
      ReleaseValue(r);
      top = Slot(1);
      *r = value;
    } else {
      int16_t cache = CacheValue(v);
      // The copy's reference goes to the table with it, so nothing is released here. The value
      // still on the stack keeps its own.
      StoreVariable(&value, &cache);
      std::memcpy(v.cache, &cache, 2);
    }
    if (pop) PopValue();
    return;
  }

  // Compound: the variable is created with the default of the top's type.
  int32_t createType = (top->type >= 0 && top->type <= VT_STRING_ARRAY) ? top->type : static_cast<int32_t>(VT_INT);
  ScriptValue* r = LookupOrCreate(v, createType);
  if (!r) return;
  top = Slot(1);
  if (r == top || r == gCurrentThread->stack) {
    ScriptError(kMsgLocalOutside, static_cast<int>(CacheValue(v)));
    EndThreadOnFault();
    return;
  }
  if (type == VT_STRING) {
    // A variable of another type is replaced by an empty string first: a variable holding 5 to
    // which "ab" is added ends up as "ab".
    if (r->type != VT_STRING) {
      ScriptError("%s", kMsgVariableTypeMismatch);
      ReleaseValue(r);
      StoreStringResult(r, EmptyString());
    }
    ScriptString* y = TakeString(top);
    // The new string is built before either input is released. When a string is added to itself
    // both names point to one string, but two references are held, so it lives through the first
    // release.
    ScriptString* s = ConcatScriptStrings(r->str, y);
    ReleaseString(y);
    ReleaseString(r->str);
    r->str = s;
    --gCurrentFrame->sp;  // the operand, already released
    if (!pop) {
      // The variable and the pushed value each need a reference to the new string.
      RetainString(s);
      ScriptValue out{};
      out.nameHash = v.hash;
      out.scope = static_cast<int16_t>(v.scope);
      out.type = VT_STRING;
      out.str = s;
      PushValue(&out);
    }
    return;
  }
  if (IsObjectType(r->type)) {
    ScriptError("%s", kMsgVariableTypeMismatch);
    ReleaseValue(r);
    if (type == VT_FLOAT) SetFloat(r, 0.0f);
    else SetInt(r, 0);
  }
  if (type == VT_INT) {
    int32_t y = IntOperand(top);
    int32_t x = r->i, res = 0;
    switch (group) {
      case 1: res = vmops::Mul(x, y); break;
      case 2: res = vmops::Div(x, y); break;
      // A remainder by zero gives 0 on the stack but leaves the variable alone: 7 %= 0 keeps 7.
      // The test below the switch keeps the 0 from being stored.
      case 3: res = vmops::Mod(x, y); if (y == 0) res = 0, r->i = x; break;
      case 4: res = vmops::Add(x, y); break;
      case 5: res = vmops::Sub(x, y); break;
      case 6: res = vmops::Shl(x, y); break;
      case 7: res = vmops::Shr(x, y); break;
      case 8: res = x & y; break;
      case 9: res = x ^ y; break;
      case 10: res = x | y; break;
    }
    if (!(group == 3 && y == 0)) r->i = res;
    // The keeping form leaves the new value of the variable on the stack in place of the operand.
    SetInt(top, res);
  } else {
    double y = FloatOperand(top);
    double x = r->f;
    float res = 0.0f;
    switch (group) {
      case 1: res = static_cast<float>(x * y); break;
      case 2: res = vmops::DivF(x, y); break;
      case 4: res = static_cast<float>(x + y); break;
      case 5: res = static_cast<float>(x - y); break;
    }
    r->f = res;
    SetFloat(top, res);
  }
  if (pop) --gCurrentFrame->sp;
}

void AssignElem(Cursor& c, uint16_t op, int group, int type, bool pop) {
  VarOperand v;
  if (!ReadVar(c, op, &v, true)) return;
  gCurrentFrame->pc = c.region->base + c.off;
  // The indices lie above the value to store, so one more slot is needed. Once they are popped,
  // the value is on top.
  if (!Need(v.indices + 1)) return;
  int32_t idx[3];
  PopIndices(v.indices, idx);
  bool faulted;
  ScriptArray* a = ElementArray(v, type, &faulted);
  if (faulted) return;
  int64_t k = a ? ArrayElementIndex(a, v.indices, idx) : -1;
  ScriptValue* top = Slot(1);
  if (k < 0) {  // nothing to change: the value stays (or goes) as for the keeping form
    if (pop || (type == VT_STRING && group == 4)) PopValue();
    // String += in the keeping form normally leaves the joined string; without an element an empty
    // string takes its place, so the stack height is the same.
    if (!pop && type == VT_STRING && group == 4) PushString("");
    return;
  }
  if (type == VT_STRING) {
    ScriptString*& e = a->strings[k];
    if (group == 0) {
      if (top->type == VT_STRING) {
        // Retaining before releasing matters when an element is assigned the string it already
        // holds; the other order could free it.
        RetainString(top->str);
        ReleaseString(e);
        e = top->str;
      } else {
        ScriptError("%s", kMsgVariableTypeMismatch);
      }
      if (pop) PopValue();
      return;
    }
    // ADD_ASSIGN: e = e + v; v is popped with release; the keeping form pushes e.
    ScriptString* y = TakeString(top);
    ScriptString* s = ConcatScriptStrings(e, y);
    ReleaseString(y);
    ReleaseString(e);
    e = s;
    // TakeString used up the operand's reference and y has been released, so only the height
    // drops; PopValue here would release it twice.
    --gCurrentFrame->sp;
    if (!pop) {
      RetainString(s);
      ScriptValue out{};
      out.scope = SCOPE_LOCAL;
      out.type = VT_STRING;
      out.str = s;
      PushValue(&out);
    }
    return;
  }
  if (IsObjectType(top->type)) {  // no number to combine with: the element stays
    ScriptError("%s", kMsgVariableTypeMismatch);
    if (pop) PopValue();
    return;
  }
  uint32_t& w = a->words[k];
  if (type == VT_INT) {
    // The operand is used by its bits, without conversion. After a multiplication the keeping form
    // leaves the product on the stack; after the other operations it leaves the right operand:
    // with an element of 3, *= 4 leaves 12, while += 4 stores 7 and leaves 4.
    int32_t e = static_cast<int32_t>(w), y = top->i;
    switch (group) {
      case 0: w = top->u; break;
      case 1: e = vmops::Mul(e, y); w = static_cast<uint32_t>(e); top->i = e; break;
      case 2: w = static_cast<uint32_t>(vmops::Div(e, y)); break;
      case 3: w = static_cast<uint32_t>(vmops::Mod(e, y)); break;
      case 4: w = static_cast<uint32_t>(vmops::Add(e, y)); break;
      case 5: w = static_cast<uint32_t>(vmops::Sub(e, y)); break;
      case 6: w = static_cast<uint32_t>(vmops::Shl(e, y)); break;
      case 7: w = static_cast<uint32_t>(vmops::Shr(e, y)); break;
      case 8: w = static_cast<uint32_t>(e & y); break;
      case 9: w = static_cast<uint32_t>(e ^ y); break;
      case 10: w = static_cast<uint32_t>(e | y); break;
    }
  } else {
    double e = BitsToFloat(w), y = top->f;  // v taken as a float, not converted
    switch (group) {
      case 0: w = top->u; break;
      case 1: w = FloatToBits(static_cast<float>(e * y)); break;
      // Division by zero multiplies by 10000 instead, so 3.0 divided by 0 stores 30000.0.
      case 2: w = FloatToBits(static_cast<float>(y == 0.0 ? e * 10000.0 : e / y)); break;
      case 4: w = FloatToBits(static_cast<float>(e + y)); break;
      case 5: w = FloatToBits(static_cast<float>(e - y)); break;
    }
  }
  if (pop) --gCurrentFrame->sp;
}

// Switch selector comparison by the type of the top value.
bool CaseMatches(uint16_t op, const ScriptValue* top) {
  // OP_SWITCH stored the selector as a thread variable under this reserved hash. With no such
  // variable the selector counts as int 0.
  ScriptValue key{};
  key.nameHash = SWITCH_SELECTOR_HASH;
  key.scope = SCOPE_THREAD;
  const ScriptValue* sel = FindVariable(&key, nullptr);
  ScriptValue zero{};
  if (!sel) sel = &zero;
  int c;  // top compared with the selector: <0, 0, >0
  if (top->type == VT_INT) {
    // The selector is brought to the type of the case value: a float selector is converted to an
    // int here, and an object counts as 0.
    int32_t s = sel->type == VT_FLOAT ? vmops::FloatToInt(sel->f) : (IsObjectType(sel->type) ? 0 : sel->i);
    // The case value is the left side: a case value of 3 with selector 5 gives -1, which
    // OP_CASE_LT accepts.
    c = top->i < s ? -1 : top->i > s;
  } else if (top->type == VT_FLOAT) {
    float s = sel->type == VT_FLOAT ? sel->f : sel->type == VT_INT ? static_cast<float>(sel->i) : 0.0f;
    // A value unequal to itself is a NaN, and no case matches when either side is one.
    if (top->f != top->f || s != s) return false;
    c = top->f < s ? -1 : top->f > s;
  } else if (top->type == VT_STRING) {
    // Strings can be tested for equality and nothing else; letter case is ignored.
    if (op != OP_CASE_EQ || sel->type != VT_STRING) return false;
    return SjisCompareNoCase(top->str->text, sel->str->text) == 0;
  } else {
    if (op != OP_CASE_EQ) return false;
    // Arrays match when they are the same object.
    return top->type == sel->type && top->ptr == sel->ptr;
  }
  switch (op) {
    case OP_CASE_EQ: return c == 0;
    case OP_CASE_GT: return c > 0;
    case OP_CASE_LT: return c < 0;
    case OP_CASE_LE: return c <= 0;
    default: return c >= 0;  // CASE_GE
  }
}

// The waits are cleared with the jump, or the thread would sit out the old pause before running at
// the target.
void TakeKeyJump(CallFrame* f, CodeAddr target) {
  f->pc = target;
  f->waitUntil = 0;
  f->waitFrame = 0;
}

void DoCall(uint32_t hashAtOperand, const uint8_t* operand, int32_t argc, bool discard) {
  ScriptThread* t = gCurrentThread;
  CallFrame* caller = gCurrentFrame;
  // The arguments must lie above the caller's own base, or the callee would be handed slots that
  // belong to an outer frame.
  if (argc < 0 || argc > caller->sp - caller->base) {
    Fault(kMsgStackBroken);
    return;
  }
#ifdef VELARN_VM_FUZZ_GUARDS
  if (t->depth >= kMaxFrames - 2) {  // the overflow would end the process
    EndThreadOnFault();
    return;
  }
#endif
  // Kept in the caller because DoReturn looks there, after the callee's frame is gone, to learn
  // whether the result is wanted.
  caller->discardResult = discard ? 1 : 0;
  // With two arguments in slots 4 and 5, the count goes to slot 6 and the callee starts at 7. The
  // caller's height then drops by 3 to 4, so the arguments and the count belong to the callee and
  // go away with it.
  PushInt(argc);
  CallFrame* callee = PushFrame(t);
  caller = &t->frames[t->depth - 1];
  caller->sp -= argc + 1;
  CodeAddr cached = Rd32(operand + 4);
  // The call instruction remembers the address it found last time. If no code lies there any more,
  // the function is looked up again and the new address written into the instruction.
  if (cached && !FindCodeRegion(cached)) cached = 0;
  if (!cached) {
    cached = FindFunction(hashAtOperand);
    std::memcpy(const_cast<uint8_t*>(operand + 4), &cached, 4);
  }
  // An address of 0 is allowed here: the reload sees pc 0 and returns from the empty frame at
  // once.
  callee->pc = cached;
}

// RETURN in the current frame; loops through callers whose pc is 0.
void DoReturn() {
  for (;;) {
    ScriptThread* t = gCurrentThread;
    CallFrame* f = gCurrentFrame;
    // A resume jump turns the return into a jump within the same frame. It is cleared first, so
    // the next return there is a real one.
    if (f->resumeJump) {
      f->pc = f->resumeJump;
      f->resumeJump = 0;
      return;
    }
    if (t->depth == 0) {
      // The outermost frame has no caller, so the thread moves one step towards its end instead.
      // The stop pass acts on the new state; a restarted thread goes straight to dead.
      switch (t->state) {
        case THREAD_RUNNING: t->state = THREAD_STOPPING; break;
        case THREAD_UNWINDING: t->state = THREAD_FINISHED; break;
        case THREAD_RESTARTED: t->state = THREAD_DEAD; break;
        case THREAD_STOPPING:
        case THREAD_FINISHED:
          // Steps back over the two-byte opcode, so a thread that gets another turn in this state
          // runs into the same return again.
          if (f->pc) f->pc -= 2;
          break;
        default: break;
      }
      SetVMState(VM_END_TICK);
      return;
    }
    if (gHooks.releaseCapsLockClaim) gHooks.releaseCapsLockClaim(t->depth);
    // The callee's height must be read before the frame is left. The values between the caller's
    // height and this one are what TrimStack has to deal with.
    int32_t top = f->sp;
    --t->depth;
    gCurrentFrame = &t->frames[t->depth];
    CallFrame* caller = gCurrentFrame;
    TrimStack(caller->sp, top, caller->discardResult != 0);
    // A caller with pc 0 has no code left to run, so the return goes on through it. The stop pass
    // relies on this to unwind frames.
    if (caller->pc != 0) return;
  }
}

void ExecSlow(uint16_t op) {
  CallFrame* f = gCurrentFrame;
  // Looks up the opcode's own address, because the position after it may already lie outside the
  // region when the opcode is its last two bytes.
  const CodeRegion* region = FindCodeRegion(f->pc - 2);
  if (!region) {
    ScriptError(kMsgPcOutside, f->pc);
    EndThreadOnFault();
    return;
  }
  Cursor c{region, f->pc - region->base};
  // Commits the position after the operands. It must run before a step that pushes a frame or sets
  // pc itself, since it would overwrite the result.
  auto next = [&] { gCurrentFrame->pc = region->base + c.off; };
  // Reads a jump operand and checks where it leads. On false the thread has already been ended,
  // and the instruction must return without touching the stack.
  auto rel = [&](CodeAddr* target) -> bool {
    if (!c.Have(4)) {
      FaultOperand(op);
      return false;
    }
    int32_t r = Rd32s(c.At());
    c.off += 4;
    *target = JumpTarget(region, c.off, r);
    if (!*target) {
      next();
      Fault(kMsgJumpOutside);
      return false;
    }
    return true;
  };

  if (op >= OP_MUL && op < OP_LNOT) {
    BinaryOp(op);
    return;
  }
  if (op >= OP_LNOT && op < OP_ASSIGN) {
    UnaryOp(op);
    return;
  }
  if (op >= OP_ASSIGN && op < OP_ASSIGN + OP_ELEM_POP_DELTA + 0x58) {
    int rel0 = op - OP_ASSIGN;
    // For example, OP_ASSIGN + OP_ASSIGN_POP_DELTA + 0x20 gives band 1, group 4 and type 0: add to
    // an int variable and pop.
    int band = rel0 / OP_ASSIGN_POP_DELTA;  // 0 plain, 1 pop, 2 element, 3 element pop
    int within = rel0 % OP_ASSIGN_POP_DELTA;
    int group = within >> 3, type = within & 7;
    if (band >= 2) AssignElem(c, op, group, type, band == 3);
    else AssignVar(c, op, group, type, band == 1);
    return;
  }

  switch (op) {
    case OP_PUSH_INT:
      if (!c.Have(4)) return FaultOperand(op);
      c.off += 4;
      next();
      PushInt(Rd32s(c.At() - 4));
      return;
    case OP_PUSH_FLOAT:
      if (!c.Have(4)) return FaultOperand(op);
      c.off += 4;
      next();
      PushFloat(Rd32(c.At() - 4));
      return;
    case OP_PUSH_STRING: {
      if (!c.Have(2)) return FaultOperand(op);
      int16_t n = Rd16s(c.At());
      if (n < 1 || !c.Have(2u + static_cast<uint32_t>(n))) return FaultOperand(op);
      const char* text = reinterpret_cast<const char*>(c.At() + 2);
      c.off += 2 + n;
      next();
      // Size n: the n bytes, the last one made the NUL.
      PushStringBytes(text, static_cast<size_t>(n) - 1);
      return;
    }
    case OP_PUSH_VAR:
      PushVar(c, op);
      return;
    case OP_PUSH_ELEM:
      PushElem(c, op);
      return;
    case OP_CALL:
    case OP_CALL_DISCARD: {
      // Ten operand bytes: the name hash at 0, the remembered address at 4 and the argument count
      // at 8.
      if (!c.Have(10)) return FaultOperand(op);
      const uint8_t* operand = c.At();
      uint32_t hash = Rd32(operand);
      int16_t argc = Rd16s(operand + 8);
      c.off += 10;
      next();
      DoCall(hash, operand, argc, op == OP_CALL_DISCARD);
      return;
    }
    case OP_ALLOC_LOCALS:
    case OP_CHECK_ARGS: {
      if (!c.Have(2)) return FaultOperand(op);
      int16_t n = Rd16s(c.At());
      if (n < 0 || !c.Have(2u + static_cast<uint32_t>(n))) return FaultOperand(op);
      const uint8_t* types = c.At() + 2;
      // All types are checked before the first push, so a bad list faults with the stack
      // unchanged.
      for (int k = 0; k < n; ++k)
        if (types[k] > VT_STRING_ARRAY) return FaultOperand(op);
      c.off += 2 + n;
      next();
#ifdef VELARN_VM_FUZZ_GUARDS
      if (gCurrentFrame->sp + 2 * n > 65536) return Fault(kMsgStackBroken);  // bounded memory
#endif
      if (op == OP_ALLOC_LOCALS) {
        for (int k = 0; k < n; ++k) {
          ScriptValue v{};
          v.scope = SCOPE_LOCAL;
          v.type = types[k];
          InitDefaultValue(&v);
          PushValue(&v);
        }
        return;
      }
      CallFrame* fr = gCurrentFrame;
      ScriptValue* stack = gCurrentThread->stack;
      // The argument count lies just under the base, where the call left it; if it is not an int
      // it reads as 0.
      int32_t argcSlot = fr->base - 1;
      if (argcSlot < 0 || argcSlot >= fr->sp) return Fault(kMsgStackBroken);
      int32_t argc = stack[argcSlot].type == VT_INT ? stack[argcSlot].i : 0;
      if (argc < n) {
        ScriptError("%s", kMsgTooFewParameters);
        // Defaults for all n parameters are pushed, even for those that were passed, and base
        // moves above them. The order is reversed because parameter 1 belongs right under the
        // count: with base and sp at 7 and n 2, parameter 2 goes to slot 7, parameter 1 to 8, the
        // count to 9, and base becomes 10.
        for (int k = n - 1; k >= 0; --k) {
          ScriptValue v{};
          v.scope = SCOPE_LOCAL;
          v.type = types[k];
          InitDefaultValue(&v);
          PushValue(&v);
        }
        PushInt(n);
        gCurrentFrame->base = gCurrentFrame->sp;
        return;
      }
      for (int i = 1; i <= n; ++i) {
        // Parameter i lies i slots under the count, so parameter 1 is at base - 2. A wrong type is
        // reported but not converted.
        int32_t slot = fr->base - 1 - i;
        if (slot < 1) return Fault(kMsgStackBroken);
        if (gCurrentThread->stack[slot].type != types[i - 1]) ScriptError(kMsgParameterMismatch, n, i);
      }
      return;
    }
    case OP_RETURN:
      next();
      DoReturn();
      return;
    case OP_JUMP: {
      CodeAddr t;
      if (!rel(&t)) return;
      gCurrentFrame->pc = t;
      return;
    }
    case OP_JUMP_IF_TRUE:
    case OP_JUMP_IF_FALSE: {
      CodeAddr t;
      if (!rel(&t)) return;
      next();
      if (!Need(1)) return;
      // The truth is read before the pop, which may free the string or array being tested.
      bool truth = IsValueTrue(Slot(1));
      PopValue();
      if (truth == (op == OP_JUMP_IF_TRUE)) gCurrentFrame->pc = t;
      return;
    }
    case OP_POP:
      next();
      if (!Need(1)) return;
      PopValue();
      return;
    case OP_SWITCH: {
      CodeAddr t;
      if (!rel(&t)) return;
      next();
      if (!Need(1)) return;
      ScriptValue v = *Slot(1);
      // The value moves into the selector variable together with its reference, so the stack just
      // shrinks without a release.
      --gCurrentFrame->sp;
      v.nameHash = SWITCH_SELECTOR_HASH;
      v.scope = SCOPE_THREAD;
      StoreVariable(&v, nullptr);
      gCurrentFrame->pc = t;
      return;
    }
    case OP_CASE_EQ:
    case OP_CASE_GT:
    case OP_CASE_LT:
    case OP_CASE_LE:
    case OP_CASE_GE: {
      CodeAddr t;
      if (!rel(&t)) return;
      next();
      if (!Need(1)) return;
      // The jump is taken when the case does not match. The case value stays on the stack either
      // way.
      if (!CaseMatches(op, Slot(1))) gCurrentFrame->pc = t;
      return;
    }
    case OP_CALL_BUILTIN:
    case OP_CALL_BUILTIN_DISCARD: {
      if (!c.Have(6)) return FaultOperand(op);
      uint32_t hash = Rd32(c.At());
      int16_t argc = Rd16s(c.At() + 4);
      c.off += 6;
      // The built-in must find pc past its operands, since it may read further code words or move
      // the position itself.
      next();
      CallBuiltin(hash, argc, op == OP_CALL_BUILTIN_DISCARD);
      return;
    }
    case OP_LINE: {
      if (!c.Have(2)) return FaultOperand(op);
      int16_t line = Rd16s(c.At());
      c.off += 2;
      next();
      gCurrentFrame->line = line;
      MarkLineForCurrentFrame(line);
      if (gHooks.debuggerLineHook) gHooks.debuggerLineHook(line);
      return;
    }
    case OP_SET_DECIDE_JUMP:
    case OP_SET_SKIPKEY_JUMP:
    case OP_SET_CANCEL_JUMP:
    case OP_SET_ALL_KEY_JUMPS: {
      CodeAddr t;
      if (!rel(&t)) return;
      next();
      ScriptThread* th = gCurrentThread;
      CallFrame* fr = gCurrentFrame;
      // The combined opcode arms all three jumps with one target; the others arm just their own.
      if (op == OP_SET_DECIDE_JUMP || op == OP_SET_ALL_KEY_JUMPS) fr->decideJump = t;
      if (op == OP_SET_SKIPKEY_JUMP || op == OP_SET_ALL_KEY_JUMPS) fr->skipKeyJump = t;
      if (op == OP_SET_CANCEL_JUMP || op == OP_SET_ALL_KEY_JUMPS) fr->cancelJump = t;
      // A press that came before the jump was armed still counts: the jump is taken at once, then
      // it and the press are both used up.
      if ((op == OP_SET_DECIDE_JUMP || op == OP_SET_ALL_KEY_JUMPS) && th->decideKey) {
        TakeKeyJump(fr, t);
        fr->decideJump = 0;
        th->decideKey = 0;
      }
      if ((op == OP_SET_SKIPKEY_JUMP || op == OP_SET_ALL_KEY_JUMPS) && th->skipKey) {
        TakeKeyJump(fr, t);
        fr->skipKeyJump = 0;
        th->skipKey = 0;
      }
      if ((op == OP_SET_CANCEL_JUMP || op == OP_SET_ALL_KEY_JUMPS) && th->cancelKey) {
        TakeKeyJump(fr, t);
        fr->cancelJump = 0;
        th->cancelKey = 0;
      }
      return;
    }
    case OP_CLEAR_KEY_JUMPS:
      next();
      gCurrentFrame->decideJump = gCurrentFrame->cancelJump = gCurrentFrame->skipKeyJump = 0;
      return;
    case OP_SET_EXIT_JUMP: {
      CodeAddr t;
      if (!rel(&t)) return;
      next();
      gCurrentFrame->exitJump = t;
      return;
    }
    case OP_TAKE_EXIT_JUMP: {
      next();
      ScriptThread* th = gCurrentThread;
      for (int d = th->depth; d >= 0; --d) {
        CallFrame* fr = &th->frames[d];
        // The search starts at the innermost frame and stops at the first exit jump that lies
        // ahead of its position. A jump of 0 or one already passed does not qualify. Deeper frames
        // are left in place and return into the new position.
        if (fr->exitJump > fr->pc) {
          fr->pc = fr->exitJump;
          fr->exitJump = 0;
          fr->waitUntil = 0;
          fr->waitFrame = 0;
          break;
        }
      }
      return;
    }
    case OP_SET_RESUME_JUMP: {
      CodeAddr t;
      if (!rel(&t)) return;
      next();
      gCurrentFrame->resumeJump = t;
      gCurrentFrame->waitUntil = 0;
      gCurrentFrame->waitFrame = 0;
      return;
    }
    case OP_TO_INT:
      next();
      if (!Need(1)) return;
      if (Slot(1)->type == VT_FLOAT) SetInt(Slot(1), vmops::FloatToInt(Slot(1)->f));
      return;
    case OP_TO_FLOAT:
      next();
      if (!Need(1)) return;
      if (Slot(1)->type == VT_INT) SetFloat(Slot(1), static_cast<float>(Slot(1)->i));
      return;
    case OP_TEXT:
    case OP_TEXT_CTRL: {
      if (!c.Have(2)) return FaultOperand(op);
      int16_t n = Rd16s(c.At());
      if (n < 0 || !c.Have(2u + static_cast<uint32_t>(n))) return FaultOperand(op);
      const char* bytes = reinterpret_cast<const char*>(c.At() + 2);
      c.off += 2 + n;
      next();
      auto hook = op == OP_TEXT ? gHooks.text : gHooks.textCtrl;
      // Handlers raised by the hook on this thread wait until the end of this case, so the hook
      // finds its own frame current throughout.
      EventHold hold;
      if (hook) hook(bytes, n);
      return;
    }
    case OP_MESSAGE: {
      next();
      EventHold hold;
      // A non-zero answer asks for the message to run again, so pc steps back over the opcode. The
      // hold keeps handler frames away until then; otherwise a handler's pc would be moved
      // instead.
      if (gHooks.message && gHooks.message()) gCurrentFrame->pc -= 2;
      return;
    }
    case OP_JUMP_TABLE: {
      if (!c.Have(2)) return FaultOperand(op);
      int16_t n = Rd16s(c.At());
      if (n < 1 || !c.Have(2u + 4u * static_cast<uint32_t>(n))) return FaultOperand(op);
      uint32_t tableAt = c.off + 2;
      c.off += 2 + 4 * n;
      next();
      if (!Need(1)) return;
      ScriptValue* top = Slot(1);
      int32_t k = top->type == VT_INT ? top->i : -1;
      PopValue();
      // The last entry is the default: with 4 entries, a selector of 9, -1 or a string uses entry
      // 3.
      if (k < 0 || k >= n) k = n - 1;
      // Each displacement counts from the end of its own entry: with the table at offset 12, entry
      // 1 ends at 20 and leads to 20 plus its value.
      uint32_t entryEnd = tableAt + 4 * static_cast<uint32_t>(k) + 4;
      CodeAddr t = JumpTarget(region, entryEnd, Rd32s(region->code + entryEnd - 4));
      if (!t) return Fault(kMsgJumpOutside);
      gCurrentFrame->pc = t;
      return;
    }
    default:
      // Only the opcode is skipped, since the length of an unknown instruction's operands cannot
      // be told; the thread goes on after it.
      next();
      ScriptError(kMsgUnknownOpcode, op);
      return;
  }
}

}  // namespace

// Must be called when code regions change while a turn may be running, since the turn holds raw
// pointers into the region it executes.
void ForgetCodeCaches() { ++gCodeGeneration; }

void SetVMState(int32_t state) { gVMState = state; }
int32_t GetScriptTime() { return gScriptTime; }
void SetVmHooks(const VmHooks& hooks) { gHooks = hooks; }
VmHooks& GetVmHooks() { return gHooks; }

// Only marks the thread, because the interpreter is still working on it; RunScriptPass frees it
// after the turn. Without a current thread just the tick ends.
void EndThreadOnFault() {
  if (gCurrentThread) gCurrentThread->state = THREAD_DEAD;
  SetVMState(VM_END_TICK);
}

// ---------------------------------------------------------------------------------
// The fast loop: the common instructions run on registers; everything else, and every
// unusual operand, goes through ExecSlow with the state written back.

namespace {

// An int made on the stack: type, scope and the payload in two stores (the payload's
// upper half cleared, as writing the null pointer and then the int leaves it); the
// name hash stays whatever the slot last held.
inline void PutStackInt(ScriptValue* s, int32_t v) {
  const uint32_t typeScope = static_cast<uint16_t>(VT_INT) | static_cast<uint32_t>(static_cast<uint16_t>(SCOPE_LOCAL)) << 16;
  const uint64_t payload = static_cast<uint32_t>(v);
  std::memcpy(reinterpret_cast<char*>(s) + offsetof(ScriptValue, type), &typeScope, 4);
  std::memcpy(reinterpret_cast<char*>(s) + offsetof(ScriptValue, i), &payload, 8);
}
static_assert(offsetof(ScriptValue, scope) == offsetof(ScriptValue, type) + 2 && offsetof(ScriptValue, i) == 8,
              "type and scope share one word, the payload fills the next eight bytes");

// The record of an int variable operand on the fast paths (scope, cache word, name hash)
// with sp the stack height before the instruction's own push; null sends the
// instruction the ordinary way. A local must lie below the pushed value.
inline ScriptValue* FastIntVar(uint32_t scope, int32_t cache, uint32_t hash, ScriptValue* stack, int32_t fbase,
                               int32_t sp) {
  ScriptValue* rec;
  if (__builtin_expect(scope == SCOPE_LOCAL, 1)) {
    // For a local the cache word is not a hint but the slot's distance from the frame's base; it
    // may be negative for parameters.
    const int32_t slot = fbase + cache;
    // One unsigned test covers both ends: slot 0 wraps to a huge number and sp itself is just too
    // large, so slots 1 to sp - 1 remain.
    if (static_cast<uint32_t>(slot - 1) >= static_cast<uint32_t>(sp - 1)) return nullptr;
    rec = &stack[slot];
  } else if (scope <= SCOPE_GLOBAL) {
    VarTable* tb = scope == SCOPE_GLOBAL ? &gGlobalVars : &gEternalVars;
    // The index is a hint that may be out of date. The unsigned test also rejects negative values,
    // and the name check after it rejects a record of another variable.
    if (static_cast<uint32_t>(cache) >= static_cast<uint32_t>(tb->count)) return nullptr;
    rec = &tb->records[cache];
    if (rec->nameHash != hash) return nullptr;
  } else {
    return nullptr;
  }
  return rec->type == VT_INT ? rec : nullptr;
}

// The read-mark record of the current frame's lines once a LINE of the main thread has
// found it (no read filter); cleared at every reload of the turn, since all that changes
// the frame, the filter or the records runs on the slow paths.
ReadMark* gFrameLineMark = nullptr;

// kPollSignals: the interrupt flag is read at backward jumps and at calls (the loop
// without it is kept for the benchmark that weighs the poll).
template <bool kPollSignals>
void RunThreadTurn() {
  // Every 16-bit opcode has an entry, so dispatch needs no range test.
  static void* table[65536];
  static bool tableReady = false;
  // The label addresses exist only inside this function, so the table is filled on the first turn,
  // once for each of the two template versions.
  if (!tableReady) {
    // The order matters: everything starts as unknown, known opcodes then get the slow path, and
    // the fast handlers replace some of those last.
    for (auto& e : table) e = &&op_unknown;
    for (size_t k = 0; k < OpCount(); ++k)
      table[OpAt(k).code] = &&op_slow;
    table[OP_PUSH_INT] = &&op_push_int;
    table[OP_PUSH_VAR] = &&op_push_var;
    table[OP_ADD + VT_INT] = &&op_add_int;
    table[OP_SUB + VT_INT] = &&op_sub_int;
    table[OP_MUL + VT_INT] = &&op_mul_int;
    table[OP_LT + VT_INT] = &&op_lt_int;
    table[OP_LE + VT_INT] = &&op_le_int;
    table[OP_GT + VT_INT] = &&op_gt_int;
    table[OP_GE + VT_INT] = &&op_ge_int;
    table[OP_EQ + VT_INT] = &&op_eq_int;
    table[OP_NE + VT_INT] = &&op_ne_int;
    table[OP_AND + VT_INT] = &&op_and_int;
    table[OP_OR + VT_INT] = &&op_or_int;
    table[OP_JUMP] = &&op_jump;
    table[OP_JUMP_IF_FALSE] = &&op_jump_if_false;
    table[OP_JUMP_IF_TRUE] = &&op_jump_if_true;
    table[OP_POP] = &&op_pop;
    table[OP_ADD_ASSIGN + OP_ASSIGN_POP_DELTA + VT_INT] = &&op_add_assign_int_pop;
    table[OP_SUB_ASSIGN + OP_ASSIGN_POP_DELTA + VT_INT] = &&op_sub_assign_int_pop;
    table[OP_ASSIGN + OP_ASSIGN_POP_DELTA + VT_INT] = &&op_assign_int_pop;
    table[OP_CALL_BUILTIN] = &&op_call_builtin;
    table[OP_CALL_BUILTIN_DISCARD] = &&op_call_builtin;
    table[OP_LINE] = &&op_line;
    tableReady = true;
  }

  // The thread and frame stay in gCurrentThread and gCurrentFrame, read on the cold
  // paths only, so that the registers go to the hot state below.
  ScriptValue* stack;
  int32_t sp;
  // Eight slots are kept in reserve so that a handler can write at sp, and a fused one at sp + 1,
  // before any growth test.
  int32_t spLimit;
  CodeAddr codeBase = 0;  // the code region of the frame's pc
  const uint8_t* code = nullptr;
  const uint8_t* codeEnd = nullptr;  // code + its size
  uint64_t codeSize = 0;
  int32_t fbase = 0;
#ifdef VELARN_VM_FUZZ_GUARDS
  // Fuzzing runs arbitrary code: a turn yields after a bounded amount of work.
  int64_t budget = 1000;
// Counts down at jumps, lines and reloads, so even a loop that stays on the fast paths gives up
// its turn.
#define VM_BUDGET()             \
  do {                          \
    if (--budget < 0) {         \
      VM_SYNC();                \
      SetVMState(VM_YIELD);     \
      return;                   \
    }                           \
  } while (0)
#else
#define VM_BUDGET() \
  do {              \
  } while (0)
#endif
  const uint8_t* ip = nullptr;
  uint16_t op = 0;

// Must run before anything that looks at the frame in memory. Because ip is already past the
// opcode, the stored pc is where ExecSlow expects it.
#define VM_SYNC()                                                           \
  do {                                                                      \
    gCurrentFrame->sp = sp;                                                 \
    gCurrentFrame->pc = codeBase + static_cast<uint32_t>(ip - code);        \
  } while (0)
// No end test here: the zero padding after the code decodes as an undefined opcode,
// and op_unknown tells a position past the end from a bad opcode.
#define VM_DISPATCH()    \
  do {                   \
    op = Rd16(ip);       \
    ip += 2;             \
    goto* table[op];     \
  } while (0)
// Straight to the handler of an instruction that usually follows, as the dispatch
// would go there, without the table.
#define VM_GOTO_IF(opcode, label) \
  if (Rd16(ip) == (opcode)) {       \
    op = (opcode);                  \
    ip += 2;                        \
    goto label;                     \
  }
// Both outcomes jump away, so nothing written after this macro is reached.
#define VM_DISPATCH_IF(opcode, label) \
  do {                                \
    VM_GOTO_IF(opcode, label)         \
    VM_DISPATCH();                    \
  } while (0)
// Used after the value has been written. Growing may move the stack, so pointers taken into it
// earlier must not be used afterwards.
#define VM_PUSH_GROW()                             \
  do {                                             \
    if (__builtin_expect(++sp >= spLimit, 0)) {    \
      GrowThreadStack(gCurrentThread);             \
      stack = gCurrentThread->stack;               \
      spLimit = gCurrentThread->stackCapacity - 8; \
    }                                              \
  } while (0)

// A taken backward jump to target yields the turn when an interrupt is asked; all but
// the flag test stays off the hot path.
#define VM_POLL_BACKWARD(taken, target)                                                \
  do {                                                                                 \
    if constexpr (kPollSignals) {                                                      \
      if (__builtin_expect(gVmInterrupt.load(std::memory_order_relaxed) != 0, 0) &&    \
          (taken) && (target) < ip - code) {                                           \
        ip = code + (target);                                                          \
        VM_SYNC();                                                                     \
        SetVMState(VM_YIELD);                                                          \
        return;                                                                        \
      }                                                                                \
    }                                                                                  \
  } while (0)

// A LINE with no debugger attached, ip at its operand (inside the code): the frame's
// line, the read-mark step, then the poll and the budget that the reload after a slow
// instruction would make.
#define VM_LINE_STEP()                                                               \
  do {                                                                               \
    const int16_t line = Rd16s(ip);                                                  \
    ip += 2;                                                                         \
    CallFrame* const lf = gCurrentFrame;                                             \
    lf->line = line;                                                                 \
    if (ReadMark* const m = gFrameLineMark; __builtin_expect(m != nullptr, 1)) {      \
      MarkLineBit(m, line);                                                          \
    } else if (__builtin_expect(!MarkLineQuick(gCurrentThread, lf, line, &gFrameLineMark), 0)) { \
      VM_SYNC();                                                                     \
      MarkLineForCurrentFrame(line);                                                 \
    }                                                                                \
    if constexpr (kPollSignals) {                                                    \
      if (__builtin_expect(gVmInterrupt.load(std::memory_order_relaxed) != 0, 0)) { \
        VM_SYNC();                                                                   \
        SetVMState(VM_YIELD);                                                        \
        return;                                                                      \
      }                                                                              \
    }                                                                                \
    VM_BUDGET();                                                                     \
  } while (0)
// As VM_DISPATCH_IF, also over a LINE between the two steps (compiled code has one
// before each statement), so that the hand-off still goes straight on; with a debugger
// attached the LINE is dispatched as usual.
#define VM_DISPATCH_IF_PAST_LINE(opcode, label)                                                      \
  do {                                                                                               \
    VM_GOTO_IF(opcode, label)                                                                        \
    if (Rd16(ip) == OP_LINE && ip + 4 <= codeEnd && __builtin_expect(!gHooks.debuggerLineHook, 1)) { \
      ip += 2;                                                                                       \
      VM_LINE_STEP();                                                                                \
      VM_DISPATCH_IF(opcode, label);                                                                 \
    }                                                                                                \
    VM_DISPATCH();                                                                                   \
  } while (0)

reload:
  // State from memory: after entry, a slow instruction, a call or a return.
  gFrameLineMark = nullptr;
  // A slow instruction ends the turn just by changing the state; this is where the change is
  // noticed.
  if (gVMState != VM_RUN) return;
  if constexpr (kPollSignals) {
    if (__builtin_expect(gVmInterrupt.load(std::memory_order_relaxed) != 0, 0)) {
      SetVMState(VM_YIELD);
      return;
    }
  }
#ifdef VELARN_VM_FUZZ_GUARDS
  if (--budget < 0) {
    SetVMState(VM_YIELD);
    return;
  }
#endif
  {  // the thread and frame, for the reload only
    ScriptThread* const t = gCurrentThread;
    CallFrame* const f = gCurrentFrame;
    if (!t || !f) return;
    // A frame without code returns at once: a call may have found no function, or the stop pass
    // cleared the frame. DoReturn changes the frame, so everything is loaded again.
    if (f->pc == 0) {
      DoReturn();
      goto reload;
    }
    if (__builtin_expect(f->textHold != 0, 0)) {
      // A text hold ends as a wait does: at its deadline (or a cleared one), when the thread
      // stops, or while thread 0 skips.
      if (f->waitUntil != 0 && !DeadlinePassed(f->waitUntil, gScriptTime) && t->state == THREAD_RUNNING &&
          !(t->id == 0 && ShouldSkip())) {
        SetVMState(VM_YIELD);
        return;
      }
      f->textHold = 0;
      f->waitUntil = 0;
    }
    stack = t->stack;
    sp = f->sp;
    spLimit = t->stackCapacity - 8;
    // The region lookup is skipped while pc stays in the same region. An address below the base
    // wraps to a large difference and fails the same test; a null code pointer forces the lookup
    // after the code space changed.
    if (f->pc - codeBase >= codeSize || !code) {
      const CodeRegion* r = FindCodeRegion(f->pc);
      if (!r) {
        ScriptError(kMsgPcOutside, f->pc);
        EndThreadOnFault();
        return;
      }
      codeBase = r->base;
      code = r->code;
      codeSize = r->size;
      codeEnd = code + codeSize;
    }
    ip = code + (f->pc - codeBase);
    fbase = f->base;
  }
  VM_DISPATCH();

leave_pc:
  VM_SYNC();
  ScriptError(kMsgPcOutside, gCurrentFrame->pc);
  EndThreadOnFault();
  return;

op_unknown:
  // ip already stands two bytes past the opcode. With a code size of 10, an opcode read at offset
  // 8 is a bad opcode, while one at 10 gives 12 and means the code ran out; ip then steps back so
  // the report names the right place.
  if (static_cast<uint64_t>(ip - code) > codeSize) {
    ip -= 2;
    goto leave_pc;
  }
  VM_SYNC();
  ScriptError(kMsgUnknownOpcode, op);
  goto reload;

op_slow:
  VM_SYNC();
  {
    // Taken before the call, since the instruction itself may load or drop script code.
    uint32_t generation = gCodeGeneration;
    ExecSlow(op);
    if (generation != gCodeGeneration) code = nullptr;  // the code space changed
  }
  goto reload;

op_call_builtin: {
  // Built-in calls go straight to the dispatcher; a cut-off operand takes the slow path.
  if (__builtin_expect(ip + 6 > codeEnd, 0)) goto op_slow;
  uint32_t hash = Rd32(ip);
  int16_t argc = Rd16s(ip + 4);
  ip += 6;
  // Saved with ip past the operands, so the built-in can rewind pc to be called again or fetch the
  // words that follow.
  VM_SYNC();
  uint32_t generation = gCodeGeneration;
  CallBuiltin(hash, argc, op == OP_CALL_BUILTIN_DISCARD);
  if (generation != gCodeGeneration) code = nullptr;
  goto reload;
}

op_line:
  // With a debugger attached the line takes the slow path, which calls the hook.
  if (__builtin_expect(ip + 2 > codeEnd || gHooks.debuggerLineHook != nullptr, 0)) goto op_slow;
  VM_LINE_STEP();
  VM_DISPATCH();

op_push_int: {
  const int32_t v = Rd32s(ip);
  ip += 4;
  // PUSH_INT then an int assignment that pops it: both at once, leaving the stack and
  // the variable as the two would.
  if (ip + 10 <= codeEnd && sp >= fbase && sp + 1 < spLimit) {
    // One load fetches two fields: the low half is the next opcode, the high half its variable
    // flags. The assignment needs ten bytes in all, two of opcode and eight of operand.
    const uint32_t nextAndFlags = Rd32(ip);  // the next opcode, then its variable flags
    const uint16_t next = static_cast<uint16_t>(nextAndFlags);
    constexpr uint16_t kAddPop = OP_ADD_ASSIGN + OP_ASSIGN_POP_DELTA + VT_INT;
    constexpr uint16_t kSubPop = OP_SUB_ASSIGN + OP_ASSIGN_POP_DELTA + VT_INT;
    constexpr uint16_t kSetPop = OP_ASSIGN + OP_ASSIGN_POP_DELTA + VT_INT;
    constexpr uint32_t kAddPopLocal = kAddPop | (SCOPE_LOCAL << kVarScopeShift) << 16;  // i += n over a local
    const bool addToLocal = __builtin_expect(nextAndFlags == kAddPopLocal, 1);
    // The mask ignores the scope bits and requires every other flag to be zero: an int variable
    // with no increment, modifier or index.
    if (addToLocal || ((nextAndFlags & (~(7u << kVarScopeShift) << 16)) == 0 &&
                       (next == kAddPop || next == kSubPop || next == kSetPop))) {
      const uint32_t hash = Rd32(ip + 4);
      const uint32_t scope = addToLocal ? static_cast<uint32_t>(SCOPE_LOCAL) : nextAndFlags >> (16 + kVarScopeShift);
      ScriptValue* rec = FastIntVar(scope, Rd16s(ip + 8), hash, stack, fbase, sp);
      if (rec) {
        // The slot above the top gets the constant although sp does not move, because the push and
        // the pop that this replaces would leave it there.
        PutStackInt(&stack[sp], v);
        const int32_t x = rec->i;
        rec->i = __builtin_expect(next == kAddPop, 1) ? vmops::Add(x, v) : next == kSetPop ? v : vmops::Sub(x, v);
        // The ordinary assignment also names the target, so a local slot takes on the variable's
        // hash here too.
        rec->nameHash = hash;
        ip += 10;
        // In a counting loop the step is followed by the jump back to the test.
        VM_DISPATCH_IF(OP_JUMP, op_jump);
      }
    }
  }
  PutStackInt(&stack[sp], v);
  VM_PUSH_GROW();
  VM_DISPATCH();
}

op_push_var: {
  const uint16_t flags = Rd16(ip);
  const uint32_t scope = flags >> kVarScopeShift;
  const int32_t cache = Rd16s(ip + 6);
  ScriptValue* rec;
  if (__builtin_expect(flags == SCOPE_LOCAL << kVarScopeShift, 1)) {  // a plain read of an int local
    const int32_t slot = fbase + cache;
    // Here slot 0 may be read, unlike in the assignments; a negative slot turns into a large
    // unsigned number and is refused.
    if (static_cast<uint32_t>(slot) >= static_cast<uint32_t>(sp)) goto op_slow;
    rec = &stack[slot];
  } else if ((flags & ~(7u << kVarScopeShift)) == 0 && scope <= SCOPE_GLOBAL) {  // an int global or eternal
    VarTable* tb = scope == SCOPE_GLOBAL ? &gGlobalVars : &gEternalVars;
    if (static_cast<uint32_t>(cache) >= static_cast<uint32_t>(tb->count)) goto op_slow;
    rec = &tb->records[cache];
    if (rec->nameHash != Rd32(ip + 2)) goto op_slow;
  } else {
    goto op_slow;
  }
  if (rec->type != VT_INT) goto op_slow;
  const int32_t v = rec->i;
  ip += 8;
  // PUSH_VAR, PUSH_INT, an int comparison and a conditional jump, the loop test: one
  // step, leaving the two stack slots, the poll and the jump as the four would.
  if (ip + 14 <= codeEnd && sp >= fbase && sp + 2 < spLimit && Rd16(ip) == OP_PUSH_INT) {
    // Seen from ip: PUSH_INT at 0, its value at 2, the comparison at 6, the jump at 8 and its
    // displacement at 10, so the jump ends at 14.
    const uint32_t cmpAndJump = Rd32(ip + 6);
    const uint16_t cmp = static_cast<uint16_t>(cmpAndJump), jmp = static_cast<uint16_t>(cmpAndJump >> 16);
    const int64_t target = (ip + 14 - code) + static_cast<int64_t>(Rd32s(ip + 10));
    const int32_t y = Rd32s(ip + 2);
    int32_t r = 0;
    bool jump = false, fused = false;
    if (__builtin_expect(cmpAndJump == ((OP_LT + VT_INT) | OP_JUMP_IF_FALSE << 16), 1)) {
      // while (x < n): the common loop test, one compare for both opcodes.
      r = v < y;
      jump = v >= y;
      fused = true;
    } else {
      // The int comparisons lie 8 apart from LE to NE, so an unsigned distance that is in range
      // and divisible by 8 identifies one of them.
      const uint32_t cmpStep = static_cast<uint16_t>(cmp - (OP_LE + VT_INT));
      if (static_cast<uint16_t>(jmp - OP_JUMP_IF_TRUE) <= 1u && cmpStep <= OP_NE - OP_LE && (cmpStep & 7) == 0) {
        switch (cmp) {
          case OP_LT + VT_INT: r = v < y; break;
          case OP_LE + VT_INT: r = v <= y; break;
          case OP_GT + VT_INT: r = v > y; break;
          case OP_GE + VT_INT: r = v >= y ? -1 : 0; break;
          case OP_EQ + VT_INT: r = v == y; break;
          default: r = v != y; break;
        }
        // Testing for non-zero treats the -1 of GE like the 1 of the others.
        jump = (r != 0) == (jmp == OP_JUMP_IF_TRUE);
        fused = true;
      }
    }
    // A target outside the code is not handled here: the instructions then run one by one, and the
    // jump's slow path reports it.
    if (fused && static_cast<uint64_t>(target) < codeSize) {
      // sp stays where it was, since two pushes, a comparison and a conditional jump cancel out.
      // The slots above it still get the comparison result and the constant.
      ScriptValue* s = &stack[sp];
      s->nameHash = rec->nameHash;
      PutStackInt(s, r);
      PutStackInt(s + 1, y);
      if (jump) {
        ip += 10;  // at the jump's operand
        // The poll compares the target with ip to tell a backward jump, which is why ip was moved
        // to the jump first.
        VM_POLL_BACKWARD(true, target);
        ip = code + target;
        VM_BUDGET();
        VM_DISPATCH();
      }
      ip += 14;
      VM_BUDGET();
      VM_DISPATCH_IF_PAST_LINE(OP_PUSH_INT, op_push_int);
    }
  }
  stack[sp].nameHash = rec->nameHash;
  PutStackInt(&stack[sp], v);
  VM_PUSH_GROW();
  VM_DISPATCH();
}

// The two types are tested together: int is type 0, so the combined bits are 0 when both are ints.
// Too few values or another type go to ExecSlow, which faults or converts.
#define VM_BINARY_INT(label, expr)                                                  \
  label : {                                                                         \
    if (__builtin_expect(sp - 2 < fbase, 0)) goto op_slow;                        \
    ScriptValue* a = &stack[sp - 2];                                                \
    ScriptValue* b = &stack[sp - 1];                                                \
    if (__builtin_expect((a->type | b->type) != 0, 0)) goto op_slow;                \
    int32_t x = a->i, y = b->i;                                                     \
    a->i = (expr);                                                                  \
    --sp;                                                                           \
    VM_DISPATCH();                                                                  \
  }

  // These expressions must give the same results as BinaryOp, including -1 for a true GE, because
  // the operand types decide which of the two runs.
  VM_BINARY_INT(op_add_int, vmops::Add(x, y))
  VM_BINARY_INT(op_sub_int, vmops::Sub(x, y))
  VM_BINARY_INT(op_mul_int, vmops::Mul(x, y))
  VM_BINARY_INT(op_lt_int, x < y)
  VM_BINARY_INT(op_le_int, x <= y)
  VM_BINARY_INT(op_gt_int, x > y)
  VM_BINARY_INT(op_ge_int, x >= y ? -1 : 0)
  VM_BINARY_INT(op_eq_int, x == y)
  VM_BINARY_INT(op_ne_int, x != y)
  VM_BINARY_INT(op_and_int, x & y)
  VM_BINARY_INT(op_or_int, x | y)

op_jump: {
  const int64_t target = (ip + 4 - code) + static_cast<int64_t>(Rd32s(ip));
  // A negative target becomes a huge unsigned number, so one test covers both ends; the slow path
  // reports the fault.
  if (__builtin_expect(static_cast<uint64_t>(target) >= codeSize, 0)) goto op_slow;
  VM_POLL_BACKWARD(true, target);
  ip = code + target;
  VM_BUDGET();
  // A backward jump mostly lands on a loop test, in compiled code after its LINE.
  VM_DISPATCH_IF_PAST_LINE(OP_PUSH_VAR, op_push_var);
}

op_jump_if_false:
op_jump_if_true: {
  if (__builtin_expect(sp - 1 < fbase, 0)) goto op_slow;
  ScriptValue* v = &stack[sp - 1];
  if (__builtin_expect(v->type != VT_INT, 0)) goto op_slow;
  const int64_t target = (ip + 4 - code) + static_cast<int64_t>(Rd32s(ip));
  if (__builtin_expect(static_cast<uint64_t>(target) >= codeSize, 0)) goto op_slow;
  // Lowered before the poll, so that a turn which yields at the jump has already used up the
  // condition.
  --sp;
  bool jump = (v->i != 0) == (op == OP_JUMP_IF_TRUE);
  VM_POLL_BACKWARD(jump, target);
  ip = jump ? code + target : ip + 4;
  VM_BUDGET();
  VM_DISPATCH();
}

op_pop: {
  if (__builtin_expect(sp - 1 < fbase, 0)) goto op_slow;
  // Strings and arrays need their reference released, which PopValue does on the slow path.
  if (IsObjectType(stack[sp - 1].type)) goto op_slow;
  --sp;
  VM_DISPATCH();
}

// The value to assign is in slot sp - 1, so a local target must be one of slots 1 to sp - 2; that
// is why the limit is one lower than in FastIntVar, where the value is not pushed yet.
#define VM_ASSIGN_INT_POP(label, combine)                                               \
  label : {                                                                             \
    uint16_t flags = Rd16(ip);                                                          \
    if ((flags & ~(7u << kVarScopeShift)) != 0) goto op_slow;                           \
    if (__builtin_expect(sp - 1 < fbase, 0)) goto op_slow;                            \
    ScriptValue* top = &stack[sp - 1];                                                  \
    if (top->type != VT_INT) goto op_slow;                                              \
    uint32_t scope = flags >> kVarScopeShift;                                           \
    int32_t cache = Rd16s(ip + 6);                                                      \
    ScriptValue* rec;                                                                   \
    if (scope == SCOPE_LOCAL) {                                                         \
      int32_t slot = fbase + cache;                                                   \
      if (static_cast<uint32_t>(slot - 1) >= static_cast<uint32_t>(sp - 2)) goto op_slow; \
      rec = &stack[slot];                                                               \
    } else if (scope <= SCOPE_GLOBAL) {                                                 \
      VarTable* tb = scope == SCOPE_GLOBAL ? &gGlobalVars : &gEternalVars;              \
      if (static_cast<uint32_t>(cache) >= static_cast<uint32_t>(tb->count)) goto op_slow; \
      rec = &tb->records[cache];                                                        \
      if (rec->nameHash != Rd32(ip + 2)) goto op_slow;                                  \
    } else {                                                                            \
      goto op_slow;                                                                     \
    }                                                                                   \
    if (rec->type != VT_INT) goto op_slow;                                              \
    int32_t x = rec->i, y = top->i;                                                     \
    (void)x;                                                                            \
    rec->i = (combine);                                                                 \
    rec->nameHash = Rd32(ip + 2);                                                       \
    ip += 8;                                                                            \
    --sp;                                                                               \
    VM_DISPATCH();                                                                      \
  }

  // The third form ignores the old value. A variable that is not an int takes the slow path even
  // there, since its old object may need releasing.
  VM_ASSIGN_INT_POP(op_add_assign_int_pop, vmops::Add(x, y))
  VM_ASSIGN_INT_POP(op_sub_assign_int_pop, vmops::Sub(x, y))
  VM_ASSIGN_INT_POP(op_assign_int_pop, y)

#undef VM_SYNC
#undef VM_DISPATCH
#undef VM_DISPATCH_IF
#undef VM_GOTO_IF
#undef VM_PUSH_GROW
#undef VM_BUDGET
#undef VM_BINARY_INT
#undef VM_ASSIGN_INT_POP
#undef VM_POLL_BACKWARD
#undef VM_LINE_STEP
#undef VM_DISPATCH_IF_PAST_LINE
}

}  // namespace

void ExecuteCurrentThread() { RunThreadTurn<true>(); }
void ExecuteCurrentThreadWithoutPollForBench() { RunThreadTurn<false>(); }
// Does nothing but set an atomic flag, so a signal thread may call it. The flag stays set, ending
// further turns early, until RunScriptPass clears it after the turns.
void RequestVmInterrupt() { gVmInterrupt.store(1, std::memory_order_relaxed); }

// ---------------------------------------------------------------------------------

void CallFunctionByHash(uint32_t hash, int32_t argc) {
  // Calls like DoCall but keeps the result and remembers no address. The caller must have pushed
  // argc values already; the count is not checked against the frame.
  ScriptThread* t = gCurrentThread;
  CallFrame* caller = gCurrentFrame;
  caller->discardResult = 0;
  PushInt(argc);
  CallFrame* callee = PushFrame(t);
  caller = &t->frames[t->depth - 1];
  caller->sp -= argc + 1;
  callee->pc = FindFunction(hash);
}

int16_t FetchCodeWord() {
  CallFrame* f = gCurrentFrame;
  const CodeRegion* r = FindCodeRegion(f->pc);
  // Returns 0 without moving when fewer than two bytes are left, so a 0 alone does not tell the
  // end from a stored zero.
  if (!r || f->pc - r->base + 2 > r->size) return 0;
  int16_t w = Rd16s(r->code + (f->pc - r->base));
  f->pc += 2;
  return w;
}

namespace {

int32_t ComputeTime() {
  return gHooks.computeScriptTime ? gHooks.computeScriptTime() : static_cast<int32_t>(TimeGetTime());
}

int32_t AggSkipDivisor() {
  if (gAggSkip < 0) {
    int32_t v = GetEnvInt("AGGSKIP", 0);
    // Settings 1 to 3 become 2 to 4 and larger ones 4: with a setting of 2, every third due frame
    // is drawn while skipping. 0 or less turns the thinning off.
    gAggSkip = v <= 0 ? 0 : v <= 3 ? v + 1 : 4;
  }
  return gAggSkip;
}

std::vector<ThreadSnapshotEntry> TakeSnapshot() {
  std::vector<ThreadSnapshotEntry> out;
  // The list ends at an entry with a null thread. It is copied because turns can start and free
  // threads, or take another snapshot, while the caller still walks it.
  ThreadSnapshotEntry* s = SnapshotThreads();
  for (; s && s->thread; ++s) out.push_back(*s);
  return out;
}

void RestartFinished(ScriptThread* t) {
  // Values left by the finished run are released; the restarted function finds an
  // argument count of 0 below its base.
  int32_t sp = t->frames[t->depth].sp;
  // Goes down to slot 1 and leaves slot 0, which does not belong to any frame's values.
  for (int32_t k = sp - 1; k >= 1; --k) ReleaseValue(&t->stack[k]);
  std::memset(t->frames, 0, sizeof t->frames);
  t->depth = 0;
  // Slot 1 becomes the argument count of 0, so base and sp start at 2 as after a call without
  // arguments.
  ScriptValue& argc = t->stack[1];
  argc.type = VT_INT;
  argc.scope = SCOPE_LOCAL;
  argc.ptr = nullptr;
  t->frames[0].base = 2;
  t->frames[0].sp = 2;
  t->frames[0].pc = t->restartPc;
  t->restartPc = 0;
  // In this state the next outermost return makes the thread dead instead of stopping, so the
  // restarted run is not unwound or restarted again.
  t->state = THREAD_RESTARTED;
  if (t == gCurrentThread) gCurrentFrame = &t->frames[0];
}

// The stop pass; false when no thread is left.
bool StopPass() {
  std::vector<ThreadSnapshotEntry> snap = TakeSnapshot();
  if (snap.empty()) return false;
  bool mainStopped = false;
  for (const ThreadSnapshotEntry& e : snap) {
    // An earlier entry may have led to this thread being freed; the serial also tells it from a
    // new thread at the same address.
    ScriptThread* t = IsThreadAlive(e.thread, e.serial);
    if (!t) continue;
    switch (t->state) {
      case THREAD_DEAD:
        if (t->id == 0) mainStopped = true;
        FreeScriptThread(t);
        break;
      case THREAD_STOPPING: {
        if (t->id == 0) mainStopped = true;
        // A stopping thread may still run the code at its resume jumps. Frames that have one
        // continue there without waiting.
        bool any = false;
        for (int d = 0; d <= t->depth; ++d) {
          CallFrame& f = t->frames[d];
          if (f.resumeJump) {
            f.pc = f.resumeJump;
            f.resumeJump = 0;
            f.waitUntil = 0;
            f.waitFrame = 0;
            any = true;
          } else {
            // Frames without a resume jump are emptied, and returns pass straight through them to
            // the next frame that has one.
            f.pc = 0;
          }
        }
        if (any) {
          // The thread gets more turns in this state. Its outermost return then makes it finished,
          // and a later stop pass restarts or frees it.
          t->state = THREAD_UNWINDING;
          break;
        }
        [[fallthrough]];
      }
      case THREAD_FINISHED:
        if (t->restartPc) RestartFinished(t);
        else FreeScriptThread(t);
        break;
      default:
        break;
    }
  }
  if (mainStopped) {
    // Taken anew because the loop above may have freed threads, and this loop uses the pointers
    // without asking whether they are alive.
    snap = TakeSnapshot();
    if (snap.empty()) return false;
    for (const ThreadSnapshotEntry& e : snap)
      if (e.thread->state == THREAD_RUNNING) e.thread->state = THREAD_STOPPING;
  }
  return true;
}

// Taking one key jump disarms all three of the frame. The pending presses are used up only when
// the jump is in the innermost frame; after a jump in an outer frame they stay for the code still
// running above it.
void TakeFrameKeyJump(ScriptThread* t, int d, CodeAddr target) {
  CallFrame& f = t->frames[d];
  f.pc = target;
  f.decideJump = f.cancelJump = f.skipKeyJump = 0;
  f.waitUntil = 0;
  if (d == t->depth) t->decideKey = t->cancelKey = t->skipKey = 0;
}

}  // namespace

int32_t RunScriptPass() {
  // Clock.
  if (!gFastForward) {
    gScriptTime = ComputeTime();
  } else {
    // Script time stands still during fast-forward, so the difference measures how long it has
    // lasted: past 500 ms in either direction it ends. The signed result stays right when the tick
    // counter wraps.
    int32_t diff = static_cast<int32_t>(TimeGetTime() - static_cast<uint32_t>(gScriptTime));
    if (diff > 500 || diff < -500) gFastForward = false;
  }

  // Thread turns, newest first.
  std::vector<ThreadSnapshotEntry> snap = TakeSnapshot();
  if (snap.empty()) return VM_RESTART;
  for (const ThreadSnapshotEntry& e : snap) {
    // A thread earlier in the list may have ended this one during its turn.
    ScriptThread* t = IsThreadAlive(e.thread, e.serial);
    if (!t) continue;
    SelectScriptThread(t);
    // The previous thread's turn left its own end state here, which would stop this one before its
    // first instruction.
    gVMState = VM_RUN;
    ExecuteCurrentThread();
    // Dead threads are freed only now that the interpreter has left them. Losing thread 0 ends the
    // whole pass with a restart.
    if (IsThreadAlive(t, e.serial) && t->state == THREAD_DEAD) {
      bool main = t->id == 0;
      FreeScriptThread(t);
      if (main) gVMState = VM_RESTART;
    }
    // The remaining threads get no turn, since the caller is about to load or restart.
    if (gVMState == VM_LOAD || gVMState == VM_RESTART) return gVMState;
  }

  // Stop pass.
  if (PropagateThreadStop() && !StopPass()) return VM_RESTART;

  // An interrupt (a shutdown signal) is answered by this pass's pump, even while the
  // clock runs fast-forward.
  if (gVmInterrupt.exchange(0, std::memory_order_relaxed) && gFastForward && gHooks.pumpMessages) gHooks.pumpMessages();

  // During fast-forward drawing, input polling and system requests are all left out, but the key
  // pass below still runs.
  if (!gFastForward) {
    if (gHooks.isFrameDue && gHooks.isFrameDue(gDrawPending ? 1 : 0)) {
      if (!(gHooks.isSkippingToChoice && gHooks.isSkippingToChoice())) {
        int32_t divisor = AggSkipDivisor();
        // Sprites are updated on every due frame unless a divisor is set and skipping is on; then
        // a divisor of 3 updates on frames 0, 3, 6 and so on.
        if (divisor == 0 || !ShouldSkipNow()) {
          if (gHooks.updateSprites) gHooks.updateSprites();
        } else if (gFrameCounter % divisor == 0) {
          if (gHooks.updateSprites) gHooks.updateSprites();
        }
      }
      // Advances even when the update was left out, or the remainder test would stay on the same
      // frame for good.
      ++gFrameCounter;
      gDrawPending = false;
      if (gHooks.trackMenuReveal) gHooks.trackMenuReveal();
    }
    if (gHooks.pollJoystick) gHooks.pollJoystick();
    if (gHooks.pumpMessages) gHooks.pumpMessages();
    // Requests and the return to the title wait while the sprites are frozen; the title flag keeps
    // its value until a later pass.
    if (!(gHooks.getSpriteFreezeCount && gHooks.getSpriteFreezeCount())) {
      if (gHooks.checkRequestCancel) gHooks.checkRequestCancel();
      if (gHooks.dispatchSystemRequest && gHooks.dispatchSystemRequest()) return VM_LOAD;
      if (gReturnToTitle) return VM_RESTART;
    }
  }

  // Key pass.
  snap = TakeSnapshot();
  if (snap.empty()) return VM_RESTART;
  if (gHooks.snapshotInput) gHooks.snapshotInput();
  // Each key is asked for once per pass and the answer given to every thread, rather than asking
  // again for each one.
  int32_t decide = gHooks.takeKeyPress ? gHooks.takeKeyPress(LKEY_DECIDE) : 0;
  int32_t cancel = gHooks.takeKeyPress ? gHooks.takeKeyPress(LKEY_CANCEL) : 0;
  int32_t skip = gHooks.takeKeyPress ? gHooks.takeKeyPress(LKEY_SKIP) : 0;
  for (const ThreadSnapshotEntry& e : snap) {
    ScriptThread* t = IsThreadAlive(e.thread, e.serial);
    if (!t) continue;
    // The press is also stored in the thread, so a jump that the script arms later can still use
    // it.
    if (decide) t->decideKey = decide;
    if (cancel) t->cancelKey = cancel;
    if (skip) t->skipKey = skip;
    bool skipping = false;
    // With no key pressed there is something to do only while skipping, which acts like the decide
    // key below.
    if (!decide && !cancel && !skip) {
      skipping = ShouldSkipNow() != 0;
      if (!skipping) continue;
    } else {
      skipping = ShouldSkipNow() != 0;
    }
    for (int d = 0; d <= t->depth; ++d) {
      CallFrame& f = t->frames[d];
      // A jump must lead forward from the current position, which also rules out 0. Taking one
      // clears the frame's other two, so at most one is taken per frame and decide wins over
      // cancel and skip.
      if ((decide || skipping) && f.decideJump > f.pc) TakeFrameKeyJump(t, d, f.decideJump);
      if (cancel && f.cancelJump > f.pc) TakeFrameKeyJump(t, d, f.cancelJump);
      if (skip && f.skipKeyJump > f.pc) TakeFrameKeyJump(t, d, f.skipKeyJump);
    }
  }
  return VM_RUN;
}

int32_t GetIdleTime() {
  if (ShouldSkipNow()) return 0;
  int32_t now = ComputeTime();
  // The result is at most 1, however far off the deadlines are, so the loop keeps polling input
  // and frames at short intervals.
  int32_t best = 1;
  for (ScriptThread* t = GetFirstThread(); t; t = t->next) {
    int32_t w = t->frames[t->depth].waitUntil;
    // A thread with no wait is ready to run, so there must be no sleep at all.
    if (w == 0) return 0;
    // -1 is a wait without a deadline, which says nothing about when to wake.
    if (w == -1) continue;
    // Subtracting as unsigned gives the right distance across a wrap of the clock: at 100, a
    // deadline of 160 gives 60 and leaves best at 1, while one of 98 gives -2 and ends up as 0.
    int32_t left = static_cast<int32_t>(static_cast<uint32_t>(w) - static_cast<uint32_t>(now));
    if (left < best) best = left;
  }
  return best < 0 ? 0 : best;
}

int32_t RunScriptVM() {
  // Cleared on entry, so the request that ended the previous run does not end this one at once.
  gReturnToTitle = false;
  for (;;) {
    int32_t r = RunScriptPass();
    if (r != VM_RUN) {
      // The pass can return a state it never stored, such as a restart with no threads left, so it
      // is recorded here for readers of gVMState.
      gVMState = r;
      return r;
    }
    // Fast-forward goes straight to the next pass, without the watch list or a sleep.
    if (gFastForward) continue;
    if (gHooks.updateWatchList) gHooks.updateWatchList();
    uint32_t idle = static_cast<uint32_t>(GetIdleTime());
    if (gHooks.sleepMs) gHooks.sleepMs(idle);
    else SleepMs(idle);
  }
}
