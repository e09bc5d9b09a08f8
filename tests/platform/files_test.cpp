// The file helper on folders with links, FIFOs and leftovers planted in them: writes
// replace a link instead of writing through it, reads refuse special files without
// blocking, opens beneath a folder never leave it, stale temporaries are swept.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/files.h"

namespace {

namespace fs = std::filesystem;

// Each test gets its own temporary root with two sibling folders: game, where the helpers work,
// and outside, whose secret.txt must never be reached or changed through a link.
class FilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the generated name over the X characters, so the pattern has to be a writable
    // array.
    char pattern[] = "/tmp/velarn-files-XXXXXX";
    root_ = mkdtemp(pattern);
    fs::create_directories(Game("data/sub"));
    fs::create_directories(Outside(""));
    Put(Outside("secret.txt"), "secret");
    Put(Game("data/sub/pic.bmp"), "picture");
  }
  void TearDown() override {
    // The switch outlives the test object, so it is put back here, or later tests would keep
    // running on the walk alone.
    plat::SetBeneathWalkOnlyForTests(false);
    fs::remove_all(root_);
  }
  std::string Game(const std::string& rel) const { return root_ + "/game/" + rel; }
  std::string Outside(const std::string& rel) const { return root_ + "/outside/" + rel; }
  // The temporary stream closes at the end of the statement, so the text is in the file before the
  // next step looks at it.
  static void Put(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }
  static std::string Get(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  std::string root_;
};

TEST_F(FilesTest, WritesReplaceALinkAtTheTargetAndNeverWriteThroughIt) {
  fs::create_symlink(Outside("secret.txt"), Game("velarn_system.vrs"));
  const std::string text = "new";
  // The chunk only points into text, which therefore has to stay alive until the write is done.
  plat::FileChunk chunk{text.data(), text.size()};
  ASSERT_TRUE(plat::WriteFileAtomically(Game("velarn_system.vrs").c_str(), &chunk, 1));
  EXPECT_EQ(Get(Outside("secret.txt")), "secret");
  EXPECT_FALSE(fs::is_symlink(Game("velarn_system.vrs")));
  EXPECT_EQ(Get(Game("velarn_system.vrs")), "new");

  // The log is appended to at its own name only.
  fs::create_symlink(Outside("secret.txt"), Game("debugout.log"));
  // The link leads to an ordinary, writable file, so the refusal has to come from the link itself.
  EXPECT_LT(plat::OpenLogForAppend(Game("debugout.log").c_str()), 0);
  EXPECT_EQ(Get(Outside("secret.txt")), "secret");
  ASSERT_EQ(mkfifo(Game("fifo.log").c_str(), 0600), 0);
  // Nobody reads this FIFO, so a plain blocking open for writing would hang the test here.
  EXPECT_LT(plat::OpenLogForAppend(Game("fifo.log").c_str()), 0);
  int fd = plat::OpenLogForAppend(Game("plain.log").c_str());
  EXPECT_GE(fd, 0);
  close(fd);

  // A writer that is never committed leaves nothing behind.
  {
    // The inner scope ends the writer's life without a commit, before the folder is counted below.
    plat::TempFileWriter w;
    ASSERT_TRUE(w.Create(Game("slot.sav")));
    EXPECT_TRUE(plat::IsEngineTemporaryName(fs::path(w.TempPath()).filename().c_str()));
    EXPECT_TRUE(w.Write("x", 1));
  }
  // The five are data, velarn_system.vrs, debugout.log, fifo.log and plain.log; a leftover
  // temporary or a slot.sav would make six.
  EXPECT_EQ(std::distance(fs::directory_iterator(Game("")), fs::directory_iterator()), 5);
}

TEST_F(FilesTest, ReadsTakeRegularFilesOnlyAndNeverBlock) {
  // With no writer on the FIFO, an ordinary blocking open for reading would wait forever instead
  // of failing.
  ASSERT_EQ(mkfifo(Game("fifo.vrs").c_str(), 0600), 0);
  std::vector<uint8_t> bytes;
  EXPECT_FALSE(plat::ReadRegularFile(Game("fifo.vrs").c_str(), &bytes));
  EXPECT_FALSE(plat::ReadRegularFile(Game("data").c_str(), &bytes));
  EXPECT_FALSE(plat::ReadRegularFile(Game("missing").c_str(), &bytes));
  EXPECT_EQ(plat::OpenRegularStream(Game("fifo.vrs").c_str()), nullptr);
  // The last argument caps the read: 3 bytes of "picture" give "pic".
  ASSERT_TRUE(plat::ReadRegularFile(Game("data/sub/pic.bmp").c_str(), &bytes, 3));
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "pic");
}

TEST_F(FilesTest, OpensBeneathAFolderStayInsideItWithOrWithoutOpenat2) {
  fs::create_symlink("sub/pic.bmp", Game("data/inside.bmp"));
  // An absolute target is allowed as long as it ends up inside the folder; what counts is where
  // the path leads, not how the link is written.
  fs::create_symlink(Game("data/sub/pic.bmp"), Game("data/absolute_inside.bmp"));
  fs::create_symlink(Outside("secret.txt"), Game("data/outside.txt"));
  // Resolved from game/data, the two steps up reach the root, and from there outside/secret.txt.
  fs::create_symlink("../../outside/secret.txt", Game("data/climbs.txt"));
  fs::create_symlink(Outside(""), Game("data/tree"));
  fs::create_symlink("sub", Game("data/subdir"));
  ASSERT_EQ(mkfifo(Game("data/fifo.bmp").c_str(), 0600), 0);
  struct Case {
    const char* rel;
    bool opens;
  };
  // A ".." within the path is fine while it stays inside, as in sub/../sub/pic.bmp. The FIFO and
  // the folder sub lie inside but are refused because they are not regular files.
  const Case cases[] = {
      {"sub/pic.bmp", true},        {"inside.bmp", true},   {"absolute_inside.bmp", true},
      {"subdir/pic.bmp", true},     {"sub/../sub/pic.bmp", true},
      {"outside.txt", false},       {"climbs.txt", false},  {"tree/secret.txt", false},
      {"../../outside/secret.txt", false}, {"fifo.bmp", false}, {"sub", false},
      {"missing.bmp", false},
  };
  // The same cases run with the default opening and with the forced walk, so both must give the
  // same answers.
  for (bool walk : {false, true}) {
    plat::SetBeneathWalkOnlyForTests(walk);
    // O_PATH yields a descriptor that only marks the place in the tree, which is enough as a
    // starting point for the opens beneath it.
    int dir = open(Game("data").c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(dir, 0);
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.rel) + (walk ? " (walk)" : " (openat2)"));
      int fd = plat::OpenFileBeneath(dir, c.rel);
      EXPECT_EQ(fd >= 0, c.opens);
      if (fd >= 0) {
        // Seven bytes are read into eight zeroed ones, so the last zero ends the string for the
        // comparison.
        char buf[8] = {};
        EXPECT_EQ(read(fd, buf, 7), 7);
        EXPECT_STREQ(buf, "picture");
        close(fd);
      }
    }
    // Folders follow the same rule: subdir links to a folder inside and opens, tree links outside
    // and does not.
    int sub = plat::OpenFolderBeneath(dir, "subdir");
    EXPECT_GE(sub, 0);
    close(sub);
    EXPECT_LT(plat::OpenFolderBeneath(dir, "tree"), 0);
    close(dir);
  }
}

TEST_F(FilesTest, StaleTemporariesOfTheEnginesNamingAreSwept) {
  const std::string folder = Game("savedata");
  fs::create_directories(folder);
  // A temporary's name ends in .tmp and six characters. The one ending in ab12c has five and
  // notes.tmp has none, so both stay even though they are old.
  for (const char* name : {"velarn_0001.sav.tmpAb12Cd", "velarn_system.vrs.tmpZZZZZZ", "velarn_0001.sav",
                           "notes.tmp", "velarn_0002.sav.tmpab12c", "fresh.sav.tmp123456"})
    Put(folder + "/" + name, "x");
  fs::create_symlink(Outside("secret.txt"), folder + "/link.sav.tmpQWERTY");
  auto old = fs::file_time_type::clock::now() - std::chrono::hours(1);
  // Setting the time follows links, so the link is skipped to leave the outside file untouched.
  // The fresh file keeps its current time to show that a matching name alone is not enough.
  for (const auto& e : fs::directory_iterator(folder))
    if (!fs::is_symlink(e.path()) && e.path().filename() != "fresh.sav.tmp123456") fs::last_write_time(e.path(), old);
  // The cutoff is a minute ago: files dated an hour back fall before it, the fresh one after it.
  // That leaves the two old files with matching names.
  EXPECT_EQ(plat::RemoveStaleTemporaries(folder, time(nullptr) - 60), 2u);
  std::vector<std::string> left;
  for (const auto& e : fs::directory_iterator(folder)) left.push_back(e.path().filename());
  // Directory iteration has no fixed order, so the names are sorted before they are compared.
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{"fresh.sav.tmp123456", "link.sav.tmpQWERTY", "notes.tmp",
                                            "velarn_0001.sav", "velarn_0002.sav.tmpab12c"}));
  EXPECT_EQ(Get(Outside("secret.txt")), "secret");
}

}  // namespace
