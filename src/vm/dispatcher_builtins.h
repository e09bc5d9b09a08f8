// The script machine's own table of built-ins: waits, threads, restart and program
// end, skip and auto, choice navigation, read marks, input lock, pointer, cursor, full
// screen, events, calls and thread creation.
#pragma once
#include <cstddef>
#include "vm/dispatch.h"

extern const BuiltinEntry kVmServiceBuiltins[];
extern const size_t kVmServiceBuiltinCount;

// Registers the table once; false when one of its hashes was already bound.
bool RegisterVmServiceBuiltins();
