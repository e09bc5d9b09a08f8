/*
 * Owns the script threads: their memory, their place in a doubly linked list, their call frames
 * and their value stacks. Each thread gets a serial that leads through gLive back to its record,
 * so other code can keep a serial and find out later whether the thread still exists.
 * gCurrentThread and gCurrentFrame must move together, and SelectScriptThread, PushFrame, reset
 * and free keep them in step. Resetting empties a thread for reuse, and freeing resets it first so
 * that the registered hooks can release what they attached.
 */
#include "vm/thread.h"

#include <cstdlib>
#include <cstring>
#include <vector>

#include "foundation/msgbox.h"
#include "platform/clock.h"
#include "vm/texts.h"
#include "vm/vm_internal.h"

ScriptThread* gCurrentThread = nullptr;
CallFrame* gCurrentFrame = nullptr;
int32_t gNextThreadId = 0;
bool gThreadIdWrapped = false;

namespace {

struct ThreadList {
  ScriptThread* head = nullptr;
  ScriptThread* tail = nullptr;
  int32_t count = 0;
};
ThreadList gThreads;
// Starts at 1 so that no serial is 0, the value that stands for "no parent" and for an empty slot.
uint64_t gNextSequence = 1;
// Live threads by slot: a serial is (sequence << kSlotBits) | slot, unique for the
// process, so liveness and parent checks are one array look-up, not a walk of the list.
constexpr int kSlotBits = 24;
constexpr uint64_t kSlotMask = (uint64_t{1} << kSlotBits) - 1;
struct LiveSlot {
  ScriptThread* thread;
  uint64_t serial;
};
std::vector<LiveSlot> gLive;
std::vector<uint32_t> gFreeSlots;

uint64_t TakeSerial(ScriptThread* t) {
  uint32_t slot;
  if (!gFreeSlots.empty()) {
    slot = gFreeSlots.back();
    gFreeSlots.pop_back();
  } else {
    slot = static_cast<uint32_t>(gLive.size());
    gLive.push_back({});
  }
  // With sequence 5 and slot 3 the serial is 5 * 16777216 + 3 = 83886083. A reused slot gets a new
  // sequence, so serials of its earlier owners no longer match.
  uint64_t serial = (gNextSequence++ << kSlotBits) | slot;
  gLive[slot] = {t, serial};
  return serial;
}

void ReleaseSerial(uint64_t serial) {
  uint32_t slot = static_cast<uint32_t>(serial & kSlotMask);
  gLive[slot] = {};
  gFreeSlots.push_back(slot);
}
ThreadSnapshotEntry* gSnapshot = nullptr;
int32_t gSnapshotCapacity = 0;
std::vector<ThreadResetHook> gResetHooks;

// The next candidate of the automatic counter: it never yields 0, -1 or -2.
int32_t TakeCounter() {
  int32_t id = gNextThreadId;
  uint32_t next = static_cast<uint32_t>(gNextThreadId) + 1;
  // Counted as unsigned to pass the sign change without overflow. After id -3 the next value would
  // be -2, so the counter jumps to 1 instead.
  if (next == 0xFFFFFFFEu) {
    next = 1;
    gThreadIdWrapped = true;
  }
  gNextThreadId = static_cast<int32_t>(next);
  return id;
}

int32_t AutomaticId() {
  if (gNextThreadId == 0) {
    int32_t seed = (EngineRand() % 16386) << 16;
    gNextThreadId = seed ? seed : 1;
  }
  // Until the counter wraps its ids are handed out without a search. Afterwards a long-lived
  // thread may still hold a low id, so each candidate is looked up first.
  if (!gThreadIdWrapped) return TakeCounter();
  for (;;) {
    int32_t id = TakeCounter();
    if (!FindThreadById(id)) return id;
  }
}

// Slot 0 holds a plain int 0 and both base and sp start at 1, so reading the top of an empty stack
// still finds a valid value. The cleared frame has pc 0, so the caller has to set a start address.
void InitFrameZero(ScriptThread* t) {
  t->depth = 0;
  std::memset(t->frames, 0, sizeof t->frames);
  t->stack[0].type = VT_INT;
  t->stack[0].scope = SCOPE_LOCAL;
  t->stack[0].ptr = nullptr;
  t->frames[0].base = 1;
  t->frames[0].sp = 1;
}

}  // namespace

ScriptThread* NewScriptThread(int32_t id) {
  if (id < 0) id = AutomaticId();
  auto* t = static_cast<ScriptThread*>(VmAlloc(sizeof(ScriptThread)));
  std::memset(static_cast<void*>(t), 0, sizeof *t);
  t->id = id;
  t->serial = TakeSerial(t);
  InitVarTable(&t->threadVars, kInitialThreadVars);
  t->stackCapacity = kInitialStackSlots;
  t->stack = static_cast<ScriptValue*>(VmAlloc(sizeof(ScriptValue) * kInitialStackSlots));
  std::memset(t->stack, 0, sizeof(ScriptValue) * kInitialStackSlots);
  InitFrameZero(t);
  t->state = THREAD_RUNNING;
  // New threads go to the head, so walks and snapshots of the list run from the newest thread to
  // the oldest.
  t->next = gThreads.head;
  if (gThreads.head) gThreads.head->prev = t;
  else gThreads.tail = t;
  gThreads.head = t;
  ++gThreads.count;
  return t;
}

void AddThreadResetHook(ThreadResetHook hook) {
  for (auto h : gResetHooks)
    if (h == hook) return;
  gResetHooks.push_back(hook);
}

// Releases the stack values from the top down to slot 1, then runs the hooks, and only then clears
// the frames. The id, serial, parent link and thread variables survive, so a reset thread is still
// the same thread to anyone holding its serial.
void ResetScriptThread(ScriptThread* t) {
  int32_t sp = t->frames[t->depth].sp;
  if (sp > t->stackCapacity) sp = t->stackCapacity;
  for (int32_t k = sp - 1; k >= 1; --k) ReleaseValue(&t->stack[k]);
  for (auto hook : gResetHooks) hook(t);
  t->state = THREAD_RUNNING;
  InitFrameZero(t);
  // The current frame may have been a deeper one, which no longer counts once depth is 0.
  if (t == gCurrentThread) gCurrentFrame = &t->frames[0];
}

void FreeScriptThread(ScriptThread* t) {
  ResetScriptThread(t);
  FreeVarTable(&t->threadVars);
  if (t->prev) t->prev->next = t->next;
  else gThreads.head = t->next;
  if (t->next) t->next->prev = t->prev;
  else gThreads.tail = t->prev;
  --gThreads.count;
  ReleaseSerial(t->serial);
  if (gCurrentThread == t) {
    gCurrentThread = nullptr;
    gCurrentFrame = nullptr;
  }
  VmFree(t->stack);
  VmFree(t);
}

void FreeAllScriptThreads() {
  while (gThreads.head) FreeScriptThread(gThreads.head);
  VmFree(gSnapshot);
  gSnapshot = nullptr;
  gSnapshotCapacity = 0;
}

ScriptThread* SelectScriptThread(ScriptThread* t) {
  ScriptThread* previous = gCurrentThread;
  gCurrentThread = t;
  gCurrentFrame = t ? &t->frames[t->depth] : nullptr;
  return previous;
}

CallFrame* PushFrame(ScriptThread* t) {
  // The deepest usable index is 255: a push at depth 254 succeeds and one at depth 255 ends the
  // program.
  if (t->depth + 1 >= kMaxFrames) {
    ShowRetryErrorBox("%s", kMsgStackOverflow);
    std::exit(-1);
  }
  CallFrame* below = &t->frames[t->depth];
  CallFrame* f = &t->frames[++t->depth];
  std::memset(f, 0, sizeof *f);
  f->pc = below->pc;
  f->sp = below->sp;
  // The new frame starts empty on top of the caller's values, so locals of the frame are addressed
  // from here. It also inherits pc and line until the caller changes them.
  f->base = below->sp;
  f->line = below->line;
  if (t == gCurrentThread) gCurrentFrame = f;
  return f;
}

ScriptThread* GetFirstThread() { return gThreads.head; }
int32_t GetThreadCount() { return gThreads.count; }

ScriptThread* FindThreadById(int32_t id) {
  for (ScriptThread* t = gThreads.head; t; t = t->next)
    if (t->id == id) return t;
  return nullptr;
}

ScriptThread* FindThreadBySerial(uint64_t serial) {
  uint64_t slot = serial & kSlotMask;
  if (serial == 0 || slot >= gLive.size() || gLive[slot].serial != serial) return nullptr;
  return gLive[slot].thread;
}

// The thread pointer is only compared, not followed, so a pointer to a record already freed may be
// passed.
ScriptThread* IsThreadAlive(const ScriptThread* thread, uint64_t serial) {
  ScriptThread* t = FindThreadBySerial(serial);
  return t == thread ? t : nullptr;
}

ScriptThread* GetParentThread(const ScriptThread* t) { return FindThreadBySerial(t->parentSerial); }

ThreadSnapshotEntry* SnapshotThreads() {
  if (gThreads.count == 0) {
    VmFree(gSnapshot);
    gSnapshot = nullptr;
    gSnapshotCapacity = 0;
    return nullptr;
  }
  // The array is rewritten in place: every pass takes several snapshots.
  if (gThreads.count + 1 > gSnapshotCapacity) {
    VmFree(gSnapshot);
    // Leaves room for growth and for the closing null entry: 10 threads give 10 + 1 + 5 = 16
    // entries.
    gSnapshotCapacity = gThreads.count + 1 + gThreads.count / 2;
    gSnapshot = static_cast<ThreadSnapshotEntry*>(VmAlloc(sizeof(ThreadSnapshotEntry) * gSnapshotCapacity));
  }
  int32_t k = 0;
  for (ScriptThread* t = gThreads.head; t; t = t->next) gSnapshot[k++] = {t, t->serial};
  gSnapshot[k] = {nullptr, 0};
  return gSnapshot;
}

// Returns 1 while some thread is not running or has lost its parent. As children usually stand
// before their parents in the list, a stop may need several calls to reach grandchildren: with C,
// B, A in list order and A stopped, this call stops B and the next one stops C.
int PropagateThreadStop() {
  int result = 0;
  for (ScriptThread* t = gThreads.head; t; t = t->next) {
    if (t->state != THREAD_RUNNING) result = 1;
    if (t->parentSerial == 0) continue;
    // A parent that was freed has stopped as well.
    ScriptThread* parent = FindThreadBySerial(t->parentSerial);
    if (!parent || parent->state != THREAD_RUNNING) {
      result = 1;
      if (t->state == THREAD_RUNNING) {
        // Cutting the link makes this a one-time stop, so the parent cannot stop the same child
        // again.
        t->parentSerial = 0;
        t->state = THREAD_STOPPING;
      }
    }
  }
  return result;
}

void ReserveThreadStack(ScriptThread* t, int32_t slots) {
  if (slots > kMaxStackSlots) slots = kMaxStackSlots;
  if (slots <= t->stackCapacity) return;
  // The block may move, so pointers to stack slots taken before this call are invalid after it.
  t->stack = static_cast<ScriptValue*>(VmRealloc(t->stack, sizeof(ScriptValue) * static_cast<size_t>(slots)));
  std::memset(t->stack + t->stackCapacity, 0, sizeof(ScriptValue) * static_cast<size_t>(slots - t->stackCapacity));
  t->stackCapacity = slots;
}

void GrowThreadStack(ScriptThread* t) {
  int32_t capacity = t->stackCapacity + 256;
  t->stack = static_cast<ScriptValue*>(VmRealloc(t->stack, sizeof(ScriptValue) * static_cast<size_t>(capacity)));
  std::memset(t->stack + t->stackCapacity, 0, sizeof(ScriptValue) * 256);
  t->stackCapacity = capacity;
}
