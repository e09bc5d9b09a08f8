// Cooperative script threads: the thread record, its call frames and value stack,
// the thread list with snapshots, id allocation and the stop state machine.
#pragma once
#include <cstdint>
#include "vm/value.h"
#include "vm/variables.h"

// Code addresses are u32 in the one virtual code space of all loaded objects (0 = none).
using CodeAddr = uint32_t;

enum ThreadState : int32_t {
  THREAD_RUNNING = 0,
  THREAD_STOPPING = 1,
  THREAD_UNWINDING = 2,
  THREAD_FINISHED = 3,
  THREAD_RESTARTED = 4,
  THREAD_DEAD = -1,
};

constexpr int kMaxFrames = 256;
constexpr int32_t kInitialStackSlots = 1024;
constexpr int32_t kInitialThreadVars = 1024;
// The largest value stack a thread may be given from outside (a saved game): far above
// what scripts use, small enough to allocate.
constexpr int32_t kMaxStackSlots = int32_t{1} << 20;

struct CallFrame {
  CodeAddr pc;  // 0 = return as soon as this frame becomes current
  int32_t base;
  int32_t sp;
  int32_t discardResult;
  int32_t line;
  CodeAddr decideJump;
  CodeAddr cancelJump;
  CodeAddr skipKeyJump;
  CodeAddr exitJump;
  CodeAddr resumeJump;
  uint32_t areaHandlers[4];  // click, cancel, skip, scroll
  int32_t areaFocus;
  int32_t areaLastFocus;
  // 0 = not looked up, -1 = the object has no read marks, else a read-mark handle
  // (validated at every use, so a replaced bitmap is never reached).
  int32_t readMark;
  int32_t waitUntil;  // 0 none, -1 no deadline, else script time
  int32_t waitFrame;
  // 1 while waitUntil holds the thread before its next instruction (text code t).
  int32_t textHold;
};

struct ScriptThread {
  int32_t depth;
  int32_t id;
  uint64_t serial;        // unique for the process: liveness checks compare it
  uint64_t parentSerial;  // creator by thread_begin_child, 0 = none
  ScriptThread* prev;
  ScriptThread* next;
  VarTable threadVars;
  ScriptValue* stack;
  int32_t stackCapacity;
  void* fontStack;   // owned by the text subsystem, released through the reset hooks
  void* clickAreas;  // owned by the input subsystem, released through the reset hooks
  CodeAddr restartPc;
  int32_t state;
  int32_t decideKey;
  int32_t cancelKey;
  int32_t skipKey;
  // Last, so that a scheduler pass touches the fields above and frame 0 together
  // rather than both ends of a 19 KB record.
  CallFrame frames[kMaxFrames];
};

extern ScriptThread* gCurrentThread;
extern CallFrame* gCurrentFrame;

// id >= 0, or -1 for an automatic id. Ends the process when memory cannot be had.
ScriptThread* NewScriptThread(int32_t id);
void ResetScriptThread(ScriptThread* thread);
void FreeScriptThread(ScriptThread* thread);
void FreeAllScriptThreads();
// Makes the thread current; returns the previous current thread.
ScriptThread* SelectScriptThread(ScriptThread* thread);
// Pushes a frame on the thread; at depth 256 the program stops with the overflow box.
CallFrame* PushFrame(ScriptThread* thread);
ScriptThread* GetFirstThread();
int32_t GetThreadCount();
ScriptThread* FindThreadById(int32_t id);
ScriptThread* FindThreadBySerial(uint64_t serial);
// The pointer when that very thread (same serial) is still in the list, else null.
ScriptThread* IsThreadAlive(const ScriptThread* thread, uint64_t serial);
ScriptThread* GetParentThread(const ScriptThread* thread);

// A null-terminated array of the threads in list order, with their serials; freed by
// the next snapshot. Null when there is no thread.
struct ThreadSnapshotEntry {
  ScriptThread* thread;
  uint64_t serial;
};
ThreadSnapshotEntry* SnapshotThreads();
int PropagateThreadStop();

// Grows the thread's stack by 256 slots (process end on exhausted memory).
void GrowThreadStack(ScriptThread* thread);
// Grows the thread's stack to at least slots (at most kMaxStackSlots) in one step.
void ReserveThreadStack(ScriptThread* thread, int32_t slots);

// Subsystems that keep per-thread resources (fonts, click areas, event handlers)
// register a hook that runs at every thread reset and free.
using ThreadResetHook = void (*)(ScriptThread* thread);
void AddThreadResetHook(ThreadResetHook hook);

// Automatic ids (tests inspect and set the counter).
extern int32_t gNextThreadId;
extern bool gThreadIdWrapped;
