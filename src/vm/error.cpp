/*
 * Turns a printf-style script error into a report with the chain of calling objects and lines,
 * then passes it to the installed hooks and a retry box. ScriptError formats the message, may open
 * the editor, and has FormatScriptErrorText add the prefix from the current thread's frames.
 * Services are reached through gHooks, where a null entry is skipped. The retry limit is only
 * stored here, for loops elsewhere to read.
 */
#include "vm/error.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "foundation/msgbox.h"
#include "vm/object.h"
#include "vm/runmode.h"
#include "vm/thread.h"

namespace {
ScriptErrorHooks gHooks;
int32_t gRetryLimit = 0;

constexpr size_t kLogTextBytes = 2008;

const char* FrameObjectName(const CallFrame& f) {
  const ScriptObject* o = FindObjectByAddress(f.pc);
  return o ? o->name : "(null)";
}
}  // namespace

void SetScriptErrorHooks(const ScriptErrorHooks& hooks) { gHooks = hooks; }
ScriptErrorHooks& GetScriptErrorHooks() { return gHooks; }
void SetScriptRetryLimit(int32_t limit) { gRetryLimit = limit < 0 ? 0 : limit; }
int32_t GetScriptRetryLimit() { return gRetryLimit; }

// The message is formatted once by the caller's arguments; object names enter only as
// arguments here, so a '%' in a name is printed as it is.
void FormatScriptErrorText(char* out, size_t outSize, const char* message) {
  ScriptThread* t = gCurrentThread;
  const ScriptObject* current = gCurrentFrame ? FindObjectByAddress(gCurrentFrame->pc) : nullptr;
  // With no thread, or a pc outside any known object, there is no chain to print, so the bare
  // message is used.
  if (!t || !current) {
    std::snprintf(out, outSize, "%s", message);
    return;
  }
  const CallFrame* fr = t->frames;
  int d = t->depth;
  const CallFrame& cur = fr[d];
  if (d == 0) {
    std::snprintf(out, outSize, "%s(%d) : %s", current->name, cur.line, message);
  } else if (d == 1) {
    std::snprintf(out, outSize, "%s(%d).%s(%d) : %s", FrameObjectName(fr[0]), fr[0].line, current->name, cur.line,
                  message);
  } else if (d == 2) {
    std::snprintf(out, outSize, "%s(%d).%s(%d).%s(%d) : %s", FrameObjectName(fr[0]), fr[0].line,
                  FrameObjectName(fr[1]), fr[1].line, current->name, cur.line, message);
  } else {
    // Only the innermost four frames are shown: at depth 5 these are frames 2 to 5, and frames 0
    // and 1 are left out.
    std::snprintf(out, outSize, "%s(%d).%s(%d).%s(%d).%s(%d) : \n%s", FrameObjectName(fr[d - 3]), fr[d - 3].line,
                  FrameObjectName(fr[d - 2]), fr[d - 2].line, FrameObjectName(fr[d - 1]), fr[d - 1].line,
                  current->name, cur.line, message);
  }
}

void ScriptError(const char* format, ...) {
  if (GetRunMode() == RUN_MODE_PRODUCT) return;
  if (gHooks.updateWatchList) gHooks.updateWatchList();
  char message[kLogTextBytes];
  va_list args;
  va_start(args, format);
  std::vsnprintf(message, sizeof message, format, args);
  va_end(args);

  const ScriptObject* current = gCurrentFrame ? FindObjectByAddress(gCurrentFrame->pc) : nullptr;
  if (current && gHooks.autoOpenErrorLine && gHooks.autoOpenErrorLine() && gHooks.openEditorAtLine) {
    gHooks.openEditorAtLine(current->name, gCurrentFrame->line);
    // When the failing object has no read mark but some caller does, the editor is also opened at
    // the outermost frame's line.
    if (!current->readMark) {
      ScriptThread* t = gCurrentThread;
      for (int d = t->depth - 1; d >= 0; --d) {
        const ScriptObject* o = FindObjectByAddress(t->frames[d].pc);
        if (o && o->readMark) {
          const ScriptObject* first = FindObjectByAddress(t->frames[0].pc);
          gHooks.openEditorAtLine(first ? first->name : "(null)", t->frames[0].line);
          break;
        }
      }
    }
  }
  char text[kLogTextBytes];
  FormatScriptErrorText(text, sizeof text, message);
  // Skipping ends before the box appears, so it is already off if the player chooses Retry.
  if (gHooks.skipModeOff) gHooks.skipModeOff();
  if (gHooks.writeDebugLog) gHooks.writeDebugLog(text);
  if (gHooks.observe) gHooks.observe(text);
  // The text goes in as an argument, because a '%' in it would otherwise be taken as a format.
  ShowRetryErrorBox("%s", text);
}
