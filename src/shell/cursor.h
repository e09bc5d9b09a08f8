// The system cursor (hidden by the empty cursor, restored) and mouse gestures: press,
// click, double-click and drag of the left and right buttons reported to script
// callbacks by a per-frame update, from state a main-window handler collects.
#pragma once
#include <cstdint>

#include "platform/window.h"

void HideCursor();
// 1 when a cursor was put back.
int32_t RestoreCursor();
int32_t IsCursorVisible();

struct GestureButton {
  int32_t held;
  int32_t press_x, press_y;
  uint32_t pending_time;
  uint32_t double_click_time;
  uint32_t release_time;
  int32_t state;  // 0 idle, 1 double-clicked, 2 dragging
};

struct MouseGesture {
  int32_t x, y;
  GestureButton button[2];  // left, right
  int32_t cancelled;
};

struct GestureCallbacks {
  uint32_t on_frame, on_move, on_scroll;
  // per button: press, click, double-click, drag start, drag, drag end, drag cancel
  uint32_t button[2][7];
};

MouseGesture& GetCurrentGesture();
MouseGesture& GetPreviousGesture();
GestureCallbacks& GetGestureCallbacks();
// Back to the start of the process: cursor shown, service off, records and callbacks clear.
void ResetCursorModule();

int32_t HandleMouseGesture(WindowHandle window, uint32_t message, uintptr_t wParam, intptr_t lParam);
// One update (what do_mouse_capture does after its stack work).
void UpdateMouseGesture();

int32_t BuiltinMouseCaptureInit(int32_t argc);
int32_t BuiltinMouseCaptureEnd(int32_t argc);
int32_t BuiltinMouseSetLeftHandlers(int32_t argc);
int32_t BuiltinMouseSetRightHandlers(int32_t argc);
int32_t BuiltinDoMouseCapture(int32_t argc, int32_t discard);
int32_t BuiltinMouseNop(int32_t argc);
