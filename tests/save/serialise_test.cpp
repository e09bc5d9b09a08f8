// The system file: its bytes against a file laid out by hand, shared objects stored once
// and shared again when read, the seen-name set, and damaged or failed files.
#include "save_fixture.h"

namespace {

using SystemFileTest = SaveTest;

// Builds a 1x1xN array of kind 0, the int kind (1 is float, 2 is string). The caller gets the one
// reference and normally hands it to SetObject.
ScriptArray* NewIntArray(std::initializer_list<uint32_t> items) {
  ScriptArray* a = NewScriptArray(0, 1, 1, static_cast<int32_t>(items.size()));
  size_t k = 0;
  for (uint32_t v : items) a->words[k++] = v;
  return a;
}

ScriptArray* NewStringArray(std::initializer_list<const char*> items) {
  ScriptArray* a = NewScriptArray(2, 1, 1, static_cast<int32_t>(items.size()));
  size_t k = 0;
  for (const char* s : items) {
    // A new string array already holds a string in each slot; without this release the replaced
    // one would fail the leak check in TearDown.
    ReleaseString(a->strings[k]);
    a->strings[k++] = NewScriptString(s);
  }
  return a;
}

// Moves an object into a variable of that name (the variable keeps the reference).
void SetObject(const char* name, int32_t type, void* object) {
  ScriptValue v{};
  v.type = static_cast<int16_t>(type);
  v.ptr = object;
  // The variable takes a reference of its own and the release below drops the caller's, so the
  // count ends where it began. Storing the same object under a second name therefore needs an
  // extra reference first.
  SetVariableByName(name, &v);
  ReleaseValue(&v);
}

uint32_t H(const char* name) { return VariableNameHash(name); }

// Relative, so it resolves inside the test's temporary folder.
std::string SystemPath() { return "savedata/velarn_system.vrs"; }

// Writes variables of several types, compares the file with one built by hand, then reads it back
// as a new process would.
TEST_F(SystemFileTest, BytesMatchTheLayoutAndReadBackWithSharing) {
  SetIntVariable("#count", -7);
  ScriptValue f{};
  f.type = VT_FLOAT;
  f.f = 1.5f;
  SetVariableByName("#ratio", &f);
  SetStringVariable("#name", "abc");
  ScriptArray* shared = NewIntArray({10, 20, 30});
  SetObject("#arr1", VT_INT_ARRAY, shared);
  ++shared->refCount;  // the second variable gets its own reference
  SetObject("#arr2", VT_INT_ARRAY, shared);
  SetObject("#names", VT_STRING_ARRAY, NewStringArray({"x", ""}));
  ASSERT_EQ(AddSeenName("CG01.png"), 0);

  ASSERT_TRUE(WriteSystemFile());

  // Blob: "abc" at 0 (15 bytes); the array at 16... laid out in record order.
  Bytes blob;
  blob.Str(2, "abc");                          // the variable and its save copy
  int32_t arrAt = static_cast<int32_t>(blob.size());
  // An int array is its count, its own offset, three dimensions, the elements and a closing zero
  // word: 24 + 4 * 3 = 36 bytes, from 16 to 52.
  blob.I32(2).I32(arrAt).I32(1).I32(1).I32(3).U32(10).U32(20).U32(30).U32(0);
  int32_t namesAt = static_cast<int32_t>(blob.size());
  // A string array has its zero word before the elements, which are offsets of strings: 24 bytes,
  // then 8 for two offsets. With namesAt at 52, "x" starts at 84 and, taking 12 + 2 = 14 bytes,
  // puts the empty string at 98. No padding follows a string, so offsets need not be multiples of
  // 4.
  int32_t xAt = namesAt + 24 + 8, emptyAt = xAt + 14;
  blob.I32(1).I32(namesAt).I32(1).I32(1).I32(2).U32(0).I32(xAt).I32(emptyAt);
  blob.Str(1, "x").Str(1, "");
  // Checks the offsets worked out by hand before they are trusted in the comparison: 98 + 13 = 111
  // bytes.
  ASSERT_EQ(blob.size(), static_cast<size_t>(emptyAt + 13));

  Bytes file;
  // The header is 24 bytes: 16 of magic, the record count and the blob size. With 10000 seen-name
  // slots of 4 bytes behind it, the records start at 40024.
  file.Text("VelarnSysV1.100", 16).I32(6).I32(static_cast<int32_t>(blob.size()));
  // "CG01.png" is stored as the hash of "cg01", in lower case and without its extension. It takes
  // the first slot; the other 9999 stay zero.
  file.U32(SeenNameHash("cg01")).Zeros(4 * 9999);
  // Number records carry the scope third and the value's bits fourth. Records of strings and
  // arrays carry a blob offset third and zero fourth.
  file.Record(H("#count"), VT_INT, SCOPE_ETERNAL, static_cast<uint32_t>(-7));
  file.Record(H("#ratio"), VT_FLOAT, SCOPE_ETERNAL, FloatToBits(1.5f));
  file.Record(H("#name"), VT_STRING, 0, 0);
  file.Record(H("#arr1"), VT_INT_ARRAY, arrAt, 0);
  // The same offset as #arr1: the shared array is in the blob once, and this is all that records
  // the sharing.
  file.Record(H("#arr2"), VT_INT_ARRAY, arrAt, 0);
  file.Record(H("#names"), VT_STRING_ARRAY, namesAt, 0);
  file.Raw(blob.b.data(), blob.size());
  ASSERT_EQ(ReadFileVector(SystemPath()), file.b);

  NewProcess();
  ASSERT_EQ(gEternalVars.count, 6);
  // The table is read with at least 1024 free entries beyond those in the file.
  EXPECT_GE(gEternalVars.capacity, 6 + 1024);
  EXPECT_EQ(FindVariableByName("#count")->i, -7);
  EXPECT_EQ(FindVariableByName("#ratio")->f, 1.5f);
  EXPECT_EQ(FormatScriptValue(*FindVariableByName("#name")), "string \"abc\"");
  EXPECT_EQ(FindVariableByName("#name")->scope, SCOPE_ETERNAL);
  ScriptValue* a1 = FindVariableByName("#arr1");
  ScriptValue* a2 = FindVariableByName("#arr2");
  ASSERT_EQ(a1->arr, a2->arr);  // shared again: a change through one shows through the other
  a1->arr->words[1] = 99;
  EXPECT_EQ(FormatScriptValue(*a2), "int_array 1x1x3 [10, 99, 30]");
  EXPECT_EQ(FormatScriptValue(*FindVariableByName("#names")), "string_array 1x1x2 [\"x\", \"\"]");
  EXPECT_TRUE(IsSeenName("cg01.bmp"));
  EXPECT_TRUE(gCalls.debug.empty());
  // Written again unchanged, the file is the same byte for byte apart from refCounts.
  a1->arr->words[1] = 20;
  ASSERT_TRUE(WriteSystemFile());
  std::vector<uint8_t> again = ReadFileVector(SystemPath());
  EXPECT_EQ(again.size(), file.size());
}

// The file is made by hand, so it can hold cases the writer test above does not produce: a wrong
// stored count, an odd offset and a missing element.
TEST_F(SystemFileTest, ReaderSharesByOffsetAndRebuildsMissingElements) {
  // A string held by a variable and by an array element is one object; -1 elements are
  // fresh empty strings.
  Bytes blob;
  // The stored count of 5 is deliberately wrong. The string takes 12 + 7 = 19 bytes, so the array
  // behind it starts at an offset that is not a multiple of 4.
  blob.Str(5, "shared");
  int32_t arrAt = static_cast<int32_t>(blob.size());
  blob.I32(1).I32(arrAt).I32(1).I32(1).I32(3).U32(0).I32(0).I32(-1).I32(0);
  Bytes file;
  file.Text("VelarnSysV1.100", 16).I32(3).I32(static_cast<int32_t>(blob.size())).Zeros(40000);
  // The fourth word of a string record must have no effect, so it holds junk here.
  file.Record(H("#s"), VT_STRING, 0, 0xDEADBEEF);
  file.Record(H("#sa"), VT_STRING_ARRAY, arrAt, 0);
  file.Record(H("#again"), VT_STRING, 0, 0);
  file.Raw(blob.b.data(), blob.size());
  WriteFileBytes(SystemPath(), file.b);
  // SetUp's reset ran before this file existed, so a new process is needed to have it read.
  NewProcess();
  ScriptValue* s = FindVariableByName("#s");
  ScriptValue* sa = FindVariableByName("#sa");
  ScriptValue* again = FindVariableByName("#again");
  ASSERT_TRUE(s && sa && again);
  EXPECT_EQ(s->str, sa->arr->strings[0]);
  EXPECT_EQ(s->str, sa->arr->strings[2]);
  EXPECT_EQ(s->str, again->str);
  // Counted afresh from the holders: #s, #again and elements 0 and 2. The 5 in the file is not
  // used.
  EXPECT_EQ(s->str->refCount, 4);
  // The size of an empty string is 1, for its NUL.
  EXPECT_EQ(sa->arr->strings[1]->size, 1);
}

// Arrays with a zero dimension (array_create_*(0) makes 1x1x0) read back with their
// neighbours instead of spoiling the whole file.
TEST_F(SystemFileTest, ArraysWithAZeroDimensionRoundTrip) {
  // Ints before and after the empty arrays show that the reader keeps its place across them.
  SetIntVariable("#before", 3);
  SetObject("#ints", VT_INT_ARRAY, NewScriptArray(0, 1, 1, 0));
  // The zero sits in the middle here, so a dimension of 4 next to it must still give no elements.
  SetObject("#floats", VT_FLOAT_ARRAY, NewScriptArray(1, 1, 0, 4));
  SetObject("#strings", VT_STRING_ARRAY, NewScriptArray(2, 1, 1, 0));
  SetIntVariable("#after", 4);
  ASSERT_TRUE(WriteSystemFile());
  NewProcess();
  ASSERT_EQ(gEternalVars.count, 5);
  EXPECT_EQ(FindVariableByName("#before")->i, 3);
  EXPECT_EQ(FormatScriptValue(*FindVariableByName("#ints")), "int_array 1x1x0 []");
  EXPECT_EQ(FormatScriptValue(*FindVariableByName("#floats")), "float_array 1x0x4 []");
  EXPECT_EQ(FormatScriptValue(*FindVariableByName("#strings")), "string_array 1x1x0 []");
  EXPECT_EQ(FindVariableByName("#after")->i, 4);
  EXPECT_TRUE(gCalls.debug.empty());
}

// Each case spoils one thing in a file that is otherwise well formed. The reader must drop the
// whole file, not keep the records it had already managed to read.
TEST_F(SystemFileTest, DamagedFilesGiveAnEmptyTable) {
  Bytes blob;
  blob.Str(1, "abc");
  // n and b are only the numbers claimed in the header; one record and the 16 blob bytes follow
  // whatever they say, so header and contents can disagree.
  auto make = [&](int32_t n, int32_t b, int32_t third, int32_t type = VT_STRING) {
    Bytes f;
    f.Text("VelarnSysV1.100", 16).I32(n).I32(b).U32(0x1234).Zeros(4 * 9999);
    f.Record(H("#s"), type, third, 0).Raw(blob.b.data(), blob.size());
    return f.b;
  };
  std::vector<uint8_t> good = make(1, 16, 0);
  std::vector<uint8_t> foreign = good;
  // Index 14 is the last character of the magic, so V1.100 becomes V1.101.
  foreign[14] = '1';
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    bool debug;
  };
  // 40000 bytes fall short of the 40024-byte block, and such a file is dropped without a message;
  // damage further on gives one debug line. 40030 bytes stop 6 bytes into the first 16-byte
  // record. Offset 40 lies past the 16-byte blob, and a count of 0x7FFFFFFF would overflow 32 bits
  // when multiplied by the record size.
  std::vector<Case> cases = {
      {"short block", std::vector<uint8_t>(good.begin(), good.begin() + 40000), false},
      {"foreign magic", foreign, true},
      {"records cut", std::vector<uint8_t>(good.begin(), good.begin() + 40030), true},
      {"blob cut", std::vector<uint8_t>(good.begin(), good.end() - 1), true},
      {"negative count", make(-1, 16, 0), true},
      {"count beyond file", make(0x7FFFFFFF, 16, 0), true},
      {"offset outside blob", make(1, 16, 40), true},
      {"negative offset", make(1, 16, -12), true},
      {"string size beyond blob", [&] {
         std::vector<uint8_t> b = good;
         // The blob is the last 16 bytes and the string's size sits 8 bytes into it. This turns 4
         // into 64, more than the whole blob.
         b[good.size() - 16 + 8] = 0x40;
         return b;
       }(), true},
      {"array dims beyond blob", make(1, 16, 0, VT_INT_ARRAY), true},
      {"unknown type", make(1, 16, 0, 9), true},
      {"objects that overlap", [&] {
         // A string whose text holds a second string header that another record names.
         Bytes inner;
         // The outer text runs from 12 to 32 and contains a complete string at 16 whose mark is
         // also 16. Both objects fit the blob and look valid alone; only their overlap is wrong.
         inner.Raw("abcd", 4).I32(1).I32(16).I32(4).Raw("xyz", 4);
         Bytes f;
         f.Text("VelarnSysV1.100", 16).I32(2).I32(32).Zeros(40000);
         f.Record(H("#a"), VT_STRING, 0, 0).Record(H("#b"), VT_STRING, 16, 0);
         f.I32(1).I32(0).I32(20).Raw(inner.b.data(), inner.size());
         return f.b;
       }(), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WriteFileBytes(SystemPath(), c.bytes);
    gCalls.debug.clear();
    NewProcess();
    EXPECT_EQ(gEternalVars.count, 0);
    // The empty table must still have room, since the script goes on to add variables to it.
    EXPECT_GE(gEternalVars.capacity, 1024);
    EXPECT_EQ(gCalls.debug.size(), c.debug ? 1u : 0u);
    if (c.debug) EXPECT_EQ(gCalls.debug[0], "エターナルフラグの読み込みに失敗しました");
  }
  // A missing file is the normal first start, so it gives an empty table and no message.
  fs::remove(SystemPath());
  gCalls.debug.clear();
  NewProcess();
  EXPECT_EQ(gEternalVars.count, 0);
  EXPECT_TRUE(gCalls.debug.empty());
}

// With no eternal variable the seen-name set still needs the file: N = 0, B = 0 and
// the block alone; with neither there is nothing to write.
TEST_F(SystemFileTest, SeenNamesAloneAreWrittenAndNothingWhenEmptyOrDisabled) {
  EXPECT_FALSE(WriteSystemFile());
  EXPECT_FALSE(fs::exists(SystemPath()));
  AddSeenName("a.png");
  ASSERT_TRUE(WriteSystemFile());
  Bytes file;
  file.Text("VelarnSysV1.100", 16).I32(0).I32(0).U32(SeenNameHash("a")).Zeros(4 * 9999);
  ASSERT_EQ(ReadFileVector(SystemPath()), file.b);
  NewProcess();
  EXPECT_EQ(gEternalVars.count, 0);
  EXPECT_TRUE(IsSeenName("A.bmp"));
  EXPECT_TRUE(gCalls.debug.empty());
  fs::remove(SystemPath());
  // Gives the writer something to store, so the refusal below comes from the switch and not from
  // an empty table.
  SetIntVariable("#x", 1);
  // The environment's switch turns the system file and every save off.
  std::string env = "LOADSAVEDISABLE 1\n[EOF]\n";
  ReadEnvText(env.data(), env.size());
  ResetEnvCaches();
  // Makes sure the switch is really on before its effects are tested.
  ASSERT_NE(GetLoadSaveDisable(), 0);
  EXPECT_FALSE(WriteSystemFile());
  EXPECT_FALSE(fs::exists(SystemPath()));
  // Saving is enabled here so that only the environment's switch can be what stops the save file.
  gSaveEnabled = 1;
  EXPECT_FALSE(WriteSaveFile(SaveSlotPath(1).c_str()));
  EXPECT_FALSE(fs::exists(SaveSlotPath(1)));
  FreeEnvList();
  ResetEnvCaches();
}

TEST_F(SystemFileTest, AFailedWriteKeepsTheOldFile) {
  SetIntVariable("#x", 1);
  ASSERT_TRUE(WriteSystemFile());
  std::vector<uint8_t> old = ReadFileVector(SystemPath());
  SetIntVariable("#x", 2);
  // The whole file is 40024 + 16 = 40040 bytes, so every cut falls short of it: before the first
  // byte, inside the magic, between block and records, and inside the record.
  for (int64_t cut : {0, 10, 40024, 40030}) {
    SCOPED_TRACE(cut);
    SetSaveWriteFailureAfter(cut);
    EXPECT_FALSE(WriteSystemFile());
    EXPECT_EQ(ReadFileVector(SystemPath()), old);
  }
  // -1 turns the forced failure off, so the failure further down comes from the folder itself.
  SetSaveWriteFailureAfter(-1);
  // No temporary file is left beside it.
  int files = 0;
  for (auto& e : fs::directory_iterator("savedata")) files += e.is_regular_file();
  EXPECT_EQ(files, 1);
  // A folder that cannot take files: the write fails, nothing is replaced.
  fs::remove_all("savedata");
  // A plain file now has the folder's name, so nothing can be created beneath it.
  std::ofstream("savedata") << "not a folder";
  EXPECT_FALSE(WriteSystemFile());
  EXPECT_EQ(ReadFileBytes("savedata"), "not a folder");
}

TEST_F(SystemFileTest, SeenSetCutsExtensionsAndFills) {
  struct Case {
    const char* add;
    const char* ask;
    int32_t seen;
  };
  // The second pair shows that "A.B.C" is cut at its first dot, not its last, and that the folder
  // stays part of the name and is compared without regard to case.
  const Case cases[] = {{"CG01.png", "cg01.bmp", 1}, {"ev\\A.B.C", "EV\\a", 1}, {"bg02", "bg03", 0}};
  for (const Case& c : cases) {
    EXPECT_EQ(CallInt("set_view", {Text(c.add)}), 0) << c.add;
    EXPECT_EQ(CallInt("is_view", {Text(c.ask)}), c.seen) << c.ask;
  }
  // Adding a name twice takes no second slot; a full set refuses with -1.
  EXPECT_EQ(GetU32(GetSystemBlock() + 24 + 4 * 3), 0u);
  // Zero marks a free slot, so non-zero values in the rest make the set full.
  for (uint32_t k = 3; k < kSeenSlots; ++k) PutU32(GetSystemBlock() + 24 + 4 * k, 0x1000000u + k);
  EXPECT_EQ(CallInt("set_view", {Text("new.png")}), -1);
  // Names added before the set filled up are still found, while the refused one is not.
  EXPECT_EQ(CallInt("is_view", {Text("CG01")}), 1);
  EXPECT_EQ(CallInt("is_view", {Text("new")}), 0);
}

}  // namespace

namespace {

TEST_F(SystemFileTest, ScriptResetRunsItsStepsAndReadsTheSystemFileOnce) {
  // Starts from the recording hooks and adds the reset ones, so the menu hook keeps logging and
  // its place in the order can be checked.
  SaveHooks h = RecordingHooks();
  h.resetRequests = [] { gCalls.log.push_back("requests"); };
  h.resetInput = [] { gCalls.log.push_back("input"); };
  h.resetScreenCentringOffsets = [] { gCalls.log.push_back("centring"); };
  h.resetSoundAll = [] { gCalls.log.push_back("sound"); };
  h.resetSprites = [] { gCalls.log.push_back("sprites"); };
  h.resetConsole = [] { gCalls.log.push_back("console"); };
  SetSaveHooks(h);

  // One variable on each side of the rule: the reset clears the global @g and keeps the eternal
  // #e.
  SetIntVariable("@g", 1);
  SetIntVariable("#e", 2);
  gSaveEnabled = gSavePointActive = 1;
  TakeSaveSnapshot();
  // Non-zero filler in both the live backlog and the header's copy, so the zeros checked later can
  // only come from the reset.
  std::memset(GetBacklogBuffer(), 7, kBacklogBytes);
  std::memset(GetSaveHeader() + kHdrBacklog, 7, kBacklogBytes);
  ScriptThread* before = FindThreadById(0);
  // Copied out now because the old thread may be gone after the reset. The new one has id 0 again,
  // so only the serial tells them apart.
  uint64_t serial = before->serial;
  // A system file that appears now is not read: only the first reset reads it.
  Bytes other;
  // A valid file with one other int: had it been read, the eternal table would not come out as
  // just #e with the value 2.
  other.Text("VelarnSysV1.100", 16).I32(1).I32(0).Zeros(40000).Record(0x55, VT_INT, 0, 9);
  WriteFileBytes("savedata/velarn_system.vrs", other.b);

  // The reset in SetUp has already logged calls, which would spoil the exact comparison.
  gCalls.log.clear();
  ResetScriptState();
  EXPECT_EQ(gCalls.log, (std::vector<std::string>{"requests", "input", "centring", "sound", "sprites", "console",
                                                  "menu"}));
  EXPECT_EQ(gSaveEnabled, 0);
  EXPECT_EQ(gSavePointActive, 0);
  EXPECT_EQ(gGlobalVars.count, 0);
  EXPECT_EQ(gEternalVars.count, 1);
  EXPECT_EQ(FindVariableByName("#e")->i, 2);
  EXPECT_EQ(gSaveGlobals.count, 0);
  EXPECT_EQ(GetBacklogBuffer()[123], 0);
  EXPECT_EQ(GetSaveHeader()[kHdrBacklog + 123], 0);
  // 16 bytes take in the literal's NUL, so a longer magic would not match.
  EXPECT_EQ(std::memcmp(GetSaveHeader(), "VelarnSavV1.103", 16), 0);
  ScriptThread* after = FindThreadById(0);
  ASSERT_NE(after, nullptr);
  EXPECT_NE(after->serial, serial);
  EXPECT_EQ(gCurrentThread, after);
  EXPECT_EQ(GetThreadCount(), 1);
}

}  // namespace
