// Click areas: rectangles of the game screen registered by a script function, each with
// enter, leave and press functions and an optional hot key, walked by the pointer, the
// arrow keys and hot keys; one update per frame starts at most one script call.
#pragma once
#include <cstdint>

struct ScriptThread;

struct ClickArea {
  int32_t handle;  // non-zero, unique for the run: what the frame's focus words hold
  int32_t id;
  int32_t x, y, w, h;
  uint32_t on_enter, on_leave, on_press;
  int32_t state;  // 0 idle, 1 hovered, 2 pressed
  int32_t level;
  int32_t key;
  int32_t key_latched;
  ClickArea* next;
};

// The head of a thread's list (null when it has none).
ClickArea* GetClickAreas(ScriptThread* thread);
void FreeClickAreas(ScriptThread* thread);
// The thread-reset hook that frees a thread's areas.
void InstallClickAreaReset();
// A script-made save/load menu: the current thread's areas are set aside (a list parked
// before is freed) and the thread starts with none; leaving frees the areas made
// meanwhile and gives the parked ones back; a load drops the parked list.
void ParkClickAreas();
void RestoreClickAreas();
void FreeParkedClickAreas();

// The four built-ins, for the input layer's table.
int32_t BuiltinClickareaClear(int32_t argc);
int32_t BuiltinAreaeventSet(int32_t argc);
int32_t BuiltinClickareaSetHandlers(int32_t argc);
int32_t BuiltinClickareaUpdate(int32_t argc, int32_t discard);
// One update of the current thread's areas (what clickarea_update does after its stack work).
void UpdateClickAreas();
