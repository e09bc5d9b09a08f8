// A fresh sprite world for each test: a 640 x 480 frontbuffer with its dirty map, the
// script clock under the test's control, the sprite built-ins registered on thread 0,
// and script error reports collected as CP932 text.
#pragma once
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <variant>
#include <vector>

#include "foundation/env.h"
#include "foundation/sjis.h"
#include "graphics/builtins_sprite.h"
#include "graphics/compositor.h"
#include "graphics/dirty.h"
#include "graphics/frontbuffer_link.h"
#include "graphics/kernels.h"
#include "graphics/page.h"
#include "graphics/screen.h"
#include "graphics/sprite.h"
#include "platform/clock.h"
#include "platform/headless/headless.h"
#include "platform/platform.h"
#include "platform/presenter.h"
#include "vm/dispatch.h"
#include "vm/error.h"
#include "vm/headless_run.h"
#include "vm/interp.h"
#include "vm/runmode.h"
#include "vm/thread.h"
#include "vm/value.h"

// The literal is already UTF-8, so the cast changes the pointer type and no bytes; the result can
// be compared with the CP932 text in errors_.
inline std::string J(const char8_t* utf8) { return Utf8ToCp932(reinterpret_cast<const char*>(utf8)); }

// A type of its own keeps a float apart from an int when an Arg is built, so the value is pushed
// as a float rather than converted.
struct ArgF {
  float f;
};
using Arg = std::variant<int32_t, ArgF, std::string>;

class SpriteWorld : public ::testing::Test {
 protected:
  void SetUp() override {
    plat::MarkMainThread();
    plat::HeadlessMessageBoxes().writeToStderr = false;
    plat::HeadlessMessageBoxes().Script({});
    FreeEnvList();
    ResetEnvCaches();
    SetRunMode(0);
    errors_.clear();
    gErrors = &errors_;
    ScriptErrorHooks hooks;
    // The lambda captures nothing, so it reaches the current test's list through the static
    // gErrors, which must be set before a script error is reported.
    hooks.observe = [](const char* text) { gErrors->push_back(text); };
    SetScriptErrorHooks(hooks);
    SetScriptRetryLimit(2);
    EnsureScriptState();
    UnregisterAllBuiltins();
    ASSERT_TRUE(RegisterSpriteBuiltins());
    InstallSpriteSystem();
    // Starting above 0 lets a test write a stamp of 0 and still tell it from one taken from the
    // clock.
    gScriptTime = 1000;
    ResetFramePacing();
    SetSpriteFreezeCount(0);
    ResetScreenState();
    front_ = CreateClearPage24(640, 480, 1);
    // The page must be in place first, because the dirty map is made for whatever page is the
    // frontbuffer at that moment.
    SetFrontbuffer(front_);
    CreateFrontbufferDirtyMap(1);
  }
  void TearDown() override {
    // Sprites go before the pages they point to, and the frontbuffer link is cleared before its
    // page is freed.
    ReleaseSpriteAll();
    SetFrontbuffer(nullptr);
    ResetScreenState();
    FreeAllPages();
    SetSpriteFreezeCount(0);
    ShutdownScriptState();
    UnregisterAllBuiltins();
    SetScriptErrorHooks({});
    SetScriptRetryLimit(0);
    FreeEnvList();
    ResetEnvCaches();
    plat::SetClock(nullptr);
  }

  static void Env(const std::string& text) {
    FreeEnvList();
    // The text is copied into a local string because ReadEnvText is given a writable buffer. The
    // caches are reset after reading, so a value cached from an earlier text isn't used.
    std::string t = text + "[EOF]\n";
    ReadEnvText(t.data(), t.size());
    ResetEnvCaches();
  }

  // A 24-bit page of one colour 0xRRGGBB.
  static Page* Solid(int32_t w, int32_t h, uint32_t rgb, int32_t locked = 0) {
    Page* p = CreatePage24(w, h, locked);
    PageRect all{0, 0, w, h};
    // The fill colour has red in its low byte, so the outer bytes trade places: 0x123456 is passed
    // as 0x563412.
    FillPageRect(p, &all, ((rgb & 0xFF) << 16) | (rgb & 0xFF00) | ((rgb >> 16) & 0xFF));
    return p;
  }
  static void Paint(Page* p, int32_t x, int32_t y, int32_t w, int32_t h, uint32_t rgb) {
    PageRect r{x, y, w, h};
    FillPageRect(p, &r, ((rgb & 0xFF) << 16) | (rgb & 0xFF00) | ((rgb >> 16) & 0xFF));
  }
  // 0xRRGGBB of a 24-bit page pixel.
  static uint32_t Px(const Page* p, int32_t x, int32_t y) {
    // Pixels are stored as blue, green, red, so q[2] is the red byte.
    const uint8_t* q = PageRow(p, y) + 3 * x;
    return (uint32_t(q[2]) << 16) | (uint32_t(q[1]) << 8) | q[0];
  }
  // The cell covers the whole source page. A new sprite starts parked, and writing posX and posY
  // directly marks nothing, so the cell is marked by hand for the next UpdateSprites to draw it.
  static Sprite* Make(Page* src, int32_t x, int32_t y, Page* dest = nullptr) {
    Sprite* s = CreateSprite(src, 0, 0, src->width, src->height, dest ? dest : GetFrontbuffer());
    s->posX = x;
    s->posY = y;
    MarkSpriteCell(s);
    return s;
  }
  static void MarkAll(Page* p) {
    PageRect all{0, 0, p->width, p->height};
    MarkPageDirty(p, &all);
  }

  static void PushArg(const Arg& a) {
    if (auto* i = std::get_if<int32_t>(&a)) PushInt(*i);
    else if (auto* f = std::get_if<ArgF>(&a)) PushFloatValue(f->f);
    else {
      const std::string& s = std::get<std::string>(a);
      PushStringBytes(s.data(), s.size());
    }
  }
  // Calls a built-in with its arguments in script order. Returns the int result, or -999
  // when the built-in asked to be called again (nothing pushed).
  static int32_t Call(const char* name, std::vector<Arg> args = {}) {
    const BuiltinEntry* e = FindBuiltinByName(name);
    EXPECT_NE(e, nullptr) << name;
    if (!e) return -12345;
    const int32_t height = GetStackHeight();
    // Pushing from the last argument to the first leaves the first one on top of the stack. The
    // test comes before the decrement, so the unsigned index is never used below 0 and an empty
    // list pushes nothing.
    for (size_t k = args.size(); k-- > 0;) PushArg(args[k]);
    gVMState = VM_RUN;
    CallBuiltin(e->hash, static_cast<int32_t>(args.size()), false);
    if (gVMState == VM_YIELD) {  // not finished: the arguments stay for the repeat
      // Each leftover argument is released before its slot is dropped, which brings the stack back
      // to the height it had before the call.
      while (GetStackHeight() > height) {
        ReleaseValue(GetStackTop());
        --gCurrentFrame->sp;
      }
      gCurrentFrame->pc += 8;
      gVMState = VM_RUN;
      return -999;
    }
    // A finished built-in has replaced its arguments with exactly one result.
    EXPECT_EQ(GetStackHeight(), height + 1) << name;
    ScriptValue v = *GetStackTop();
    --gCurrentFrame->sp;
    // The int is read before ReleaseValue. The value's type isn't checked, so this helper suits
    // built-ins that return an int.
    const int32_t r = v.i;
    ReleaseValue(&v);
    return r;
  }
  static int32_t H(const Sprite* s) { return static_cast<int32_t>(s->handle); }
  static int32_t H(const Page* p) { return static_cast<int32_t>(p->handle); }

  Page* front_ = nullptr;
  std::vector<std::string> errors_;
  static inline std::vector<std::string>* gErrors = nullptr;
};
