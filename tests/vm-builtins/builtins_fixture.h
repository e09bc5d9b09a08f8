// Calls general built-ins through the dispatcher on thread 0 of a fresh script state,
// in a temporary working folder, with the headless boxes and scripted dialogs.
#pragma once
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <variant>
#include <vector>

#include "foundation/content.h"
#include "foundation/env.h"
#include "foundation/fastread.h"
#include "foundation/hub.h"
#include "foundation/msgbox.h"
#include "foundation/sjis.h"
#include "platform/headless/headless.h"
#include "platform/platform.h"
#include "vm/builtins_general.h"
#include "vm/dispatch.h"
#include "vm/error.h"
#include "vm/headless_run.h"
#include "vm/runmode.h"
#include "vm/thread.h"
#include "vm/value.h"

namespace fs = std::filesystem;

// CP932 bytes of a UTF-8 literal.
inline std::string J(const char8_t* utf8) { return Utf8ToCp932(reinterpret_cast<const char*>(utf8)); }

// A type of its own, so that a test marks string arguments explicitly and they cannot be mixed up
// with the other kinds in Arg.
struct Str {
  std::string text;  // CP932
};
using Arg = std::variant<int32_t, float, Str, ScriptValue>;

// A result taken off the stack; owns its reference.
struct Result {
  ScriptValue v{};
  Result() = default;
  Result(const Result&) = delete;
  // The source is reset to a default value after the move, so its destructor does not release the
  // reference a second time. Copying is disabled for the same reason.
  Result(Result&& o) noexcept : v(o.v) { o.v = ScriptValue{}; }
  ~Result() { ReleaseValue(&v); }
  // Reads the int field without looking at the type, so the caller has to know what the built-in
  // returns.
  int32_t Int() const { return v.i; }
  float Float() const { return v.f; }
  // size counts the terminator, hence the minus one. Using the length keeps zero bytes inside the
  // text visible to a comparison, and the marker makes a wrong result type readable in the failure
  // message.
  std::string Text() const { return v.type == VT_STRING ? std::string(v.str->text, v.str->size - 1) : "<not a string>"; }
};

// Each test gets its own working folder and freshly reset globals, because mounts, hooks,
// registered built-ins and dialogs are process-wide and would carry over from one test to the
// next.
class BuiltinsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/velarn-builtins-XXXXXX";
    root_ = mkdtemp(tmpl);
    old_ = fs::current_path();
    fs::current_path(root_);
    // Settings kept under the XDG configuration folder go to the temporary folder this way and
    // leave the user's own settings untouched.
    setenv("XDG_CONFIG_HOME", (root_ + "/config").c_str(), 1);
    plat::SetExitHook(plat::ThrowingExitHook);
    plat::MarkMainThread();
    auto& boxes = plat::HeadlessMessageBoxes();
    boxes.transcript.clear();
    boxes.Script({});
    // Setting the BOXES environment variable echoes the boxes to stderr, which helps when a test
    // is run by hand.
    boxes.writeToStderr = getenv("BOXES") != nullptr;
    plat::HeadlessSys().clipboard.clear();
    plat::HeadlessSys().hasClipboard = false;
    ResetMounts();
    ResetFastRead();
    FreeEnvList();
    ResetEnvCaches();
    SetMainWindow(0);
    SetRunMode(0);  // development: reports are observed
    // Must come before the observer is installed, which reaches the list through this pointer.
    errors_ = &errorsStore_;
    errorsStore_.clear();
    ScriptErrorHooks hooks;
    hooks.observe = [](const char* text) { Errors().push_back(text); };
    SetScriptErrorHooks(hooks);
    UnregisterAllBuiltins();
    ASSERT_TRUE(RegisterGeneralBuiltins());
    SetGeneralBuiltinHooks({});
    SetLauncher(&launcher_);
    auto& dialogs = DefaultScriptedDialogs();
    // Assigning a new object drops queued answers and recorded requests of an earlier test in one
    // step. The null passed to SetDialogs below puts this default object back in use.
    dialogs = ScriptedDialogs();
    SetDialogs(nullptr);
    EnsureScriptState();
  }
  void TearDown() override {
    plat::Message m;
    while (plat::Windows().Peek(m)) {  // a destroyed window leaves its quit message
    }
    // Closing completes files that are still being written, so it has to happen while the folder
    // exists.
    CloseAllTextFiles();
    ShutdownScriptState();
    UnregisterAllBuiltins();
    SetScriptErrorHooks({});
    SetLauncher(nullptr);
    SetLocalTimeSource(nullptr);
    ResetMounts();
    ResetFastRead();
    fs::current_path(old_);
    fs::remove_all(root_);
    plat::SetExitHook(nullptr);
  }

  static std::vector<std::string>& Errors() { return *errors_; }

  static void PushArg(const Arg& a) {
    if (auto* i = std::get_if<int32_t>(&a)) PushInt(*i);
    else if (auto* f = std::get_if<float>(&a)) PushFloatValue(*f);
    else if (auto* s = std::get_if<Str>(&a)) PushStringBytes(s->text.data(), s->text.size());
    else {
      ScriptValue v;
      // The stack gets a copy, since the value passed in still belongs to the Result it came from.
      CopyValue(&v, &std::get<ScriptValue>(a));
      PushValue(&v);
    }
  }

  // Calls the built-in by name with the arguments in script order; returns its result.
  static Result Call(const char* name, std::vector<Arg> args = {}) {
    const BuiltinEntry* e = FindBuiltinByName(name);
    EXPECT_NE(e, nullptr) << name;
    if (!e) return Result();
    int32_t height = GetStackHeight();
    // The last argument is pushed first, which leaves the first one on top.
    for (size_t k = args.size(); k-- > 0;) PushArg(args[k]);
    CallBuiltin(e->hash, static_cast<int32_t>(args.size()), false);
    EXPECT_EQ(GetStackHeight(), height + 1) << name;
    Result r;
    r.v = *GetStackTop();
    --gCurrentFrame->sp;  // the reference moves into r
    return r;
  }

  // Creates the folders on the way and replaces an existing file. Binary mode keeps line ends as
  // given, and the temporary stream is closed at the end of the statement, so the bytes are on
  // hand for the next call.
  static void WriteFile(const std::string& path, const std::string& bytes) {
    fs::path p(path);
    if (p.has_parent_path()) fs::create_directories(p.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
  }
  // A file that cannot be opened reads as an empty string, so a test that cares about the
  // difference has to check for existence as well.
  static std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  const std::vector<plat::BoxRecord>& Boxes() { return plat::HeadlessMessageBoxes().transcript; }

  std::string root_;
  fs::path old_;
  RecordingLauncher launcher_;
  static inline std::vector<std::string>* errors_ = nullptr;
  std::vector<std::string> errorsStore_;
};
