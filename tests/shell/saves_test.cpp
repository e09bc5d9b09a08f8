// The real velarn binary, headless, saving and loading where things go wrong: a disk
// that takes no more bytes, a kill in the middle of a save, damaged save files. Each time
// the player's last good save must stay as it was.
#include <dirent.h>

#include <chrono>
#include <ctime>
#include <cstdint>

#include "shell_fixture.h"

namespace shelltest {
namespace {

const char* kWriteFailed = "ファイルの書き込みでエラーが発生しました";
const char* kEternalReadFailed = "エターナルフラグの読み込みに失敗しました";

// A development game whose entry enables saving and save points, then runs body.
void MakeSavingGame(const std::string& game, const std::string& body) {
  WriteFile(game + "/fastdata/velarn.env", "TITLEBAR SaveTest\n");
  AssembleTo(game + "/fastdata/start.vlo",
             ".function $init@GLOBAL\n  RETURN\n.entry\n  BUILTIN save_menu_enable()\n  BUILTIN save_enable()\n" + body);
}

// The entry's branch taken when the marker picture is in the game: load the slot once;
// when the program starts again (the load was refused) log it and end.
std::string LoadBranch(int slot) {
  return R"(
load:
  PUSH_VAR #tries:int
  JUMP_IF_TRUE again
  PUSH_INT 1
  ASSIGN_INT_POP #tries:int
  BUILTIN do_load()" +
         std::to_string(slot) + R"()
forever:
  BUILTIN wait(-1)
  JUMP forever
again:
  PUSH_INT 0
  ASSIGN_INT_POP #tries:int
  BUILTIN debugout("started again")
  BUILTIN system_end()
)";
}

bool HasTemporaryOf(const std::string& folder, const std::string& leaf) {
  DIR* dir = opendir(folder.c_str());
  if (!dir) return false;
  bool found = false;
  while (dirent* e = readdir(dir)) found = found || std::string(e->d_name).rfind(leaf + ".tmp", 0) == 0;
  closedir(dir);
  return found;
}

uint32_t U32At(const std::string& bytes, size_t at) {
  uint32_t v = 0;
  for (int k = 3; k >= 0; --k) v = v << 8 | static_cast<uint8_t>(bytes[at + k]);
  return v;
}

void PutU32At(std::string* bytes, size_t at, uint32_t v) {
  for (int k = 0; k < 4; ++k) (*bytes)[at + k] = static_cast<char>(v >> (8 * k));
}

// A full disk (here a file size limit the writes run into): a slot save and a quick save
// from the menu are refused with the error box, the game goes on, the save, quick save and
// system files of the run before are kept, and the quick ring does not move.
TEST(SaveRuns, ASaveTheDiskCannotTakeKeepsTheLastGoodFilesAndSaysSo) {
  TempDir home;
  std::string game = home / "game";
  MakeSavingGame(game, R"(
  PUSH_INT 1
  ADD_ASSIGN_INT_POP #runs:int
  PUSH_VAR #runs:int
  ASSIGN_INT_POP @runs:int
  BUILTIN save_point("run")
  BUILTIN do_save(1)
  BUILTIN debugout("after the save", @runs:int)
  BUILTIN wait(1000)
  BUILTIN debugout("after the quick save")
  BUILTIN system_end()
)");
  WriteFile(home / "input.txt", "wait 500\ncommand 40045\n");
  const std::vector<std::string> args = {"--headless", "--input", home / "input.txt", game};
  RunResult first = RunVelarn(home.Path(), args);
  ASSERT_EQ(first.exitCode, 0) << first.err;
  ASSERT_EQ(StoredSetting(home / "config", "QuickNum"), "1");
  const std::string quick = ReadFile(game + "/savedata/velarn_quick1.sav");
  const std::string save = ReadFile(game + "/savedata/velarn_0001.sav");
  const std::string system = ReadFile(game + "/savedata/velarn_system.vrs");
  ASSERT_GT(save.size(), 41952u);
  ASSERT_GT(system.size(), 40024u);
  fs::remove(game + "/debugout.log");

  // Every file the engine writes may grow to 30 KiB; a save or system file is larger.
  std::string limited = home / "limited.sh";
  WriteFile(limited, std::string("#!/bin/bash\nulimit -f 30\ntrap '' XFSZ\nexec ") + VELARN_BINARY + " \"$@\"\n");
  fs::permissions(limited, fs::perms::owner_all);
  Velarn second(home.Path(), args, limited);
  RunResult r = second.Wait();
  EXPECT_EQ(r.exitCode, 0) << r.err;
  size_t boxes = 0;
  for (size_t at = r.err.find(kWriteFailed); at != std::string::npos; at = r.err.find(kWriteFailed, at + 1)) ++boxes;
  EXPECT_EQ(boxes, 2u) << r.err;
  EXPECT_EQ(r.err.find("クイックセーブしました"), std::string::npos) << r.err;
  EXPECT_EQ(LogLines(game + "/debugout.log"), (std::vector<std::string>{"after the save 2", "after the quick save"}));
  EXPECT_EQ(StoredSetting(home / "config", "QuickNum"), "1");
  EXPECT_TRUE(ReadFile(game + "/savedata/velarn_quick1.sav") == quick);
  EXPECT_FALSE(fs::exists(game + "/savedata/velarn_quick2.sav"));
  EXPECT_TRUE(ReadFile(game + "/savedata/velarn_0001.sav") == save);
  EXPECT_TRUE(ReadFile(game + "/savedata/velarn_system.vrs") == system);
  EXPECT_FALSE(HasTemporaryOf(game + "/savedata", "velarn_0001.sav"));
  EXPECT_FALSE(HasTemporaryOf(game + "/savedata", "velarn_system.vrs"));
}

// A game that saves over and over is killed while a save is being written: the next run
// loads the slot as it was after the last save that finished.
TEST(SaveRuns, AKillInTheMiddleOfASaveLeavesALoadableSave) {
  TempDir home;
  std::string game = home / "game";
  MakeSavingGame(game, R"(
  BUILTIN_VALUE pic_is_exist("stop.png")
  JUMP_IF_TRUE load
  BUILTIN_VALUE array_create_int(1000000)
  ASSIGN_INT_ARRAY_POP @big:int_array
loop:
  PUSH_INT 1
  ADD_ASSIGN_INT_POP @n:int
  BUILTIN save_point("loop")
  BUILTIN_VALUE pic_is_exist("stop.png")
  JUMP_IF_TRUE resumed
  BUILTIN do_save(1)
  JUMP loop
resumed:
  PUSH_INT 0
  ASSIGN_INT_POP #tries:int
  BUILTIN debugout("resumed", @n:int)
  BUILTIN system_end()
)" + LoadBranch(1));
  const std::string slot = game + "/savedata/velarn_0001.sav";
  {
    Velarn saver(home.Path(), {"--headless", game});
    // Killed once a save has finished and the next one is on its way to the disk.
    bool caught = false;
    auto start = std::chrono::steady_clock::now();
    while (!caught && std::chrono::steady_clock::now() - start < std::chrono::seconds(30)) {
      caught = fs::exists(slot) && HasTemporaryOf(game + "/savedata", "velarn_0001.sav");
      if (!caught) usleep(500);
    }
    ASSERT_TRUE(caught) << saver.Err();
    saver.Signal(SIGKILL);
    saver.Wait();
  }
  const std::string save = ReadFile(slot);
  WriteFile(game + "/fastdata/stop.png", "png");
  RunResult r = RunVelarn(home.Path(), {"--headless", game});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  std::vector<std::string> log = LogLines(game + "/debugout.log");
  ASSERT_EQ(log.size(), 1u) << r.err;
  EXPECT_EQ(log[0].rfind("resumed ", 0), 0u) << log[0];
  EXPECT_GE(std::atoi(log[0].c_str() + 8), 1) << log[0];
  EXPECT_EQ(r.err.find(kEternalReadFailed), std::string::npos) << r.err;
  EXPECT_TRUE(ReadFile(slot) == save);
}

// Damaged copies of a good save in slot 2: the load is refused with a box that says so,
// the program starts again, and neither the damaged file nor the good one is touched.
TEST(SaveRuns, ADamagedSaveIsRefusedWithABoxAndLeftAlone) {
  TempDir home;
  std::string game = home / "game";
  MakeSavingGame(game, R"(
  BUILTIN_VALUE pic_is_exist("load.png")
  JUMP_IF_TRUE load
  PUSH_INT 5
  ASSIGN_INT_POP @n:int
  PUSH_STRING "kept text"
  ASSIGN_STRING_POP @s:string
  BUILTIN save_point("title")
  PUSH_INT 0
  ASSIGN_INT_POP #tries:int
  BUILTIN debugout("at the save point", @n:int)
  BUILTIN do_save(1)
  BUILTIN system_end()
)" + LoadBranch(2));
  RunResult first = RunVelarn(home.Path(), {"--headless", game});
  ASSERT_EQ(first.exitCode, 0) << first.err;
  const std::string good = ReadFile(game + "/savedata/velarn_0001.sav");
  ASSERT_GT(good.size(), 41952u);
  WriteFile(game + "/fastdata/load.png", "png");

  // The string's record: the first of type 2 after the header and the frames.
  const size_t records = 41952 + (U32At(good, 144) + 1) * 168;
  const size_t count = U32At(good, 156) + U32At(good, 160) + U32At(good, 164);
  std::string outside = good;
  for (size_t k = 0; k < count; ++k)
    if (U32At(good, records + 16 * k + 4) == 2) PutU32At(&outside, records + 16 * k + 8, 0x00100000);
  ASSERT_NE(outside, good);
  struct Case {
    const char* name;
    std::string bytes;
    bool damaged;
  } cases[] = {
      {"cut inside the blob", good.substr(0, good.size() - 4), true},
      {"cut after the header", good.substr(0, 41952), true},
      {"string outside the blob", outside, true},
      {"intact", good, false},
  };
  const char* damagedText = "ロードに失敗しました";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteFile(game + "/savedata/velarn_0002.sav", c.bytes);
    fs::remove(game + "/debugout.log");
    RunResult r = RunVelarn(home.Path(), {"--headless", game});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    std::vector<std::string> log = LogLines(game + "/debugout.log");
    if (c.damaged) {
      EXPECT_NE(r.err.find(damagedText), std::string::npos) << r.err;
      EXPECT_EQ(log, std::vector<std::string>{"started again"});
      EXPECT_TRUE(ReadFile(game + "/savedata/velarn_0002.sav") == c.bytes);
    } else {
      EXPECT_EQ(r.err.find(damagedText), std::string::npos) << r.err;
      EXPECT_EQ(log, std::vector<std::string>{"at the save point 5"});
    }
    EXPECT_TRUE(ReadFile(game + "/savedata/velarn_0001.sav") == good);
  }
}

// A page of four coloured quarters on the screen: the thumbnail captured from the screen
// goes into the save top row first in blue, green, red; drawn back from the slot it shows
// the same quarters; the slot's title and time read back, and a deleted slot has neither.
TEST(SaveRuns, ThumbnailTitleAndTimeOfASlotAsTheScriptSeesThem) {
  TempDir home;
  std::string game = home / "game";
  auto fill = [](int x, int y, uint32_t colour) {
    return "  BUILTIN grp_boxfill(@p:int, " + std::to_string(x) + ", " + std::to_string(y) + ", 320, 240, " +
           std::to_string(colour) + ")\n";
  };
  // Script colours hold red in the low byte.
  const uint32_t red = 0x0000FF, green = 0x00FF00, blue = 0xFF0000, yellow = 0x00FFFF;
  WriteFile(game + "/fastdata/velarn.env", "TITLEBAR SaveTest\nCLIENT_WIDTH 640\nCLIENT_HEIGHT 480\n");
  AssembleTo(game + "/fastdata/start.vlo", R"(
.function $init@GLOBAL
  RETURN
.entry
  BUILTIN save_menu_enable()
  BUILTIN save_enable()
  BUILTIN_VALUE page_create(640, 480)
  ASSIGN_INT_POP @p:int
)" + fill(0, 0, red) + fill(320, 0, green) + fill(0, 240, blue) + fill(320, 240, yellow) + R"(
  BUILTIN_VALUE sprite_create(@p:int)
  ASSIGN_INT_POP @sprite:int
  BUILTIN sprite_move(@sprite:int, 0, 0)
  BUILTIN wait(100)
  BUILTIN capture_thumbnail(8, 4)
  BUILTIN save_point("第一章∵出会い")
  BUILTIN do_save(3)
  BUILTIN do_save(4)
  BUILTIN_VALUE get_save_info$(3)
  PUSH_STRING "info"
  CALL_BUILTIN_DISCARD debugout 2
  BUILTIN_VALUE get_save_time$(3)
  PUSH_STRING "time"
  CALL_BUILTIN_DISCARD debugout 2
  BUILTIN_VALUE copy_thumbnail(3, @p:int, 100, 300)
  PUSH_STRING "copied"
  CALL_BUILTIN_DISCARD debugout 2
  BUILTIN_VALUE delete_save(4)
  PUSH_STRING "deleted"
  CALL_BUILTIN_DISCARD debugout 2
  BUILTIN_VALUE get_save_time$(4)
  PUSH_STRING "time after"
  CALL_BUILTIN_DISCARD debugout 2
  BUILTIN debugout("ready")
forever:
  BUILTIN wait(-1)
  JUMP forever
)");
  ::setenv("TZ", "JST-9", 1);
  ::tzset();
  std::string shot = home / "frame.ppm";
  WriteFile(home / "input.txt", "wait 800\nshot " + shot + "\nquit\n");
  RunResult r = RunVelarn(home.Path(), {"--headless", "--input", home / "input.txt", game});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  std::vector<std::string> log = LogLines(game + "/debugout.log");
  for (std::string& l : log) l = Cp932ToUtf8(l);
  ASSERT_EQ(log.size(), 6u) << r.err;
  EXPECT_EQ(log[0], "info 第一章∵出会い");
  // The time of the write, in local time as YY/MM/DD hh:mm:ss, within the run.
  ASSERT_EQ(log[1].size(), 22u) << log[1];
  std::tm when{};
  ASSERT_NE(strptime(log[1].c_str() + 5, "%y/%m/%d %H:%M:%S", &when), nullptr) << log[1];
  when.tm_isdst = -1;
  const std::time_t written = std::mktime(&when), now = std::time(nullptr);
  EXPECT_LE(written, now) << log[1];
  EXPECT_GE(written, now - 120) << log[1];
  EXPECT_EQ(log[2], "copied 0");
  EXPECT_EQ(log[3], "deleted -1");
  EXPECT_EQ(log[4], "time after");
  EXPECT_FALSE(fs::exists(game + "/savedata/velarn_0004.sav"));
  const std::string save = ReadFile(game + "/savedata/velarn_0003.sav");
  ASSERT_GT(save.size(), 41952u + 8 * 4 * 3);
  EXPECT_EQ(U32At(save, 148), 8u);
  EXPECT_EQ(U32At(save, 152), 4u);
  auto pixel = [&](int x, int y) {
    const size_t at = 41952 + (static_cast<size_t>(y) * 8 + x) * 3;
    return static_cast<uint32_t>(static_cast<uint8_t>(save[at])) << 16 | static_cast<uint8_t>(save[at + 1]) << 8 |
           static_cast<uint8_t>(save[at + 2]);
  };
  // Blue, green, red in the file; the script colour holds them the other way round.
  const struct {
    int x, y;
    uint32_t colour;
  } cells[] = {{0, 0, red}, {7, 1, green}, {0, 2, blue}, {7, 3, yellow}};
  for (const auto& c : cells) EXPECT_EQ(pixel(c.x, c.y), c.colour) << c.x << "," << c.y;

  Frame f = ReadPpm(shot);
  ASSERT_TRUE(f.Ok()) << r.err;
  // The drawn thumbnail: 8 x 4, each quarter 4 x 2 pixels.
  const struct {
    int x, y;
    uint32_t rgb;
  } probes[] = {{100, 300, 0xFF0000}, {103, 301, 0xFF0000}, {104, 300, 0x00FF00}, {107, 301, 0x00FF00},
                {100, 302, 0x0000FF}, {103, 303, 0x0000FF}, {104, 302, 0xFFFF00}, {107, 303, 0xFFFF00},
                {108, 300, 0x0000FF}, {100, 304, 0x0000FF}};  // the page around it
  for (const auto& p : probes) EXPECT_EQ(f.At(p.x, p.y), p.rgb) << p.x << "," << p.y;
}

// Two quick saves from the menu: slot 10003 names the newest and 10004 the one before, a
// quick load goes back to the newest, and the next run's quick load still finds it.
TEST(SaveRuns, QuickSavesFromTheMenuTurnTheRingAndTheNewestIsLoaded) {
  TempDir home;
  std::string game = home / "game";
  auto logInfo = [](int slot, const char* label) {
    return "  BUILTIN_VALUE get_save_info$(" + std::to_string(slot) + ")\n  PUSH_STRING \"" + label +
           "\"\n  CALL_BUILTIN_DISCARD debugout 2\n";
  };
  MakeSavingGame(game, R"(
  BUILTIN save_point("first")
  BUILTIN debugout("at first")
  BUILTIN wait(1000)
  BUILTIN save_point("second")
  BUILTIN debugout("at second")
  BUILTIN wait(1000)
)" + logInfo(10003, "newest") + logInfo(10004, "before") + logInfo(10011, "newest again") + R"(
forever:
  BUILTIN wait(-1)
  JUMP forever
)");
  WriteFile(home / "input.txt", "wait 500\ncommand 40045\nwait 1000\ncommand 40045\nwait 1000\ncommand 40046\nwait 1500\nquit\n");
  RunResult r = RunVelarn(home.Path(), {"--headless", "--input", home / "input.txt", game});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  const std::vector<std::string> saved = {"at first", "at second", "newest second", "before first",
                                          "newest again second"};
  std::vector<std::string> expected = saved;
  expected.insert(expected.end(), saved.begin() + 1, saved.end());  // after the quick load
  EXPECT_EQ(LogLines(game + "/debugout.log"), expected) << r.err;
  EXPECT_TRUE(fs::exists(game + "/savedata/velarn_quick1.sav"));
  EXPECT_TRUE(fs::exists(game + "/savedata/velarn_quick2.sav"));
  EXPECT_EQ(StoredSetting(home / "config", "QuickNum"), "2");

  // A new run: the quick load right away resumes at the newest save.
  fs::remove(game + "/debugout.log");
  WriteFile(home / "input.txt", "wait 100\ncommand 40046\nwait 1500\nquit\n");
  r = RunVelarn(home.Path(), {"--headless", "--input", home / "input.txt", game});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  std::vector<std::string> log = LogLines(game + "/debugout.log");
  ASSERT_GE(log.size(), 2u) << r.err;
  EXPECT_EQ(log[0], "at first");
  EXPECT_EQ(log[1], "at second");
}

// A system file that does not hold together: the game starts with no eternal values, and
// a foreign or cut file is reported on standard error in readable text; a file cut inside
// its first block is taken as missing.
TEST(SaveRuns, ADamagedSystemFileStartsWithoutEternalsAndIsReported) {
  TempDir home;
  std::string game = home / "game";
  MakeSavingGame(game, R"(
  BUILTIN debugout("kept", #kept:int)
  PUSH_INT 7
  ASSIGN_INT_POP #kept:int
  BUILTIN system_end()
)");
  RunResult first = RunVelarn(home.Path(), {"--headless", game});
  ASSERT_EQ(first.exitCode, 0) << first.err;
  const std::string good = ReadFile(game + "/savedata/velarn_system.vrs");
  ASSERT_GT(good.size(), 40024u);
  std::string foreign = good;
  foreign[14] = '9';
  // Each refused file is kept, byte for byte, under the next free name beside it before
  // the run's own system file replaces it.
  const struct {
    const char* name;
    std::string bytes;
    bool reported;
    const char* keptAs;
  } cases[] = {
      {"another version", foreign, true, ".damaged"},
      {"records cut", good.substr(0, good.size() - 4), true, ".damaged2"},
      {"cut inside the first block", good.substr(0, 30000), false, ".damaged3"},
  };
  const std::string system = game + "/savedata/velarn_system.vrs";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WriteFile(system, c.bytes);
    fs::remove(game + "/debugout.log");
    RunResult r = RunVelarn(home.Path(), {"--headless", game});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(LogLines(game + "/debugout.log"), std::vector<std::string>{"kept 0"});
    EXPECT_EQ(r.err.find(kEternalReadFailed) != std::string::npos, c.reported) << r.err;
    EXPECT_EQ(ReadFile(system + c.keptAs), c.bytes);
    EXPECT_EQ(ReadFile(system), good);
  }
  // A file that reads is kept nowhere.
  RunResult again = RunVelarn(home.Path(), {"--headless", game});
  EXPECT_EQ(again.exitCode, 0) << again.err;
  EXPECT_FALSE(fs::exists(system + ".damaged4"));
}

// Save-as from a script: the chooser proposes the title (cut at "㊥", characters a file
// name cannot hold in their full-width forms) with the date and time; accepting it writes
// that file, and choosing it in the load chooser resumes at the save point.
TEST(SaveRuns, SaveAsProposesTheTitleWithTheTimeAndLoadsTheFileChosen) {
  TempDir home;
  std::string game = home / "game";
  MakeSavingGame(game, R"(
  BUILTIN save_point("A/B?㊥秘密")
  PUSH_VAR #loads:int
  JUMP_IF_TRUE resumed
  BUILTIN wait(100)
  BUILTIN_VALUE do_extsave()
  PUSH_STRING "saved"
  CALL_BUILTIN_DISCARD debugout 2
  PUSH_INT 1
  ASSIGN_INT_POP #loads:int
  BUILTIN do_extload()
forever:
  BUILTIN wait(-1)
  JUMP forever
resumed:
  PUSH_INT 0
  ASSIGN_INT_POP #loads:int
  BUILTIN debugout("resumed")
  BUILTIN system_end()
)");
  WriteFile(home / "input.txt", "dialog press 1\ndialog select 1101 0; press 1\nwait 2000\nquit\n");
  RunResult r = RunVelarn(home.Path(), {"--headless", "--input", home / "input.txt", game});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(LogLines(game + "/debugout.log"), (std::vector<std::string>{"saved 0", "resumed"})) << r.err;
  std::vector<std::string> saves;
  for (const auto& e : fs::directory_iterator(game + "/savedata"))
    if (e.path().extension() == ".sav") saves.push_back(e.path().filename().string());
  ASSERT_EQ(saves.size(), 1u);
  int yy, mo, dd, hh, mi;
  char rest[16] = {};
  EXPECT_EQ(std::sscanf(saves[0].c_str(), "A／B？（%2d年%2d月%2d日 %2d時%2d分%15s", &yy, &mo, &dd, &hh, &mi, rest), 6)
      << saves[0];
  EXPECT_STREQ(rest, "）.sav") << saves[0];
}

// A game whose environment forbids saving: neither a slot save, a quick save from the
// menu nor the shutdown leaves a file, and nothing is reported as failed.
TEST(SaveRuns, AGameThatForbidsSavingWritesNoSaveData) {
  TempDir home;
  std::string game = home / "game";
  MakeSavingGame(game, R"(
  PUSH_INT 7
  ASSIGN_INT_POP #kept:int
  BUILTIN set_view("cg01.png")
  BUILTIN save_point("title")
  BUILTIN do_save(1)
  BUILTIN wait(1000)
  BUILTIN debugout("at the end")
  BUILTIN system_end()
)");
  WriteFile(game + "/fastdata/velarn.env", "TITLEBAR SaveTest\nLOADSAVEDISABLE 1\n");
  WriteFile(home / "input.txt", "wait 500\ncommand 40045\n");
  RunResult r = RunVelarn(home.Path(), {"--headless", "--input", home / "input.txt", game});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(LogLines(game + "/debugout.log"), std::vector<std::string>{"at the end"}) << r.err;
  EXPECT_EQ(r.err.find("[box]"), std::string::npos) << r.err;
  std::vector<std::string> files;
  if (fs::exists(game + "/savedata"))
    for (const auto& e : fs::directory_iterator(game + "/savedata")) files.push_back(e.path().filename());
  EXPECT_TRUE(files.empty()) << files[0];
}

// Eternal values and seen names set just before the session ends the game with a signal
// reach the next run: the shutdown writes the system file.
TEST(SaveRuns, EternalsSetBeforeAShutdownSignalReachTheNextRun) {
  TempDir home;
  std::string game = home / "game";
  MakeSavingGame(game, R"(
  BUILTIN_VALUE is_view("CG07.bmp")
  PUSH_VAR #kept:int
  PUSH_STRING "kept"
  CALL_BUILTIN_DISCARD debugout 3
  PUSH_INT 7
  ASSIGN_INT_POP #kept:int
  BUILTIN set_view("cg07.png")
  BUILTIN debugout("set")
forever:
  BUILTIN wait(-1)
  JUMP forever
)");
  {
    Velarn v(home.Path(), {"--headless", game});
    for (int i = 0; i < 3000 && LogLines(game + "/debugout.log").size() < 2; ++i) usleep(10000);
    ASSERT_EQ(LogLines(game + "/debugout.log"), (std::vector<std::string>{"kept 0 0", "set"})) << v.Err();
    v.Signal(SIGTERM);
    EXPECT_EQ(v.Wait().exitCode, 0) << v.Err();
  }
  fs::remove(game + "/debugout.log");
  Velarn again(home.Path(), {"--headless", game});
  for (int i = 0; i < 3000 && LogLines(game + "/debugout.log").size() < 2; ++i) usleep(10000);
  EXPECT_EQ(LogLines(game + "/debugout.log"), (std::vector<std::string>{"kept 7 1", "set"})) << again.Err();
}

// A file standing where the save folder belongs: the save is refused with the error box,
// the game goes on, and the file is left as it was.
TEST(SaveRuns, AFileInPlaceOfTheSaveFolderRefusesTheSaveAndSaysSo) {
  TempDir home;
  std::string game = home / "game";
  MakeSavingGame(game, R"(
  BUILTIN save_point("title")
  BUILTIN do_save(1)
  BUILTIN debugout("after the save")
  BUILTIN system_end()
)");
  WriteFile(game + "/savedata", "not a folder");
  RunResult r = RunVelarn(home.Path(), {"--headless", game});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(r.err.find(kWriteFailed), std::string::npos) << r.err;
  EXPECT_EQ(LogLines(game + "/debugout.log"), std::vector<std::string>{"after the save"});
  EXPECT_EQ(ReadFile(game + "/savedata"), "not a folder");
}

}  // namespace
}  // namespace shelltest
