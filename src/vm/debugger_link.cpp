// The debugger link: attach and start-up wait, the line hook with its stops and steps,
// breakpoints and the variable queries, all on the main thread inside the message pump.
#include "vm/debugger_link.h"

#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "foundation/hub.h"
#include "foundation/msgbox.h"
#include "foundation/sjis.h"
#include "platform/clock.h"
#include "platform/platform.h"
#include "platform/system.h"
#include "vm/interp.h"
#include "vm/object.h"
#include "vm/thread.h"
#include "vm/variables.h"

namespace {

// BreakPointが多すぎます。
constexpr char kMsgTooManyBreakPoints[] =
    "BreakPoint\x82\xaa\x91\xbd\x82\xb7\x82\xac\x82\xdc\x82\xb7\x81" "B";
// デバッガが応答していません。もう１０秒待ちますか？
constexpr char kMsgDebuggerSilent[] =
    "\x83" "f\x83o\x83" "b\x83K\x82\xaa\x89\x9e\x93\x9a\x82\xb5\x82\xc4\x82\xa2\x82\xdc\x82\xb9\x82\xf1\x81" "B"
    "\x82\xe0\x82\xa4\x82P\x82O\x95" "b\x91\xd2\x82\xbf\x82\xdc\x82\xb7\x82\xa9\x81H";

// An idle pass sleeps 1 ms, so 10000 of them come to at least the ten seconds the question speaks
// of.
constexpr int kIdlePassesBeforeAsking = 10000;

struct BreakPoint {
  uint32_t objectHash;
  int32_t line;
};

struct LinkState {
  std::unique_ptr<plat::DebuggerTransport> transport;
  // Serves only as the attached flag: AttachDebugger sets it to 1 and ResetDebuggerLink puts it
  // back to 0.
  WindowHandle window = 0;
  BreakPoint breakPoints[kMaxBreakPoints];
  int breakPointCount = 0;
  bool breakNext = false;
  bool stepOver = false;
  bool stepIn = false;
  // The thread a step belongs to; -1 lets a line of any thread stop.
  int32_t stepThread = -1;
  int32_t stopDepth = 0;
  // A wait zeroes this and then pumps until a message handler has raised it.
  int32_t continueCounter = 0;
  bool paused = false;
  // Strings shown to the debugger by their 32-bit id (never reused within a run).
  std::unordered_map<const ScriptString*, uint32_t> stringIds;
  // The id is the index plus 1, so 0 stays free to mean a null string.
  std::vector<const ScriptString*> strings;
};
LinkState gLink;

// The watcher: wakes the main window when frames arrive, once per drain.
struct Watcher {
  std::thread thread;
  int stopPipe[2] = {-1, -1};
  std::mutex mutex;
  std::condition_variable drained;
  // Set by the watcher before it posts its notice and cleared by PollDebuggerLink; guarded by
  // mutex.
  bool pending = false;
  bool stop = false;
};
Watcher* gWatcher = nullptr;

// The thread can be asleep in two places, so both are woken: the condition variable through stop,
// and poll through a byte in the pipe. The pipe and the Watcher may go only after the join, since
// the thread uses them until it returns.
void StopWatcher() {
  if (!gWatcher) return;
  {
    std::lock_guard<std::mutex> lock(gWatcher->mutex);
    gWatcher->stop = true;
  }
  gWatcher->drained.notify_all();
  if (gWatcher->stopPipe[1] >= 0) (void)!::write(gWatcher->stopPipe[1], "x", 1);
  if (gWatcher->thread.joinable()) gWatcher->thread.join();
  for (int fd : gWatcher->stopPipe)
    if (fd >= 0) ::close(fd);
  delete gWatcher;
  gWatcher = nullptr;
}

void StartWatcher(int fd, WindowHandle window) {
  gWatcher = new Watcher;
  if (::pipe(gWatcher->stopPipe) != 0) {
    delete gWatcher;
    gWatcher = nullptr;
    return;
  }
  Watcher* w = gWatcher;
  w->thread = std::thread([w, fd, window] {
    for (;;) {
      pollfd p[2] = {{fd, POLLIN, 0}, {w->stopPipe[0], POLLIN, 0}};
      if (::poll(p, 2, -1) < 0) continue;
      if (p[1].revents) return;
      std::unique_lock<std::mutex> lock(w->mutex);
      if (w->stop) return;
      w->pending = true;
      plat::Windows().Post(window, DBG_LINK_READABLE, 0, 0);
      // Without this wait poll would report the same unread bytes again at once and flood the
      // window with notices.
      w->drained.wait(lock, [w] { return !w->pending || w->stop; });
      if (w->stop) return;
      // A closed peer stays readable for poll for good, so the thread ends here, but only after
      // the last frames were announced and drained.
      if (p[0].revents & (POLLHUP | POLLERR)) return;
    }
  });
}

uint32_t MainWindowWord() { return static_cast<uint32_t>(GetMainWindow()); }

uint32_t StringId(const ScriptString* s) {
  auto it = gLink.stringIds.find(s);
  if (it != gLink.stringIds.end()) return it->second;
  gLink.strings.push_back(s);
  const uint32_t id = static_cast<uint32_t>(gLink.strings.size());
  gLink.stringIds.emplace(s, id);
  return id;
}

// The 32-bit payload as the debugger sees it: numbers as they are, strings by id.
uint32_t Payload(const ScriptValue& v) {
  if (v.type == VT_STRING) return v.str ? StringId(v.str) : 0;
  if (IsArrayType(v.type)) return 0;
  return v.u;
}

void SendValue(const ScriptValue& v) {
  // Four little-endian 32-bit words: name hash, type, scope, payload. They are written byte by
  // byte, so the layout does not depend on the host's byte order or struct padding.
  uint8_t record[16];
  const uint32_t words[4] = {v.nameHash, static_cast<uint32_t>(static_cast<int32_t>(v.type)),
                             static_cast<uint32_t>(static_cast<int32_t>(v.scope)), Payload(v)};
  for (int k = 0; k < 4; ++k)
    for (int b = 0; b < 4; ++b) record[k * 4 + b] = static_cast<uint8_t>(words[k] >> (8 * b));
  if (gLink.transport) gLink.transport->SendCopyData(MainWindowWord(), DBG_RECORD_VALUE, record, sizeof record);
}

bool HoldsString(const ScriptValue& v, const ScriptString* s) {
  if (v.type == VT_STRING) return v.str == s;
  if (v.type == VT_STRING_ARRAY && v.arr) {
    const size_t n = v.arr->Count();
    for (size_t k = 0; k < n; ++k)
      if (v.arr->strings[k] == s) return true;
  }
  return false;
}
bool TableHolds(const VarTable& t, const ScriptString* s) {
  for (int32_t k = 0; k < t.count; ++k)
    if (HoldsString(t.records[k], s)) return true;
  return false;
}
// Alive: held by a variable, a stack slot or a string array element somewhere.
bool IsStringAlive(const ScriptString* s) {
  // Only pointers are compared. The string behind s may already be freed, so s must not be
  // dereferenced in this search.
  if (TableHolds(gEternalVars, s) || TableHolds(gGlobalVars, s)) return true;
  for (ScriptThread* t = GetFirstThread(); t; t = t->next) {
    if (TableHolds(t->threadVars, s)) return true;
    // The sp of the thread's innermost frame bounds the live stack, so the slots of its callers
    // are covered too.
    const int32_t height = t->frames[t->depth].sp;
    for (int32_t k = 0; k < height && k < t->stackCapacity; ++k)
      if (HoldsString(t->stack[k], s)) return true;
  }
  return false;
}

const ScriptValue* LocalSlot(uintptr_t wParam) {
  if (!gCurrentThread || !gCurrentFrame) return nullptr;
  // The low 16 bits are a signed offset from the frame's base: 0xFFFE means -2, a slot below the
  // base. The sum is made in 64 bits and must land in 0 to sp - 1.
  const int32_t index = static_cast<int16_t>(wParam & 0xFFFF);
  const int64_t at = static_cast<int64_t>(gCurrentFrame->base) + index;
  if (at < 0 || at >= gCurrentFrame->sp || at >= gCurrentThread->stackCapacity) return nullptr;
  return &gCurrentThread->stack[at];
}

// Returns 0 when the point was added, 1 when it was already there or the table is full.
int32_t AddBreakPoint(uint32_t hash, int32_t line) {
  for (int k = 0; k < gLink.breakPointCount; ++k)
    if (gLink.breakPoints[k].objectHash == hash && gLink.breakPoints[k].line == line) return 1;
  if (gLink.breakPointCount >= kMaxBreakPoints) {
    ShowErrorBox("%s", kMsgTooManyBreakPoints);
    return 1;
  }
  gLink.breakPoints[gLink.breakPointCount++] = BreakPoint{hash, line};
  return 0;
}

int32_t RemoveBreakPoint(uint32_t hash, int32_t line) {
  for (int k = 0; k < gLink.breakPointCount; ++k)
    if (gLink.breakPoints[k].objectHash == hash && gLink.breakPoints[k].line == line) {
      for (int j = k + 1; j < gLink.breakPointCount; ++j) gLink.breakPoints[j - 1] = gLink.breakPoints[j];
      --gLink.breakPointCount;
      return 0;
    }
  return 1;
}

// Accepted only during a stop in DebuggerLineHook. The thread and depth noted here are what later
// lines are measured against, and raising the counter ends the present stop.
void Step(bool* flag) {
  if (!gLink.paused) return;
  *flag = true;
  gLink.stepThread = gCurrentThread ? gCurrentThread->id : -1;
  gLink.stopDepth = gCurrentThread ? gCurrentThread->depth : 0;
  ++gLink.continueCounter;
}

// One pass of the waits: frames from the link, then the window's messages.
int PumpOnce() {
  int taken = PollDebuggerLink();
  taken += PumpMessages();
  return taken;
}

void SendPosition(const ScriptObject* object, int32_t line) {
  uint8_t record[72] = {};
  if (object) {
    const size_t n = strnlen(object->name, 63);
    std::memcpy(record, object->name, n);
  }
  for (int b = 0; b < 4; ++b) record[68 + b] = static_cast<uint8_t>(static_cast<uint32_t>(line) >> (8 * b));
  if (gLink.transport) gLink.transport->SendCopyData(MainWindowWord(), DBG_RECORD_POSITION, record, sizeof record);
}

void SendToDebugger(uint32_t message, uint32_t wParam) {
  if (gLink.transport) gLink.transport->SendMessage(message, wParam, 0);
}

}  // namespace

WindowHandle GetDebuggerWindow() { return gLink.window; }
bool IsDebuggerPaused() { return gLink.paused; }
int GetBreakPointCount() { return gLink.breakPointCount; }

int PollDebuggerLink() {
  // A box shown while a message is handled may pump: the frames after it wait for the
  // outer loop, so that replies leave in the order of their messages.
  static bool polling = false;
  if (polling) return 0;
  polling = true;
  int handled = 0;
  if (gWatcher) {
    std::lock_guard<std::mutex> lock(gWatcher->mutex);
    gWatcher->pending = false;
  }
  while (gLink.transport) {
    plat::DebuggerFrame frame;
    const plat::DebuggerReceive r = gLink.transport->Receive(frame);
    if (r != plat::DebuggerReceive::Frame) break;
    ++handled;
    // Only messages are the debugger's to send; records and replies from it are refused.
    if (frame.kind != plat::DebuggerFrameKind::Message) continue;
    const intptr_t reply = plat::Windows().Send(GetMainWindow(), frame.message, frame.wParam, frame.lParam);
    // The transport is tested again because handling the message may have reset the link.
    if (gLink.transport) gLink.transport->SendReply(static_cast<int32_t>(reply));
  }
  polling = false;
  // The watcher is woken only after the socket has been read out; it then polls for new frames.
  if (gWatcher) gWatcher->drained.notify_all();
  return handled;
}

// Returns 0 to leave a message to others and 1 when it was handled here; the answer itself goes
// through SetWindowResult and reaches the debugger as the reply that PollDebuggerLink sends.
int32_t DebuggerMessageHandler(WindowHandle, uint32_t message, uintptr_t wParam, intptr_t lParam) {
  if (message < DBG_HELLO || (message > DBG_GLOBAL_VALUE && message != DBG_LINK_READABLE)) return 0;
  intptr_t result = 0;
  const uint32_t hash = static_cast<uint32_t>(wParam);
  switch (message) {
    case DBG_LINK_READABLE:
      PollDebuggerLink();
      break;
    case DBG_CONTINUE:
      // Counts even when nothing is paused, unlike DBG_RESUME, because the start-up wait in
      // AttachDebugger has to end by it.
      ++gLink.continueCounter;
      break;
    case DBG_ADD_BREAKPOINT:
      result = AddBreakPoint(hash, static_cast<int32_t>(lParam));
      break;
    case DBG_CLEAR_BREAKPOINTS:
      gLink.breakPointCount = 0;
      break;
    case DBG_STEP_OVER:
      Step(&gLink.stepOver);
      break;
    case DBG_BREAK_NEXT:
      Step(&gLink.breakNext);
      break;
    case DBG_STEP_IN:
      Step(&gLink.stepIn);
      break;
    case DBG_RESUME:
      if (gLink.paused) ++gLink.continueCounter;
      break;
    case DBG_REMOVE_BREAKPOINT:
      result = RemoveBreakPoint(hash, static_cast<int32_t>(lParam));
      break;
    case DBG_BREAK_ANY:
      // Works while the script runs: the next line of any thread stops. The counter is left alone,
      // so this does not end a stop in progress.
      gLink.breakNext = true;
      gLink.stepThread = -1;
      break;
    case DBG_GET_VARIABLE:
      if (const ScriptValue* v = FindVariableByHash(hash)) {
        // The value goes out as a record of its own, ahead of the reply; a result of -1 says that
        // no such variable exists.
        SendValue(*v);
      } else {
        result = -1;
      }
      break;
    case DBG_GET_STRING: {
      const uint32_t id = static_cast<uint32_t>(wParam);
      if (id >= 1 && id <= gLink.strings.size()) {
        const ScriptString* s = gLink.strings[id - 1];
        // Only a string still held somewhere is read; a freed one is never touched.
        if (IsStringAlive(s) && s->size >= 1 && gLink.transport)
          gLink.transport->SendCopyData(MainWindowWord(), DBG_RECORD_STRING, s->text, static_cast<size_t>(s->size));
      }
      break;
    }
    case DBG_GET_LOCAL:
      if (const ScriptValue* v = LocalSlot(wParam)) SendValue(*v);
      break;
    case DBG_LOCAL_VALUE:
      // The payload travels in the reply itself, so a missing slot, an array and a plain zero all
      // read as 0.
      if (const ScriptValue* v = LocalSlot(wParam)) result = static_cast<int32_t>(Payload(*v));
      break;
    case DBG_GLOBAL_VALUE:
      if (const ScriptValue* v = FindVariableByHash(hash)) result = static_cast<int32_t>(Payload(*v));
      break;
    default:
      return 0;  // 0xA006, 0xA00B (the shell's), 0xA010 and the engine's own outgoing ones
  }
  SetWindowResult(result);
  return 1;
}

void AttachDebugger(std::unique_ptr<plat::DebuggerTransport> transport, bool watch) {
  if (!transport) return;
  static bool exitRegistered = false;
  // Registered once per process, however often a transport is attached.
  if (!exitRegistered) exitRegistered = std::atexit(DisconnectDebugger) == 0;
  AddWindowHandler(DebuggerMessageHandler);
  gLink.transport = std::move(transport);
  gLink.window = 1;
  GetVmHooks().debuggerLineHook = DebuggerLineHook;
  if (watch) StartWatcher(gLink.transport->Fd(), GetMainWindow());

  SendToDebugger(DBG_HELLO, MainWindowWord());
  // Zeroed before the wait, so that only a message handled by the loop below can end it.
  gLink.continueCounter = 0;
  plat::Windows().Send(GetMainWindow(), DBG_CLEAR_BREAKPOINTS, 0, 0);
  SendToDebugger(DBG_READY, 0);

  int idle = 0;
  while (gLink.continueCounter == 0) {
    // Passes that handled something are not counted as idle, but they do not restart the count
    // either.
    if (PumpOnce() > 0) continue;
    SleepMs(1);
    if (++idle >= kIdlePassesBeforeAsking) {
      if (!AskYesNo("%s", kMsgDebuggerSilent)) plat::ExitProcess(1);
      idle = 0;
    }
  }
  // Sent to the engine's own window: the first script line that runs then stops, giving the
  // debugger control from the start.
  plat::Windows().Send(GetMainWindow(), DBG_BREAK_ANY, 0, 0);
}

void ConnectDebugger(const char* commandLine) {
  if (!commandLine) return;
  const char* at = std::strstr(commandLine, "/DEBUG:");
  if (!at) return;
  // Skips the 7 characters of the switch. The path runs to the next space, so it cannot hold one
  // itself; "0" stands for no debugger.
  at += 7;
  std::string path;
  while (*at && *at != ' ') path += *at++;
  if (path.empty() || path == "0") return;
  // A name too long for a socket address is refused whole, never cut to another name.
  // A socket that cannot be reached, or whose peer is another user, attaches nothing.
  std::unique_ptr<plat::DebuggerTransport> transport = plat::ConnectDebuggerSocket(path);
  if (!transport) {
    std::fprintf(stderr, "velarn: debugger socket %s refused\n", path.c_str());
    return;
  }
  AttachDebugger(std::move(transport), true);
}

void DebuggerLineHook(int32_t line) {
  if (!gLink.window || !gCurrentThread) return;
  const int32_t id = gCurrentThread->id;
  const int32_t depth = gCurrentThread->depth;
  bool stop = false;
  if (gLink.stepThread == -1 || gLink.stepThread == id) {
    // With stopDepth 2, a step over stops at depth 2 or, after a return, at 1, but runs through a
    // callee at 3; a step in stops only at 3 or deeper.
    stop = gLink.breakNext || (gLink.stepOver && gLink.stopDepth >= depth) || (gLink.stepIn && gLink.stopDepth < depth);
  }
  const ScriptObject* object = GetCurrentObject();
  // Breakpoints hold for every thread, whatever thread is being stepped. Both the object's name
  // hash and the line must match.
  if (!stop && object) {
    for (int k = 0; k < gLink.breakPointCount && !stop; ++k)
      stop = gLink.breakPoints[k].objectHash == object->nameHash && gLink.breakPoints[k].line == line;
  }
  if (!stop) return;

  SendPosition(object, line);
  gLink.continueCounter = 0;
  // The step flags are spent by this stop, whatever caused it. They are cleared before pumping,
  // because a step message handled in the loop sets one of them for the next lines.
  gLink.breakNext = gLink.stepOver = gLink.stepIn = false;
  gLink.paused = true;
  while (gLink.continueCounter == 0) {
    if (PumpOnce() == 0) {
      // A link that is gone can never resume: run on.
      if (!gLink.transport || !gLink.transport->IsOpen()) break;
      SleepMs(1);
    }
  }
  gLink.paused = false;
}

void DisconnectDebugger() {
  if (!gLink.window) return;
  // The order matters: the goodbye needs an open transport, and the watcher must have stopped
  // polling the descriptor before it is closed.
  SendToDebugger(DBG_BYE, 0);
  StopWatcher();
  if (gLink.transport) gLink.transport->Close();
}

void ResetDebuggerLink() {
  StopWatcher();
  if (gLink.window) RemoveWindowHandler(DebuggerMessageHandler);
  // A hook installed by someone else is left in place.
  if (GetVmHooks().debuggerLineHook == DebuggerLineHook) GetVmHooks().debuggerLineHook = nullptr;
  gLink.transport.reset();
  gLink.window = 0;
  gLink.breakPointCount = 0;
  gLink.breakNext = gLink.stepOver = gLink.stepIn = false;
  gLink.stepThread = -1;
  gLink.stopDepth = 0;
  gLink.continueCounter = 0;
  gLink.paused = false;
  // Both go together, since an id is a position in strings; the next run of ids starts at 1 again.
  gLink.stringIds.clear();
  gLink.strings.clear();
}
