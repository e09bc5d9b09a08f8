// Calls the graphics built-ins through the dispatcher on thread 0 of a fresh script
// state, with the headless boxes, a content folder for picture files and the reports kept.
#pragma once
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "foundation/hub.h"
#include "foundation/sjis.h"
#include "graphics/builtins.h"
#include "graphics/dirty.h"
#include "graphics/gfx_support.h"
#include "graphics/page.h"
#include "platform/headless/headless.h"
#include "platform/platform.h"
#include "vm/dispatch.h"
#include "vm/error.h"
#include "vm/headless_run.h"
#include "vm/runmode.h"
#include "vm/thread.h"
#include "vm/value.h"

inline std::string J(const char8_t* utf8) { return Utf8ToCp932(reinterpret_cast<const char*>(utf8)); }

struct Str {
  std::string text;
};
// An int array argument of the given elements (innermost dimension = its size).
struct IntArray {
  std::vector<int32_t> values;
};
using Arg = std::variant<int32_t, float, Str, IntArray>;

class GfxBuiltinsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    plat::SetExitHook(plat::ThrowingExitHook);
    plat::MarkMainThread();
    auto& boxes = plat::HeadlessMessageBoxes();
    boxes.transcript.clear();
    boxes.Script({});
    boxes.writeToStderr = false;
    SetMainWindow(0);
    SetRunMode(0);  // development: reports are observed
    errors_ = &errorsStore_;
    ScriptErrorHooks hooks;
    hooks.observe = [](const char* text) { errors_->push_back(text); };
    SetScriptErrorHooks(hooks);
    UnregisterAllBuiltins();
    ASSERT_TRUE(RegisterGraphicsBuiltins());
    SetGraphicsSpriteQueries({});
    EnsureScriptState();
    content_ = std::make_unique<gfxtest::ContentDir>();
    gfxtest::ResetGraphicsState();
  }
  void TearDown() override {
    ShutdownScriptState();
    UnregisterAllBuiltins();
    SetScriptErrorHooks({});
    SetGraphicsSpriteQueries({});
    gfxtest::ResetGraphicsState();
    FreeAllDirtyMaps();
    content_.reset();
    SetScriptRetryLimit(0);
    plat::SetExitHook(nullptr);
  }

  static void PushArg(const Arg& a) {
    if (auto* i = std::get_if<int32_t>(&a)) PushInt(*i);
    else if (auto* f = std::get_if<float>(&a)) PushFloatValue(*f);
    else if (auto* s = std::get_if<Str>(&a)) PushStringBytes(s->text.data(), s->text.size());
    else {
      const auto& values = std::get<IntArray>(a).values;
      ScriptValue v{};
      v.type = VT_INT_ARRAY;
      v.scope = SCOPE_LOCAL;
      v.arr = NewScriptArray(0, 1, 1, static_cast<int32_t>(values.size()));
      for (size_t k = 0; k < values.size(); ++k) v.arr->words[k] = static_cast<uint32_t>(values[k]);
      PushValue(&v);
    }
  }

  // Calls the built-in by name with the arguments in script order; returns its int result.
  static int32_t Call(const char* name, std::vector<Arg> args = {}) {
    const BuiltinEntry* e = FindBuiltinByName(name);
    EXPECT_NE(e, nullptr) << name;
    if (!e) return 0;
    const int32_t height = GetStackHeight();
    for (size_t k = args.size(); k-- > 0;) PushArg(args[k]);
    CallBuiltin(e->hash, static_cast<int32_t>(args.size()), false);
    EXPECT_EQ(GetStackHeight(), height + 1) << name;
    const ScriptValue* top = GetStackTop();
    EXPECT_EQ(top->type, VT_INT) << name;
    const int32_t result = top->i;
    PopValue();
    return result;
  }
  static int32_t H(const Page* p) { return static_cast<int32_t>(p->handle); }
  static Page* P(int32_t handle) { return PageFromHandle(static_cast<uint32_t>(handle)); }

  // The reports since the last look, without their location prefix, and forgets them.
  std::vector<std::string> TakeErrors() {
    std::vector<std::string> out;
    for (const std::string& e : errorsStore_) {
      const size_t nl = e.find(" : \n");
      out.push_back(nl == std::string::npos ? e : e.substr(nl + 4));
    }
    errorsStore_.clear();
    return out;
  }

  static inline std::vector<std::string>* errors_ = nullptr;
  std::vector<std::string> errorsStore_;
  std::unique_ptr<gfxtest::ContentDir> content_;
};
