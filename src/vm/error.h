// The script error reporter: in development mode the message gets the call-chain prefix,
// skip and auto end, the text goes to the error log and a Retry/Cancel box is shown
// (Cancel ends the process); in product mode nothing happens.
#pragma once
#include <cstddef>
#include <cstdint>

// printf-style CP932 format and its arguments.
void ScriptError(const char* format, ...) __attribute__((format(printf, 1, 2)));

// The services the reporter calls; each defaults to doing nothing. Other subsystems
// install theirs at start-up (debug log, watch list, editor, skip modes).
struct ScriptErrorHooks {
  void (*updateWatchList)() = nullptr;
  bool (*autoOpenErrorLine)() = nullptr;
  void (*openEditorAtLine)(const char* objectName, int32_t line) = nullptr;
  void (*skipModeOff)() = nullptr;  // SetSkipMode(0)
  void (*writeDebugLog)(const char* text) = nullptr;
  // Observes every formatted report (tests); called before the box.
  void (*observe)(const char* text) = nullptr;
};
void SetScriptErrorHooks(const ScriptErrorHooks& hooks);
ScriptErrorHooks& GetScriptErrorHooks();

// The prefixed text of a report as the box shows it, without showing anything.
// Exposed for tests; the result is cut at 2,007 bytes.
void FormatScriptErrorText(char* out, size_t outSize, const char* message);

// Loops that repeat a report while the player chooses Retry (missing function, object
// file that does not load) stop after this many reports when it is not 0; 0 = unbounded.
// Unattended runs (the headless runner, tests, fuzzers) set a bound.
void SetScriptRetryLimit(int32_t limit);
int32_t GetScriptRetryLimit();
