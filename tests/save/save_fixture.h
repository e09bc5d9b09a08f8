// A fresh script state in a temporary working folder with the save built-ins, hooks
// that record what the save data calls, and a byte builder for files made by hand.
#pragma once
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "foundation/env.h"
#include "foundation/fastread.h"
#include "foundation/hash.h"
#include "foundation/registry.h"
#include "foundation/sjis.h"
#include "graphics/page.h"
#include "platform/dialog_host.h"
#include "platform/headless/headless.h"
#include "platform/platform.h"
#include "save/atomic_file.h"
#include "save/dialogs.h"
#include "save/save_data.h"
#include "save/serialise.h"
#include "vlasm/vlasm.h"
#include "vm/dispatch.h"
#include "vm/error.h"
#include "vm/headless_run.h"
#include "vm/interp.h"
#include "vm/object.h"
#include "vm/runmode.h"
#include "vm/thread.h"
#include "vm/variables.h"

namespace fs = std::filesystem;

// CP932 bytes of a UTF-8 literal.
inline std::string J(const char8_t* utf8) { return Utf8ToCp932(reinterpret_cast<const char*>(utf8)); }

// Little-endian bytes appended field by field.
struct Bytes {
  // Bytes are only ever appended, so size() is also the offset of whatever comes next; tests read
  // it just before adding an object to learn the offset a record must name.
  std::vector<uint8_t> b;
  Bytes& U32(uint32_t v) {
    // Shifting puts the lowest byte first whatever the host's byte order: 0x1234 becomes 34 12 00
    // 00.
    for (int k = 0; k < 4; ++k) b.push_back(static_cast<uint8_t>(v >> (8 * k)));
    return *this;
  }
  Bytes& I32(int32_t v) { return U32(static_cast<uint32_t>(v)); }
  Bytes& Raw(const void* p, size_t n) {
    b.insert(b.end(), static_cast<const uint8_t*>(p), static_cast<const uint8_t*>(p) + n);
    return *this;
  }
  Bytes& Text(const std::string& s, size_t width) {  // NUL-padded to width
    std::string t = s;
    // resize also cuts, so a text of width bytes or more ends up without a NUL. "VelarnSysV1.100"
    // has 15 characters, which leaves exactly one NUL at width 16.
    t.resize(width, '\0');
    return Raw(t.data(), width);
  }
  Bytes& Zeros(size_t n) {
    b.insert(b.end(), n, 0);
    return *this;
  }
  Bytes& Fill(size_t n, uint8_t seed) {
    // The cast wraps at 256, so seed 250 gives 250, 1, 8 and so on.
    for (size_t k = 0; k < n; ++k) b.push_back(static_cast<uint8_t>(seed + k * 7));
    return *this;
  }
  Bytes& Record(uint32_t hash, int32_t type, int32_t third, uint32_t fourth) {
    return U32(hash).I32(type).I32(third).U32(fourth);
  }
  // A string object: refCount, mark = own offset, size, text + NUL.
  Bytes& Str(int32_t refs, const std::string& text) {
    // The offset is taken before anything is appended, because the mark must name the object's own
    // start. It is right only if this builder holds the blob alone, so tests build the blob
    // separately and copy it behind the header. The size counts the NUL: "abc" stores 4 and takes
    // 12 + 4 = 16 bytes.
    int32_t at = static_cast<int32_t>(b.size());
    I32(refs).I32(at).I32(static_cast<int32_t>(text.size() + 1));
    Raw(text.data(), text.size());
    b.push_back(0);
    return *this;
  }
  size_t size() const { return b.size(); }
};

// Works both ways: hooks and the chooser write what happened here, while a test sets console,
// lastRequest, dialogPath or dialogFails beforehand to decide what they answer.
struct SaveCalls {
  // Events stay in call order, so a test can compare the whole sequence at once.
  std::vector<std::string> log;
  std::vector<std::string> debug;
  int32_t console = 0;
  int32_t lastRequest = 0, activeRequest = -1;
  std::string dialogPath;  // empty: the chooser is cancelled
  bool dialogFails = false;
  std::vector<SaveFileRequest> requests;
};
// The hook lambdas capture nothing and reach this object by name; SetUp replaces it before each
// test.
inline SaveCalls gCalls;

// The file chooser answers from gCalls and records each request.
class ScriptedChooser : public SaveFileChooser {
 public:
  FileChoice Choose(const SaveFileRequest& request, std::string& path) override;
};

// A file that cannot be opened reads as empty, so check for existence separately where the
// difference matters.
inline std::string ReadFileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}
inline std::vector<uint8_t> ReadFileVector(const std::string& path) {
  std::string s = ReadFileBytes(path);
  return std::vector<uint8_t>(s.begin(), s.end());
}
inline void WriteFileBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
  fs::path p(path);
  if (p.has_parent_path()) fs::create_directories(p.parent_path());
  // The stream is a temporary, closed at the end of this statement, so the file is complete when
  // the function returns. An existing file is truncated first.
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

// Gives each test its own working folder, so relative paths such as savedata/ land there. The
// script and save state is global to the process, which is why SetUp and TearDown both reset it.
class SaveTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/velarn-save-XXXXXX";
    // mkdtemp writes the final name over the X's, so the template must be a writable array and not
    // a string literal.
    root_ = mkdtemp(tmpl);
    old_ = fs::current_path();
    fs::current_path(root_);
    setenv("XDG_CONFIG_HOME", (root_ + "/config").c_str(), 1);
    plat::SetExitHook(plat::ThrowingExitHook);
    plat::MarkMainThread();
    auto& boxes = plat::HeadlessMessageBoxes();
    boxes.transcript.clear();
    boxes.Script({});
    boxes.writeToStderr = false;
    ResetFastRead();
    FreeEnvList();
    ResetEnvCaches();
    SetRunMode(0);
    SetScriptRetryLimit(1);
    ScriptErrorHooks eh;
    eh.observe = [](const char* text) { gCalls.log.push_back(std::string("error:") + Cp932ToUtf8(text)); };
    SetScriptErrorHooks(eh);
    SetVmHooks(VmHooks{});
    gCalls = SaveCalls{};
    // Hooks go in before ResetScriptState below, which already calls some of them. The log may
    // therefore hold entries when a test body starts; clear it before comparing a sequence.
    SetSaveHooks(RecordingHooks());
    SetSaveFileChooser(&chooser_);
    UnregisterAllBuiltins();
    ASSERT_TRUE(RegisterSaveBuiltins());
    // Comes last because the first reset looks for the system file, which needs the working folder
    // and hooks in place.
    ResetScriptState();
  }

  void TearDown() override {
    // The test's own references go first, since the live counts checked at the end include them.
    ReleaseHeld();
    ShutdownScriptState();
    for (int k = 0; k < 3; ++k) FreeSaveTable(k);
    ResetSaveDataForTests();
    UnregisterAllBuiltins();
    SetScriptErrorHooks({});
    SetSaveHooks({});
    SetSaveFileChooser(nullptr);
    SetLoadSaveDialogHost(nullptr);
    SetSaveDialogTime(nullptr);
    // Leaves the temporary folder before deleting it.
    fs::current_path(old_);
    fs::remove_all(root_);
    plat::SetExitHook(nullptr);
    // These counts must come after all the releases above. A count over zero points to a missing
    // release, one below zero to an extra one.
    EXPECT_EQ(LiveScriptStrings(), 0) << "strings leaked or released twice";
    EXPECT_EQ(LiveScriptArrays(), 0) << "arrays leaked or released twice";
  }

  static SaveHooks RecordingHooks() {
    SaveHooks h;
    h.storeSoundState = [](uint8_t* out) {
      // A pattern that differs from byte to byte (1, 4, 7, ...) shows up shifted data: if the
      // block comes back in place, byte 1 is 4 and the volume hook below logs "volumes:4".
      for (size_t k = 0; k < kSoundStateBytes; ++k) out[k] = static_cast<uint8_t>(k * 3 + 1);
    };
    h.restoreSoundVolumes = [](const uint8_t* in) { gCalls.log.push_back("volumes:" + std::to_string(in[1])); };
    h.isConsoleShown = [] { return gCalls.console; };
    h.refreshMenu = [] { gCalls.log.push_back("menu"); };
    h.getLastRequest = [] { return gCalls.lastRequest; };
    h.setActiveRequest = [](int32_t c) { gCalls.activeRequest = c; };
    h.setLastRequest = [](int32_t c) { gCalls.lastRequest = c; };
    h.parkClickAreas = [] { gCalls.log.push_back("park"); };
    h.restoreClickAreas = [] { gCalls.log.push_back("unpark"); };
    h.freeParkedClickAreas = [] { gCalls.log.push_back("free-parked"); };
    h.closeMovieWindow = [] { gCalls.log.push_back("close-movie"); };
    h.debugOutput = [](const char* text) { gCalls.debug.push_back(Cp932ToUtf8(text)); };
    return h;
  }

  // Starts a new process as far as the save data goes: the eternal table is gone, so
  // the next reset reads the system file again.
  static void NewProcess() {
    // The folder, hooks and gCalls are left alone, so files written earlier are still there to be
    // read and recorded calls carry on from before.
    ShutdownScriptState();
    for (int k = 0; k < 3; ++k) FreeSaveTable(k);
    ResetSaveDataForTests();
    ResetScriptState();
  }

  // A result taken off the stack as text or int.
  static ScriptValue CallBi(const char* name, const std::vector<ScriptValue>& args = {}) {
    const BuiltinEntry* e = FindBuiltinByName(name);
    EXPECT_NE(e, nullptr) << name;
    int32_t height = GetStackHeight();
    // Arguments are pushed last to first, which leaves the first one on top. Testing before
    // decrementing lets the unsigned index reach 0 and skips the loop for an empty list.
    for (size_t k = args.size(); k-- > 0;) {
      ScriptValue v;
      CopyValue(&v, &args[k]);
      PushValue(&v);
    }
    CallBuiltin(e->hash, static_cast<int32_t>(args.size()), false);
    // The built-in must take all its arguments and leave one result, hence one above the height
    // measured before the pushes.
    EXPECT_EQ(GetStackHeight(), height + 1) << name;
    // The result is moved out: sp is lowered by hand without a release, so the caller now owns the
    // reference and must call ReleaseValue, as CallInt and CallText do.
    ScriptValue r = *GetStackTop();
    --gCurrentFrame->sp;
    return r;
  }
  static int32_t CallInt(const char* name, const std::vector<ScriptValue>& args = {}) {
    ScriptValue r = CallBi(name, args);
    int32_t v = r.i;
    ReleaseValue(&r);
    return v;
  }
  static std::string CallText(const char* name, const std::vector<ScriptValue>& args = {}) {
    ScriptValue r = CallBi(name, args);
    // size includes the NUL, hence the - 1. Another type gives a marker text, so a comparison
    // fails readably.
    std::string s = r.type == VT_STRING ? std::string(r.str->text, r.str->size - 1) : "<not a string>";
    ReleaseValue(&r);
    return s;
  }
  static ScriptValue Int(int32_t v) {
    ScriptValue s{};
    s.type = VT_INT;
    s.i = v;
    return s;
  }
  // Argument strings own nothing beyond the call: keep them in the test's list.
  ScriptValue Text(const std::string& cp932) {
    ScriptValue s{};
    s.type = VT_STRING;
    s.str = NewScriptString(cp932.c_str(), cp932.size());
    // The list keeps the creation reference until TearDown, so the value can be passed to several
    // calls.
    held_.push_back(s);
    return s;
  }
  void ReleaseHeld() {
    for (ScriptValue& v : held_) ReleaseValue(&v);
    // Emptying the list makes a second call harmless.
    held_.clear();
  }

  std::string root_;
  fs::path old_;
  std::vector<ScriptValue> held_;
  ScriptedChooser chooser_;
};

inline FileChoice ScriptedChooser::Choose(const SaveFileRequest& request, std::string& path) {
  // Recorded before any answer, so failed and cancelled choices count as requests too. dialogFails
  // wins over dialogPath, and path is written only for a chosen file.
  gCalls.requests.push_back(request);
  if (gCalls.dialogFails) return FileChoice::Failed;
  if (gCalls.dialogPath.empty()) return FileChoice::Cancelled;
  path = gCalls.dialogPath;
  return FileChoice::Chosen;
}
