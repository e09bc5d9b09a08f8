// Save files: the snapshot of thread 0 written byte for byte as laid out by hand, the
// load that rebuilds it, damaged files refused without a change, failed writes that keep
// the old file, and a script that saves and resumes at its save point.
#include <sys/stat.h>

#include "save_fixture.h"

namespace {

using SaveFileTest = SaveTest;

ScriptObject* InstallObject() {
  std::string source = ".lines 20\n.function $main\n.entry $main\n";
  for (int k = 0; k < 12; ++k) source += "  PUSH_INT " + std::to_string(k) + "\n  POP\n";
  source += "  RETURN\n";
  std::string error;
  ScriptObject* o = vlasm::AssembleAndInstall("start", source, &error);
  EXPECT_NE(o, nullptr) << error;
  return o;
}

ScriptValue Owned(int32_t type, void* object) {
  ScriptValue v{};
  v.type = static_cast<int16_t>(type);
  v.ptr = object;
  return v;
}

// Thread 0 with two frames over the object, globals, a thread variable and two stack
// slots, one sharing a global's array.
struct Scene {
  ScriptObject* object;
  ScriptArray* shared;
};

Scene BuildScene() {
  Scene s{InstallObject(), nullptr};
  SetIntVariable("@i", 3);
  SetStringVariable("@s", "hi");
  s.shared = NewScriptArray(0, 1, 1, 3);
  for (uint32_t k = 0; k < 3; ++k) s.shared->words[k] = k + 1;
  ScriptValue arr = Owned(VT_INT_ARRAY, s.shared);
  SetVariableByName("@arr", &arr);
  ScriptValue f{};
  f.type = VT_FLOAT;
  f.f = 2.5f;
  SetVariableByName("%t", &f);

  ScriptThread* t = FindThreadById(0);
  ScriptArray* names = NewScriptArray(2, 1, 1, 2);
  ReleaseString(names->strings[0]);
  names->strings[0] = NewScriptString("a");
  // Slot 0 is the thread's own int; the values start at slot 1.
  t->stack[1] = arr;  // the slot keeps this reference; the variable has its own
  t->stack[1].scope = SCOPE_LOCAL;
  t->stack[2] = Owned(VT_STRING_ARRAY, names);
  t->stack[2].scope = SCOPE_LOCAL;

  t->depth = 1;
  CallFrame& f0 = t->frames[0];
  f0 = CallFrame{};
  f0.base = f0.sp = 1;
  f0.pc = s.object->base + 4;
  f0.line = 3;
  f0.decideJump = s.object->base + 12;
  CallFrame& f1 = t->frames[1];
  f1 = CallFrame{};
  f1.pc = s.object->base + 40;
  f1.base = 1;
  f1.sp = 3;
  f1.discardResult = 1;
  f1.line = 9;
  SelectScriptThread(t);
  return s;
}

// The file the scene must give, laid out field by field.
std::vector<uint8_t> ExpectedFile(const char* title, int32_t console, const uint8_t* backlog,
                                  const std::vector<uint8_t>& thumb, int32_t w, int32_t h) {
  Bytes blob;
  blob.Str(2, "hi");
  int32_t arrAt = static_cast<int32_t>(blob.size());
  blob.I32(2).I32(arrAt).I32(1).I32(1).I32(3).U32(1).U32(2).U32(3).U32(0);
  int32_t namesAt = static_cast<int32_t>(blob.size());
  int32_t aAt = namesAt + 24 + 8, emptyAt = aAt + 14;
  blob.I32(1).I32(namesAt).I32(1).I32(1).I32(2).U32(0).I32(aAt).I32(emptyAt).Str(1, "a").Str(1, "");

  Bytes f;
  f.Text("VelarnSavV1.103", 16).Text(title, 128);
  f.I32(1).I32(w).I32(h).I32(3).I32(1).I32(3).I32(static_cast<int32_t>(blob.size()));
  for (size_t k = 0; k < kSoundStateBytes; ++k) f.b.push_back(static_cast<uint8_t>(k * 3 + 1));
  f.Zeros(88).I32(console).Raw(backlog, kBacklogBytes);
  EXPECT_EQ(f.size(), kSaveHeaderBytes);
  f.Raw(thumb.data(), thumb.size());
  f.Text("START.VLO", 128).I32(4).I32(1).I32(1).I32(0).I32(3).I32(12).I32(0).I32(0).I32(0).I32(0);
  f.Text("START.VLO", 128).I32(40 - 8).I32(1).I32(3).I32(1).I32(9).Zeros(20);
  f.Record(VariableNameHash("@i"), VT_INT, SCOPE_GLOBAL, 3);
  f.Record(VariableNameHash("@s"), VT_STRING, 0, 0);
  f.Record(VariableNameHash("@arr"), VT_INT_ARRAY, arrAt, 0);
  f.Record(VariableNameHash("%t"), VT_FLOAT, SCOPE_THREAD, FloatToBits(2.5f));
  f.Record(0, VT_INT, SCOPE_LOCAL, 0);
  f.Record(0, VT_INT_ARRAY, arrAt, 0);
  f.Record(0, VT_STRING_ARRAY, namesAt, 0);
  f.Raw(blob.b.data(), blob.size());
  return f.b;
}

std::string SlotFile(int32_t slot) { return SaveSlotPath(slot); }

TEST_F(SaveFileTest, SnapshotFileMatchesTheLayoutAndLoadsBack) {
  Scene scene = BuildScene();
  ScriptThread* t = FindThreadById(0);
  std::string title = J(u8"第一章∵はじまり");
  // The save point takes the title; the snapshot follows.
  gSaveEnabled = gSavePointActive = 1;
  gCalls.console = 1;
  uint8_t* backlog = GetBacklogBuffer();
  for (size_t k = 0; k < kBacklogBytes; ++k) backlog[k] = static_cast<uint8_t>(k % 251);
  std::strncpy(reinterpret_cast<char*>(GetSaveHeader() + kHdrTitle), title.c_str(), 127);
  TakeSaveSnapshot();
  std::vector<uint8_t> expected = ExpectedFile(title.c_str(), 1, backlog, {}, 0, 0);

  // Later changes of the live values do not reach the snapshot.
  scene.shared->words[0] = 77;
  SetIntVariable("@i", 4);
  ASSERT_TRUE(WriteSaveFile(SlotFile(1).c_str()));
  ASSERT_EQ(ReadFileVector(SlotFile(1)), expected);
  EXPECT_EQ(ReadSlotTitle(1), title);
  EXPECT_EQ(CallText("get_current_info$"), title);
  // Every save also writes the system file (here: no eternals and nothing seen, so nothing).
  EXPECT_FALSE(fs::exists("savedata/velarn_system.vrs"));

  // Load into a fresh state.
  ResetScriptState();
  EXPECT_EQ(gSaveEnabled, 0);
  std::memset(GetBacklogBuffer(), 0, kBacklogBytes);
  std::strcpy(gLoadPath, SlotFile(1).c_str());
  gCalls.log.clear();
  ASSERT_TRUE(LoadSaveFile());
  EXPECT_EQ(gSaveEnabled, 1);
  EXPECT_EQ(gSavePointActive, 1);
  EXPECT_EQ(GetSavedConsoleFlag(), 1);
  EXPECT_EQ(GetI32(GetSaveHeader() + kHdrGlobals), 0);
  EXPECT_EQ(std::memcmp(GetBacklogBuffer(), expected.data() + kHdrBacklog, kBacklogBytes), 0);
  EXPECT_EQ(gCalls.log, (std::vector<std::string>{"volumes:4", "menu"}));
  t = FindThreadById(0);
  ASSERT_EQ(gCurrentThread, t);
  ASSERT_EQ(t->depth, 1);
  EXPECT_EQ(gCurrentFrame, &t->frames[1]);
  ScriptObject* o = FindObjectByName("start");
  EXPECT_EQ(t->frames[0].pc, o->base + 4);
  EXPECT_EQ(t->frames[0].decideJump, o->base + 12);
  EXPECT_EQ(t->frames[0].cancelJump, 0u);
  EXPECT_EQ(t->frames[1].pc, o->base + 32);  // the save point's call runs again
  EXPECT_EQ(t->frames[1].sp, 3);
  EXPECT_EQ(t->frames[1].discardResult, 1);
  EXPECT_EQ(t->frames[1].line, 9);
  EXPECT_GE(t->stackCapacity, 3 + 1024);
  EXPECT_EQ(FormatScriptValue(*FindVariableByName("@i")), "int 3");
  EXPECT_EQ(FormatScriptValue(*FindVariableByName("@s")), "string \"hi\"");
  EXPECT_EQ(FindVariableByName("@s")->scope, SCOPE_GLOBAL);
  EXPECT_EQ(FormatScriptValue(*FindVariableByName("%t")), "float 2.5");
  EXPECT_EQ(FindVariableByName("%t")->scope, SCOPE_THREAD);
  ScriptValue* arr = FindVariableByName("@arr");
  EXPECT_EQ(FormatScriptValue(*arr), "int_array 1x1x3 [1, 2, 3]");
  EXPECT_EQ(t->stack[1].arr, arr->arr);  // shared again
  EXPECT_EQ(t->stack[1].scope, SCOPE_LOCAL);
  EXPECT_EQ(FormatScriptValue(t->stack[2]), "string_array 1x1x2 [\"a\", \"\"]");

  // Saving right after the load writes the loaded frames with empty tables.
  ASSERT_TRUE(WriteSaveFile(SlotFile(2).c_str()));
  std::vector<uint8_t> after = ReadFileVector(SlotFile(2));
  ASSERT_EQ(after.size(), kSaveHeaderBytes + 2 * kSavedFrameBytes);
  EXPECT_EQ(std::memcmp(after.data() + kSaveHeaderBytes, expected.data() + kSaveHeaderBytes, 2 * kSavedFrameBytes), 0);
}

TEST_F(SaveFileTest, ThumbnailTravelsWithTheFile) {
  BuildScene();
  gSaveEnabled = gSavePointActive = 1;
  Page* screen = CreateClearPage24(8, 4, 0);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 8 * 3; ++x) PageRow(screen, y)[x] = static_cast<uint8_t>(y * 40 + x);
  ASSERT_TRUE(CaptureThumbnail(screen, 2, 1));
  TakeSaveSnapshot();
  ASSERT_TRUE(WriteSaveFile(SlotFile(3).c_str()));
  std::vector<uint8_t> file = ReadFileVector(SlotFile(3));
  int32_t w, h;
  const uint8_t* thumb = GetThumbnail(&w, &h);
  ASSERT_TRUE(thumb);
  std::vector<uint8_t> pixels(thumb, thumb + 6);
  uint8_t backlog[kBacklogBytes] = {};
  ASSERT_EQ(file, ExpectedFile("", 0, backlog, pixels, 2, 1));
  // A load brings the file's thumbnail back in place of the held one.
  ASSERT_TRUE(CaptureThumbnail(screen, 3, 3));
  ResetScriptState();
  std::strcpy(gLoadPath, SlotFile(3).c_str());
  ASSERT_TRUE(LoadSaveFile());
  thumb = GetThumbnail(&w, &h);
  ASSERT_TRUE(thumb);
  EXPECT_EQ(w, 2);
  EXPECT_EQ(h, 1);
  EXPECT_EQ(std::vector<uint8_t>(thumb, thumb + 6), pixels);
  FreePage(screen, 1);
}

TEST_F(SaveFileTest, DamagedFilesAreRefusedWithoutAChange) {
  BuildScene();
  gSaveEnabled = gSavePointActive = 1;
  TakeSaveSnapshot();
  ASSERT_TRUE(WriteSaveFile(SlotFile(1).c_str()));
  const std::vector<uint8_t> good = ReadFileVector(SlotFile(1));
  auto with = [&](size_t at, int32_t v) {
    std::vector<uint8_t> b = good;
    PutU32(b.data() + at, static_cast<uint32_t>(v));
    return b;
  };
  size_t frames = kSaveHeaderBytes, records = frames + 2 * kSavedFrameBytes, blob = records + 7 * 16;
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
  };
  std::vector<Case> cases = {
      {"empty", {}},
      {"header cut", std::vector<uint8_t>(good.begin(), good.begin() + 1000)},
      {"frames cut", std::vector<uint8_t>(good.begin(), good.begin() + frames + 100)},
      {"records cut", std::vector<uint8_t>(good.begin(), good.begin() + records + 20)},
      {"blob cut", std::vector<uint8_t>(good.begin(), good.end() - 1)},
      {"foreign magic", with(0, 0x6C6C6548)},
      {"depth 256", with(kHdrDepth, 256)},
      {"negative depth", with(kHdrDepth, -1)},
      {"thumbnail beyond file", [&] {
         std::vector<uint8_t> b = with(kHdrThumbW, 100);
         PutU32(b.data() + kHdrThumbH, 100);
         return b;
       }()},
      {"negative globals", with(kHdrGlobals, -3)},
      {"huge stack count", with(kHdrStack, 0x7FFFFFF0)},
      {"blob size beyond file", with(kHdrBlob, 1 << 20)},
      {"object offset outside blob", with(records + 16 + 8, 5000)},
      {"array where a string is", with(records + 16 + 8, 15)},
      {"pc beyond the code", with(frames + 128, 1 << 20)},
      {"jump beyond the code", with(frames + 148, 1 << 20)},
      {"negative sp", with(frames + kSavedFrameBytes + 136, -1)},
      {"top sp near INT32_MAX", with(frames + kSavedFrameBytes + 136, 0x7FFFFF00)},
      {"top sp past the stack limit", with(frames + kSavedFrameBytes + 136, kMaxStackSlots - 1023)},
      {"lower frame base near INT32_MAX", with(frames + 132, 0x7FFFFFF0)},
      {"name without NUL", [&] {
         std::vector<uint8_t> b = good;
         std::memset(b.data() + frames, 'A', 128);
         return b;
       }()},
      {"string size beyond blob", with(blob + 8, 1000)},
      {"an object in the thread's own slot 0", [&] {
         std::vector<uint8_t> b = with(records + 4 * 16 + 4, VT_STRING);
         PutU32(b.data() + records + 4 * 16 + 8, 0);
         return b;
       }()},
      {"array dims negative", with(blob + 15 + 8, -2)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ResetScriptState();
    SetIntVariable("@keep", 5);
    ScriptThread* t = FindThreadById(0);
    CallFrame before = t->frames[0];
    int32_t depth = t->depth;
    WriteFileBytes("damaged.sav", c.bytes);
    std::strcpy(gLoadPath, "damaged.sav");
    EXPECT_FALSE(LoadSaveFile());
    EXPECT_EQ(gGlobalVars.count, 1);
    ScriptValue* keep = FindVariableByName("@keep");
    ASSERT_NE(keep, nullptr);
    EXPECT_EQ(keep->i, 5);
    EXPECT_EQ(t->depth, depth);
    EXPECT_EQ(std::memcmp(&t->frames[0], &before, sizeof before), 0);
    EXPECT_EQ(t->threadVars.count, 0);
    // Saving and save points are enabled as after any load.
    EXPECT_EQ(gSaveEnabled, 1);
  }
  // A FIFO in place of the file is refused at once, like a missing one.
  ResetScriptState();
  ASSERT_EQ(mkfifo("fifo.sav", 0600), 0);
  std::strcpy(gLoadPath, "fifo.sav");
  EXPECT_FALSE(LoadSaveFile());
  // The good file still loads.
  ResetScriptState();
  std::strcpy(gLoadPath, SlotFile(1).c_str());
  EXPECT_TRUE(LoadSaveFile());
}

TEST_F(SaveFileTest, AFailedWriteKeepsTheOldSaveAndTellsThePlayer) {
  BuildScene();
  gSaveEnabled = gSavePointActive = 1;
  TakeSaveSnapshot();
  ASSERT_TRUE(WriteSaveFile(SlotFile(1).c_str()));
  std::vector<uint8_t> old = ReadFileVector(SlotFile(1));
  SetIntVariable("@i", 100);
  TakeSaveSnapshot();
  SetIntVariable("#e", 1);  // the system file is still written after a failed save
  SetSaveWriteFailureAfter(41952 + 10);
  plat::HeadlessMessageBoxes().transcript.clear();
  EXPECT_FALSE(WriteSaveFile(SlotFile(1).c_str()));
  SetSaveWriteFailureAfter(-1);
  EXPECT_EQ(ReadFileVector(SlotFile(1)), old);
  ASSERT_EQ(plat::HeadlessMessageBoxes().transcript.size(), 1u);
  EXPECT_NE(plat::HeadlessMessageBoxes().transcript[0].request.textUtf8.find("ファイルの書き込みでエラーが発生しました"),
            std::string::npos);
  EXPECT_TRUE(fs::exists("savedata/velarn_system.vrs"));
}

// save_point in a script: disabled saving changes only the title; enabled, the snapshot
// holds the values of that moment; a load resumes at the save point with its argument.
TEST_F(SaveFileTest, ScriptResumesAtItsSavePoint) {
  const char* source = R"(.lines 10
.function $main
.entry $main
  PUSH_STRING "old"
  CALL_BUILTIN_DISCARD save_point 1
  CALL_BUILTIN_DISCARD save_enable 0
  CALL_BUILTIN_DISCARD save_menu_enable 0
  PUSH_INT 7
  ASSIGN_INT_POP @g:int
  PUSH_STRING "here"
  CALL_BUILTIN_DISCARD save_point 1
  PUSH_VAR @g:int
  PUSH_INT 1
  ADD_INT
  ASSIGN_INT_POP @r:int
  PUSH_INT 50
  ASSIGN_INT_POP @g:int
  RETURN
)";
  std::string error;
  ASSERT_NE(vlasm::AssembleAndInstall("start", source, &error), nullptr) << error;
  StartScriptObject("start");
  HeadlessRunResult r = RunThreadsHeadless(100);
  ASSERT_TRUE(r.finished);
  EXPECT_EQ(FindVariableByName("@r")->i, 8);
  SelectScriptThread(NewScriptThread(0));  // the built-ins below run on a thread
  EXPECT_EQ(CallText("get_current_info$"), "here");
  EXPECT_EQ(gSaveGlobals.count, 1);
  EXPECT_EQ(CallInt("do_save", {Int(4)}), 0);
  ASSERT_TRUE(fs::exists("savedata/velarn_0004.sav"));

  // The load road: do_load prepares, the reset empties, the loader rebuilds.
  EXPECT_EQ(CallInt("do_load", {Int(4)}), 0);
  EXPECT_EQ(gVMState, VM_LOAD);
  EXPECT_EQ(gAfterLoad, 1);
  ResetScriptState();
  ASSERT_TRUE(LoadSaveFile());
  EXPECT_EQ(FindVariableByName("@g")->i, 7);
  EXPECT_EQ(FindVariableByName("@r"), nullptr);
  SetVMState(VM_RUN);
  r = RunThreadsHeadless(100);
  ASSERT_TRUE(r.finished);
  EXPECT_EQ(FindVariableByName("@r")->i, 8);
  EXPECT_EQ(FindVariableByName("@g")->i, 50);
  SelectScriptThread(NewScriptThread(0));
  EXPECT_EQ(CallText("get_current_info$"), "here");
  // The resumed save point took a fresh snapshot.
  EXPECT_EQ(gSaveGlobals.count, 1);
}

TEST_F(SaveFileTest, SavePointWhileDisabledKeepsTheEarlierSnapshot) {
  BuildScene();
  gSaveEnabled = gSavePointActive = 1;
  TakeSaveSnapshot();
  std::vector<uint8_t> first;
  ASSERT_TRUE(BuildSaveFile(&first));
  gSavePointActive = 0;
  SetIntVariable("@i", 42);
  PushString("new title");
  const BuiltinEntry* e = FindBuiltinByName("save_point");
  int32_t height = GetStackHeight();
  CallBuiltin(e->hash, 1, true);
  EXPECT_EQ(GetStackHeight(), height - 1);  // the argument and the dropped result are gone
  EXPECT_EQ(CallText("get_current_info$"), "new title");
  std::vector<uint8_t> second;
  ASSERT_TRUE(BuildSaveFile(&second));
  ASSERT_EQ(first.size(), second.size());
  EXPECT_EQ(std::memcmp(first.data() + 144, second.data() + 144, first.size() - 144), 0);
}

}  // namespace
