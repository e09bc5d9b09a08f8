// The debugger link of the real velarn binary: the test listens on a Unix socket as the
// script debugger, the engine started with /DEBUG: connects, and the test drives it
// through the start-up wait, a stop at the first line, a step, a breakpoint and the
// variable queries, to the end of the run.
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>

#include "foundation/hash.h"
#include "platform/debugger_link.h"
#include "shell_fixture.h"
#include "vm/debugger_link.h"

namespace shelltest {
namespace {

// The debugger's end of the link: frames in order, with a bound on every wait.
class DebuggerPeer {
 public:
  explicit DebuggerPeer(int fd) : link_(fd) {}
  // The next frame from the engine; kind 0 when none came in time or the link closed.
  plat::DebuggerFrame Next() {
    plat::DebuggerFrame f;
    if (link_.Receive(f, 20000) != plat::DebuggerReceive::Frame) f.kind = static_cast<plat::DebuggerFrameKind>(0);
    return f;
  }
  // Sends a message and returns its reply; records sent before the reply are kept.
  int32_t Ask(uint32_t message, uint32_t wParam = 0, uint32_t lParam = 0) {
    records.clear();
    EXPECT_TRUE(link_.SendMessage(message, wParam, lParam));
    for (;;) {
      plat::DebuggerFrame f = Next();
      if (f.kind == plat::DebuggerFrameKind::Reply) return f.reply;
      if (f.kind != plat::DebuggerFrameKind::CopyData) {
        ADD_FAILURE() << "no reply to 0x" << std::hex << message;
        return -1000;
      }
      records.push_back(f);
    }
  }
  // The position record of the next stop: "NAME(line)".
  std::string Stop() {
    plat::DebuggerFrame f = Next();
    if (f.kind != plat::DebuggerFrameKind::CopyData || f.dataWord != DBG_RECORD_POSITION || f.data.size() != 72)
      return "no position record";
    const char* name = reinterpret_cast<const char*>(f.data.data());
    uint32_t line = 0;
    for (int b = 0; b < 4; ++b) line |= static_cast<uint32_t>(f.data[68 + b]) << (8 * b);
    return std::string(name, strnlen(name, 64)) + "(" + std::to_string(line) + ")";
  }
  std::vector<plat::DebuggerFrame> records;

 private:
  plat::DebuggerTransport link_;
};

uint32_t Word(const std::vector<uint8_t>& d, size_t at) {
  return d[at] | d[at + 1] << 8 | d[at + 2] << 16 | static_cast<uint32_t>(d[at + 3]) << 24;
}

TEST(ShellDebuggerRun, DebuggerAttachesStopsStepsBreaksAndReadsVariables) {
  TempDir home;
  std::string game = home / "game";
  MakeGame(game, {{"start.vlo", R"(
.function $init@GLOBAL
  RETURN
.entry
  LINE 2
  PUSH_INT 41
  ASSIGN_INT_POP @score:int
  PUSH_STRING "hello"
  ASSIGN_STRING_POP @name:string
  LINE 3
  PUSH_INT 42
  ASSIGN_INT_POP @score:int
  LINE 4
  BUILTIN debugout("ran on")
  LINE 5
  BUILTIN system_end()
)"}},
           false);
  const std::string path = home / "debugger.sock";
  int listener = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(listener, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
  ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ASSERT_EQ(listen(listener, 1), 0);

  Velarn v(home.Path(), {"--headless", game, "/DEBUG:" + path});
  pollfd p{listener, POLLIN, 0};
  ASSERT_EQ(poll(&p, 1, 20000), 1) << v.Err();
  DebuggerPeer dbg(accept4(listener, nullptr, nullptr, SOCK_CLOEXEC));
  close(listener);

  plat::DebuggerFrame hello = dbg.Next();
  EXPECT_EQ(hello.kind, plat::DebuggerFrameKind::Message);
  EXPECT_EQ(hello.message, DBG_HELLO);
  plat::DebuggerFrame ready = dbg.Next();
  EXPECT_EQ(ready.message, DBG_READY);
  // Nothing runs until the debugger says so.
  usleep(200000);
  EXPECT_TRUE(LogLines(game + "/debugout.log").empty());

  const uint32_t start = Crc32String("START.VLO");
  EXPECT_EQ(dbg.Ask(DBG_ADD_BREAKPOINT, start, 4), 0);
  EXPECT_EQ(dbg.Ask(DBG_ADD_BREAKPOINT, start, 4), 1);  // already there
  EXPECT_EQ(dbg.Ask(DBG_CONTINUE), 0);
  EXPECT_EQ(dbg.Stop(), "START.VLO(2)");  // the first line run stops

  EXPECT_EQ(dbg.Ask(DBG_BREAK_NEXT), 0);
  EXPECT_EQ(dbg.Stop(), "START.VLO(3)");
  EXPECT_EQ(dbg.Ask(DBG_GLOBAL_VALUE, Crc32String("@score@GLOBAL")), 41);
  // A string variable comes as a value record whose payload names the string.
  EXPECT_EQ(dbg.Ask(DBG_GET_VARIABLE, Crc32String("@name@GLOBAL")), 0);
  ASSERT_EQ(dbg.records.size(), 1u);
  ASSERT_EQ(dbg.records[0].dataWord, DBG_RECORD_VALUE);
  ASSERT_EQ(dbg.records[0].data.size(), 16u);
  EXPECT_EQ(Word(dbg.records[0].data, 0), Crc32String("@name@GLOBAL"));
  EXPECT_EQ(dbg.Ask(DBG_GET_STRING, Word(dbg.records[0].data, 12)), 0);
  ASSERT_EQ(dbg.records.size(), 1u);
  EXPECT_EQ(dbg.records[0].dataWord, DBG_RECORD_STRING);
  EXPECT_EQ(std::string(dbg.records[0].data.begin(), dbg.records[0].data.end()), std::string("hello", 6));
  EXPECT_EQ(dbg.Ask(DBG_GET_VARIABLE, Crc32String("@absent@GLOBAL")), -1);
  EXPECT_TRUE(LogLines(game + "/debugout.log").empty());

  EXPECT_EQ(dbg.Ask(DBG_RESUME), 0);
  EXPECT_EQ(dbg.Stop(), "START.VLO(4)");  // the breakpoint
  EXPECT_EQ(dbg.Ask(DBG_GLOBAL_VALUE, Crc32String("@score@GLOBAL")), 42);
  EXPECT_TRUE(LogLines(game + "/debugout.log").empty());

  EXPECT_EQ(dbg.Ask(DBG_RESUME), 0);
  plat::DebuggerFrame bye = dbg.Next();
  EXPECT_EQ(bye.kind, plat::DebuggerFrameKind::Message);
  EXPECT_EQ(bye.message, DBG_BYE);
  RunResult r = v.Wait();
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(LogLines(game + "/debugout.log"), std::vector<std::string>{"ran on"});
}

}  // namespace
}  // namespace shelltest
