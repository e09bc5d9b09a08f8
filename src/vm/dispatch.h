// Built-in dispatch: tables from 32-bit name hash to handler, registered by each
// subsystem, and the accessors a handler uses to read its arguments and push its result.
//
// A regular handler reads argument i (1 = first) with BuiltinArg(i) and its typed
// siblings, pushes exactly one result (PushInt / PushFloat / PushString) and returns
// BUILTIN_DONE; or pushes nothing and returns BUILTIN_RETRY, and the same call runs
// again in the next pass with the same arguments. Arguments the call did not pass read
// as int 0 / float 0.0 / the empty string, never as slots of the caller.
// A direct handler gets (argc, discard) and does all stack work itself (TrimStack or a
// new call frame); the dispatcher does nothing after it.
#pragma once
#include <cstddef>
#include <cstdint>
#include "vm/value.h"

enum BuiltinResult : int32_t { BUILTIN_DONE = 0, BUILTIN_RETRY = 1 };

using BuiltinFn = int32_t (*)(int32_t argc);
using DirectBuiltinFn = int32_t (*)(int32_t argc, int32_t discard);

struct BuiltinEntry {
  uint32_t hash;     // the constant listed beside the built-in
  const char* name;  // script name without '$' (e.g. "thread_end", "get_last_msg$")
  BuiltinFn regular;
  DirectBuiltinFn direct;  // exactly one of regular / direct is set
};

// Adds a table (kept by pointer; it must live for the process). A hash bound twice keeps
// the first binding and makes the call return false.
bool RegisterBuiltinTable(const BuiltinEntry* entries, size_t count);
void UnregisterAllBuiltins();  // tests
const BuiltinEntry* FindBuiltin(uint32_t hash);
const BuiltinEntry* FindBuiltinByName(const char* name);  // case-sensitive; '$' prefix allowed
// Every registered entry, in registration order (the assembler lists names with it).
size_t BuiltinCount();
const BuiltinEntry* BuiltinAt(size_t index);

// Executes CALL_BUILTIN / CALL_BUILTIN_DISCARD for the current thread: the operands have
// been read, the frame's pc points after the instruction and its sp is current.
void CallBuiltin(uint32_t hash, int32_t argc, bool discard);

// ---- argument access for the running handler ----
int32_t BuiltinArgc();
// Argument i (1-based); a shared int 0 when i is outside 1..argc.
const ScriptValue* BuiltinArg(int32_t i);
// Writable argument slot, null when i is outside 1..argc.
ScriptValue* BuiltinArgSlot(int32_t i);
// The int of an int argument; a float argument is truncated; other types give 0.
int32_t BuiltinArgInt(int32_t i);
// A float argument, or an int argument converted.
float BuiltinArgFloat(int32_t i);
// The text of a string argument; "" for anything else.
const char* BuiltinArgString(int32_t i);
// Number for an int argument, or the CRC-32 of a string argument (function hashes).
uint32_t BuiltinArgHash(int32_t i);
