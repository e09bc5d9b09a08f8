// Click areas and their per-frame update.
#include "shell/clickarea.h"

#include <algorithm>
#include <cstdlib>

#include "foundation/memory.h"
#include "shell/input.h"
#include "vm/dispatch.h"
#include "vm/skip.h"
#include "vm/thread.h"
#include "vm/value.h"

namespace {

// Counting starts at 1 because 0 in a frame's focus words means no area.
int32_t gNextAreaHandle = 1;

ClickArea* Head() { return gCurrentThread ? GetClickAreas(gCurrentThread) : nullptr; }

// Focus is kept as a handle rather than a pointer, so an area freed meanwhile is simply not found.
ClickArea* FindByHandle(int32_t handle) {
  if (handle == 0) return nullptr;
  for (ClickArea* a = Head(); a; a = a->next)
    if (a->handle == handle) return a;
  return nullptr;
}

int32_t HandleOf(const ClickArea* a) { return a ? a->handle : 0; }

// The right and bottom edges are outside: x = 10 with w = 20 covers 10 to 29, so adjoining areas
// do not share a pixel.
bool Contains(const ClickArea* a, int32_t px, int32_t py) {
  return a->x <= px && px < a->x + a->w && a->y <= py && py < a->y + a->h;
}

// An area made at depth 2 takes no enter or decide while the thread is at depth 3, and does so
// again once the depth is back to 2.
bool Active(const ClickArea* a) { return a->level >= gCurrentThread->depth; }

void CallArea(uint32_t function, const ClickArea* a) {
  int32_t args[5] = {a->id, a->x, a->y, a->w, a->h};
  CallScriptWithArgs(function, 5, args);
}

void CallPointer(uint32_t function, int32_t px, int32_t py) {
  int32_t args[2] = {px, py};
  CallScriptWithArgs(function, 2, args);
}

enum class Dir { None, Up, Down, Left, Right };

// Two key codes lead to each direction; other codes give None, which leaves the focus where it is.
Dir DirectionOf(int32_t k) {
  switch (k) {
    case 37:
    case 100: return Dir::Left;
    case 38:
    case 104: return Dir::Up;
    case 39:
    case 102: return Dir::Right;
    case 40:
    case 98: return Dir::Down;
    default: return Dir::None;
  }
}

// Distance of C beyond F along the direction (0 when it does not lie beyond).
int32_t Beyond(const ClickArea* f, const ClickArea* c, Dir d, int32_t margin) {
  switch (d) {
    // The margin only decides whether C counts as beyond; the full distance is returned. With
    // margin 16 and F at y = 100, C at 116 gives 0 and C at 117 gives 17.
    case Dir::Down: return c->y > f->y + margin ? c->y - f->y : 0;
    case Dir::Up: return c->y < f->y - margin ? f->y - c->y : 0;
    case Dir::Right: return c->x > f->x + margin ? c->x - f->x : 0;
    case Dir::Left: return c->x < f->x - margin ? f->x - c->x : 0;
    default: return 0;
  }
}

// True when the shared stretch across the direction of travel is more than half of either area's
// side. For a 100-wide area at 0 and a 40-wide one at 70, moving down, 30 exceeds 20 and passes;
// at 80 the shared 20 does not.
bool Overlaps(const ClickArea* f, const ClickArea* c, Dir d) {
  int32_t overlap, fs, cs;
  if (d == Dir::Up || d == Dir::Down) {
    overlap = std::min(f->x + f->w, c->x + c->w) - std::max(f->x, c->x);
    fs = f->w;
    cs = c->w;
  } else {
    overlap = std::min(f->y + f->h, c->y + c->h) - std::max(f->y, c->y);
    fs = f->h;
    cs = c->h;
  }
  return overlap > fs / 2 || overlap > cs / 2;
}

// The first pass takes only areas roughly in line with F. The second drops that test but asks for
// more than 16 pixels of distance, so a slightly offset neighbour is not picked as lying in that
// direction. On a tie the earlier area in the list wins.
ClickArea* ChooseNeighbour(const ClickArea* f, Dir d) {
  for (int pass = 0; pass < 2; ++pass) {
    ClickArea* best = nullptr;
    int32_t bestDistance = 9999;
    for (ClickArea* c = Head(); c; c = c->next) {
      // Areas without a key are out of reach of the arrows, and areas sharing F's id count as F
      // itself.
      if (!c->key || c->id == f->id) continue;
      int32_t distance = 0;
      if (pass == 0) distance = Overlaps(f, c, d) ? Beyond(f, c, d, 0) : 0;
      else distance = Beyond(f, c, d, 16);
      if (distance != 0 && distance < bestDistance) {
        best = c;
        bestDistance = distance;
      }
    }
    if (best) return best;
  }
  return nullptr;
}

// The areas of the thread that opened a script save/load menu, held aside meanwhile.
ClickArea* gParkedAreas = nullptr;

void FreeList(ClickArea* a) {
  while (a) {
    // Read before the free, since the node is gone afterwards.
    ClickArea* next = a->next;
    std::free(a);
    a = next;
  }
}
}  // namespace

ClickArea* GetClickAreas(ScriptThread* thread) { return static_cast<ClickArea*>(thread->clickAreas); }

void FreeClickAreas(ScriptThread* thread) {
  ClickArea* a = GetClickAreas(thread);
  // Detached first, so the thread never points at freed nodes.
  thread->clickAreas = nullptr;
  FreeList(a);
}

void ParkClickAreas() {
  if (!gCurrentThread) return;
  FreeList(gParkedAreas);
  gParkedAreas = GetClickAreas(gCurrentThread);
  gCurrentThread->clickAreas = nullptr;
}

void RestoreClickAreas() {
  if (!gCurrentThread) return;
  // Must come before the assignment below, or the areas made meanwhile would lose their only
  // pointer.
  FreeClickAreas(gCurrentThread);
  gCurrentThread->clickAreas = gParkedAreas;
  gParkedAreas = nullptr;
}

void FreeParkedClickAreas() {
  FreeList(gParkedAreas);
  gParkedAreas = nullptr;
}

void InstallClickAreaReset() {
  // Guards against adding the same hook twice when this is called again.
  static bool installed = false;
  if (installed) return;
  installed = true;
  AddThreadResetHook(FreeClickAreas);
}

int32_t BuiltinClickareaClear(int32_t) {
  FreeClickAreas(gCurrentThread);
  CallFrame* f = gCurrentFrame;
  f->areaHandlers[0] = f->areaHandlers[1] = f->areaHandlers[2] = 0;
  f->areaFocus = 0;
  f->areaLastFocus = 0;
  SetSkipMode(0);
  // Codes 33 and 34 are also polled by the scroll step of the update; taking them here keeps an
  // earlier press from scrolling the next set of areas.
  TakeKeyPress(33);
  TakeKeyPress(34);
  ClearLastKey();
  ClaimCapsLock();
  SetMouseMode(1);
  PushInt(0);
  return BUILTIN_DONE;
}

int32_t BuiltinAreaeventSet(int32_t argc) {
  // A failed allocation registers nothing, yet the script still gets its 0.
  auto* a = static_cast<ClickArea*>(AllocMemory(sizeof(ClickArea)));
  if (a) {
    a->handle = gNextAreaHandle++;
    if (gNextAreaHandle <= 0) gNextAreaHandle = 1;
    a->id = BuiltinArgInt(1);
    a->x = BuiltinArgInt(2);
    a->y = BuiltinArgInt(3);
    a->w = BuiltinArgInt(4);
    a->h = BuiltinArgInt(5);
    a->on_enter = BuiltinArgHash(6);
    a->on_leave = BuiltinArgHash(7);
    a->on_press = BuiltinArgHash(8);
    a->state = 0;
    // The depth at registration is what Active later compares with the current one.
    a->level = gCurrentThread->depth;
    a->key = argc >= 9 ? BuiltinArgInt(9) : 0;
    a->key_latched = 0;
    a->next = nullptr;
    // Appending keeps registration order, and the update takes the first match, so of two
    // overlapping areas the earlier one wins.
    ClickArea** tail = reinterpret_cast<ClickArea**>(&gCurrentThread->clickAreas);
    while (*tail) tail = &(*tail)->next;
    *tail = a;
  }
  PushInt(0);
  return BUILTIN_DONE;
}

// Slots 0 to 3 are click, cancel, skip and scroll. An argument not given stores 0, which the
// update reads as no handler.
int32_t BuiltinClickareaSetHandlers(int32_t argc) {
  CallFrame* f = gCurrentFrame;
  f->areaHandlers[0] = BuiltinArgHash(1);
  f->areaHandlers[1] = BuiltinArgHash(2);
  f->areaHandlers[2] = argc >= 3 ? BuiltinArgHash(3) : 0;
  f->areaHandlers[3] = argc >= 4 ? BuiltinArgHash(4) : 0;
  PushInt(0);
  return BUILTIN_DONE;
}

int32_t BuiltinClickareaUpdate(int32_t argc, int32_t discard) {
  // The arguments go and the result is pushed before the update, because the update may start a
  // script call and needs the stack already settled.
  TrimStack(gCurrentFrame->sp - argc, gCurrentFrame->sp, true);
  if (!discard) PushInt(0);
  UpdateClickAreas();
  return BUILTIN_DONE;
}

// Returns right after starting a call, so the order of the steps is their priority: scroll,
// decide, cancel, skip, leave, enter. What a step did not get to is found again from the areas'
// states on a later update.
void UpdateClickAreas() {
  ScriptThread* t = gCurrentThread;
  CallFrame* frame = gCurrentFrame;
  int32_t px = GetMouseX();
  int32_t py = GetMouseY();
  // Changes the local px and py too, so the later steps of this same pass already see the pointer
  // on the new focus.
  auto centre = [&](const ClickArea* a) {
    px = a->x + a->w / 2;
    py = a->y + a->h / 2;
    SetVirtualPointer(px, py);
  };

  // 1. The pass's presses and the last raw key.
  bool decide = t->decideKey != 0, cancel = t->cancelKey != 0, skip = t->skipKey != 0;
  // Cleared whether or not a step uses them, so a press counts for one pass only.
  t->decideKey = t->cancelKey = t->skipKey = 0;
  int32_t k = TakeLastKey();

  if (IsMouseMode()) {
    for (ClickArea* a = Head(); a; a = a->next) a->key_latched = 0;
  } else {
    ClickArea* focus = FindByHandle(frame->areaFocus);
    if (!focus) {
      // 3. Nothing focused yet: the last keyed area, else the first one with a key.
      frame->areaFocus = 0;
      ClickArea* target = FindByHandle(frame->areaLastFocus);
      if (!target) {
        for (ClickArea* a = Head(); a && !target; a = a->next)
          if (a->key) target = a;
        // Becomes 0 when no area has a key.
        frame->areaLastFocus = HandleOf(target);
      }
      if (target) {
        frame->areaFocus = target->handle;
        centre(target);
      }
    } else if (Dir d = DirectionOf(k); d != Dir::None) {
      // 4. Arrow keys move the focus to the nearest keyed area in that direction.
      if (ClickArea* winner = ChooseNeighbour(focus, d)) {
        frame->areaFocus = frame->areaLastFocus = winner->handle;
        centre(winner);
      }
    }
    // 5. Hot keys, and a latched area under the pointer that keeps its key.
    if (k == 0) {
      for (ClickArea* a = Head(); a; a = a->next) {
        if (!a->key_latched) continue;
        // A latched key acts as pressed again while the pointer stays inside. One hot key hit can
        // therefore enter the area in one pass and press it in the next.
        if (Contains(a, px, py)) k = a->key;
        else a->key_latched = 0;
      }
    }
    if (k != 0) {
      for (ClickArea* a = Head(); a; a = a->next) {
        if (a->key != k) continue;
        frame->areaFocus = a->handle;
        frame->areaLastFocus = 0;
        centre(a);
        // Only an area already entered is pressed; an idle one is merely focused and latched
        // first.
        if (a->state != 0) decide = true;
        a->key_latched = 1;
      }
    }
  }

  // 6. Scrolling.
  if (uint32_t scroll = frame->areaHandlers[3]) {
    // The whole table is polled without stopping at a hit, so simultaneous presses are combined:
    // 33 together with LKEY_UP gives 1 | 8 = 9.
    static constexpr struct {
      int32_t code, bit;
    } kScroll[] = {{33, 1}, {34, 2}, {LKEY_UP, 8}, {LKEY_DOWN, 16}, {LKEY_ERASE, 4}};
    int32_t bits = 0;
    for (const auto& s : kScroll)
      if (TakeKeyPress(s.code)) bits |= s.bit;
    if (bits) {
      int32_t args[3] = {px, py, bits};
      CallScriptWithArgs(scroll, 3, args);
      return;
    }
  }

  // 7. Decide: the hovered area, else the frame's click handler.
  if (decide) {
    for (ClickArea* a = Head(); a; a = a->next) {
      if (Active(a) && a->state == 1) {
        CallArea(a->on_press, a);
        // State 2 fails the hover test above, so a second decide cannot press the area until it
        // has been left and entered again. It still counts for the leave step.
        a->state = 2;
        SetVirtualPointer(-10000, 0);
        return;
      }
    }
    if (frame->areaHandlers[0]) {
      CallPointer(frame->areaHandlers[0], px, py);
      SetVirtualPointer(-10000, 0);
      return;
    }
  }

  // 8. Cancel, else skip.
  if (cancel && frame->areaHandlers[1]) {
    CallPointer(frame->areaHandlers[1], px, py);
    SetVirtualPointer(-10000, 0);
    return;
  }
  if (skip && frame->areaHandlers[2]) {
    CallPointer(frame->areaHandlers[2], px, py);
    SetVirtualPointer(-10000, 0);
    return;
  }

  // 9. Leaving: the first hovered or pressed area the pointer is no longer in.
  bool stillInside = false;
  for (ClickArea* a = Head(); a; a = a->next) {
    if (a->state < 1) continue;
    if (!Contains(a, px, py)) {
      // With the keys in charge the focus is kept, since the arrows need it as their starting
      // point.
      if (IsMouseMode()) frame->areaFocus = 0;
      CallArea(a->on_leave, a);
      a->state = 0;
      return;
    }
    stillInside = true;
  }
  // While the pointer is inside an entered area, no overlapping one is entered.
  if (stillInside) return;

  // 10. Entering.
  for (ClickArea* a = Head(); a; a = a->next) {
    if (Active(a) && Contains(a, px, py)) {
      frame->areaFocus = a->handle;
      // Only a keyed area is remembered, as the place where key control resumes.
      frame->areaLastFocus = a->key ? a->handle : 0;
      CallArea(a->on_enter, a);
      a->state = 1;
      return;
    }
  }
}
