/*
 * Stores script variables by name hash in flat tables: one eternal, one global and one in each
 * thread, while locals are slots of the current call frame. FindVariable picks the place by scope,
 * and StoreVariable builds on it, appending a record when a shared or thread variable does not
 * exist yet. The functions that take a name hash it and derive the scope from its first character
 * before they use the same path. Returned pointers lead into tables or stacks that may move when
 * they grow, so use them before anything is added.
 */
#include "vm/variables.h"

#include <cstring>

#include "foundation/hash.h"
#include "vm/thread.h"
#include "vm/vm_internal.h"

VarTable gEternalVars;
VarTable gGlobalVars;

void InitVarTable(VarTable* table, int32_t capacity) {
  if (capacity < 16) capacity = 16;
  table->records = static_cast<ScriptValue*>(VmAlloc(sizeof(ScriptValue) * static_cast<size_t>(capacity)));
  table->count = 0;
  table->capacity = capacity;
}

void ClearVarTable(VarTable* table) {
  for (int32_t k = 0; k < table->count; ++k) ReleaseValue(&table->records[k]);
  // The block is kept for refilling; FreeVarTable is the call that gives it back.
  table->count = 0;
}

void FreeVarTable(VarTable* table) {
  ClearVarTable(table);
  VmFree(table->records);
  table->records = nullptr;
  table->capacity = 0;
}

int32_t AppendVariable(VarTable* table, uint32_t hash, int32_t scope) {
  if (!table->records) InitVarTable(table, 1024);
  int32_t index = table->count++;
  // Keeps spare records at the end: in a table of 1024 the 1016th variable raises the capacity to
  // 1280.
  if (table->count >= table->capacity - 8) {
    table->capacity += 256;
    table->records = static_cast<ScriptValue*>(
        VmRealloc(table->records, sizeof(ScriptValue) * static_cast<size_t>(table->capacity)));
  }
  ScriptValue& r = table->records[index];
  r.nameHash = hash;
  // Starting as an int means StoreVariable can release the fresh record like any old value, with
  // nothing to free.
  r.type = VT_INT;
  r.scope = static_cast<int16_t>(scope);
  r.ptr = nullptr;
  return index;
}

static inline int32_t SearchTable(const VarTable* table, uint32_t hash) {
  const ScriptValue* r = table->records;
  for (int32_t k = 0, n = table->count; k < n; ++k)
    if (r[k].nameHash == hash) return k;
  return -1;
}

static inline VarTable* SharedTable(int32_t scope) {
  return scope == SCOPE_ETERNAL ? &gEternalVars : &gGlobalVars;
}

ScriptValue* FindVariable(const ScriptValue* key, int16_t* cache) {
  switch (key->scope) {
    case SCOPE_ETERNAL:
    case SCOPE_GLOBAL: {
      VarTable* t = SharedTable(key->scope);
      if (cache) {
        int32_t c = *cache;
        // The cached index is only a hint, checked against the count and the hash, so a table
        // cleared and filled in another order leads to a new search. An index too large for 16
        // bits fails the check in the same way.
        if (c >= 0 && c < t->count && t->records[c].nameHash == key->nameHash) return &t->records[c];
      }
      int32_t j = SearchTable(t, key->nameHash);
      if (j < 0) return nullptr;
      if (cache) *cache = static_cast<int16_t>(j);
      return &t->records[j];
    }
    case SCOPE_THREAD: {
      if (!gCurrentThread) return nullptr;
      VarTable* t = &gCurrentThread->threadVars;
      // The cache is ignored here because every thread has its own table, where the same name may
      // stand at another index.
      int32_t j = SearchTable(t, key->nameHash);
      return j < 0 ? nullptr : &t->records[j];
    }
    case SCOPE_LOCAL: {
      if (!gCurrentThread || !cache) return nullptr;
      // For locals the cache argument is a signed offset from the frame's base and is not updated:
      // base 10 and offset -2 give slot 8.
      int32_t slot = gCurrentFrame->base + *cache;
      if (slot < 0 || slot >= gCurrentFrame->sp) return nullptr;  // slot 0: the int 0 below frame 0
      return &gCurrentThread->stack[slot];
    }
    default:
      return nullptr;
  }
}

ScriptValue* StoreVariable(const ScriptValue* value, int16_t* cache) {
  ScriptValue* r = FindVariable(value, cache);
  if (!r) {
    VarTable* t;
    switch (value->scope) {
      case SCOPE_ETERNAL:
      case SCOPE_GLOBAL:
        t = SharedTable(value->scope);
        break;
      case SCOPE_THREAD:
        if (!gCurrentThread) return nullptr;
        t = &gCurrentThread->threadVars;
        break;
      default:
        return nullptr;  // a local outside the stack, or an undefined scope
    }
    int32_t j = AppendVariable(t, value->nameHash, value->scope);
    if (cache && value->scope != SCOPE_THREAD) *cache = static_cast<int16_t>(j);
    r = &t->records[j];
  }
  // The caller's reference moves into the record, so value must own one of its own. When null is
  // returned instead, the reference stays with the caller.
  ReleaseValue(r);
  *r = *value;
  return r;
}

ScriptValue* FindVariableByHash(uint32_t hash) {
  // Eternal variables win over global ones, and the current thread's table comes last.
  if (ScriptValue* v = FindSharedVariable(hash)) return v;
  if (!gCurrentThread) return nullptr;
  int32_t j = SearchTable(&gCurrentThread->threadVars, hash);
  return j < 0 ? nullptr : &gCurrentThread->threadVars.records[j];
}

ScriptValue* FindSharedVariable(uint32_t hash) {
  int32_t j = SearchTable(&gEternalVars, hash);
  if (j >= 0) return &gEternalVars.records[j];
  j = SearchTable(&gGlobalVars, hash);
  return j < 0 ? nullptr : &gGlobalVars.records[j];
}

std::string FullVariableName(const char* name) {
  std::string full(name);
  // The search starts at 1 so that a leading scope '@' does not count as a suffix: "@x" becomes
  // "@x@GLOBAL", while "%a@b" stays as it is.
  if (full.size() <= 1 || full.find('@', 1) == std::string::npos) full += "@GLOBAL";
  return full;
}

uint32_t VariableNameHash(const char* name) { return Crc32String(FullVariableName(name).c_str()); }

int32_t ScopeOfName(const char* name) {
  switch (name[0]) {
    case '#':
      return SCOPE_ETERNAL;
    case '@':
      return SCOPE_GLOBAL;
    case '%':
      return SCOPE_THREAD;
    case '_':
      return SCOPE_LOCAL;
    default:
      return -1;
  }
}

ScriptValue* FindVariableByName(const char* name) {
  ScriptValue key{};
  key.nameHash = VariableNameHash(name);
  key.scope = static_cast<int16_t>(ScopeOfName(name));
  // Locals have no entry in a table and are reached by frame offset, so a name cannot find them.
  if (key.scope == SCOPE_LOCAL || key.scope < 0) return nullptr;
  return FindVariable(&key, nullptr);
}

ScriptValue* GetOrCreateVariable(const char* name, int32_t type) {
  // An existing variable is returned with the type it has; the type argument matters only for a
  // new one.
  if (ScriptValue* v = FindVariableByName(name)) return v;
  ScriptValue value{};
  value.nameHash = VariableNameHash(name);
  value.scope = static_cast<int16_t>(ScopeOfName(name));
  if (value.scope == SCOPE_LOCAL || value.scope < 0) return nullptr;
  value.type = static_cast<int16_t>(type);
  InitDefaultValue(&value);
  return StoreVariable(&value, nullptr);
}

void SetVariableByName(const char* name, const ScriptValue* src) {
  ScriptValue value;
  CopyValue(&value, src);
  value.nameHash = VariableNameHash(name);
  value.scope = static_cast<int16_t>(ScopeOfName(name));
  // The copy made above holds a reference of its own, which must be dropped here if no table took
  // it over.
  if (value.scope == SCOPE_LOCAL || value.scope < 0 || !StoreVariable(&value, nullptr)) ReleaseValue(&value);
}

void SetIntVariable(const char* name, int32_t number) {
  ScriptValue v{};
  v.type = VT_INT;
  v.i = number;
  SetVariableByName(name, &v);
}

void SetStringVariable(const char* name, const char* cp932) {
  ScriptValue v{};
  v.type = VT_STRING;
  v.str = NewScriptString(cp932);
  SetVariableByName(name, &v);
  // SetVariableByName added its own reference, so the one from NewScriptString is dropped and the
  // stored string ends with a count of 1.
  ReleaseValue(&v);
}
