/*
 * Implements the values that scripts work with: counted strings and arrays, the rules for copying
 * and releasing them, and the push and pop calls on the current thread's stack. An object starts
 * with one reference, held by whoever created it. CopyValue adds a reference, ReleaseValue drops
 * one, and PushValue hands the caller's over to the stack. The stack calls work through
 * gCurrentThread and gCurrentFrame, so a thread must be selected before they are used. They keep
 * spare slots above sp, which lets a push write first and grow afterwards.
 */
#include "vm/value.h"

#include <cstdlib>

#include "foundation/memory.h"
#include "vm/error.h"
#include "vm/texts.h"
#include "vm/thread.h"
#include "vm/vm_internal.h"

namespace {
int64_t gLiveStrings = 0;
int64_t gLiveArrays = 0;
}  // namespace

void* VmAlloc(size_t size) {
  void* p = AllocMemory(size);
  if (!p) std::exit(-1);  // the allocator has shown its box
  return p;
}

void* VmRealloc(void* block, size_t size) {
  void* p = ReallocMemory(block, size);
  if (!p) std::exit(-1);
  return p;
}

void VmFree(void* block) { std::free(block); }

ScriptString* NewScriptString(const char* text, size_t length) {
  // Keeps length + 1 within the signed 32-bit size field; longer text is cut.
  if (length > 0x7FFFFFF0u) length = 0x7FFFFFF0u;
  auto* s = static_cast<ScriptString*>(VmAlloc(sizeof(ScriptString) + length + 1));
  s->refCount = 1;
  s->saveMark = 0;
  s->size = static_cast<int32_t>(length + 1);
  // With length 0 the text pointer is not read.
  if (length) std::memcpy(s->text, text, length);
  s->text[length] = '\0';
  ++gLiveStrings;
  return s;
}

ScriptString* ConcatScriptStrings(const ScriptString* left, const ScriptString* right) {
  size_t l = static_cast<size_t>(left->size) - 1;
  size_t r = static_cast<size_t>(right->size) - 1;
#ifdef VELARN_VM_FUZZ_GUARDS
  constexpr size_t kMaxText = size_t{1} << 20;  // fuzzing: strings stay small
#else
  constexpr size_t kMaxText = 0x7FFFFFF0u;
#endif
  if (l > kMaxText) l = kMaxText;
  // Sizes include the NUL, so "ab" (3) and "c" (2) give l = 2, r = 1 and a result of size 4. When
  // the sum is too long, the right-hand text is cut first.
  if (l + r > kMaxText) r = kMaxText - l;
  auto* s = static_cast<ScriptString*>(VmAlloc(sizeof(ScriptString) + l + r + 1));
  s->refCount = 1;
  s->saveMark = 0;
  s->size = static_cast<int32_t>(l + r + 1);
  std::memcpy(s->text, left->text, l);
  std::memcpy(s->text + l, right->text, r);
  s->text[l + r] = '\0';
  ++gLiveStrings;
  return s;
}

void RetainString(ScriptString* s) { ++s->refCount; }

void ReleaseString(ScriptString* s) {
  if (--s->refCount <= 0) {
    --gLiveStrings;
    VmFree(s);
  }
}

ScriptArray* NewScriptArray(int32_t elemType, int32_t dim1, int32_t dim2, int32_t dim3) {
  if (elemType < 0 || elemType > 2 || dim1 < 0 || dim2 < 0 || dim3 < 0) return nullptr;
  // Each factor is below 2^31, so the first product fits in 64 bits; checking it before
  // the second multiplication keeps the total from wrapping.
  uint64_t count = static_cast<uint64_t>(dim1) * static_cast<uint64_t>(dim2);
  if (count > kMaxArrayElements) return nullptr;
  count *= static_cast<uint64_t>(dim3);
  if (count > kMaxArrayElements) return nullptr;
  size_t elemSize = elemType == 2 ? sizeof(ScriptString*) : sizeof(uint32_t);
  // Rounds the header up to a multiple of 8, so that string pointers behind it are aligned: 28
  // becomes 32, and 32 stays 32. Header and elements share one block, which a single VmFree
  // releases.
  size_t header = (sizeof(ScriptArray) + 7) & ~size_t{7};
  auto* a = static_cast<ScriptArray*>(VmAlloc(header + static_cast<size_t>(count) * elemSize + 8));
  a->refCount = 1;
  a->saveMark = 0;
  a->dim1 = dim1;
  a->dim2 = dim2;
  a->dim3 = dim3;
  a->elemType = elemType;
  uint8_t* data = reinterpret_cast<uint8_t*>(a) + header;
  if (elemType == 2) {
    a->strings = reinterpret_cast<ScriptString**>(data);
    // Every element gets its own string, because ReleaseArray later drops one reference per
    // element without testing for null.
    for (uint64_t k = 0; k < count; ++k) a->strings[k] = NewScriptString("", 0);
  } else {
    a->words = reinterpret_cast<uint32_t*>(data);
    std::memset(data, 0, static_cast<size_t>(count) * elemSize);
  }
  ++gLiveArrays;
  return a;
}

void ReleaseArray(ScriptArray* a, bool stringElements) {
  if (--a->refCount > 0) return;
  // The array's own tag decides: a value whose type disagrees must not free pointers
  // that are not there.
  (void)stringElements;
  if (a->elemType == 2) {
    size_t n = a->Count();
    for (size_t k = 0; k < n; ++k) ReleaseString(a->strings[k]);
  }
  --gLiveArrays;
  VmFree(a);
}

// Needs d > 0. With d = 5, index 7 gives 2 and index -1 gives remainder -1, which becomes 4.
static inline int32_t WrapIndex(int32_t i, int32_t d) {
  int32_t r = static_cast<int32_t>(static_cast<int64_t>(i) % d);
  return r < 0 ? r + d : r;
}

// The last index moves fastest. In a 2 x 3 x 4 array the indices 1, 2, 3 give (1 * 3 + 2) * 4 + 3
// = 23, the last of 24 elements. With fewer indices the leading ones count as 0.
int64_t ArrayElementIndex(const ScriptArray* a, int k, const int32_t* idx) {
  if (a->dim1 <= 0 || a->dim2 <= 0 || a->dim3 <= 0) {
    ScriptError("%s", kMsgArrayNotInitialised);
    return -1;
  }
  switch (k) {
    case 1:
      return WrapIndex(idx[0], a->dim3);
    case 2:
      return static_cast<int64_t>(WrapIndex(idx[0], a->dim2)) * a->dim3 + WrapIndex(idx[1], a->dim3);
    default:
      return (static_cast<int64_t>(WrapIndex(idx[0], a->dim1)) * a->dim2 + WrapIndex(idx[1], a->dim2)) * a->dim3 +
             WrapIndex(idx[2], a->dim3);
  }
}

int64_t LiveScriptStrings() { return gLiveStrings; }
int64_t LiveScriptArrays() { return gLiveArrays; }

// Leaves the slot's contents as they were, so the caller must overwrite the slot or move sp below
// it; a second release would drop a reference it does not own.
void ReleaseValue(ScriptValue* v) {
  switch (v->type) {
    case VT_STRING:
      ReleaseString(v->str);
      break;
    case VT_INT_ARRAY:
    case VT_FLOAT_ARRAY:
      ReleaseArray(v->arr, false);
      break;
    case VT_STRING_ARRAY:
      ReleaseArray(v->arr, true);
      break;
    default:
      break;
  }
}

// The old contents of dst are overwritten without a release, so dst must be uninitialised or
// already released.
void CopyValue(ScriptValue* dst, const ScriptValue* src) {
  *dst = *src;
  if (src->type == VT_STRING) {
    ++src->str->refCount;
  } else if (IsArrayType(src->type)) {
    ++src->arr->refCount;
  }
}

void InitDefaultValue(ScriptValue* v) {
  // Clears the whole pointer-wide payload, since writing i alone covers only four bytes of it.
  v->ptr = nullptr;
  switch (v->type) {
    case VT_STRING:
      v->str = NewScriptString("", 0);
      break;
    case VT_INT_ARRAY:
      v->arr = NewScriptArray(0, 1, 1, 1);
      break;
    case VT_FLOAT_ARRAY:
      v->arr = NewScriptArray(1, 1, 1, 1);
      break;
    case VT_STRING_ARRAY:
      v->arr = NewScriptArray(2, 1, 1, 1);
      break;
    default:
      v->i = 0;
      break;
  }
}

bool IsValueTrue(const ScriptValue* v) {
  switch (v->type) {
    case VT_FLOAT:
      return v->f != 0.0f;
    case VT_STRING:
      // The size counts the NUL, so only the empty string is false; the text "0" has size 2 and is
      // true.
      return v->str->size > 1;
    case VT_INT:
      return v->i != 0;
    default:
      return v->ptr != nullptr;
  }
}

// ---- stack accessors ----

ScriptValue* GetStackTop() { return &gCurrentThread->stack[gCurrentFrame->sp - 1]; }

int32_t GetStackHeight() { return gCurrentFrame->sp; }

static inline ScriptValue* PushSlot() {
  ScriptThread* t = gCurrentThread;
  ScriptValue* slot = &t->stack[gCurrentFrame->sp];
  return slot;
}

static inline void AfterPush() {
  ScriptThread* t = gCurrentThread;
  // Growth starts 8 slots early: a stack of 1024 slots grows to 1280 when sp reaches 1016. Growing
  // may move the stack, so a pointer from GetStackTop does not outlive a push.
  if (++gCurrentFrame->sp >= t->stackCapacity - 8) GrowThreadStack(t);
}

void PushValue(const ScriptValue* v) {
  *PushSlot() = *v;
  // Comes after the copy because v may itself point into the stack that growth can move.
  AfterPush();
}

void PushInt(int32_t value) {
  ScriptValue* s = PushSlot();
  s->type = VT_INT;
  s->scope = SCOPE_LOCAL;
  s->ptr = nullptr;
  s->i = value;
  AfterPush();
}

void PushFloat(uint32_t bits) {
  ScriptValue* s = PushSlot();
  s->type = VT_FLOAT;
  s->scope = SCOPE_LOCAL;
  s->ptr = nullptr;
  s->u = bits;
  AfterPush();
}

void PushString(const char* text) { PushStringBytes(text, std::strlen(text)); }

void PushStringBytes(const char* text, size_t length) {
  ScriptString* str = NewScriptString(text, length);
  ScriptValue* s = PushSlot();
  s->type = VT_STRING;
  s->scope = SCOPE_LOCAL;
  s->str = str;
  AfterPush();
}

void PopValue() {
  int32_t sp = --gCurrentFrame->sp;
  ReleaseValue(&gCurrentThread->stack[sp]);
}

// With mark 5 and top 9, dropAll releases slots 8 to 5 and leaves sp at 5. Otherwise slots 7 to 5
// are released, slot 8 moves to slot 5 and sp becomes 6.
void TrimStack(int32_t mark, int32_t top, bool dropAll) {
  ScriptValue* stack = gCurrentThread->stack;
  if (dropAll) {
    for (int32_t k = top - 1; k >= mark; --k) ReleaseValue(&stack[k]);
    gCurrentFrame->sp = mark;
    return;
  }
  if (top <= mark) {  // nothing above the mark to keep: the result is an int 0
    ScriptValue& s = stack[mark];
    s.type = VT_INT;
    s.scope = SCOPE_LOCAL;
    s.ptr = nullptr;
    gCurrentFrame->sp = mark + 1;
    if (gCurrentFrame->sp >= gCurrentThread->stackCapacity - 8) GrowThreadStack(gCurrentThread);
    return;
  }
  for (int32_t k = top - 2; k >= mark; --k) ReleaseValue(&stack[k]);
  // The reference moves with the slot, so the old position is not released. A result already at
  // the mark stays where it is.
  if (top - 1 != mark) stack[mark] = stack[top - 1];
  gCurrentFrame->sp = mark + 1;
}
