// Script events: handlers registered by name hash, raised by the engine or a script.
// Raising pushes one call frame per handler onto a thread; the handlers run as ordinary
// calls (result dropped) when that thread next executes.
#pragma once
#include <cstdint>
#include "vm/thread.h"

struct EventHandler {
  int32_t ownerThreadId;
  int32_t resident;  // survives every release but the one at shutdown
  uint32_t eventHash;
  CodeAddr handler;
  EventHandler* prev;
  EventHandler* next;
};

extern EventHandler* gEventHandlersHead;
extern EventHandler* gEventHandlersTail;
extern bool gEventLock;  // while set no handler is freed

// Moves argc values (first on top) off the current stack, pushes an int 0 when
// wantResult, and starts every handler of the event in its owner's thread (handlers of
// gone owners are freed unless resident or locked).
void RaiseEvent(uint32_t hash, int32_t argc, int32_t wantResult);
// As RaiseEvent, starting every handler of the event in the thread with that id; with
// no such thread nothing is started and nothing freed.
void RaiseEventInThread(uint32_t hash, int32_t threadId, int32_t argc, int32_t wantResult);
void SetEventLock(bool lock);
void MakeEventsResident();
void ReleaseEvents();
void ReleaseEventAll();
void ReleaseThreadEvents(int32_t threadId);

// While one instruction of a thread runs (a built-in call, a text or message opcode),
// handlers started on that thread wait until the instruction has done its own stack and
// pc work, so a repeated call rewinds the caller and a result lands in the caller's frame.
// Nested holds leave the work to the outermost one.
extern ScriptThread* gEventHoldThread;
extern bool gEventHoldPending;
void StartHeldEventHandlers();
class EventHold {
 public:
  EventHold() : outer_(gEventHoldThread == nullptr) {
    if (outer_) gEventHoldThread = gCurrentThread;
  }
  ~EventHold() {
    if (!outer_) return;
    if (gEventHoldPending) StartHeldEventHandlers();
    gEventHoldThread = nullptr;
  }
  EventHold(const EventHold&) = delete;
  EventHold& operator=(const EventHold&) = delete;

 private:
  bool outer_;
};

// Registration as event_add and event_add_first do it (owner = the current thread).
EventHandler* AddEventHandler(uint32_t eventHash, CodeAddr handler, bool atHead);
int32_t CountEventHandlers();  // tests

// The built-ins: event_add, event_add_first, event_release (regular) and do_event,
// do_event_single (direct).
int32_t BuiltinEventAdd(int32_t argc);
int32_t BuiltinEventAddFirst(int32_t argc);
int32_t BuiltinEventRelease(int32_t argc);
int32_t BuiltinDoEvent(int32_t argc, int32_t discard);
int32_t BuiltinDoEventSingle(int32_t argc, int32_t discard);
