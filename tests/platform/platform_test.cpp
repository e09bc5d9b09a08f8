#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "platform/clock.h"
#include "platform/headless/headless.h"
#include "platform/instance_lock.h"
#include "platform/platform.h"
#include "platform/presenter.h"
#include "platform/settings_store.h"

namespace fs = std::filesystem;

// GoogleTest builds a new fixture object for each test, so dir_ is never shared between tests. The
// aliases of this class give each group its own suite name.
class TempDir : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/velarn-plat-XXXXXX";
    // mkdtemp replaces the X characters in place, so the template has to be a writable array and
    // not a string literal. The result points into that array and is copied to dir_ before the
    // array goes away.
    dir_ = mkdtemp(tmpl);
  }
  void TearDown() override { fs::remove_all(dir_); }
  std::string dir_;
};

using SettingsStoreTest = TempDir;

TEST_F(SettingsStoreTest, ComponentsAreSanitisedToOnePathComponent) {
  // A component must never lead out of its directory: separators become underscores, and "." and
  // ".." get one in front, so ".." turns into the ordinary name "_..". An empty name becomes "_",
  // and UTF-8 text passes unchanged.
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"VELARN_SYSTEM", "VELARN_SYSTEM"}, {"a/b", "a_b"}, {"..", "_.."}, {".", "_."}, {"", "_"},
      {"x\\y", "x_y"}, {"tab\there", "tab_here"}, {"ゲーム", "ゲーム"},
  };
  for (const Case& c : cases) EXPECT_EQ(plat::SettingsStore::SanitiseComponent(c.in), c.out) << c.in;
}

TEST_F(SettingsStoreTest, RoundTripKeepsOtherValuesAndSurvivesJunkLines) {
  plat::SettingsStore store(dir_);
  plat::SettingsValue v;
  // The percent sign, newline and equals sign would upset a line-based file if stored raw, and
  // 0xFF is not valid UTF-8.
  v.data = std::string("bytes \x01\x7F%\n=\xFF end", 14);
  ASSERT_TRUE(store.Write("G", "L", "Odd Name=", v, false));
  v.data = "2";
  ASSERT_TRUE(store.Write("G", "L", "Other", v, true));
  // A hand-edited line that does not parse is passed over.
  std::ofstream(store.FilePath("G", "L"), std::ios::app) << "garbage%zz line\n";
  plat::SettingsValue out;
  // The value was written as "Odd Name=", so this also shows that lookup ignores case.
  ASSERT_TRUE(store.Read("G", "L", "odd name=", out));
  EXPECT_EQ(out.data, std::string("bytes \x01\x7F%\n=\xFF end", 14));
  EXPECT_TRUE(out.isString);
  ASSERT_TRUE(store.Read("G", "L", "Other", out));
  EXPECT_EQ(out.data, "2");
  EXPECT_FALSE(store.Read("G", "L", "Missing", out));
  EXPECT_FALSE(store.Read("G", "Nope", "Other", out));
  EXPECT_EQ(store.FilePath("G", "L"), dir_ + "/G/L");
}

TEST_F(SettingsStoreTest, DefaultRootFollowsXdgConfigHome) {
  setenv("XDG_CONFIG_HOME", dir_.c_str(), 1);
  plat::SettingsStore store;
  EXPECT_EQ(store.FilePath("A", "B"), dir_ + "/velarn/A/B");
  // XDG_CONFIG_HOME takes precedence over HOME, so it has to go first. The same store object then
  // gives a new path, which shows that the environment is consulted on each call and not fixed at
  // construction.
  unsetenv("XDG_CONFIG_HOME");
  setenv("HOME", dir_.c_str(), 1);
  EXPECT_EQ(store.FilePath("A", "B"), dir_ + "/.config/velarn/A/B");
}

TEST_F(SettingsStoreTest, FlushedWriteSurvivesSigkill) {
  plat::SettingsStore store(dir_);
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    plat::SettingsValue v;
    v.data = "1";
    store.Write("G", "L", "AbnormalTerminateFlg", v, true);
    // SIGKILL cannot be caught, so no destructor or exit handler gets to finish the write;
    // whatever the parent reads was already handed over when Write returned.
    raise(SIGKILL);
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFSIGNALED(status));
  plat::SettingsValue out;
  ASSERT_TRUE(store.Read("G", "L", "AbnormalTerminateFlg", out));
  EXPECT_EQ(out.data, "1");
}

TEST_F(SettingsStoreTest, UnflushedWritesWaitBesideTheSyncedFileAndAFlushTakesThemIn) {
  plat::SettingsStore store(dir_);
  const std::string path = store.FilePath("G", "L"), pending = path + ".pending";
  // A missing value comes back as "(none)", so a failed read shows up in the comparison.
  auto read = [&](const char* name) {
    plat::SettingsValue v;
    return store.Read("G", "L", name, v) ? v.data : std::string("(none)");
  };
  ASSERT_TRUE(store.Write("G", "L", "Flag", {true, "1"}, true));
  ASSERT_TRUE(store.Write("G", "L", "Volume", {true, "500"}, false));
  ASSERT_TRUE(store.Write("G", "L", "Speed", {true, "3"}, false));
  EXPECT_TRUE(fs::exists(pending));
  EXPECT_EQ(read("Flag"), "1");
  EXPECT_EQ(read("Volume"), "500");
  EXPECT_EQ(read("Speed"), "3");
  // This flush writes Flag and also moves the waiting Volume and Speed into the store file, after
  // which the side file has no purpose and is removed.
  ASSERT_TRUE(store.Write("G", "L", "Flag", {true, "0"}, true));
  EXPECT_FALSE(fs::exists(pending));
  EXPECT_EQ(read("Flag"), "0");
  EXPECT_EQ(read("Volume"), "500");

  // A side file made from another copy of the store, or cut short, counts for nothing.
  ASSERT_TRUE(store.Write("G", "L", "Volume", {true, "600"}, false));
  // Keeps the bytes of a side file made while Flag was "0" and Volume "600" was waiting, to be put
  // back later at the wrong time.
  std::string side;
  {
    std::ifstream in(pending, std::ios::binary);
    side.assign(std::istreambuf_iterator<char>(in), {});
  }
  ASSERT_TRUE(store.Write("G", "L", "Flag", {true, "1"}, true));
  // The temporary stream closes at the end of the statement, so the bytes are in the file before
  // the next read.
  std::ofstream(pending, std::ios::binary) << side;  // stale: the store file changed since
  EXPECT_EQ(read("Flag"), "1");
  ASSERT_TRUE(store.Write("G", "L", "Volume", {true, "700"}, false));
  // This replaces the side file that held 700, so only the synced 600 is left to find.
  std::ofstream(pending, std::ios::binary | std::ios::trunc) << side.substr(0, side.size() - 3);
  EXPECT_EQ(read("Volume"), "600");  // the synced copy, from the flush that took 600 in
}

// A writer killed at random moments: every value whose write had returned is there
// afterwards, flushed or not, and the store always reads.
TEST_F(SettingsStoreTest, KilledWriterLosesNoFinishedWrite) {
  plat::SettingsStore store(dir_);
  for (int round = 0; round < 6; ++round) {
    int acks[2];
    ASSERT_EQ(pipe(acks), 0);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      close(acks[0]);
      for (int32_t i = 1;; ++i) {
        // The round is part of the value, so a leftover from an earlier round cannot pass for a
        // new one: round 2, write 5 gives 2000005.
        std::string v = std::to_string(round * 1000000 + i);
        bool flush = i % 4 == 0;
        if (!store.Write("G", "L", flush ? "Durable" : "Plain", {true, v}, flush)) _exit(1);
        // The number is sent only after Write has returned, so each one the parent receives stands
        // for a finished write.
        if (write(acks[1], &i, sizeof i) != sizeof i) _exit(1);
      }
    }
    // The parent must give up its own write end, or the draining loop below would never see end of
    // file.
    close(acks[1]);
    int32_t last = 0, i = 0;
    // Blocks until one write is acknowledged, so the kill cannot come before there is anything to
    // check.
    if (read(acks[0], &i, sizeof i) == sizeof i) last = i;  // under way
    usleep(1000 + 3000 * round);
    kill(child, SIGKILL);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status));
    while (read(acks[0], &i, sizeof i) == sizeof i) last = i;
    close(acks[0]);
    ASSERT_GT(last, 0) << "round " << round;
    // Every fourth write goes to Durable and the rest to Plain. With last = 8 that gives Plain 7
    // and Durable 8; with last = 5, Plain 5 and Durable 4.
    int32_t lastPlain = last % 4 ? last : last - 1, lastDurable = last - last % 4;
    plat::SettingsValue plain, durable;
    ASSERT_TRUE(store.Read("G", "L", "Plain", plain));
    // The write after the last acknowledged one may have finished too.
    int32_t gotPlain = std::stoi(plain.data) - round * 1000000;
    // One more write may have finished unacknowledged. After 5 it is 6, one higher; after 8 it is
    // 9, two above Plain's 7, because 8 went to Durable.
    EXPECT_TRUE(gotPlain == lastPlain || gotPlain == lastPlain + 1 || gotPlain == lastPlain + 2)
        << gotPlain << " after " << last;
    // Before the round's first flush, Durable is absent or holds an earlier round's value.
    if (lastDurable > 0) {
      ASSERT_TRUE(store.Read("G", "L", "Durable", durable));
      int32_t gotDurable = std::stoi(durable.data) - round * 1000000;
      EXPECT_TRUE(gotDurable == lastDurable || gotDurable == lastDurable + 4) << gotDurable << " after " << last;
    }
  }
}

using InstanceLockTest = TempDir;

TEST_F(InstanceLockTest, SecondHolderIsRefusedUntilRelease) {
  plat::InstanceLock first, second;
  ASSERT_TRUE(first.Acquire("ゲーム/../x", dir_));
  // The slashes and dots in the name must not move the lock file out of the given directory.
  EXPECT_EQ(fs::path(first.Path()).parent_path(), fs::path(dir_));
  EXPECT_FALSE(second.Acquire("ゲーム/../x", dir_));
  EXPECT_TRUE(second.Acquire("another game", dir_));
  // Another process is refused as well.
  pid_t child = fork();
  if (child == 0) {
    plat::InstanceLock third;
    // _exit keeps the child from running the rest of the test program; status 0 means that it was
    // refused.
    _exit(third.Acquire("ゲーム/../x", dir_) ? 1 : 0);
  }
  int status = 0;
  waitpid(child, &status, 0);
  EXPECT_EQ(WEXITSTATUS(status), 0);
  first.Release();
  EXPECT_TRUE(second.Acquire("ゲーム/../x", dir_));
}

TEST(HeadlessBoxes, ScriptedAnswersMustBeOfferedByTheBox) {
  plat::HeadlessBoxes boxes;
  boxes.writeToStderr = false;
  plat::BoxRequest yesNo;
  yesNo.buttons = plat::BoxButtons::YesNo;
  plat::BoxRequest ok;
  boxes.Script({plat::IDNO, plat::IDCANCEL, plat::IDRETRY});
  EXPECT_EQ(boxes.Show(yesNo), plat::IDNO);
  // The unusable Cancel is still used up: otherwise the Retry/Cancel box below would receive it
  // instead of Retry.
  EXPECT_EQ(boxes.Show(ok), plat::IDOK) << "Cancel is not on an OK box";
  yesNo.buttons = plat::BoxButtons::RetryCancel;
  EXPECT_EQ(boxes.Show(yesNo), plat::IDRETRY);
  EXPECT_EQ(boxes.Show(yesNo), plat::IDRETRY) << "script used up: first button";
  EXPECT_EQ(boxes.transcript.size(), 4u);
}

TEST(HeadlessBoxes, ABoxThatRepeatsForEverKeepsABoundedTranscript) {
  plat::HeadlessBoxes boxes;
  boxes.writeToStderr = false;
  plat::BoxRequest retry;
  retry.buttons = plat::BoxButtons::RetryCancel;
  retry.textUtf8 = std::string(200, 'x');
  // Goes 5000 past the limit, and those boxes are only counted, so endless repetition cannot fill
  // memory.
  const size_t shown = plat::HeadlessBoxes::kTranscriptLimit + 5000;
  for (size_t k = 0; k < shown; ++k) EXPECT_EQ(boxes.Show(retry), plat::IDRETRY);
  EXPECT_EQ(boxes.transcript.size(), plat::HeadlessBoxes::kTranscriptLimit);
  EXPECT_EQ(boxes.boxesNotKept, 5000u);
}

TEST(Clock, FakeClockAndTheClassicGenerator) {
  plat::FakeClock clock(100);
  plat::SetClock(&clock);
  SleepMs(25);
  EXPECT_EQ(TimeGetTime(), 125u);
  // The fake clock lives on this stack frame, so it is uninstalled before the test returns.
  plat::SetClock(nullptr);
  EngineSrand(1);
  // These are the familiar first values of the Microsoft C runtime's rand for seed 1: 1 * 214013 +
  // 2531011 = 2745024, and shifting right by 16 bits gives 41.
  EXPECT_EQ(EngineRand(), 41);
  EXPECT_EQ(EngineRand(), 18467);
  EXPECT_EQ(EngineRand(), 6334);
}

TEST(Presenter, FramesArriveAsBgrRows) {
  // A 3x2 8-bit frame with a padded stride, through its palette.
  const uint8_t pixels[] = {0, 1, 2, 0xEE, 2, 1, 0, 0xEE};
  uint32_t palette[256] = {};
  palette[0] = 0x000000;
  palette[1] = 0x112233;  // 0x00RRGGBB
  palette[2] = 0xFFFFFF;
  plat::FrameView frame;
  frame.pixels = pixels;
  frame.width = 3;
  frame.height = 2;
  // The stride is one byte more than the width, so an 0xEE in the result would mean that padding
  // was read as a pixel.
  frame.stride = 4;
  frame.bitsPerPixel = 8;
  frame.palette = palette;
  plat::HeadlessPresenter presenter;
  presenter.Present(1, frame, plat::ClientRect{0, 0, 640, 480});
  const std::vector<uint8_t> expect = {0, 0, 0, 0x33, 0x22, 0x11, 0xFF, 0xFF, 0xFF,
                                       0xFF, 0xFF, 0xFF, 0x33, 0x22, 0x11, 0, 0, 0};
  EXPECT_EQ(presenter.lastFrame, expect);
  EXPECT_EQ(presenter.presents, 1);

  // Two pixels take 6 bytes of each 8-byte row; the 9, 9 pairs are padding. The palette is still
  // set but plays no part at 24 bits.
  const uint8_t bgr[] = {1, 2, 3, 4, 5, 6, 9, 9, 7, 8, 9, 10, 11, 12, 9, 9};
  frame.pixels = bgr;
  frame.width = 2;
  frame.stride = 8;
  frame.bitsPerPixel = 24;
  presenter.Present(1, frame, {});
  EXPECT_EQ(presenter.lastFrame, (std::vector<uint8_t>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}));
}

TEST(HeadlessWindows, PlacementAndFullScreen) {
  plat::HeadlessWindows windows;
  plat::WindowDesc desc;
  desc.width = 800;
  desc.height = 600;
  WindowHandle w = windows.CreateMainWindow(desc);
  windows.SetPosition(w, 10, 20);
  windows.SetFullscreen(w, true);
  int cw = 0, ch = 0, x = -1, y = -1;
  windows.GetClientSize(w, &cw, &ch);
  EXPECT_EQ(cw, 1920);
  EXPECT_EQ(ch, 1080);
  EXPECT_TRUE(windows.IsFullscreen(w));
  // Leaving full screen has to bring back both the size and the position held before it.
  windows.SetFullscreen(w, false);
  windows.GetClientSize(w, &cw, &ch);
  windows.GetPosition(w, &x, &y);
  EXPECT_EQ(cw, 800);
  EXPECT_EQ(ch, 600);
  EXPECT_EQ(x, 10);
  EXPECT_EQ(y, 20);
  EXPECT_FALSE(windows.IsFullscreen(w));
  // Each change of size is reported to the window as WM_SIZE (width low, height high).
  plat::Message m;
  std::vector<intptr_t> sizes;
  while (windows.Peek(m))
    if (m.message == WM_SIZE) sizes.push_back(m.lParam);
  // Exactly two entries are expected, so neither creating nor moving the window may queue a
  // WM_SIZE.
  EXPECT_EQ(sizes, (std::vector<intptr_t>{1920 | (1080 << 16), 800 | (600 << 16)}));
}
