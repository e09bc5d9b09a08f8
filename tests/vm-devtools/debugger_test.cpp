// The debugger link over a socket pair: attach, breakpoints, stops and steps, queries,
// refused records and peers.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <deque>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "foundation/hash.h"
#include "foundation/hub.h"
#include "platform/clock.h"
#include "platform/debugger_link.h"
#include "platform/headless/headless.h"
#include "platform/platform.h"
#include "vm/debugger_link.h"
#include "vm/headless_run.h"
#include "vm/interp.h"
#include "vm/object.h"
#include "vm/runmode.h"
#include "vm/thread.h"
#include "vm/value.h"
#include "vm/variables.h"

namespace {

using plat::DebuggerFrame;
using plat::DebuggerFrameKind;
using plat::DebuggerReceive;

uint32_t Word(const std::vector<uint8_t>& b, size_t at) {
  return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<uint32_t>(b[at + 3]) << 24;
}

class Debugger : public ::testing::Test {
 protected:
  void SetUp() override {
    plat::SetExitHook(plat::ThrowingExitHook);
    plat::MarkMainThread();
    plat::SetClock(&clock_);
    auto& boxes = plat::HeadlessMessageBoxes();
    boxes.writeToStderr = false;
    boxes.Script({});
    boxes.transcript.clear();
    SetRunMode(0);
    window_ = CreateHubWindow("Game", 640, 480);
    EnsureScriptState();
    ParsedObject po;
    po.lineCount = 100;
    po.code.assign(64, 0);
    const std::vector<uint8_t> bytes = SerializeObjectFile(po, false);
    object_ = InstallScriptObject("START", bytes.data(), bytes.size(), 1);
    ASSERT_NE(object_, nullptr);
    gCurrentFrame->pc = object_->base;
    ResetDebuggerLink();
    plat::DebuggerSocketPair pair;
    ASSERT_TRUE(plat::MakeDebuggerSocketPair(pair));
    engine_ = std::move(pair.engine);
    dbg_ = std::move(pair.debugger);
  }
  void TearDown() override {
    ResetDebuggerLink();
    plat::SetPeerUidSource(nullptr);
    ShutdownScriptState();
    plat::Windows().DestroyWindow(window_);
    SetMainWindow(0);
    for (plat::Message m; plat::Windows().Peek(m);) {
    }
    plat::SetClock(nullptr);
    plat::SetExitHook(nullptr);
  }

  // Attaches with the debugger's first messages already waiting (CONTINUE last).
  void Attach(std::vector<std::array<uint32_t, 3>> before = {}) {
    for (auto& m : before) dbg_->SendMessage(m[0], m[1], m[2]);
    dbg_->SendMessage(DBG_CONTINUE, 0, 0);
    AttachDebugger(std::move(engine_), false);
    ASSERT_EQ(Next().message, DBG_HELLO);
    ASSERT_EQ(Next().message, DBG_READY);
    replies_.clear();
    for (size_t k = 0; k <= before.size(); ++k) replies_.push_back(Next().reply);
  }
  // The next frame the engine sent (it has sent it already: no waiting beyond a moment).
  DebuggerFrame Next() {
    DebuggerFrame f;
    EXPECT_EQ(dbg_->Receive(f, 1000), DebuggerReceive::Frame);
    return f;
  }
  bool NothingWaiting() {
    DebuggerFrame f;
    return dbg_->Receive(f, 0) == DebuggerReceive::Empty;
  }
  // A message as the debugger sends it; the engine handles it as its pump would.
  // Records sent while handling it come before the reply and are kept in records_.
  int32_t Ask(uint32_t message, uint32_t wParam = 0, uint32_t lParam = 0) {
    dbg_->SendMessage(message, wParam, lParam);
    EXPECT_EQ(PollDebuggerLink(), 1);
    for (;;) {
      DebuggerFrame f = Next();
      if (f.kind == DebuggerFrameKind::Reply) return f.reply;
      if (f.kind != DebuggerFrameKind::CopyData) return -9999;
      records_.push_back(f);
    }
  }
  DebuggerFrame Record() {
    EXPECT_FALSE(records_.empty());
    if (records_.empty()) return {};
    DebuggerFrame f = records_.front();
    records_.pop_front();
    return f;
  }
  // Runs the line hook with a resume waiting, so that a stop always ends; true when it
  // stopped (a position record was sent).
  bool Line(int32_t line, uint32_t resumeWith = DBG_RESUME) {
    dbg_->SendMessage(resumeWith, 0, 0);
    DebuggerLineHook(line);
    DebuggerFrame f;
    bool stopped = false;
    while (dbg_->Receive(f, 0) == DebuggerReceive::Frame) {
      if (f.kind == DebuggerFrameKind::CopyData && f.dataWord == DBG_RECORD_POSITION) {
        stopped = true;
        lastPosition_ = f.data;
      }
    }
    // An unused resume is handled now (while not paused it does nothing).
    PollDebuggerLink();
    while (dbg_->Receive(f, 0) == DebuggerReceive::Frame) {
    }
    return stopped;
  }

  plat::FakeClock clock_{1000};
  WindowHandle window_ = 0;
  ScriptObject* object_ = nullptr;
  std::unique_ptr<plat::DebuggerTransport> engine_, dbg_;
  std::vector<int32_t> replies_;
  std::deque<DebuggerFrame> records_;
  std::vector<uint8_t> lastPosition_;
};

TEST_F(Debugger, AttachSendsHelloWaitsForContinueAndStopsAtTheFirstLine) {
  const uint32_t start = Crc32String("START.VLO");
  ASSERT_EQ(object_->nameHash, start);
  Attach({{DBG_ADD_BREAKPOINT, start, 20}, {DBG_ADD_BREAKPOINT, start, 20}, {DBG_ADD_BREAKPOINT, start, 30}});
  EXPECT_EQ(replies_, (std::vector<int32_t>{0, 1, 0, 0}));
  EXPECT_EQ(GetBreakPointCount(), 2);
  EXPECT_NE(GetDebuggerWindow(), 0u);
  EXPECT_EQ(GetVmHooks().debuggerLineHook, DebuggerLineHook);

  // DBG_BREAK_ANY was sent to itself: the first line stops.
  ASSERT_TRUE(Line(12));
  ASSERT_EQ(lastPosition_.size(), 72u);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(lastPosition_.data())), "START.VLO");
  for (int k = 9; k < 68; ++k) EXPECT_EQ(lastPosition_[k], 0) << k;
  EXPECT_EQ(Word(lastPosition_, 68), 12u);
  EXPECT_FALSE(IsDebuggerPaused());

  EXPECT_FALSE(Line(13));
  EXPECT_TRUE(Line(20));  // breakpoint
  EXPECT_EQ(Ask(DBG_REMOVE_BREAKPOINT, start, 20), 0);
  EXPECT_EQ(Ask(DBG_REMOVE_BREAKPOINT, start, 20), 1);
  EXPECT_FALSE(Line(20));
  EXPECT_TRUE(Line(30));  // the later entry moved up and still counts
  EXPECT_EQ(Ask(DBG_CLEAR_BREAKPOINTS), 0);
  EXPECT_FALSE(Line(30));
}

TEST_F(Debugger, StepsCountOnlyWhilePausedAndFollowTheCallDepth) {
  Attach();
  ASSERT_TRUE(Line(1));  // the first stop
  // Not paused: the steps do nothing; a break-any works at any time.
  EXPECT_EQ(Ask(DBG_BREAK_NEXT), 0);
  EXPECT_FALSE(Line(2));
  EXPECT_EQ(Ask(DBG_BREAK_ANY), 0);
  EXPECT_TRUE(Line(3));

  const int32_t depth = gCurrentThread->depth;
  struct Case {
    uint32_t step;
    int32_t depthChange;  // of the next line against the stop
    bool stops;
  } cases[] = {
      {DBG_BREAK_NEXT, +1, true}, {DBG_STEP_OVER, +1, false}, {DBG_STEP_OVER, 0, true},
      {DBG_STEP_OVER, -1, true},  {DBG_STEP_IN, 0, false},    {DBG_STEP_IN, +1, true},
  };
  for (const Case& c : cases) {
    gCurrentThread->depth = depth + 1;
    Ask(DBG_BREAK_ANY);
    ASSERT_TRUE(Line(5, c.step)) << c.step;  // stopped at depth + 1, resumed by the step
    gCurrentThread->depth = depth + 1 + c.depthChange;
    EXPECT_EQ(Line(6), c.stops) << std::hex << c.step << " " << c.depthChange;
    gCurrentThread->depth = depth;
  }

  // Stepping in this thread: another thread's lines do not stop, its breakpoints do.
  Ask(DBG_BREAK_ANY);
  ASSERT_TRUE(Line(7, DBG_BREAK_NEXT));
  ScriptThread* other = NewScriptThread(5);
  ScriptThread* mine = SelectScriptThread(other);
  gCurrentFrame->pc = object_->base;
  EXPECT_FALSE(Line(8));
  Ask(DBG_ADD_BREAKPOINT, object_->nameHash, 9);
  EXPECT_TRUE(Line(9));
  SelectScriptThread(mine);
  FreeScriptThread(other);
}

TEST_F(Debugger, BreakpointTableHoldsSixtyFour) {
  Attach();
  for (int32_t k = 0; k < kMaxBreakPoints; ++k) ASSERT_EQ(Ask(DBG_ADD_BREAKPOINT, 7, k), 0);
  auto& boxes = plat::HeadlessMessageBoxes();
  boxes.transcript.clear();
  EXPECT_EQ(Ask(DBG_ADD_BREAKPOINT, 7, 0), 1);  // present: no box
  EXPECT_TRUE(boxes.transcript.empty());
  EXPECT_EQ(Ask(DBG_ADD_BREAKPOINT, 7, 99), 1);
  ASSERT_EQ(boxes.transcript.size(), 1u);
  EXPECT_EQ(boxes.transcript[0].request.textUtf8, "BreakPointが多すぎます。");
  EXPECT_EQ(GetBreakPointCount(), kMaxBreakPoints);
}

TEST_F(Debugger, VariableAndLocalQueries) {
  Attach();
  SetIntVariable("@score", 42);
  SetStringVariable("#name", "abc");
  const uint32_t score = VariableNameHash("@score");
  EXPECT_EQ(Ask(DBG_GET_VARIABLE, score), 0);
  DebuggerFrame v = Record();
  ASSERT_EQ(v.kind, DebuggerFrameKind::CopyData);
  EXPECT_EQ(v.dataWord, DBG_RECORD_VALUE);
  EXPECT_EQ(v.wParam, window_);
  ASSERT_EQ(v.data.size(), 16u);
  EXPECT_EQ(Word(v.data, 0), score);
  EXPECT_EQ(Word(v.data, 4), static_cast<uint32_t>(VT_INT));
  EXPECT_EQ(Word(v.data, 8), static_cast<uint32_t>(SCOPE_GLOBAL));
  EXPECT_EQ(Word(v.data, 12), 42u);
  EXPECT_EQ(Ask(DBG_GLOBAL_VALUE, score), 42);
  EXPECT_EQ(Ask(DBG_GET_VARIABLE, VariableNameHash("@missing")), -1);
  EXPECT_EQ(Ask(DBG_GLOBAL_VALUE, VariableNameHash("@missing")), 0);
  EXPECT_TRUE(NothingWaiting());
  EXPECT_TRUE(records_.empty());

  // A string by the payload of its value, only while it is held.
  EXPECT_EQ(Ask(DBG_GET_VARIABLE, VariableNameHash("#name")), 0);
  const uint32_t id = Word(Record().data, 12);
  EXPECT_EQ(Ask(DBG_GET_STRING, id), 0);
  DebuggerFrame s = Record();
  EXPECT_EQ(s.dataWord, DBG_RECORD_STRING);
  EXPECT_EQ(s.data, (std::vector<uint8_t>{'a', 'b', 'c', 0}));
  SetIntVariable("#name", 1);
  for (uint32_t bad : {id, 0u, 999u}) {
    EXPECT_EQ(Ask(DBG_GET_STRING, bad), 0);
    EXPECT_TRUE(records_.empty()) << bad;
  }

  // Locals: slots from the current frame's base; the index is the low 16 bits, signed.
  const int32_t base = gCurrentFrame->base;
  while (GetStackHeight() < base) PushInt(0);
  PushInt(5);
  PushInt(-6);
  EXPECT_EQ(Ask(DBG_LOCAL_VALUE, 1), -6);
  EXPECT_EQ(Ask(DBG_LOCAL_VALUE, 0x10001), -6);
  EXPECT_EQ(Ask(DBG_GET_LOCAL, 0), 0);
  EXPECT_EQ(Word(Record().data, 12), 5u);
  // Below the stack's bottom or above its top there is no slot.
  for (uint32_t bad : {2u, 0x7FFFu, static_cast<uint32_t>(static_cast<uint16_t>(-(base + 1)))}) {
    EXPECT_EQ(Ask(DBG_LOCAL_VALUE, bad), 0) << bad;
    EXPECT_EQ(Ask(DBG_GET_LOCAL, bad), 0) << bad;
    EXPECT_TRUE(records_.empty()) << bad;
  }
}

TEST_F(Debugger, MalformedAndForeignFramesAreRefused) {
  Attach();
  // A record from the debugger is not its to send: no reply, no effect.
  const uint8_t junk[4] = {1, 2, 3, 4};
  dbg_->SendCopyData(0, 0, junk, sizeof junk);
  EXPECT_EQ(PollDebuggerLink(), 1);
  EXPECT_TRUE(NothingWaiting());
  EXPECT_EQ(Ask(DBG_ADD_BREAKPOINT, 1, 1), 0);

  // A header whose size does not fit its kind ends the link before anything is read.
  struct Case {
    uint32_t kind, size;
  } cases[] = {{1, 999}, {1, 11}, {3, 5}, {2, 7}, {2, 8 + plat::kMaxDebuggerRecordBytes + 1}, {9, 12}};
  for (const Case& c : cases) {
    plat::DebuggerSocketPair pair;
    ASSERT_TRUE(plat::MakeDebuggerSocketPair(pair));
    uint8_t header[8];
    for (int b = 0; b < 4; ++b) {
      header[b] = static_cast<uint8_t>(c.kind >> (8 * b));
      header[4 + b] = static_cast<uint8_t>(c.size >> (8 * b));
    }
    pair.debugger->SendRaw(header, sizeof header);
    pair.debugger->SendMessage(DBG_CONTINUE, 0, 0);
    DebuggerFrame f;
    EXPECT_EQ(pair.engine->Receive(f, 1000), DebuggerReceive::Closed) << c.kind << " " << c.size;
    EXPECT_FALSE(pair.engine->IsOpen());
  }

  // On the attached link: closed, later messages are lost and the engine runs on.
  dbg_->SendRaw("\x01\0\0\0\xff\xff\xff\xff", 8);
  dbg_->SendMessage(DBG_BREAK_ANY, 0, 0);
  PollDebuggerLink();
  EXPECT_FALSE(Line(50));
}

TEST_F(Debugger, PeerOfAnotherUserIsRefused) {
  plat::SetPeerUidSource([](int, uint32_t* uid) {
    *uid = static_cast<uint32_t>(::getuid()) + 1;
    return true;
  });
  plat::DebuggerSocketPair pair;
  EXPECT_FALSE(plat::MakeDebuggerSocketPair(pair));
  EXPECT_EQ(pair.engine, nullptr);

  // Over a listening socket: the connection is dropped and nothing attaches.
  const std::string path = (std::filesystem::temp_directory_path() / ("velarn-dbg-" + std::to_string(::getpid()))).string();
  ::unlink(path.c_str());
  const int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::strcpy(addr.sun_path, path.c_str());
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ASSERT_EQ(::listen(listener, 1), 0);
  EXPECT_EQ(plat::ConnectDebuggerSocket(path), nullptr);
  ConnectDebugger(("x /DEBUG:" + path + " y").c_str());
  EXPECT_EQ(GetDebuggerWindow(), 0u);

  // The same user attaches through the command line; the debugger answers on a thread.
  plat::SetPeerUidSource(nullptr);
  std::thread debugger([listener] {
    // The refused connections wait in the backlog first: the one that says hello counts.
    for (;;) {
      const int fd = ::accept(listener, nullptr, nullptr);
      if (fd < 0) return;
      plat::DebuggerTransport t(fd);
      DebuggerFrame f;
      if (t.Receive(f, 5000) != DebuggerReceive::Frame || f.message != DBG_HELLO) continue;
      while (t.Receive(f, 5000) == DebuggerReceive::Frame && f.message != DBG_READY) {
      }
      t.SendMessage(DBG_CONTINUE, 0, 0);
      t.Receive(f, 5000);  // the reply
      return;
    }
  });
  ConnectDebugger(("/DEBUG:" + path).c_str());
  debugger.join();
  EXPECT_NE(GetDebuggerWindow(), 0u);
  ::close(listener);
  ::unlink(path.c_str());
}

TEST_F(Debugger, WithoutTheOptionNothingHappens) {
  const std::string tooLong = "/DEBUG:/tmp/" + std::string(200, 's');
  for (const char* line : {"", "/debug:x", "/DEBUG:", "/DEBUG:0 more", "/DEBUG:/nonexistent/socket", tooLong.c_str()}) {
    ConnectDebugger(line);
    EXPECT_EQ(GetDebuggerWindow(), 0u) << line;
    EXPECT_EQ(GetVmHooks().debuggerLineHook, nullptr) << line;
  }
  DebuggerLineHook(1);  // no link: returns at once
}

TEST_F(Debugger, SilentDebuggerIsAskedAboutEveryTenThousandIdlePasses) {
  auto& boxes = plat::HeadlessMessageBoxes();
  boxes.Script({plat::IDYES, plat::IDNO});
  try {
    AttachDebugger(std::move(engine_), false);
    FAIL() << "no exit";
  } catch (const plat::ProcessExit& e) {
    EXPECT_EQ(e.code, 1);
  }
  ASSERT_EQ(boxes.transcript.size(), 2u);
  EXPECT_EQ(boxes.transcript[0].request.textUtf8, "デバッガが応答していません。もう１０秒待ちますか？");
  EXPECT_EQ(boxes.transcript[0].request.buttons, plat::BoxButtons::YesNo);
  EXPECT_EQ(clock_.NowMs(), 1000u + 20000u);  // 1 ms per idle pass
}

}  // namespace
