/*
 * Maps 32-bit name hashes to handlers through an open-addressed slot table and runs them on the
 * current frame's stack. Registration appends to gEntries and mirrors each entry into gSlots,
 * which CallBuiltin probes through FindBuiltin. While a handler runs, gContext holds where its
 * arguments start and how many there are; the BuiltinArg accessors work from it, so they mean
 * something only inside a handler. After a regular handler, CallBuiltin folds arguments and result
 * into one value or none, or rewinds the pc for a retry.
 */
#include "vm/dispatch.h"

#include <cstring>
#include <vector>

#include "foundation/hash.h"
#include "vm/error.h"
#include "vm/events.h"
#include "vm/interp.h"
#include "vm/texts.h"
#include "vm/thread.h"

namespace {

std::vector<const BuiltinEntry*> gEntries;  // registration order
// Open addressing on the hash; rebuilt when a table is registered.
std::vector<const BuiltinEntry*> gSlots;
size_t gMask = 0;

struct CallContext {
  int32_t mark;
  int32_t argc;
};
CallContext gContext{0, 0};

const ScriptValue kZeroArg = [] {
  ScriptValue v{};
  v.type = VT_INT;
  v.scope = SCOPE_LOCAL;
  return v;
}();

inline size_t SlotOf(uint32_t hash) { return (hash * 0x9E3779B1u) & gMask; }

void Rebuild() {
  // The size is a power of two so that gMask can wrap a probe, and at least half the slots stay
  // null, which ends the loop in FindBuiltin. With 33 entries, 64 is below 66, so 128 slots are
  // made.
  size_t size = 64;
  while (size < gEntries.size() * 2) size <<= 1;
  gSlots.assign(size, nullptr);
  gMask = size - 1;
  for (const BuiltinEntry* e : gEntries) {
    size_t k = SlotOf(e->hash);
    while (gSlots[k]) k = (k + 1) & gMask;
    gSlots[k] = e;
  }
}

}  // namespace

bool RegisterBuiltinTable(const BuiltinEntry* entries, size_t count) {
  bool ok = true;
  for (size_t k = 0; k < count; ++k) {
    // A duplicate is skipped, but the rest of the table is still added.
    if (FindBuiltin(entries[k].hash)) {
      ok = false;
      continue;
    }
    gEntries.push_back(&entries[k]);
    if (gEntries.size() * 2 > gSlots.size()) Rebuild();
    else {
      size_t s = SlotOf(entries[k].hash);
      while (gSlots[s]) s = (s + 1) & gMask;
      gSlots[s] = &entries[k];
    }
  }
  return ok;
}

void UnregisterAllBuiltins() {
  gEntries.clear();
  gSlots.clear();
  gMask = 0;
}

const BuiltinEntry* FindBuiltin(uint32_t hash) {
  if (gSlots.empty()) return nullptr;
  for (size_t k = SlotOf(hash);; k = (k + 1) & gMask) {
    const BuiltinEntry* e = gSlots[k];
    if (!e) return nullptr;
    if (e->hash == hash) return e;
  }
}

const BuiltinEntry* FindBuiltinByName(const char* name) {
  if (name[0] == '$') ++name;
  for (const BuiltinEntry* e : gEntries)
    if (e->name && std::strcmp(e->name, name) == 0) return e;
  return nullptr;
}

size_t BuiltinCount() { return gEntries.size(); }
const BuiltinEntry* BuiltinAt(size_t index) { return index < gEntries.size() ? gEntries[index] : nullptr; }

void CallBuiltin(uint32_t hash, int32_t argc, bool discard) {
  EventHold hold;
  CallFrame* frame = gCurrentFrame;
  if (argc < 0 || argc > frame->sp - frame->base) {
    ScriptError("%s", kMsgStackBroken);
    EndThreadOnFault();
    return;
  }
  int32_t mark = frame->sp - argc;
  const BuiltinEntry* e = FindBuiltin(hash);
  if (!e) {
    ScriptError(kMsgUnknownBuiltin, hash);
    TrimStack(mark, gCurrentFrame->sp, discard);
    return;
  }
  // Saved and restored so that a CallBuiltin made from inside a handler leaves the outer handler's
  // view of its arguments intact.
  CallContext saved = gContext;
  gContext = {mark, argc};
  if (e->direct) {
    e->direct(argc, discard ? 1 : 0);
    gContext = saved;
    return;
  }
  int32_t r = e->regular(argc);
  gContext = saved;
  if (r == BUILTIN_DONE) {
    // A handler that pushed nothing still leaves one result.
    if (gCurrentFrame->sp == mark + argc) PushInt(0);
    CallFrame* f = gCurrentFrame;
    ScriptValue* stack = gCurrentThread->stack;
    // Arguments and result that own nothing (the common case) need no releases.
    bool plain = true;
    for (int32_t k = mark; k < f->sp && plain; ++k) plain = !IsObjectType(stack[k].type);
    // The result moves down over the first argument: with mark 5 and two arguments it sits in slot
    // 7, is copied to slot 5, and sp becomes 6, or 5 on discard.
    if (plain && f->sp > mark) {
      if (!discard) stack[mark] = stack[f->sp - 1];
      f->sp = discard ? mark : mark + 1;
    } else {
      TrimStack(mark, f->sp, discard);
    }
  } else {
    SetVMState(VM_YIELD);
    // Steps back over the 8-byte call; its arguments are still on the stack for the next pass.
    gCurrentFrame->pc -= 8;
  }
}

int32_t BuiltinArgc() { return gContext.argc; }

ScriptValue* BuiltinArgSlot(int32_t i) {
  if (i < 1 || i > gContext.argc || !gCurrentThread) return nullptr;
  // Argument 1 is the one pushed last: with mark 10 and argc 3 it is slot 12, and argument 3 is
  // slot 10.
  return &gCurrentThread->stack[gContext.mark + gContext.argc - i];
}

const ScriptValue* BuiltinArg(int32_t i) {
  const ScriptValue* v = BuiltinArgSlot(i);
  return v ? v : &kZeroArg;
}

int32_t BuiltinArgInt(int32_t i) {
  const ScriptValue* v = BuiltinArg(i);
  if (v->type == VT_INT) return v->i;
  if (v->type == VT_FLOAT) {
    float f = v->f;
    // Casting a float outside the int range is undefined in C++, so it is clamped first. The
    // negated test also catches NaN, which gives INT32_MIN.
    if (!(f > -2147483648.0f && f < 2147483648.0f)) return f > 0 ? INT32_MAX : INT32_MIN;
    return static_cast<int32_t>(f);
  }
  return 0;
}

float BuiltinArgFloat(int32_t i) {
  const ScriptValue* v = BuiltinArg(i);
  if (v->type == VT_FLOAT) return v->f;
  if (v->type == VT_INT) return static_cast<float>(v->i);
  return 0.0f;
}

const char* BuiltinArgString(int32_t i) {
  const ScriptValue* v = BuiltinArg(i);
  return v->type == VT_STRING ? v->str->text : "";
}

uint32_t BuiltinArgHash(int32_t i) {
  const ScriptValue* v = BuiltinArg(i);
  if (v->type == VT_STRING) return Crc32String(v->str->text);
  return v->u;
}
