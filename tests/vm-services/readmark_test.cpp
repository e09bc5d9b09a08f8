// Read marks: the LINE step, the read filter, the read-mark file and its bad records.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "foundation/env.h"
#include "platform/files.h"
#include "services_fixture.h"

namespace {

// The file bytes of one record, written out by hand.
std::vector<uint8_t> Record(const std::string& name, uint32_t dataSize, int32_t lineCount,
                            const std::vector<uint8_t>& bits, bool terminate = true) {
  // The layout is a 128-byte name field, dataSize at offset 128, lineCount at 132, 12 zero bytes
  // at 136 and the bitmap from 148 on. A record with 18 bitmap bytes is therefore 166 bytes long.
  std::vector<uint8_t> r(128, 0);
  std::memcpy(r.data(), name.data(), std::min<size_t>(name.size(), 128));
  // Filling the rest of the field with 'X' leaves no NUL in it. The name must not be longer than
  // 128 bytes here, or the unsigned subtraction wraps.
  if (!terminate) std::memset(r.data() + name.size(), 'X', 128 - name.size());
  // Both numbers go out low byte first, so 18 becomes 12 00 00 00 in hex and a line count of -3
  // becomes FD FF FF FF.
  for (int k = 0; k < 4; ++k) r.push_back(static_cast<uint8_t>(dataSize >> (8 * k)));
  for (int k = 0; k < 4; ++k) r.push_back(static_cast<uint8_t>(static_cast<uint32_t>(lineCount) >> (8 * k)));
  r.insert(r.end(), 12, 0);
  // The bitmap is not checked against dataSize, which lets a test claim a size that the bytes do
  // not have.
  r.insert(r.end(), bits.begin(), bits.end());
  return r;
}

std::vector<uint8_t> Bits(uint32_t size, std::initializer_list<std::pair<uint32_t, uint8_t>> set) {
  std::vector<uint8_t> b(size, 0);
  // There is no range check, so each position must be below size.
  for (auto [at, value] : set) b[at] = value;
  return b;
}

std::vector<uint8_t> Cut(std::vector<uint8_t> v, size_t n) {
  // n must not exceed the size, or the subtraction wraps.
  v.resize(v.size() - n);
  return v;
}

std::vector<uint8_t> Cat(std::initializer_list<std::vector<uint8_t>> parts) {
  std::vector<uint8_t> out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// The mark file is reached by a path relative to the working directory, so each test moves into a
// new temporary directory of its own.
class ReadMarkTest : public ServicesTest {
 protected:
  std::string folder_;
  char previous_[4096] = {};

  void SetUp() override {
    ServicesTest::SetUp();
    ASSERT_NE(getcwd(previous_, sizeof previous_), nullptr);
    // mkdtemp writes the final name over the X characters, so this has to be a writable array.
    char tmpl[] = "/tmp/velarn-readmark-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    folder_ = tmpl;
    ASSERT_EQ(chdir(folder_.c_str()), 0);
    // Opening a file for writing does not create its directory.
    ASSERT_EQ(mkdir("savedata", 0755), 0);
    // The list is global and loading works once until ForgetReadMarksLoaded is called, so both are
    // reset before each test.
    FreeAllReadMarks();
    ForgetReadMarksLoaded();
  }
  void TearDown() override {
    ServicesTest::TearDown();
    ASSERT_EQ(chdir(previous_), 0);
    std::string cmd = "rm -rf '" + folder_ + "'";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
  }

  static void WriteFile(const std::vector<uint8_t>& bytes) {
    std::ofstream f("savedata/velarn_readmark.vrs", std::ios::binary);
    // The stream closes when f goes out of scope, so the bytes are in the file before a caller
    // loads it.
    f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }
  static std::vector<uint8_t> ReadFile() {
    std::ifstream f("savedata/velarn_readmark.vrs", std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), {});
  }
  static std::vector<std::string> Names() {
    std::vector<std::string> out;
    for (ReadMark* m = gReadMarkList; m; m = m->next) out.push_back(m->name);
    return out;
  }
};

const char* kLines = R"(
.lines 9
.entry
  LINE 5
  CALL_BUILTIN is_read_marked 0
  ASSIGN_INT_POP @first:int
  LINE 5
  CALL_BUILTIN is_read_marked 0
  ASSIGN_INT_POP @second:int
  LINE 8
  LINE 40
  CALL_BUILTIN is_read_marked 0
  ASSIGN_INT_POP @outside:int
  PUSH_INT 0x3D0B8EBF
  CALL_BUILTIN_DISCARD thread_begin 1
forever:
  PUSH_INT -1
  CALL_BUILTIN_DISCARD wait 1
  JUMP forever
.function {3D0B8EBF}
  LINE 1
  CALL_BUILTIN is_read_marked 0
  ASSIGN_INT_POP @other:int
  RETURN
)";

TEST_F(ReadMarkTest, LineMarksTheMainThreadsObject) {
  Start("scene", kLines);
  ReadMark* m = FindReadMark("SCENE.VLO");
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->dataSize, 18u);  // 9 lines: (9 + 7) / 8 + 16
  Pass();
  EXPECT_EQ(Global("@first"), 0);
  EXPECT_EQ(Global("@second"), 1);
  EXPECT_EQ(Global("@outside"), 0);  // line 40 lies within the 18 bytes: marked, was unread
  // Line n is bit n % 8 of byte n / 8.
  EXPECT_EQ(m->bits[0], 1 << 5);
  EXPECT_EQ(m->bits[1], 1 << 0);  // line 8
  EXPECT_EQ(m->bits[5], 1 << 0);  // line 40
  // Another thread neither marks nor clears the flag.
  gLineRead = 1;
  Pass();
  EXPECT_EQ(Global("@other"), 1);
  EXPECT_EQ(m->bits[0], 1 << 5);
  // A line beyond the bitmap is not marked and reads as unread.
  Start("big", ".lines 9\n.entry\n  LINE 5000\n  CALL_BUILTIN is_read_marked 0\n  ASSIGN_INT_POP @far:int\n"
               "forever:\n  PUSH_INT -1\n  CALL_BUILTIN_DISCARD wait 1\n  JUMP forever\n");
  gLineRead = 1;
  Pass();
  EXPECT_EQ(Global("@far"), 0);
}

TEST_F(ReadMarkTest, FilterCountsWholeObjectsAsReadInEveryThread) {
  Install("scene", kLines);
  struct Case {
    const char* filter;
    int32_t expect;
  } cases[] = {{"a01.vlo scene.vlo", 1}, {"a01.vlo", 0}, {"", 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.filter);
    Start("filter", std::string(".entry\n  PUSH_STRING \"") + c.filter + R"("
  CALL_BUILTIN_DISCARD set_read_filter 1
  PUSH_INT 0x3D0B8EBF
  CALL_BUILTIN_DISCARD thread_begin 1
forever:
  PUSH_INT -1
  CALL_BUILTIN_DISCARD wait 1
  JUMP forever
)");
    // A value left by the previous round cannot pass for a result of this one.
    SetIntVariable("@other", -1);
    Pass();
    // With the flag at 0, a 1 in @other has to come from the filter.
    gLineRead = 0;
    Pass();  // the new thread's LINE in SCENE.VLO
    EXPECT_EQ(Global("@other"), c.expect);
  }
  std::strcpy(gReadFilter, "X");
  ResetRuntimeState();
  EXPECT_STREQ(gReadFilter, "");
}

TEST_F(ReadMarkTest, FileRoundTripsByteForByte) {
  // The sizes follow (lines + 7) / 8 + 16: 9 lines give 18, 0 lines give 16 and 1000 lines give
  // 141. Byte 17 of the first bitmap lies in the extra 16 bytes and has to survive as well.
  std::vector<uint8_t> file = Cat({
      Record("START.VLO", 18, 9, Bits(18, {{0, 0x21}, {17, 0x80}})),
      Record("A01.VLO", 16, 0, Bits(16, {})),
      Record("\x83\x65\x83\x58\x83\x67.VLO", 141, 1000, Bits(141, {{124, 0xFF}})),
  });
  WriteFile(file);
  LoadReadMarks();
  // Each record read is put at the head of the list, so the list is in the reverse order of the
  // file.
  EXPECT_EQ(Names(), (std::vector<std::string>{"\x83\x65\x83\x58\x83\x67.VLO", "A01.VLO", "START.VLO"}));
  EXPECT_EQ(FindReadMark("start.vlo")->bits[0], 0x21);
  // Saved from the head: the records come back in the order the list holds them.
  ASSERT_TRUE(SaveReadMarks());
  EXPECT_EQ(gReadMarkList, nullptr);  // written and freed
  std::vector<uint8_t> reversed = Cat({
      Record("\x83\x65\x83\x58\x83\x67.VLO", 141, 1000, Bits(141, {{124, 0xFF}})),
      Record("A01.VLO", 16, 0, Bits(16, {})),
      Record("START.VLO", 18, 9, Bits(18, {{0, 0x21}, {17, 0x80}})),
  });
  EXPECT_EQ(ReadFile(), reversed);
  // A second load in the same process reads nothing.
  LoadReadMarks();
  EXPECT_EQ(gReadMarkList, nullptr);
  // is_read answers from the list of the next process, for any spelling of the name.
  ForgetReadMarksLoaded();
  LoadReadMarks();
  Start("isread", R"(
.entry
  PUSH_STRING "start"
  CALL_BUILTIN is_read 1
  ASSIGN_INT_POP @s:int
  PUSH_STRING "dir\\a01.txt"
  CALL_BUILTIN is_read 1
  ASSIGN_INT_POP @a:int
  PUSH_STRING "b02"
  CALL_BUILTIN is_read 1
  ASSIGN_INT_POP @b:int
forever:
  PUSH_INT -1
  CALL_BUILTIN_DISCARD wait 1
  JUMP forever
)");
  Pass();
  EXPECT_EQ(Global("@s"), 1);
  // A01.VLO has no bit set, yet it counts as read: is_read asks whether a record exists, not which
  // lines are marked. The directory and the extension in the script's string do not matter.
  EXPECT_EQ(Global("@a"), 1);
  EXPECT_EQ(Global("@b"), 0);
}

TEST_F(ReadMarkTest, MarksOfARunAreSavedWithTheirBits) {
  Start("scene", kLines);
  Pass();
  ASSERT_TRUE(SaveReadMarks());
  std::vector<uint8_t> expected = Record("SCENE.VLO", 18, 9, Bits(18, {{0, 1 << 5}, {1, 1}, {5, 1}}));
  EXPECT_EQ(ReadFile(), expected);
}

TEST_F(ReadMarkTest, BadRecordsAreRefusedOneByOne) {
  std::vector<uint8_t> good = Record("GOOD.VLO", 17, 8, Bits(17, {{0, 3}}));
  // The sizes show which rule refuses a record. 8 lines need 17 bytes, not 20, while 8209 is the
  // right size for 65537 lines, so there the count alone is at fault. Where the bad record comes
  // first, GOOD.VLO is found only if the loader steps over exactly the bad record's bytes.
  struct Case {
    const char* what;
    std::vector<uint8_t> file;
    std::vector<std::string> names;  // list after loading, head first
  } cases[] = {
      {"size does not match the line count",
       Cat({Record("BAD.VLO", 20, 8, Bits(20, {})), good}), {"GOOD.VLO"}},
      {"negative line count", Cat({good, Record("NEG.VLO", 16, -3, Bits(16, {}))}), {"GOOD.VLO"}},
      {"name without its NUL", Cat({Record("NONUL", 17, 8, Bits(17, {}), false), good}), {"GOOD.VLO"}},
      {"more lines than any object", Cat({Record("HUGE.VLO", 8209, 65537, Bits(8209, {})), good}), {"GOOD.VLO"}},
      {"truncated bitmap ends the file", Cat({good, Cut(Record("T.VLO", 17, 8, Bits(17, {})), 1)}), {"GOOD.VLO"}},
      {"truncated header ends the file", Cat({good, std::vector<uint8_t>(100, 'A')}), {"GOOD.VLO"}},
      {"size beyond the file ends it", Cat({good, Record("FAR.VLO", 0xFFFFFFF0u, 8, {})}), {"GOOD.VLO"}},
      {"two good records", Cat({good, Record("NEXT.VLO", 17, 1, Bits(17, {}))}), {"NEXT.VLO", "GOOD.VLO"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FreeAllReadMarks();
    ForgetReadMarksLoaded();
    WriteFile(c.file);
    LoadReadMarks();
    EXPECT_EQ(Names(), c.names);
    ASSERT_NE(FindReadMark("GOOD.VLO"), nullptr);
    EXPECT_EQ(FindReadMark("GOOD.VLO")->bits[0], 3);
  }
}

TEST_F(ReadMarkTest, AFailedWriteKeepsTheOldMarks) {
  std::vector<uint8_t> old = Record("OLD.VLO", 16, 1, Bits(16, {{0, 1}}));
  WriteFile(old);
  // Saving needs a non-empty list, or it would return before the write that is meant to fail.
  CreateReadMark("NEW.VLO", 3);
  // The write fails part way: the old file stays whole and no temporary is left.
  plat::SetWriteFailureAfter(10);
  EXPECT_FALSE(SaveReadMarks());
  plat::SetWriteFailureAfter(-1);
  EXPECT_EQ(ReadFile(), old);
  // One entry means the mark file alone; a leftover temporary would make it two.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator("savedata"), std::filesystem::directory_iterator()), 1);
  // Nothing is written while LOADSAVEDISABLE is 1, and an empty list writes nothing.
  const char env[] = "LOADSAVEDISABLE 1\n[EOF]\n";
  ReadEnvText(env, sizeof env - 1);
  ResetEnvCaches();
  CreateReadMark("NEW.VLO", 3);
  EXPECT_TRUE(SaveReadMarks());
  EXPECT_EQ(ReadFile(), old);
  // A save that is switched off reports success but keeps the list, unlike a save that wrote the
  // file.
  EXPECT_NE(gReadMarkList, nullptr);
  FreeEnvList();
  ResetEnvCaches();
  FreeAllReadMarks();
  EXPECT_TRUE(SaveReadMarks());
  EXPECT_EQ(ReadFile(), old);
  // With no read mark in the list, the line counts as read.
  MarkLineRead();
  EXPECT_EQ(gLineRead, 1);
}

}  // namespace
