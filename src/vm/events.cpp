/*
 * Keeps the script event handlers in one process-wide linked list and turns a raised event into
 * call frames on script threads. Raising takes the arguments off the current stack, walks the list
 * and gives each matching handler its own frame and argument copies; the handler code runs later,
 * when its thread gets a turn. Starts aimed at the thread under an EventHold are queued and
 * replayed when the hold ends. The lock and the resident flags decide which handlers the release
 * functions may free.
 */
#include "vm/events.h"

#include <vector>

#include "foundation/hash.h"
#include "vm/dispatch.h"
#include "vm/object.h"
#include "vm/value.h"
#include "vm/vm_internal.h"

EventHandler* gEventHandlersHead = nullptr;
EventHandler* gEventHandlersTail = nullptr;
bool gEventLock = false;
ScriptThread* gEventHoldThread = nullptr;
bool gEventHoldPending = false;

namespace {

// Frees the node as well, so a loop over the list must read h->next before calling this. A missing
// neighbour means h was the head or tail, which then moves.
void Unlink(EventHandler* h) {
  if (h->prev) h->prev->next = h->next;
  else gEventHandlersHead = h->next;
  if (h->next) h->next->prev = h->prev;
  else gEventHandlersTail = h->prev;
  VmFree(h);
}

// The argc values on top of the current stack, bottom first, with their references;
// sp drops by argc.
std::vector<ScriptValue> TakeArguments(int32_t argc) {
  std::vector<ScriptValue> args;
  CallFrame* f = gCurrentFrame;
  if (argc < 0) argc = 0;
  // Limits the count to values above the frame's base: with base 3 and sp 5, a request for 4 takes
  // 2.
  if (argc > f->sp - f->base) argc = f->sp - f->base;
  if (argc > f->sp - 1) argc = f->sp - 1;  // slot 0 never moves
  if (argc < 0) argc = 0;
  args.assign(gCurrentThread->stack + f->sp - argc, gCurrentThread->stack + f->sp);
  f->sp -= argc;
  return args;
}

// Must follow every TakeArguments once the handlers have their copies, since the vector holds the
// references the stack gave up.
void ReleaseArguments(std::vector<ScriptValue>& args) {
  for (ScriptValue& v : args) ReleaseValue(&v);
}

struct HeldStart {
  uint64_t serial;
  CodeAddr handler;
  std::vector<ScriptValue> args;  // own references
};
std::vector<HeldStart> gHeldStarts;

// A call frame for the handler on top of the thread's current frame, with copies of
// the arguments in their stack order and the argument count above them.
void StartHandler(ScriptThread* thread, CodeAddr handler, const std::vector<ScriptValue>& args) {
  // The arguments are copied because the raising function releases its own set as soon as its loop
  // ends.
  if (thread == gEventHoldThread) {
    HeldStart held{thread->serial, handler, {}};
    held.args.resize(args.size());
    for (size_t k = 0; k < args.size(); ++k) CopyValue(&held.args[k], &args[k]);
    gHeldStarts.push_back(std::move(held));
    gEventHoldPending = true;
    return;
  }
  // The push functions work on the selected thread, so the target is selected for the duration and
  // the previous one restored at the end.
  ScriptThread* previous = SelectScriptThread(thread);
  gCurrentFrame->discardResult = 1;
  PushFrame(thread);
  for (const ScriptValue& v : args) {
    ScriptValue copy;
    CopyValue(&copy, &v);
    PushValue(&copy);
  }
  PushInt(static_cast<int32_t>(args.size()));
  // With sp at 5 and two arguments, they fill slots 5 and 6, the count goes to 7 and base becomes
  // 8, so OP_CHECK_ARGS finds the count at base - 1.
  gCurrentFrame->base = gCurrentFrame->sp;
  gCurrentFrame->pc = handler;
  // The caller's height stays below the arguments: they belong to the handler.
  SelectScriptThread(previous);
}

}  // namespace

void StartHeldEventHandlers() {
  ScriptThread* thread = gEventHoldThread;
  std::vector<HeldStart> held;
  held.swap(gHeldStarts);
  gEventHoldPending = false;
  gEventHoldThread = nullptr;  // the starts below are real ones
  for (HeldStart& h : held) {
    // The serial tells the held thread from a later one at the same address. If it has ended, the
    // start is dropped, but its arguments are still released.
    if (IsThreadAlive(thread, h.serial)) StartHandler(thread, h.handler, h.args);
    ReleaseArguments(h.args);
  }
}

// Duplicates are not looked for: a pair added twice is started twice. Without a current thread the
// owner is thread 0.
EventHandler* AddEventHandler(uint32_t eventHash, CodeAddr handler, bool atHead) {
  auto* h = static_cast<EventHandler*>(VmAlloc(sizeof(EventHandler)));
  h->ownerThreadId = gCurrentThread ? gCurrentThread->id : 0;
  h->resident = 0;
  h->eventHash = eventHash;
  h->handler = handler;
  h->prev = h->next = nullptr;
  if (atHead) {
    h->next = gEventHandlersHead;
    if (gEventHandlersHead) gEventHandlersHead->prev = h;
    else gEventHandlersTail = h;
    gEventHandlersHead = h;
  } else {
    h->prev = gEventHandlersTail;
    if (gEventHandlersTail) gEventHandlersTail->next = h;
    else gEventHandlersHead = h;
    gEventHandlersTail = h;
  }
  return h;
}

void RaiseEvent(uint32_t hash, int32_t argc, int32_t wantResult) {
  std::vector<ScriptValue> args = TakeArguments(argc);
  if (wantResult) PushInt(0);
  // Frames stack up, so among handlers of one thread the last in the list ends on top and runs
  // first.
  for (EventHandler* h = gEventHandlersHead; h;) {
    EventHandler* next = h->next;
    if (h->eventHash == hash) {
      if (ScriptThread* owner = FindThreadById(h->ownerThreadId)) {
        StartHandler(owner, h->handler, args);
      } else if (!gEventLock && !h->resident) {
        Unlink(h);
      }
    }
    h = next;
  }
  ReleaseArguments(args);
}

void RaiseEventInThread(uint32_t hash, int32_t threadId, int32_t argc, int32_t wantResult) {
  std::vector<ScriptValue> args = TakeArguments(argc);
  if (wantResult) PushInt(0);
  if (ScriptThread* thread = FindThreadById(threadId)) {
    // Walks from the tail, so the handler at the head of the list gets the topmost frame and runs
    // first.
    for (EventHandler* h = gEventHandlersTail; h; h = h->prev)
      if (h->eventHash == hash) StartHandler(thread, h->handler, args);
  }
  ReleaseArguments(args);
}

void SetEventLock(bool lock) { gEventLock = lock; }

// Marks the handlers registered so far; later ones start out non-resident.
void MakeEventsResident() {
  for (EventHandler* h = gEventHandlersHead; h; h = h->next) h->resident = 1;
}

void ReleaseEvents() {
  if (gEventLock) return;
  for (EventHandler* h = gEventHandlersHead; h;) {
    EventHandler* next = h->next;
    if (!h->resident) Unlink(h);
    h = next;
  }
}

void ReleaseEventAll() {
  // The resident flags are cleared even under the lock, in which case the handlers themselves
  // stay.
  for (EventHandler* h = gEventHandlersHead; h; h = h->next) h->resident = 0;
  ReleaseEvents();
}

void ReleaseThreadEvents(int32_t threadId) {
  if (gEventLock) return;
  for (EventHandler* h = gEventHandlersHead; h;) {
    EventHandler* next = h->next;
    if (!h->resident && h->ownerThreadId == threadId) Unlink(h);
    h = next;
  }
}

int32_t CountEventHandlers() {
  int32_t n = 0;
  for (EventHandler* h = gEventHandlersHead; h; h = h->next) ++n;
  return n;
}

int32_t BuiltinEventAdd(int32_t argc) {
  AddEventHandler(BuiltinArgHash(1), FindFunction(BuiltinArgHash(2)), false);
  PushInt(0);
  return BUILTIN_DONE;
}

int32_t BuiltinEventAddFirst(int32_t argc) {
  AddEventHandler(BuiltinArgHash(1), FindFunction(BuiltinArgHash(2)), true);
  PushInt(0);
  return BUILTIN_DONE;
}

int32_t BuiltinEventRelease(int32_t argc) {
  uint32_t event = BuiltinArgHash(1);
  CodeAddr handler = FindFunction(BuiltinArgHash(2));
  if (!gEventLock) {
    int32_t owner = gCurrentThread->id;
    for (EventHandler* h = gEventHandlersHead; h;) {
      EventHandler* next = h->next;
      // Removes every duplicate of the pair, but leaves equal handlers that other threads
      // registered.
      if (!h->resident && h->ownerThreadId == owner && h->eventHash == event && h->handler == handler) Unlink(h);
      h = next;
    }
  }
  PushInt(0);
  return BUILTIN_DONE;
}

int32_t BuiltinDoEvent(int32_t argc, int32_t discard) {
  if (argc < 1) {
    if (!discard) PushInt(0);
    return BUILTIN_DONE;
  }
  uint32_t event = BuiltinArgHash(1);
  // The event name is on top, so once it is popped the remaining argc - 1 values are the handler's
  // arguments.
  PopValue();
  RaiseEvent(event, argc - 1, discard ? 0 : 1);
  return BUILTIN_DONE;
}

int32_t BuiltinDoEventSingle(int32_t argc, int32_t discard) {
  if (argc < 2) {
    // Too few arguments to name a thread and an event: what was passed is still popped, so the
    // stack height comes out right.
    for (int32_t n = 0; n < argc; ++n) PopValue();
    if (!discard) PushInt(0);
    return BUILTIN_DONE;
  }
  int32_t id = BuiltinArgInt(1);
  uint32_t event = BuiltinArgHash(2);
  PopValue();
  PopValue();
  if (id == -1) id = gCurrentThread->id;
  RaiseEventInThread(event, id, argc - 2, discard ? 0 : 1);
  return BUILTIN_DONE;
}
