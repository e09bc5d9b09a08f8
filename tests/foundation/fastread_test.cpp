/*
 * Exercises the fast-read file: how its counted lines are read, how the local folder it names
 * redirects save data, and how archives are copied to that folder. The fixture makes a fresh
 * working folder current, so relative names like fastread.inf and data.arc land there. The cache
 * test is one long sequence: each step relies on the copy, the file times and the number of
 * message boxes left by the step before it.
 */
#include <utime.h>

#include "fixture.h"
#include "platform/clock.h"

class FastReadTest : public EngineTest {
 protected:
  // Sets access and modification time to the same whole second, so a test can make a file older or
  // newer without waiting.
  static void SetMtime(const std::string& path, time_t t) {
    utimbuf times{t, t};
    utime(path.c_str(), &times);
  }
};

TEST_F(FastReadTest, FirstCountedLineNamesTheFolder) {
  struct Case {
    const char* text;
    const char* line1;
    // A null pointer means the text has no third counted line, and the read must then return
    // false. In the first case blank lines and lines holding only a comment are not counted, so
    // "local" is 1, "second" is 2 and "editor %s" is 3.
    const char* line3;
  } cases[] = {
      {"\n   \n; comment\n// other\nlocal ; note\nsecond\n  editor %s //x\nfourth\n", "local", "editor %s"},
      {"D:\\work\\game ; local\n", "D:\\work\\game", nullptr},
      {"\t spaced\t \r\n", "spaced", nullptr},
  };
  for (const Case& c : cases) {
    WriteFile("fastread.inf", c.text);
    char out[512];
    ASSERT_TRUE(ReadFastReadLine(1, out, sizeof out)) << c.text;
    EXPECT_STREQ(out, c.line1);
    EXPECT_EQ(ReadFastReadLine(3, out, sizeof out), c.line3 != nullptr);
    if (c.line3) EXPECT_STREQ(out, c.line3);
  }
  // The .txt file is read here only because the .inf file is gone.
  fs::remove("fastread.inf");
  WriteFile("fastread.txt", "fallback\n");
  char out[512];
  ASSERT_TRUE(ReadFastReadLine(1, out, sizeof out));
  EXPECT_STREQ(out, "fallback");
}

TEST_F(FastReadTest, SaveDataPathFollowsTheLocalFolder) {
  EXPECT_STREQ(MakeSaveDataPath("savedata\\velarn_system.vrs"), "savedata/velarn_system.vrs");
  EXPECT_EQ(LoadFastReadFile(), 0);
  WriteFile("fastread.inf", (root_ + "/local\n").c_str());
  plat::HeadlessSys().fixedDiskOverride = 1;
  EXPECT_EQ(LoadFastReadFile(), 1);
  EXPECT_TRUE(fs::is_directory(root_ + "/local/savedata"));
  EXPECT_EQ(std::string(MakeSaveDataPath("savedata\\velarn_system.vrs")), root_ + "/local/savedata/velarn_system.vrs");
  // Started from a fixed disk: no archive cache, no fast-read folder.
  EXPECT_STREQ(GetArchiveCacheFolder(), "");
  EXPECT_STREQ(GetFastReadFolder(), "");
}

TEST_F(FastReadTest, HardDiskCacheOfArchives) {
  // The cache only applies on another file system that is not a fixed disk; /dev/shm
  // stands in for the local disk and the fixed-disk check is faked.
  std::string local = "/dev/shm/velarn-cache-" + std::to_string(getpid());
  // The process id in the name keeps test runs going on at the same time out of each other's
  // folder.
  fs::create_directories(local);
  if (fs::status(local).type() != fs::file_type::directory) GTEST_SKIP() << "no /dev/shm";
  WriteFile("fastread.inf", local + "\n");
  plat::HeadlessSys().fixedDiskOverride = 0;
  plat::FakeClock clock;
  // The clock is a local object, so every normal way out of the test, the skip below included, has
  // to unset it before returning.
  plat::SetClock(&clock);
  ASSERT_EQ(LoadFastReadFile(), 1);
  if (GetArchiveCacheFolder()[0] == '\0') {
    plat::SetClock(nullptr);
    fs::remove_all(local);
    GTEST_SKIP() << "the temporary folder shares the working folder's file system";
  }
  EXPECT_EQ(std::string(GetFastReadFolder()), local + "/");
  std::string copy = local + "/data.arc";

  WriteArchive("data.arc", {M("a.txt", "v1")}, 2);
  SetMtime("data.arc", 1000000);
  RefreshArchiveHddCache("data");
  ASSERT_TRUE(fs::exists(copy));
  // Making a copy shows one box, so the box count tells whether a refresh copied anything.
  EXPECT_EQ(Boxes().size(), 1u);
  RefreshArchiveHddCache("data");
  EXPECT_EQ(Boxes().size(), 1u) << "same time: the copy stays";

  WriteArchive("data.arc", {M("a.txt", "v2")}, 2);
  SetMtime("data.arc", 1000001);  // one second newer
  RefreshArchiveHddCache("data");
  EXPECT_EQ(Boxes().size(), 2u);
  // The mount reads the local copy through the fast-read folder.
  ASSERT_EQ(MountArchiveOrFolder("data", 0), 1);
  char path[260];
  ResolveDataFilePath("a.txt", path);
  EXPECT_EQ(std::string(path), fs::canonical(copy).string());
  std::vector<uint8_t> bytes;
  ASSERT_TRUE(ReadDataFile("a.txt", bytes));
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "v2");

  SetMtime(copy, 2000000);  // a copy newer than its source is kept
  RefreshArchiveHddCache("data");
  EXPECT_EQ(Boxes().size(), 2u);

  // The source disappears: 21 attempts, then the copy goes.
  fs::remove("data.arc");
  uint32_t before = clock.NowMs();
  RefreshArchiveHddCache("data");
  EXPECT_EQ(Boxes().size(), 3u);
  // 21 attempts have 20 pauses between them, at 5 ms each on the fake clock: 100 ms.
  EXPECT_EQ(clock.NowMs() - before, 20u * 5u);
  EXPECT_FALSE(fs::exists(copy));
  RefreshArchiveHddCache("data");
  EXPECT_EQ(Boxes().size(), 3u) << "no archive of that name at all";

  WriteArchive("data.arc", {M("a.txt", "v3")}, 2);
  RefreshArchiveHddCache("data");
  SetDiscardHddCache(true);
  RefreshArchiveHddCache("data");
  // The count was 3: the first refresh of the new archive makes it 4, and the discard setting
  // forces another copy of the unchanged archive, which makes it 5.
  EXPECT_EQ(Boxes().size(), 5u) << "discarded copies are made afresh";
  plat::SetClock(nullptr);
  fs::remove_all(local);
}
