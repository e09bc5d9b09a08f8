// The real velarn binary, headless, on hostile game folders made here: links that lead
// out of the game, FIFOs in place of the engine's files, a save whose stack overflows,
// a script that never yields when the shutdown signal comes, and leftover temporaries.
#include <sys/stat.h>

#include <chrono>
#include <csignal>

#include "shell/shell.h"
#include "shell_fixture.h"

namespace shelltest {
namespace {

const char* kEnv = "TITLEBAR HostileTest\n";

// A development game whose start object has an empty "$init@GLOBAL", the functions of
// head (and a line count) and the entry body.
void MakeDevGame(const std::string& game, const std::string& body, const std::string& head = "") {
  WriteFile(game + "/fastdata/velarn.env", kEnv);
  AssembleTo(game + "/fastdata/start.vlo", head + "\n.function $init@GLOBAL\n  RETURN\n.entry\n" + body);
}

// Logs "<name> yes" or "<name> no" for pic_is_exist of each name.
std::string ProbePictures(const std::vector<std::string>& names) {
  std::string src;
  int k = 0;
  for (const std::string& n : names) {
    std::string no = "no" + std::to_string(k), next = "next" + std::to_string(k++);
    src += "  PUSH_STRING \"" + n + "\"\n  CALL_BUILTIN pic_is_exist 1\n  JUMP_IF_FALSE " + no + "\n  PUSH_STRING \"" + n +
           " yes\"\n  JUMP " + next + "\n" + no + ":\n  PUSH_STRING \"" + n + " no\"\n" + next +
           ":\n  CALL_BUILTIN_DISCARD debugout 1\n";
  }
  return src + "  CALL_BUILTIN_DISCARD system_end 0\n";
}

TEST(HostileFolder, ContentLinksLeadingOutOfTheGameAreNotFollowed) {
  TempDir home;
  std::string game = home / "game", outside = home / "outside";
  MakeDevGame(game, ProbePictures({"inside.png", "near.png", "far.png", "deep.png", "linked.png"}));
  WriteFile(game + "/fastdata/inside.png", "png");
  WriteFile(game + "/fastdata/pics/linked_target.png", "png");
  fs::create_symlink("inside.png", game + "/fastdata/near.png");       // stays inside
  fs::create_symlink("pics", game + "/fastdata/more");                  // a folder inside
  fs::create_symlink("pics/linked_target.png", game + "/fastdata/linked.png");
  WriteFile(outside + "/far.png", "secret");
  WriteFile(outside + "/tree/deep.png", "secret");
  WriteFile(outside + "/tree/inside.png", "secret");  // would be a duplicate name
  WriteFile(outside + "/tree/start.vlo", "secret");
  fs::create_symlink(outside + "/far.png", game + "/fastdata/far.png");
  fs::create_symlink("../../outside/tree", game + "/fastdata/tree");
  // A content folder that is itself a link out of the game is not mounted at all.
  fs::create_symlink(outside + "/tree", game + "/data");

  RunResult r = RunVelarn(home.Path(), {"--headless", game});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(LogLines(game + "/debugout.log"),
            (std::vector<std::string>{"inside.png yes", "near.png yes", "far.png no", "deep.png no", "linked.png yes"}));
  EXPECT_EQ(r.err.find("に存在します"), std::string::npos) << r.err;  // no duplicate-name box
  EXPECT_EQ(ReadFile(outside + "/far.png"), "secret");
}

TEST(HostileFolder, WrittenFilesReplaceLinksAndTheLogIsNeverWrittenThroughOne) {
  TempDir home;
  std::string game = home / "game", outside = home / "outside";
  // An eternal value, so the system file is written at the end; a line, so read marks are.
  MakeDevGame(game, R"(
  LINE 1
  PUSH_INT 7
  ASSIGN_INT_POP #kept:int
  PUSH_STRING "logged"
  CALL_BUILTIN_DISCARD debugout 1
  CALL_BUILTIN_DISCARD system_end 0
)", ".lines 4");
  WriteFile(outside + "/log.txt", "keep");
  WriteFile(outside + "/system.txt", "keep");
  WriteFile(outside + "/marks.txt", "keep");
  fs::create_directories(game + "/savedata");
  fs::create_symlink(outside + "/log.txt", game + "/debugout.log");
  fs::create_symlink(outside + "/system.txt", game + "/savedata/velarn_system.vrs");
  fs::create_symlink(outside + "/marks.txt", game + "/savedata/velarn_readmark.vrs");
  // Links at the temporary names a writer might pick are never opened either.
  WriteFile(outside + "/temp.txt", "keep");
  for (const char* t : {"velarn_readmark.vrs.tmp", "velarn_system.vrs.tmp"})
    fs::create_symlink(outside + "/temp.txt", game + "/savedata/" + t);

  RunResult r = RunVelarn(home.Path(), {"--headless", game});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  for (const char* f : {"log.txt", "system.txt", "marks.txt", "temp.txt"}) EXPECT_EQ(ReadFile(outside + "/" + f), "keep") << f;
  // The engine's own files stand at their names now; the log lost its entry silently.
  for (const char* f : {"velarn_system.vrs", "velarn_readmark.vrs"}) {
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(game + "/savedata/" + f))) << f;
    EXPECT_GT(fs::file_size(game + "/savedata/" + f), 0u) << f;
  }
  EXPECT_TRUE(fs::is_symlink(game + "/debugout.log"));

  // A savedata folder that is itself a link (the player's choice) keeps working.
  TempDir home2;
  std::string game2 = home2 / "game";
  MakeDevGame(game2, R"(
  PUSH_INT 7
  ASSIGN_INT_POP #kept:int
  CALL_BUILTIN_DISCARD system_end 0
)");
  fs::create_directories(home2 / "saves");
  fs::create_symlink(home2 / "saves", game2 + "/savedata");
  r = RunVelarn(home2.Path(), {"--headless", game2});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_TRUE(fs::is_regular_file(home2 / "saves/velarn_system.vrs"));
}

TEST(HostileFolder, FifosInPlaceOfTheEnginesFilesAreTakenAsMissing) {
  TempDir home;
  std::string game = home / "game";
  // do_load on a FIFO slot: no file (-1), and the run goes on to its end.
  MakeDevGame(game, R"(
  LINE 1
  PUSH_INT 1
  CALL_BUILTIN do_load 1
  PUSH_INT -1
  EQ_INT
  JUMP_IF_FALSE opened
  PUSH_STRING "no slot"
  CALL_BUILTIN_DISCARD debugout 1
opened:
  PUSH_STRING "fifo.png"
  CALL_BUILTIN pic_is_exist 1
  JUMP_IF_TRUE seen
  PUSH_STRING "no picture"
  CALL_BUILTIN_DISCARD debugout 1
seen:
  CALL_BUILTIN_DISCARD system_end 0
)", ".lines 4");
  fs::create_directories(game + "/savedata");
  for (const char* f : {"savedata/velarn_system.vrs", "savedata/velarn_readmark.vrs", "savedata/velarn_0001.sav",
                        "fastread.inf", "fastdata/fifo.png"})
    ASSERT_EQ(mkfifo((game + "/" + f).c_str(), 0600), 0) << f;
  auto start = std::chrono::steady_clock::now();
  RunResult r = RunVelarn(home.Path(), {"--headless", game});
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(LogLines(game + "/debugout.log"), (std::vector<std::string>{"no slot", "no picture"}));
}

TEST(HostileFolder, ASaveWhoseStackOverflowsIsRefusedAsDamaged) {
  TempDir home;
  std::string game = home / "game";
  // First run of the entry: load slot 1. The refused load resumes a fresh thread 0, the
  // program starts again, and the second run of the entry ends it.
  MakeDevGame(game, R"(
  PUSH_INT 1
  ADD_ASSIGN_INT #runs:int
  PUSH_VAR #runs:int
  PUSH_INT 1
  EQ_INT
  JUMP_IF_FALSE again
  PUSH_INT 1
  CALL_BUILTIN_DISCARD do_load 1
forever:
  PUSH_INT -1
  CALL_BUILTIN_DISCARD wait 1
  JUMP forever
again:
  PUSH_STRING "started again"
  CALL_BUILTIN_DISCARD debugout 1
  CALL_BUILTIN_DISCARD system_end 0
)");
  // The header and one frame, whose stack pointer lies near INT32_MAX.
  std::string save(41952 + 168, '\0');
  std::memcpy(save.data(), "VelarnSavV1.103", 16);
  std::memcpy(save.data() + 41952, "START.VLO", 9);
  const uint32_t sp = 0x7FFFFF00;
  for (int k = 0; k < 4; ++k) save[41952 + 136 + k] = static_cast<char>(sp >> (8 * k));
  WriteFile(game + "/savedata/velarn_0001.sav", save);

  RunResult r = RunVelarn(home.Path(), {"--headless", game});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(LogLines(game + "/debugout.log"), (std::vector<std::string>{"started again"}));
  EXPECT_EQ(ReadFile(game + "/savedata/velarn_0001.sav"), save);
}

TEST(HostileFolder, AShutdownSignalIsHeardInALoopThatNeverYields) {
  const char* prelude = "  PUSH_STRING \"spinning\"\n  CALL_BUILTIN_DISCARD debugout 1\n";
  struct Case {
    int sig;
    const char* loop;
  };
  const Case cases[] = {
      {SIGTERM, "spin:\n  JUMP spin\n"},
      {SIGINT, "spin:\n  PUSH_INT 1\n  JUMP_IF_TRUE spin\n"},
      {SIGTERM, "spin:\n  CALL_DISCARD nothing 0\n  JUMP spin\n"},
      // Counting loops that never reach their bound, the backward jump at the end and in
      // the test at the bottom.
      {SIGTERM, "  ALLOC_LOCALS int\nspin:\n  PUSH_VAR _i:int/0\n  PUSH_INT 10\n  LT_INT\n  JUMP_IF_FALSE out\n"
                "  PUSH_INT 0\n  ADD_ASSIGN_INT_POP _i:int/0\n  JUMP spin\nout:\n  RETURN\n"},
      {SIGINT, "  ALLOC_LOCALS int\nspin:\n  PUSH_INT 0\n  ADD_ASSIGN_INT_POP _i:int/0\n  PUSH_VAR _i:int/0\n"
               "  PUSH_INT 10\n  LT_INT\n  JUMP_IF_TRUE spin\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.loop);
    TempDir home;
    std::string game = home / "game";
    MakeDevGame(game, std::string(prelude) + c.loop, ".function nothing\n  RETURN");
    Velarn v(home.Path(), {"--headless", game});
    for (int i = 0; i < 3000 && LogLines(game + "/debugout.log").empty(); ++i) usleep(10000);
    ASSERT_FALSE(LogLines(game + "/debugout.log").empty());
    v.Signal(c.sig);
    // Bounded, so that a loop deaf to the signal fails here instead of hanging the suite.
    int exitCode = -1;
    bool ended = false;
    for (int i = 0; i < 1000 && !(ended = v.Exited(&exitCode)); ++i) usleep(10000);
    ASSERT_TRUE(ended) << "still running 10 s after the signal";
    EXPECT_EQ(exitCode, 0) << v.Err();
    EXPECT_NE(v.Err().find("ExecOut - END"), std::string::npos) << v.Err();
    EXPECT_EQ(StoredSetting(home / "config", "AbnormalTerminateFlg"), "0");
  }
}

// The signal thread alone, in a child process that never makes a window: the first
// signal starts the grace before the process ends itself, a second one ends it at once.
TEST(HostileFolder, ASecondShutdownSignalEndsTheProcessAtOnce) {
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    InstallShutdownSignals();
    for (;;) pause();
  }
  usleep(200000);
  kill(pid, SIGTERM);
  usleep(100000);
  auto start = std::chrono::steady_clock::now();
  kill(pid, SIGINT);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1000));
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 128 + SIGINT);
}

TEST(HostileFolder, LeftoverTemporariesOfInterruptedWritesAreRemovedAtStartUp) {
  TempDir home;
  std::string game = home / "game";
  MakeDevGame(game, "  CALL_BUILTIN_DISCARD system_end 0\n");
  std::string settings = home / "config/velarn/VELARN_SYSTEM";
  const std::vector<std::string> stale = {game + "/savedata/velarn_0001.sav.tmpAb12Cd",
                                          game + "/savedata/velarn_system.vrs.tmpXyZ789",
                                          settings + "/VELARN_RUNTIME.tmpQwErTy"};
  const std::vector<std::string> kept = {game + "/savedata/velarn_0001.sav", game + "/savedata/notes.tmp",
                                         game + "/savedata/velarn_0002.sav.tmpNEWER1"};
  for (const std::string& f : stale) WriteFile(f, "x");
  for (const std::string& f : kept) WriteFile(f, "x");
  auto old = fs::file_time_type::clock::now() - std::chrono::hours(2);
  for (const std::string& f : stale) fs::last_write_time(f, old);
  // Newer than the process: another writer's, left alone.
  fs::last_write_time(kept[2], fs::file_time_type::clock::now() + std::chrono::hours(1));

  RunResult r = RunVelarn(home.Path(), {"--headless", game});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  for (const std::string& f : stale) EXPECT_FALSE(fs::exists(f)) << f;
  for (const std::string& f : kept) EXPECT_TRUE(fs::exists(f)) << f;
}

}  // namespace
}  // namespace shelltest
