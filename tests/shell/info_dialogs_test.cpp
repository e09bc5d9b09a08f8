// The About and user-support boxes through the real program: the development About box's
// watch list is typed and stored and the status bar shows it, and the links of both boxes
// open their addresses with the desktop's handler (a stand-in xdg-open on PATH).
#include <cstdlib>

#include "shell/shell_fixture.h"

namespace shelltest {
namespace {

// Puts a stand-in xdg-open first on PATH for the life of the object; it writes its
// arguments to a file, one call a line.
class FakeOpener {
 public:
  explicit FakeOpener(const TempDir& home) : log_(home / "opened.txt") {
    const std::string bin = home / "bin";
    WriteFile(bin + "/xdg-open", "#!/bin/sh\necho \"$@\" >> '" + log_ + "'\n");
    fs::permissions(bin + "/xdg-open", fs::perms::owner_all);
    const char* path = std::getenv("PATH");
    saved_ = path ? path : "/usr/bin:/bin";
    setenv("PATH", (bin + ":" + saved_).c_str(), 1);
  }
  ~FakeOpener() { setenv("PATH", saved_.c_str(), 1); }
  // What was opened, once the opener (started without waiting) has written it.
  std::string Opened() const {
    for (int i = 0; i < 100 && ReadFile(log_).empty(); ++i) usleep(20000);
    return ReadFile(log_);
  }

 private:
  std::string log_, saved_;
};

// A development game whose entry sets @score to 77 and then waits, with the environment
// lines given, played headless from the input script; the home folder is the caller's.
RunResult RunWaitingGame(const TempDir& home, const std::string& env, const std::string& input) {
  const std::string game = home / "game";
  WriteFile(game + "/fastdata/velarn.env", "TITLEBAR ShellTest\n" + env);
  AssembleTo(game + "/fastdata/start.vlo",
             ".function $init@GLOBAL\n  RETURN\n.entry\n  PUSH_INT 77\n  ASSIGN_INT_POP @score:int\n"
             "forever:\n  PUSH_INT 50\n  CALL_BUILTIN_DISCARD wait 1\n  JUMP forever\n");
  WriteFile(home / "input.txt", input);
  return RunVelarn(home.Path(), {"--headless", "--input", home / "input.txt", game});
}

TEST(InfoDialogs, DevelopmentAboutStoresTheTypedWatchListAndItsLinkOpensTheAddress) {
  TempDir home;
  FakeOpener opener(home);
  RunResult r = RunWaitingGame(home, "URL http://example.invalid/velarn\n",
                               "wait 200\n"
                               "dialog type 1011 @score; press 1012; press 1\n"
                               "command 40004\n"
                               "wait 300\n"
                               "quit\n");
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(StoredSetting(home / "config", "WatchList"), "@score") << r.err;
  EXPECT_NE(r.err.find("status \"77 \""), std::string::npos) << r.err;
  EXPECT_EQ(opener.Opened(), "http://example.invalid/velarn\n") << r.err;
}

// A watch list longer than its 259 bytes is cut before a character it cannot hold whole.
TEST(InfoDialogs, ALongWatchListIsCutOnACharacterBoundary) {
  TempDir home;
  const std::string head = "@" + std::string(257, 'a');  // 258 bytes; then あ would end at 260
  RunResult r = RunWaitingGame(home, "", "wait 100\ndialog type 1011 " + head + "あ; press 1\ncommand 40004\nwait 100\nquit\n");
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(StoredSetting(home / "config", "WatchList"), head) << r.err;
}

// The About box's address names a file, which is refused; the support box's has no
// scheme and is opened as http.
TEST(InfoDialogs, OnlyWebAddressesAreOpenedAndTheSupportLinkGetsItsScheme) {
  TempDir home;
  FakeOpener opener(home);
  RunResult r = RunWaitingGame(home, "URL file:///etc/passwd\nSUPPORTURL example.invalid/support\n",
                               "wait 100\n"
                               "dialog press 1012; press 1\ncommand 40004\nwait 100\n"
                               "dialog press 1012; press 1\ncommand 40041\nwait 200\n"
                               "quit\n");
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(opener.Opened(), "http://example.invalid/support\n") << r.err;
}

}  // namespace
}  // namespace shelltest
