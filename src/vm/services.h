// What the script machine's own built-ins, the skip logic and the waits ask of the
// subsystems above it: input facts, the cursor, the screen mode, the menu, the sound
// reset and the end of the program. Each hook may stay null: input then reads as
// "nothing pressed, nothing held", and the actions do nothing.
#pragma once
#include <cstdint>

struct VmServiceHooks {
  // ---- input (the input layer fills these) ----
  // Press time of a logical key pressed in this pass (consumed), or 0.
  int32_t (*takeKeyPress)(int32_t key) = nullptr;
  int (*isKeyDown)(int32_t key) = nullptr;
  int (*isCapsLockOn)() = nullptr;
  void (*forceCapsLock)(int on) = nullptr;
  void (*pulseSkipButton)() = nullptr;
  int (*isCtrlHeld)() = nullptr;  // the keyboard's Ctrl key, read directly
  // Sets the script input lock; returns 1 when it was already set.
  int (*lockInput)() = nullptr;
  void (*unlockInput)() = nullptr;
  void (*setVirtualPointer)(int32_t x, int32_t y) = nullptr;
  void (*warpPointer)(int32_t x, int32_t y) = nullptr;
  // ---- cursor ----
  int (*isCursorVisible)() = nullptr;
  void (*restoreCursor)() = nullptr;
  void (*hideCursor)() = nullptr;
  // ---- screen, menu, sound ----
  void (*switchFullScreen)(int on) = nullptr;
  int (*isFullScreen)() = nullptr;
  void (*refreshMenu)() = nullptr;
  void (*skipNextSoundReset)() = nullptr;
  // Ends the program as system_end asks (ExecOut, object release, settings, clean-up,
  // quit message, exit 0). Expected not to return; when it does, the turn ends.
  void (*systemEnd)() = nullptr;
};
void SetVmServiceHooks(const VmServiceHooks& hooks);
VmServiceHooks& GetVmServiceHooks();

// Registers the built-ins of the dispatcher, the events and the calls (one table),
// the thread-reset hook of the events, and points the interpreter's clock, skip and
// error-reporter hooks at this machine's own functions. Call after SetVmHooks and
// SetScriptErrorHooks (it changes only the fields it owns); a second call does nothing
// more than the first.
void InstallVmServices();

// Where the rest of the engine calls in (headers beside each):
//   every reset of the script state: LoadReadMarks (readmark_file.h; reads once per
//     process), ClearSkipFlags (skip.h), ReleaseEvents (events.h), ResetRuntimeState
//     (calls.h); a loaded game: MarkLineRead;
//   start-up script: SetEventLock(true) ... MakeEventsResident, SetEventLock(false);
//   the start event: push the three values, then RaiseEvent(hash, 3, 0);
//   shutdown: SaveReadMarks, ReleaseEventAll, ResetRuntimeState;
//   system_restart_file stores its name with SetNextScriptName (foundation/settings.h).
