// Variable tables of the four scopes, looked up by name hash with the per-instruction
// cache word, and the name rules that give a variable's full name.
#pragma once
#include <cstdint>
#include <string>
#include "vm/value.h"

// A growable array of records; records are only appended, so an index stays valid.
struct VarTable {
  ScriptValue* records = nullptr;
  int32_t count = 0;
  int32_t capacity = 0;
};

extern VarTable gEternalVars;
extern VarTable gGlobalVars;

// Allocates the table's records (initial capacity, e.g. 1,024); ends the process when
// memory cannot be had.
void InitVarTable(VarTable* table, int32_t capacity);
// Releases every value; count 0; the records stay allocated.
void ClearVarTable(VarTable* table);
// Releases every value and frees the records.
void FreeVarTable(VarTable* table);
// Appends a record (an int 0 with that hash and scope), growing by 256 records when the
// new count reaches capacity - 8; returns its index.
int32_t AppendVariable(VarTable* table, uint32_t hash, int32_t scope);

// Looks a variable up by the key's hash and scope (type ignored). For eternal and
// global scope a valid cache index is used directly and a search corrects the cache;
// thread scope searches the current thread's table; local scope is the slot
// base + *cache of the current frame (null when the slot lies outside the stack).
ScriptValue* FindVariable(const ScriptValue* key, int16_t* cache);
// Finds or appends the record, releases its old value and moves the value in.
ScriptValue* StoreVariable(const ScriptValue* value, int16_t* cache);
// Eternal, then global, then the current thread's table; null when absent.
ScriptValue* FindVariableByHash(uint32_t hash);
// As FindVariableByHash without the thread table.
ScriptValue* FindSharedVariable(uint32_t hash);

// The full name: a name with no '@' after its first character gets "@GLOBAL".
std::string FullVariableName(const char* name);
uint32_t VariableNameHash(const char* name);
// Scope from the first character ('#', '@', '%', '_'); -1 for any other.
int32_t ScopeOfName(const char* name);

// Convenience for built-ins and other subsystems: the variable named (scope from the
// sigil, hash by the name rule), null when absent / created as an int 0 when absent.
ScriptValue* FindVariableByName(const char* name);
ScriptValue* GetOrCreateVariable(const char* name, int32_t type);
// Stores a copy of the value (references added) under the name.
void SetVariableByName(const char* name, const ScriptValue* value);
void SetIntVariable(const char* name, int32_t value);
void SetStringVariable(const char* name, const char* cp932);
