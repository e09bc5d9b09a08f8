// Cursor hiding and the mouse gesture service.
#include "shell/cursor.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "foundation/env.h"
#include "foundation/hub.h"
#include "graphics/screen.h"
#include "platform/clock.h"
#include "shell/input.h"
#include "shell/input_device.h"
#include "vm/dispatch.h"
#include "vm/value.h"

namespace {

// Set and cleared together with gCursorRemembered. This one makes the mouse handler hide the
// cursor again on button and move messages; the other tells RestoreCursor that there is something
// to restore.
bool gCursorHidden = false;
bool gCursorRemembered = false;

MouseGesture gCurrent, gPrevious;
GestureCallbacks gCallbacks;

// Indexes of gCallbacks.button[b], in the order of the script arguments: SetButtonHandlers puts
// argument 1 at kPress and argument 7 at kDragCancel.
enum { kPress, kClick, kDoubleClick, kDragStart, kDrag, kDragEnd, kDragCancel };

// The game window's clip: the screen points of game (0, 0) and of its last pixel.
void CaptureAndClip() {
  // Capture keeps the button-up message coming to this window even if the pointer leaves it; the
  // up handler undoes both the capture and the clip.
  DeviceSetCapture();
  int32_t ox = 0, oy = 0;
  DeviceClientOrigin(&ox, &oy);
  int32_t w = GetClientWidth();
  int32_t h = GetClientHeight();
  int32_t rect[4] = {ox + GameToWindowX(0), oy + GameToWindowY(0), ox + GameToWindowX(w - 1),
                     oy + GameToWindowY(h - 1)};
  DeviceClipCursor(rect);
}

void Call(uint32_t function, int32_t a, int32_t b) {
  int32_t args[2] = {a, b};
  CallScriptWithArgs(function, 2, args);
}

void CallFrameLike(uint32_t function) {
  int32_t args[4] = {gCurrent.x, gCurrent.y, gCurrent.button[0].held, gCurrent.button[1].held};
  CallScriptWithArgs(function, 4, args);
}

}  // namespace

void HideCursor() {
  if (gCursorHidden) return;
  DeviceShowCursor(false);
  gCursorRemembered = true;
  gCursorHidden = true;
}

// Returns 1 only if HideCursor had hidden the cursor, so a second call does nothing and returns 0.
int32_t RestoreCursor() {
  if (!gCursorRemembered) return 0;
  DeviceShowCursor(true);
  gCursorRemembered = false;
  gCursorHidden = false;
  return 1;
}

int32_t IsCursorVisible() { return gCursorRemembered ? 0 : 1; }

MouseGesture& GetCurrentGesture() { return gCurrent; }
MouseGesture& GetPreviousGesture() { return gPrevious; }
GestureCallbacks& GetGestureCallbacks() { return gCallbacks; }

void ResetCursorModule() {
  RemoveWindowHandler(HandleMouseGesture);
  if (gCursorRemembered) DeviceShowCursor(true);
  gCursorHidden = gCursorRemembered = false;
  gCurrent = MouseGesture{};
  gPrevious = MouseGesture{};
  gCallbacks = GestureCallbacks{};
}

// Records button changes for UpdateMouseGesture, which calls the scripts later. A button's state
// is 0 for idle or undecided, 1 after a double click and 2 while dragging. The result is 0 on all
// paths, so no message is claimed here.
int32_t HandleMouseGesture(WindowHandle, uint32_t message, uintptr_t, intptr_t lParam) {
  int32_t gx = WindowToGameX(static_cast<int32_t>(lParam & 0xFFFF));
  int32_t gy = WindowToGameY(static_cast<int32_t>((lParam >> 16) & 0xFFFF));
  int b = -1;
  switch (message) {
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN: {
      b = message == WM_LBUTTONDOWN ? 0 : 1;
      CaptureAndClip();
      GestureButton& g = gCurrent.button[b];
      g.held = 1;
      g.state = 0;
      g.press_x = gx;
      g.press_y = gy;
      // Nonzero means the press is not yet judged a click or a drag; UpdateMouseGesture decides.
      g.pending_time = TimeGetTime();
      break;
    }
    case WM_LBUTTONDBLCLK:
    case WM_RBUTTONDBLCLK: {
      b = message == WM_LBUTTONDBLCLK ? 0 : 1;
      CaptureAndClip();
      GestureButton& g = gCurrent.button[b];
      g.held = 1;
      g.double_click_time = TimeGetTime();
      g.press_x = gx;
      g.press_y = gy;
      g.state = 1;
      break;
    }
    case WM_LBUTTONUP:
    case WM_RBUTTONUP: {
      DeviceReleaseCapture();
      DeviceClipCursor(nullptr);
      GestureButton& g = gCurrent.button[message == WM_LBUTTONUP ? 0 : 1];
      // A button released by a both-buttons cancel is no longer held, so its late up message
      // changes no gesture state. In state 0 the pending time is kept, since the click is still to
      // be reported.
      if (g.held) {
        g.held = 0;
        if (g.state == 1) {
          g.pending_time = 0;
        } else if (g.state == 2) {
          g.release_time = TimeGetTime();
          // Stops further drag calls; release_time makes the next update report the drag's end.
          g.state = 0;
        }
      }
      if (gCursorHidden) DeviceShowCursor(false);
      return 0;
    }
    case WM_MOUSEMOVE:
      if (gCursorHidden) DeviceShowCursor(false);
      return 0;
    default: return 0;
  }
  // Both buttons down at once cancels whatever they were doing.
  if (gCurrent.button[0].held && gCurrent.button[1].held) {
    DeviceReleaseCapture();
    gCurrent.cancelled = 1;
    gCurrent.button[0].held = gCurrent.button[1].held = 0;
  }
  if (gCursorHidden) DeviceShowCursor(false);
  return 0;
}

// Turns the recorded state into script calls, once per call, by comparing gCurrent with gPrevious.
// Press, double click, click or drag, and drag end are tested in that order, then move and frame.
void UpdateMouseGesture() {
  int32_t cx = 0, cy = 0;
  if (DeviceCursorPos(&cx, &cy)) {
    gCurrent.x = WindowToGameX(cx);
    gCurrent.y = WindowToGameY(cy);
  }
  // The keys are asked for only if a scroll function is set. Presses found together share one
  // call: the first and third give 1 | 4 = 5.
  if (gCallbacks.on_scroll) {
    int32_t bits = 0;
    if (TakeKeyPress(33)) bits |= 1;
    if (TakeKeyPress(34)) bits |= 2;
    if (TakeKeyPress(LKEY_ERASE)) bits |= 4;
    if (bits) {
      int32_t args[3] = {gCurrent.x, gCurrent.y, bits};
      CallScriptWithArgs(gCallbacks.on_scroll, 3, args);
    }
  }
  if (gCurrent.cancelled) {
    for (int b = 0; b < 2; ++b)
      if (gPrevious.button[b].state == 2)
        Call(gCallbacks.button[b][kDragCancel], gPrevious.button[b].press_x, gPrevious.button[b].press_y);
    gCurrent = MouseGesture{};
  } else {
    uint32_t now = TimeGetTime();
    for (int b = 0; b < 2; ++b) {
      GestureButton& g = gCurrent.button[b];
      const GestureButton& p = gPrevious.button[b];
      const uint32_t* cb = gCallbacks.button[b];
      if (g.held && !p.held) Call(cb[kPress], gCurrent.x, gCurrent.y);
      if (g.double_click_time) {
        Call(cb[kDoubleClick], gCurrent.x, gCurrent.y);
        // Clearing the pending time as well keeps the first press of the pair from being reported
        // as a click, and the held second press from becoming a drag.
        g.double_click_time = 0;
        g.pending_time = 0;
      } else if (g.pending_time) {
        int64_t moved = std::max(std::llabs(static_cast<int64_t>(g.press_x) - gCurrent.x),
                                 std::llabs(static_cast<int64_t>(g.press_y) - gCurrent.y));
        // The unsigned difference survives the clock's wrap: from 0xFFFFFFF0 to 0x10 is 32 ms.
        int64_t waited = std::llabs(static_cast<int64_t>(static_cast<int32_t>(now - g.pending_time)));
        // Decided after more than 8 game pixels on either axis or more than 250 ms. A button still
        // held starts a drag, even without movement; a released one is a click at the press point.
        // The wait leaves time for a double click to replace the click.
        if (moved > 8 || waited > 250) {
          if (g.held) g.state = 2;
          else Call(cb[kClick], g.press_x, g.press_y);
          g.pending_time = 0;
        }
      }
      if (g.state == 2) {
        // The first update in state 2 reports the start at the press point, later ones the current
        // position.
        if (p.state != 2) Call(cb[kDragStart], g.press_x, g.press_y);
        else Call(cb[kDrag], gCurrent.x, gCurrent.y);
      }
      if (g.release_time) {
        Call(cb[kDragEnd], gCurrent.x, gCurrent.y);
        g.release_time = 0;
        g.state = 0;
      }
    }
  }
  if (gCurrent.x != gPrevious.x || gCurrent.y != gPrevious.y) CallFrameLike(gCallbacks.on_move);
  CallFrameLike(gCallbacks.on_frame);
  // Must come last: the next update finds new presses, drag starts and moves by comparing with
  // this copy.
  gPrevious = gCurrent;
}

// The button handlers in gCallbacks are left as they are, so scripts may set them before or after
// this call.
int32_t BuiltinMouseCaptureInit(int32_t) {
  gCallbacks.on_frame = BuiltinArgHash(1);
  gCallbacks.on_move = BuiltinArgHash(2);
  gCallbacks.on_scroll = BuiltinArgHash(3);
  gCurrent = MouseGesture{};
  gPrevious = MouseGesture{};
  gCurrent.x = GetMouseX();
  gCurrent.y = GetMouseY();
  // Puts the previous position well away from the current one, so that the first update reports a
  // move even if the pointer rests.
  gPrevious.x = gCurrent.x - 999;
  gPrevious.y = gCurrent.y - 999;
  AddWindowHandler(HandleMouseGesture);
  PushInt(0);
  return BUILTIN_DONE;
}

int32_t BuiltinMouseCaptureEnd(int32_t) {
  RemoveWindowHandler(HandleMouseGesture);
  // A button may still be down, and with the handler gone its up message would no longer free the
  // pointer.
  DeviceReleaseCapture();
  DeviceClipCursor(nullptr);
  PushInt(0);
  return BUILTIN_DONE;
}

namespace {
int32_t SetButtonHandlers(int b) {
  for (int i = 0; i < 7; ++i) gCallbacks.button[b][i] = BuiltinArgHash(i + 1);
  PushInt(0);
  return BUILTIN_DONE;
}
}  // namespace

int32_t BuiltinMouseSetLeftHandlers(int32_t) { return SetButtonHandlers(0); }
int32_t BuiltinMouseSetRightHandlers(int32_t) { return SetButtonHandlers(1); }

int32_t BuiltinDoMouseCapture(int32_t argc, int32_t discard) {
  // The arguments are dropped and the result pushed before the update, because the update runs
  // script functions and the stack should be settled by then.
  TrimStack(gCurrentFrame->sp - argc, gCurrentFrame->sp, true);
  if (!discard) PushInt(0);
  UpdateMouseGesture();
  return BUILTIN_DONE;
}

int32_t BuiltinMouseNop(int32_t) {
  PushInt(0);
  return BUILTIN_DONE;
}
