// A fake font engine with fixed glyphs, a fresh script state, a temporary working folder
// for the save folder, and calls of the text built-ins through the dispatcher.
#pragma once
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <variant>
#include <vector>

#include "foundation/env.h"
#include "foundation/hub.h"
#include "foundation/sjis.h"
#include "graphics/dirty.h"
#include "graphics/page.h"
#include "graphics/screen.h"
#include "platform/font_engine.h"
#include "platform/headless/headless.h"
#include "platform/platform.h"
#include "text/font.h"
#include "text/glyph_cache.h"
#include "text/text.h"
#include "vm/dispatch.h"
#include "vm/error.h"
#include "vm/headless_run.h"
#include "vm/runmode.h"
#include "vm/thread.h"
#include "vm/value.h"

// The u8 literal has the distinct type char8_t in C++20, so it is cast to plain char before
// conversion. Tests can then keep readable UTF-8 in the source and still hand the built-ins CP932
// bytes.
inline std::string J(const char8_t* utf8) { return Utf8ToCp932(reinterpret_cast<const char*>(utf8)); }

// Each character is "ext" raster pixels wide (per code, else 2 x width for double-byte
// and width for single-byte characters) and inks one block of unit x unit pixels at
// (unit - 1 + left, unit - 1 + top) of its cell, so that a drawn character shows as one
// solid pixel at (1, 1) of its output cell.
class FakeFontEngine : public FontEngine {
 public:
  // x and y are kept as the caller passed them, before centring and clipping; code has the byte
  // order of Code().
  struct DrawCall {
    int32_t x, y;
    uint32_t code;
  };
  // Nothing is looked up, so every face succeeds. The last request stays in the fields and selects
  // counts the calls, which lets a test tell a repeated selection from a single one.
  bool SelectFont(const char* face, int32_t height, int32_t width, int32_t charset) override {
    this->face = face;
    this->height = height;
    this->width = width;
    this->charset = charset;
    ++selects;
    return true;
  }
  // An entry in extents wins over the computed width. Otherwise the answer follows the last
  // SelectFont: with width 12 a double-byte character is 24 wide and a single-byte one 12. Before
  // any selection width is 0, and so is the extent.
  int32_t TextExtent(const char* ch, size_t length) override {
    auto it = extents.find(Code(ch, length));
    if (it != extents.end()) return it->second;
    return length == 2 ? 2 * width : width;
  }
  void DrawChar(uint8_t* raster, int32_t w, int32_t h, int32_t stride, int32_t x, int32_t y, const char* ch,
                size_t length) override {
    // The call is recorded before any clipping, so a character that falls wholly outside the
    // raster still appears in draws.
    draws.push_back({x, y, Code(ch, length)});
    const int32_t unit = unitFour ? 4 : 1;
    // x is the centre of the character, not its left edge: with x 24 and an extent of 48 the cell
    // starts at 0.
    const int32_t left = x - TextExtent(ch, length) / 2;
    // The block starts 3 pixels in when unit is 4 and 1 pixel in when unit is 1. With left and y
    // both 0 it covers 3 to 6 in each direction, or just the pixel (1, 1).
    const int32_t ox = left + (unit == 4 ? 3 : 1), oy = y + (unit == 4 ? 3 : 1);
    for (int32_t r = 0; r < unit; ++r)
      for (int32_t c = 0; c < unit; ++c) {
        const int32_t px = ox + c, py = oy + r;
        // Ink is the value 0, and pixels outside w x h are dropped. The row offset is widened to
        // 64 bits before the multiplication so that a large raster cannot overflow it.
        if (px >= 0 && px < w && py >= 0 && py < h) raster[static_cast<int64_t>(py) * stride + px] = 0;
      }
  }
  bool AddFontFile(const char* path) override {
    added.push_back(path);
    return true;
  }
  void RemoveFontFile(const char* path) override { removed.push_back(path); }
  // The first byte becomes the low byte, so the bytes 0x82 0xA0 give 0xA082; keys of extents must
  // be built the same way. The casts to uint8_t keep bytes from 0x80 up from being sign-extended.
  // At least one byte must be passed.
  static uint32_t Code(const char* ch, size_t n) {
    return static_cast<uint8_t>(ch[0]) | (n > 1 ? static_cast<uint32_t>(static_cast<uint8_t>(ch[1])) << 8 : 0u);
  }

  std::string face;
  int32_t height = 0, width = 0, charset = 0, selects = 0;
  bool unitFour = true;  // false: every draw inks a single pixel (1x rendering)
  std::map<uint32_t, int32_t> extents;
  std::vector<DrawCall> draws;
  std::vector<std::string> added, removed;
};

struct Str {
  std::string text;
};
using Arg = std::variant<int32_t, Str>;

// The hook lambdas capture nothing, so whatever they read is a static member that a test sets
// before the call. SetUp puts these back to neutral values, because statics outlive the fixture
// object of each test.
class TextTest : public ::testing::Test {
 protected:
  void SetUp() override {
    plat::SetExitHook(plat::ThrowingExitHook);
    plat::MarkMainThread();
    auto& boxes = plat::HeadlessMessageBoxes();
    boxes.transcript.clear();
    boxes.Script({});
    boxes.writeToStderr = false;
    SetMainWindow(0);
    SetRunMode(0);
    // The pointer is set before the observer is installed, since the observer dereferences it on
    // the first report.
    errors_ = &errorsStore_;
    ScriptErrorHooks hooks;
    hooks.observe = [](const char* text) { errors_->push_back(text); };
    SetScriptErrorHooks(hooks);
    UnregisterAllBuiltins();
    ASSERT_TRUE(RegisterTextBuiltins());
    EnsureScriptState();
    FreeEnvList();
    ResetEnvCaches();
    old_ = std::filesystem::current_path();
    char tmpl[] = "/tmp/velarn-text-XXXXXX";
    // mkdtemp writes the final name into the array it is given, so the template must be a writable
    // array and dir_ can be taken from it only afterwards.
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    std::filesystem::current_path(dir_);
    SetFontEngine(&fake_);
    ResetTextStateForTests();
    TextHooks th;
    th.shouldSkip = [] { return skipping_ ? 1 : 0; };
    th.fontBold = [] { return fontBold_; };
    th.fontShadow = [] { return fontShadow_; };
    th.fuchidori = [] { return fuchidori_; };
    SetTextHooks(th);
    skipping_ = false;
    fontBold_ = fontShadow_ = fuchidori_ = 0;
  }
  // The engine, the hooks and the error observer reach into this fixture, so they are taken out
  // here, before its members are destroyed.
  void TearDown() override {
    ResetTextStateForTests();
    SetTextHooks({});
    SetFontEngine(nullptr);
    ShutdownScriptState();
    UnregisterAllBuiltins();
    SetScriptErrorHooks({});
    FreeAllPages();
    FreeAllDirtyMaps();
    ResetScreenState();
    FreeEnvList();
    ResetEnvCaches();
    // The process leaves the temporary folder before it is deleted; otherwise its working folder
    // would no longer exist for the next test.
    std::filesystem::current_path(old_);
    std::filesystem::remove_all(dir_);
    plat::SetExitHook(nullptr);
  }
  // Replaces the whole environment list instead of adding to it. The caches are reset as well, so
  // that no value looked up under the earlier text survives.
  static void Env(const std::string& text) {
    FreeEnvList();
    ResetEnvCaches();
    ReadEnvText(text.data(), text.size());
  }
  static int32_t Call(const char* name, std::vector<Arg> args = {}) {
    const BuiltinEntry* e = FindBuiltinByName(name);
    EXPECT_NE(e, nullptr) << name;
    if (!e) return 0;
    const int32_t height = GetStackHeight();
    // Arguments are pushed last to first, which leaves the first one on top of the stack. The
    // test-and-decrement form lets the unsigned index stop after 0 and skips the loop for an empty
    // list.
    for (size_t k = args.size(); k-- > 0;) {
      if (auto* i = std::get_if<int32_t>(&args[k])) PushInt(*i);
      else {
        const std::string& s = std::get<Str>(args[k]).text;
        PushStringBytes(s.data(), s.size());
      }
    }
    // An entry with a direct function is called straight through it; the others go through the
    // dispatcher by hash.
    if (e->direct) e->direct(static_cast<int32_t>(args.size()), 0);
    else CallBuiltin(e->hash, static_cast<int32_t>(args.size()), false);
    // Whatever the number of arguments, the built-in must consume them all and leave exactly one
    // result.
    EXPECT_EQ(GetStackHeight(), height + 1) << name;
    const ScriptValue* top = GetStackTop();
    // Only an int result is returned as such; other types give 0. A string is copied to
    // lastString_ before the pop can release it, and lastString_ keeps its old text when the
    // result is not a string.
    int32_t result = top->type == VT_INT ? top->i : 0;
    if (top->type == VT_STRING) lastString_ = top->str->text;
    PopValue();
    return result;
  }
  std::vector<std::string> TakeErrors() {
    std::vector<std::string> out;
    for (const std::string& e : errorsStore_) {
      // Everything up to and including the four characters of the separator is cut, so "a : \nbad"
      // becomes "bad". A report without the separator is kept whole. The store is emptied
      // afterwards, so each call returns only what is new.
      const size_t nl = e.find(" : \n");
      out.push_back(nl == std::string::npos ? e : e.substr(nl + 4));
    }
    errorsStore_.clear();
    return out;
  }
  // Colour 0x00BBGGRR of a 24-bit page's pixel.
  static uint32_t Pixel(const Page* p, int32_t x, int32_t y) {
    // The page stores blue, green, red. The bytes 0x10, 0x20, 0x30 therefore give 0x102030, with
    // red in the low byte.
    const uint8_t* q = PageRow(p, y) + 3 * x;
    return q[2] | (q[1] << 8) | (static_cast<uint32_t>(q[0]) << 16);
  }
  // Offsets from (ox, oy) of every pixel of colour c.
  static std::vector<std::pair<int, int>> Where(const Page* p, uint32_t c, int ox, int oy) {
    std::vector<std::pair<int, int>> out;
    // The scan goes row by row, so expected lists must be sorted by y and then by x. Offsets are
    // negative for pixels above or to the left of the origin.
    for (int y = 0; y < p->height; ++y)
      for (int x = 0; x < p->width; ++x)
        if (Pixel(p, x, y) == c) out.push_back({x - ox, y - oy});
    return out;
  }

  FakeFontEngine fake_;
  std::filesystem::path old_, dir_;
  static inline std::string lastString_;
  static inline bool skipping_ = false;
  static inline int fontBold_ = 0, fontShadow_ = 0, fuchidori_ = 0;
  static inline std::vector<std::string>* errors_ = nullptr;
  std::vector<std::string> errorsStore_;
};
