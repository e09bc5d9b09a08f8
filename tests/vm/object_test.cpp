// Script objects: names, the object file and its validation, loading through the file
// layer, reloads and read marks, and function lookup.
#include "vm_fixture.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

#include "foundation/content.h"

namespace {

using ObjectTest = VmTest;

// SetR fills in the %d. The value left in @r tells a test which version of the code ran.
const char kSetR[] = ".function $main\n.entry $main\n LINE 1\n PUSH_INT %d\n ASSIGN_INT_POP @r:int\n RETURN\n";

// Assembles to file bytes without installing anything. The scrambled flag is set after assembly,
// so it affects only how Bytes() writes the same object. A failed assembly is recorded but does
// not stop the test.
std::vector<uint8_t> ObjectBytes(const std::string& source, bool scrambled = false) {
  vlasm::AsmResult r = vlasm::Assemble(source);
  EXPECT_TRUE(r.ok) << r.error;
  r.scrambled = scrambled;
  return r.Bytes();
}

std::string SetR(int value, int lines = -1) {
  char text[256];
  std::snprintf(text, sizeof text, kSetR, value);
  std::string s = text;
  if (lines >= 0) s = ".lines " + std::to_string(lines) + "\n" + s;
  return s;
}

TEST_F(ObjectTest, NamesAreNormalised) {
  // Directories go with either slash, only the last extension is replaced (x.y.z gives X.Y.VLO),
  // and full-width letters are raised too. The second CP932 byte of 表 is 0x5C, the backslash, so a
  // search for separators that ignored lead bytes would cut that name in half.
  struct Case {
    const char* path;
    const char* name;
  } cases[] = {{"a01", "A01.VLO"},         {"A01.vlo", "A01.VLO"},        {"dir\\a01.src", "A01.VLO"},
               {"scene/a01.txt", "A01.VLO"}, {"ａｂ", "ＡＢ.VLO"},          {"x.y.z", "X.Y.VLO"},
               {"表示", "表示.VLO"}};
  for (const Case& c : cases) {
    char out[128];
    std::string path = Utf8ToCp932(c.path);
    EXPECT_TRUE(NormaliseObjectName(path.c_str(), out));
    EXPECT_EQ(Cp932ToUtf8(out), c.name) << c.path;
  }
  char out[128];
  // An overlong name returns false but still leaves a terminated string: 127 characters and the
  // null fill the 128 bytes.
  EXPECT_FALSE(NormaliseObjectName(std::string(200, 'a').c_str(), out));
  EXPECT_EQ(std::strlen(out), 127u);
}

TEST_F(ObjectTest, DamagedFilesAreRefused) {
  std::vector<uint8_t> good = ObjectBytes(SetR(1));
  // Takes the bytes by value, so each case damages its own copy and good stays intact for the
  // round trip at the end.
  auto put = [](std::vector<uint8_t> b, size_t at, int32_t v) {
    std::memcpy(&b[at], &v, 4);
    return b;
  };
  // The header takes 28 bytes, with the entry offset at 16, the line count at 20 and the function
  // count at 24. Each function entry adds 8, its code offset being the second half (32 for the
  // first), so the code size is at 36 here. Another function in the source would move it.
  size_t codeSizeAt = 28 + 8;  // one function entry
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    ObjectParseError error;
  } cases[] = {
      {"empty", {}, ObjectParseError::Truncated},
      {"header cut", std::vector<uint8_t>(good.begin(), good.begin() + 20), ObjectParseError::Truncated},
      {"magic", put(good, 0, 0x41414141), ObjectParseError::BadMagic},
      {"negative function count", put(good, 24, -1), ObjectParseError::BadCount},
      {"function count past the end", put(good, 24, 0x10000000), ObjectParseError::Truncated},
      {"negative line count", put(good, 20, -3), ObjectParseError::BadCount},
      {"huge line count", put(good, 20, 0x7FFFFFFF), ObjectParseError::BadCount},
      {"negative code size", put(good, codeSizeAt, -1), ObjectParseError::BadCodeSize},
      {"code size past the end", put(good, codeSizeAt, 100000), ObjectParseError::Truncated},
      {"entry outside", put(good, 16, 5000), ObjectParseError::BadEntry},
      {"entry negative", put(good, 16, -7), ObjectParseError::BadEntry},
      {"function outside", put(good, 32, 9999), ObjectParseError::BadFunctionOffset},
      {"code cut", std::vector<uint8_t>(good.begin(), good.end() - 1), ObjectParseError::Truncated},
  };
  for (const Case& c : cases) {
    ParsedObject p;
    EXPECT_EQ(ParseObjectFile(c.bytes.data(), c.bytes.size(), &p), c.error) << c.what;
    // The installer must refuse whatever the parser refuses, and the lookup after the loop checks
    // that no refusal left a record behind.
    EXPECT_EQ(InstallScriptObject("bad", c.bytes.data(), c.bytes.size(), 0), nullptr) << c.what;
  }
  EXPECT_EQ(FindObjectByName("bad"), nullptr);
  ParsedObject p;
  EXPECT_EQ(ParseObjectFile(good.data(), good.size(), &p), ObjectParseError::None);
  // Parsing and writing back must give the same bytes, so the parser loses nothing from the file.
  EXPECT_EQ(SerializeObjectFile(p, false), good);
}

TEST_F(ObjectTest, ScrambledAndPlainObjectsBehaveAlike) {
  std::vector<uint8_t> plain = ObjectBytes(SetR(42));
  std::vector<uint8_t> scrambled = ObjectBytes(SetR(42), true);
  // The 16 bytes are the 15 characters and their terminating null; this tag stays readable when
  // the rest is scrambled.
  EXPECT_EQ(std::memcmp(scrambled.data(), "VelarnObjX1.000", 16), 0);
  EXPECT_NE(plain, scrambled);
  for (const auto& bytes : {plain, scrambled}) {
    ASSERT_NE(InstallScriptObject("start", bytes.data(), bytes.size(), 0), nullptr);
    StartScriptObject("start");
    RunThreadsHeadless(10);
    EXPECT_EQ(Global("@r"), "int 42");
    // Clears @r between the two forms, so the second cannot pass on the first one's result.
    Fresh();
  }
}

class ObjectFilesTest : public VmTest {
 protected:
  void SetUp() override {
    VmTest::SetUp();
    // mkdtemp writes the chosen name over the X's, so this has to be a writable array.
    char pattern[] = "/tmp/vlobjXXXXXX";
    dir_ = mkdtemp(pattern);
    old_ = std::filesystem::current_path();
    std::filesystem::current_path(dir_);
    ResetMounts();
  }
  // Goes back to the old directory before deleting the temporary one, so the process is never left
  // in a removed directory.
  void TearDown() override {
    ResetMounts();
    std::filesystem::current_path(old_);
    std::filesystem::remove_all(dir_);
    VmTest::TearDown();
  }
  // The caller chooses the modification time because a reload depends on it, and two quick writes
  // could otherwise get the same one.
  void Write(const char* name, const std::vector<uint8_t>& bytes, time_t mtime) {
    // The temporary stream closes at the end of this statement. It has to, since a later flush
    // would overwrite the time set by utime.
    std::ofstream(name, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                               static_cast<std::streamsize>(bytes.size()));
    struct utimbuf t {mtime, mtime};
    utime(name, &t);
  }
  std::string dir_;
  std::filesystem::path old_;
};

TEST_F(ObjectFilesTest, OneObjectForEverySpellingAndReloadOnANewTime) {
  std::filesystem::create_directory("scenario");
  Write("scenario/a01.vlo", ObjectBytes(SetR(1)), 1000000);
  ScriptObject* o = LoadScriptObject("a01");
  ASSERT_NE(o, nullptr);
  EXPECT_STREQ(o->name, "A01.VLO");
  EXPECT_EQ(LoadScriptObject("A01.vlo"), o);
  EXPECT_EQ(LoadScriptObject("dir\\a01.src"), o);
  // The code address tells a cached load from a real one: it stays while the file is unchanged and
  // moves after a reload, though the record pointer is the same in both cases.
  CodeAddr base = o->base;
  EXPECT_EQ(LoadScriptObject("a01"), o);
  EXPECT_EQ(o->base, base);  // unchanged: not read again

  Write("scenario/a01.vlo", ObjectBytes(SetR(2)), 2000000);
  EXPECT_EQ(LoadScriptObject("a01"), o);  // same record, new code
  EXPECT_NE(o->base, base);
  StartScriptObject("a01");
  RunThreadsHeadless(10);
  EXPECT_EQ(Global("@r"), "int 2");
  EXPECT_TRUE(plat::HeadlessMessageBoxes().transcript.empty());
}

TEST_F(ObjectFilesTest, MissingObjectShowsTheRetryBox) {
  ScriptObject* o = LoadScriptObject("nothere");  // the retry limit ends the attempts
  // A failed load still gives a record, with entry offset -1, so starting it reports the missing
  // entry function and leaves nothing to run.
  ASSERT_NE(o, nullptr);
  EXPECT_EQ(o->entryOffset, -1);
  ASSERT_FALSE(plat::HeadlessMessageBoxes().transcript.empty());
  EXPECT_EQ(plat::HeadlessMessageBoxes().transcript[0].request.textUtf8,
            "VelarnObj : ファイル [nothere] の読み込みで失敗しました");
  StartScriptObject("nothere");
  EXPECT_TRUE(Reported("[nothere]実行関数が設定されていません。"));
  EXPECT_TRUE(RunThreadsHeadless(10).finished);
}

TEST_F(ObjectTest, ReadMarksSurviveAReloadOnlyWithTheSameLineCount) {
  ScriptObject* o = vlasm::AssembleAndInstall("start", SetR(1, 10));
  ASSERT_NE(o, nullptr);
  ReadMark* first = o->readMark;
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->dataSize, (10u + 7) / 8 + 16);
  // Marking goes by the object that the current frame's pc lies in, so the pc is placed there by
  // hand.
  gCurrentFrame->pc = o->base;
  MarkLineForCurrentFrame(5);
  EXPECT_EQ(gLineRead, 0);
  EXPECT_EQ(first->bits[0], 1 << 5);
  MarkLineForCurrentFrame(5);
  EXPECT_EQ(gLineRead, 1);

  // Same line count: the marks are kept.
  vlasm::AssembleAndInstall("start", SetR(2, 10));
  EXPECT_EQ(o->readMark, first);
  MarkLineForCurrentFrame(5);
  EXPECT_EQ(gLineRead, 1);

  // Changed line count: the old bitmap is freed; the object and the frame that still
  // holds the old record's handle both reach the new one.
  vlasm::AssembleAndInstall("start", SetR(3, 20));
  ASSERT_NE(o->readMark, nullptr);
  EXPECT_EQ(o->readMark->lineCount, 20);
  // The reload moved the code, so the pc has to follow it.
  gCurrentFrame->pc = o->base;
  MarkLineForCurrentFrame(5);
  EXPECT_EQ(gLineRead, 0);
  EXPECT_EQ(o->readMark->bits[0], 1 << 5);

  // No lines: no marks, and the old record goes.
  vlasm::AssembleAndInstall("start", SetR(4, 0));
  EXPECT_EQ(o->readMark, nullptr);
  EXPECT_EQ(FindReadMark("START.VLO"), nullptr);
  gCurrentFrame->pc = o->base;
  // Set beforehand so that the 0 below shows the call clearing the flag, not a leftover.
  gLineRead = 1;
  MarkLineForCurrentFrame(5);
  EXPECT_EQ(gLineRead, 0);
}

TEST_F(ObjectTest, LinesOutsideTheBitmapAndOtherThreads) {
  ScriptObject* o = vlasm::AssembleAndInstall("start", SetR(1, 9));
  gCurrentFrame->pc = o->base;
  gLineRead = 1;
  MarkLineForCurrentFrame(30000);
  EXPECT_EQ(gLineRead, 0);
  // Another thread never marks nor clears; a matching filter marks the line read.
  ScriptThread* other = NewScriptThread(-1);
  SelectScriptThread(other);
  // Selecting a thread changes the current frame, so the new one needs its own pc.
  gCurrentFrame->pc = o->base;
  gLineRead = 0;
  MarkLineForCurrentFrame(3);
  EXPECT_EQ(o->readMark->bits[0], 0);
  // The object name is matched anywhere in the filter text, hence the extra X on both sides.
  std::strcpy(gReadFilter, "XSTART.VLOX");
  MarkLineForCurrentFrame(3);
  EXPECT_EQ(gLineRead, 1);
  // The filter is global; left set, it would make lines of START.VLO count as read elsewhere.
  gReadFilter[0] = '\0';
}

TEST_F(ObjectTest, FunctionLookupPrefersTheCurrentObject) {
  // Both objects define $f as their first function, so the address found equals the base of the
  // object it came from.
  ScriptObject* older = vlasm::AssembleAndInstall("older", ".function $f\n PUSH_INT 1\n RETURN\n");
  ScriptObject* newer = vlasm::AssembleAndInstall("newer", ".function $f\n PUSH_INT 2\n RETURN\n");
  uint32_t h = vlasm::FunctionNameHash("$f");
  gCurrentFrame->pc = older->base;
  EXPECT_EQ(FindFunction(h), older->base);
  // Address 0 lies in no object, so there is no current one to prefer and the newer definition
  // wins.
  gCurrentFrame->pc = 0;
  EXPECT_EQ(FindFunction(h), newer->base);
  EXPECT_EQ(FindObjectByAddress(newer->base + 1), newer);
  // An object's range ends before base + codeSize; that address is already outside.
  EXPECT_EQ(FindObjectByAddress(newer->base + static_cast<uint32_t>(newer->codeSize)), nullptr);
  // A missing function forces development mode and is reported.
  SetRunMode(2);
  EXPECT_EQ(FindFunction(0x12345678), 0u);
  EXPECT_EQ(GetRunMode(), RUN_MODE_DEVELOPMENT);
  EXPECT_TRUE(Reported("関数 [12345678] がメモリ上に発見できませんでした。"));
}

TEST_F(ObjectTest, AReloadKeepsRunningFramesOnTheirOldCode) {
  // The main thread waits inside the first version; the object is replaced meanwhile.
  vlasm::AssembleAndInstall("start", Main("PUSH_INT 3\n CALL_BUILTIN_DISCARD t_wait 1\n PUSH_INT 7\n ASSIGN_INT_POP @r:int"));
  StartScriptObject("start");
  // Two passes are enough to enter the wait but not to get past it, so the frame is in the middle
  // of the old code when it is replaced.
  RunThreadsHeadless(2);
  vlasm::AssembleAndInstall("start", Main("PUSH_INT 8\n ASSIGN_INT_POP @r:int"));
  EXPECT_TRUE(RunThreadsHeadless(20).finished);
  // 7 comes from the old version; a frame moved to the new code would have stored 8.
  EXPECT_EQ(Global("@r"), "int 7");
  EXPECT_TRUE(Reports().empty());
}

}  // namespace
