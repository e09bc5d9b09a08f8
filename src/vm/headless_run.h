// Running a script program without a display: the start object runs in thread 0 until
// every thread has ended; the variables can then be read or printed.
#pragma once
#include <cstdint>
#include <string>
#include "vm/value.h"
#include "vm/variables.h"

struct HeadlessRunOptions {
  const char* startObject = "start";
  int32_t maxPasses = 1000000;  // a bound for programs that never end
  // Advances a fake clock by the idle time instead of sleeping (deterministic runs).
  bool fakeClock = true;
};

struct HeadlessRunResult {
  int32_t state = 0;      // the last VM state: 5 when the threads ended
  int32_t passes = 0;
  bool finished = false;  // every thread ended within maxPasses
};

// Prepares the tables and thread 0 when they do not exist yet.
void EnsureScriptState();
// Loads the start object, starts its entry function in thread 0 and runs passes.
HeadlessRunResult RunProgramHeadless(const HeadlessRunOptions& options);
// Runs passes over the threads that exist until none is left (or maxPasses).
HeadlessRunResult RunThreadsHeadless(int32_t maxPasses, bool fakeClock = true);
// Frees threads, variables, objects and read marks (tests end clean with it).
void ShutdownScriptState();

// "int 5", "float 1.5", "string \"text\"" (text as UTF-8), "int_array 1x1x3 [1, 2, 3]".
std::string FormatScriptValue(const ScriptValue& value);
// One line per record: "{HASH} <value>".
std::string DumpVariableTable(const VarTable& table);
