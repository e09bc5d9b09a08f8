// The interpreter: the instruction loop of one thread's turn and the engine's main loop
// (one pass per tick: clock, thread turns, stop pass, frame, input, requests, sleep).
#pragma once
#include <cstdint>
#include "vm/thread.h"

enum VMState : int32_t {
  VM_RUN = 0,
  VM_YIELD = 1,
  VM_LOAD = 2,
  VM_END_TICK = 4,
  VM_RESTART = 5,
};

extern int32_t gVMState;
extern int32_t gScriptTime;
extern bool gFastForward;
extern int32_t gFrameCounter;
extern bool gDrawPending;
extern int32_t gAggSkip;       // -1 until read from AGGSKIP
extern bool gReturnToTitle;

void SetVMState(int32_t state);
int32_t GetScriptTime();

// Logical keys handed to the threads by the key pass.
enum : int32_t { LKEY_DECIDE = 130, LKEY_CANCEL = 131, LKEY_SKIP = 136 };

// What the loop calls in the other subsystems. Every hook may stay null: the loop then
// behaves as if there were no display, input, requests or debugger.
struct VmHooks {
  int32_t (*computeScriptTime)() = nullptr;  // default: the timer (TimeGetTime)
  int (*isFrameDue)(int force) = nullptr;
  void (*updateSprites)() = nullptr;
  void (*trackMenuReveal)() = nullptr;  // full screen only; the hook checks
  void (*pollJoystick)() = nullptr;
  void (*pumpMessages)() = nullptr;  // default: none (the shell installs PumpMessages)
  int (*getSpriteFreezeCount)() = nullptr;
  void (*checkRequestCancel)() = nullptr;
  int (*dispatchSystemRequest)() = nullptr;  // non-zero: a saved game was prepared
  void (*snapshotInput)() = nullptr;
  int32_t (*takeKeyPress)(int32_t key) = nullptr;
  int (*shouldSkip)() = nullptr;
  int (*isSkippingToChoice)() = nullptr;
  void (*updateWatchList)() = nullptr;
  void (*releaseCapsLockClaim)(int32_t depth) = nullptr;
  void (*debuggerLineHook)(int32_t line) = nullptr;
  // The text instructions: operand bytes (length includes the NUL) of TEXT and
  // TEXT_CTRL; MESSAGE returns true when it must run again (pc is then moved back).
  void (*text)(const char* bytes, int32_t length) = nullptr;
  bool (*message)() = nullptr;
  void (*textCtrl)(const char* bytes, int32_t length) = nullptr;
  void (*sleepMs)(uint32_t ms) = nullptr;  // default: SleepMs of the platform clock
};
void SetVmHooks(const VmHooks& hooks);
VmHooks& GetVmHooks();

// Runs passes until a state for the caller: VM_LOAD (2) or VM_RESTART (5).
int32_t RunScriptVM();
// One pass of the loop; VM_RUN when the loop would go on, else 2 or 5.
int32_t RunScriptPass();
// Executes the current thread until the VM state leaves VM_RUN (one turn).
void ExecuteCurrentThread();
// The same loop without the interrupt poll: only for the benchmark that weighs it.
void ExecuteCurrentThreadWithoutPollForBench();
// Safe from any thread: the running script thread yields at its next backward jump or
// call, and the next pass pumps the window messages (a shutdown signal is then heard).
void RequestVmInterrupt();
int32_t GetIdleTime();

// Calls a script function from engine code with argc arguments already pushed (first
// on top); it runs when the thread next executes.
void CallFunctionByHash(uint32_t hash, int32_t argc);
// The signed 16-bit word at the current frame's pc; pc advances by 2. 0 past the end.
int16_t FetchCodeWord();

// Ends the current thread after a fault in its code (reported first): the thread is
// marked dead and its turn ends.
void EndThreadOnFault();
