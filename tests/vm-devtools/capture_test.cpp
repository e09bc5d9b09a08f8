// The frontbuffer built-ins and the screen capture file.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "foundation/env.h"
#include "foundation/hub.h"
#include "foundation/registry.h"
#include "foundation/sjis.h"
#include "graphics-capture/frontbuffer_builtins.h"
#include "graphics/dirty.h"
#include "graphics/page.h"
#include "graphics/screen.h"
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

namespace {

// Checks how the visible part of the frontbuffer becomes a BMP file, and how the built-ins and the
// save dialog behave around it. PatternPage paints each pixel with its own coordinates, so the
// encoded bytes show which pixel was stored where. The Capture fixture resets the screen, pages,
// dirty maps and built-in table for each test, and supplies scripted dialogs, a fixed time and a
// folder of its own. Script errors reach the running test's list through this pointer, since the
// hook itself captures nothing.
std::vector<std::string>* gErrors = nullptr;

// Reads the low byte first. The top byte is cast before its shift, so a value of 0x80 or more is
// not shifted into the sign bit of an int.
uint32_t Le32(const std::vector<uint8_t>& b, size_t at) {
  return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<uint32_t>(b[at + 3]) << 24;
}
uint32_t Le16(const std::vector<uint8_t>& b, size_t at) { return b[at] | b[at + 1] << 8; }

std::vector<uint8_t> ReadAll(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Each pixel's bytes tell its position: B = x, G = y, R = 0x80.
Page* PatternPage(int32_t w, int32_t h) {
  Page* p = CreateClearPage24(w, h, 0);
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) {
      uint8_t* px = PageRow(p, y) + x * 3;
      // Coordinates are kept modulo 256, so on a 640-pixel page column 256 stores 0 again.
      px[0] = static_cast<uint8_t>(x);
      px[1] = static_cast<uint8_t>(y);
      px[2] = 0x80;
    }
  return p;
}

// Stands in for the clock with 9 March 2007, 08:05:03, so proposed file names are predictable.
// Years count from 1900 and months from 0, hence 2 for March.
bool FixedTime(std::tm* out) {
  *out = std::tm{};
  out->tm_year = 2007 - 1900;
  out->tm_mon = 2;
  out->tm_mday = 9;
  out->tm_hour = 8;
  out->tm_min = 5;
  out->tm_sec = 3;
  return true;
}

// Fixture that puts the process-wide screen and script state into a known condition and undoes it
// afterwards. Members such as dialogs_ and errors_ are reached through global pointers while a
// test runs, so TearDown has to detach them before the object goes away.
class Capture : public ::testing::Test {
 protected:
  void SetUp() override {
    plat::SetExitHook(plat::ThrowingExitHook);
    plat::MarkMainThread();
    plat::HeadlessMessageBoxes().writeToStderr = false;
    plat::HeadlessMessageBoxes().Script({});
    plat::HeadlessMessageBoxes().transcript.clear();
    SetMainWindow(0);
    SetRunMode(0);
    gErrors = &errors_;
    ScriptErrorHooks hooks;
    hooks.observe = [](const char* text) { gErrors->push_back(text); };
    SetScriptErrorHooks(hooks);
    UnregisterAllBuiltins();
    ASSERT_TRUE(RegisterFrontbufferBuiltins());
    EnsureScriptState();
    ResetScreenState();
    FreeAllPages();
    FreeAllDirtyMaps();
    // The process id keeps test processes that run at the same time out of each other's folders.
    dir_ = fs::temp_directory_path() / ("velarn-capture-" + std::to_string(::getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    SetDialogs(&dialogs_);
    SetCaptureTimeSource(FixedTime);
  }
  void TearDown() override {
    SetCaptureTimeSource(nullptr);
    // The window is destroyed while its handle is still registered; the handle is cleared right
    // after.
    if (GetMainWindow()) plat::Windows().DestroyWindow(GetMainWindow());
    SetMainWindow(0);
    // What the destroyed window left in the queue (its quit) goes with it.
    for (plat::Message m; plat::Windows().Peek(m);) {
    }
    SetDialogs(nullptr);
    ShutdownScriptState();
    UnregisterAllBuiltins();
    // The installed hook writes through gErrors into this fixture's errors_, so it must not
    // outlive the test.
    SetScriptErrorHooks({});
    ResetScreenState();
    FreeAllPages();
    FreeAllDirtyMaps();
    fs::remove_all(dir_);
    plat::SetExitHook(nullptr);
  }
  // Calls a built-in as a script would and returns its integer result. An unknown name fails the
  // test and gives 0 without touching the stack.
  static int32_t Call(const char* name, std::vector<int32_t> args = {}) {
    const BuiltinEntry* e = FindBuiltinByName(name);
    EXPECT_NE(e, nullptr) << name;
    if (!e) return 0;
    // Pushed last to first, so the first argument ends on top. The test before the decrement keeps
    // the unsigned index from running below zero, also for an empty list.
    for (size_t k = args.size(); k-- > 0;) PushInt(args[k]);
    CallBuiltin(e->hash, static_cast<int32_t>(args.size()), false);
    const int32_t result = GetStackTop()->i;
    // The result is read before it is popped, and the pop leaves nothing behind for the next call.
    PopValue();
    return result;
  }
  size_t FilesIn(const fs::path& d) { return static_cast<size_t>(std::distance(fs::directory_iterator(d), {})); }

  std::vector<std::string> errors_;
  fs::path dir_;
  ScriptedDialogs dialogs_;
};

TEST_F(Capture, EncodesBottomUpRowsWithPaddingAndTrailer) {
  Page* p = PatternPage(3, 2);
  const std::vector<uint8_t> b = EncodeCaptureBmp(p, PageRect{0, 0, 3, 2});
  // 3 pixels = 9 bytes, padded to 12; two rows; two trailing zero bytes.
  const uint8_t header[54] = {'B', 'M', 80, 0, 0, 0, 0, 0, 0, 0, 54, 0, 0, 0, 40, 0, 0, 0, 3, 0, 0, 0, 2, 0, 0, 0, 1,
                              0, 24, 0};
  // 54 header bytes, two rows of 12 and the two trailing bytes make 80, which is also the size
  // written in the header.
  ASSERT_EQ(b.size(), 80u);
  EXPECT_EQ(std::memcmp(b.data(), header, 54), 0);
  const uint8_t pixels[26] = {0, 1, 0x80, 1, 1, 0x80, 2, 1, 0x80, 0, 0, 0,  // lowest row first
                              0, 0, 0x80, 1, 0, 0x80, 2, 0, 0x80, 0, 0, 0, 0, 0};
  EXPECT_EQ(std::memcmp(b.data() + 54, pixels, 26), 0);

  struct Case {
    int32_t w, h;
    size_t fileSize;
    // Bytes per stored row, rounded up to a multiple of 4: 638 pixels need 1914 bytes and take
    // 1916, while 640 need 1920 and get no padding.
    size_t rowSize;
  } cases[] = {{640, 480, 921656, 1920}, {638, 10, 54 + 10 * 1916 + 2, 1916}, {1, 1, 60, 4}, {4, 3, 54 + 36 + 2, 12}};
  for (const Case& c : cases) {
    Page* q = PatternPage(c.w, c.h);
    const std::vector<uint8_t> e = EncodeCaptureBmp(q, PageRect{0, 0, c.w, c.h});
    ASSERT_EQ(e.size(), c.fileSize) << c.w;
    EXPECT_EQ(Le32(e, 2), c.fileSize);
    EXPECT_EQ(Le32(e, 18), static_cast<uint32_t>(c.w));
    EXPECT_EQ(Le32(e, 22), static_cast<uint32_t>(c.h));
    EXPECT_EQ(Le16(e, 28), 24u);
    // The padding after the last pixel of the first stored row is zero.
    for (size_t k = static_cast<size_t>(c.w) * 3; k < c.rowSize; ++k) EXPECT_EQ(e[54 + k], 0) << c.w;
    FreePage(q, 1);
  }
}

TEST_F(Capture, WritesOnlyTheVisiblePartOfTheFrontbuffer) {
  Page* p = PatternPage(200, 100);
  SetFrontbuffer(p);
  SetScreenView(30, 20, 50, 40, 1000, 1000);
  PageRect vis;
  GetVisibleFrontbufferRect(&vis);
  const fs::path out = dir_ / "shot.bmp";
  ASSERT_EQ(WriteScreenBmp(out.c_str()), 0);
  const std::vector<uint8_t> b = ReadAll(out);
  // The file must equal the encoder's output for the visible rectangle, so clipping is the only
  // thing that writing to disk adds.
  ASSERT_EQ(b, EncodeCaptureBmp(p, vis));
  EXPECT_EQ(Le32(b, 18), static_cast<uint32_t>(vis.w));
  EXPECT_LT(vis.w, 200);
  // The first stored pixel is the lowest-left visible one.
  EXPECT_EQ(b[54], vis.x);
  // Green holds y, so the first stored row must be the bottom line of the visible rectangle, not
  // of the page.
  EXPECT_EQ(b[55], vis.y + vis.h - 1);
  EXPECT_EQ(FilesIn(dir_), 1u);  // no temporary file left
}

TEST_F(Capture, RefusesWithoutA24BitFrontbufferOrAWritableFolder) {
  const fs::path out = dir_ / "x.bmp";
  EXPECT_EQ(WriteScreenBmp(out.c_str()), 1);  // no frontbuffer
  Page* eight = CreateClearPage8(64, 64, 0);
  SetFrontbuffer(eight);
  EXPECT_EQ(WriteScreenBmp(out.c_str()), 1);
  SetFrontbuffer(PatternPage(64, 64));
  EXPECT_EQ(WriteScreenBmp((dir_ / "missing" / "x.bmp").c_str()), 1);
  // Neither a refused page nor a missing folder leaves a file behind, not even a partial one.
  EXPECT_EQ(FilesIn(dir_), 0u);
  // A good earlier capture survives a failed one over it.
  ASSERT_EQ(WriteScreenBmp(out.c_str()), 0);
  // Kept as bytes, so that any truncation or rewriting by the failed attempt would show.
  const auto before = ReadAll(out);
  SetFrontbuffer(eight);
  EXPECT_EQ(WriteScreenBmp(out.c_str()), 1);
  EXPECT_EQ(ReadAll(out), before);
}

TEST_F(Capture, SetFrontbufferMovesTheReferenceAndRedrawsTheWholePage) {
  EXPECT_EQ(Call("get_frontbuffer"), 0);
  Page* a = PatternPage(300, 200);
  Page* b = PatternPage(300, 200);
  EXPECT_EQ(Call("set_frontbuffer", {static_cast<int32_t>(a->handle)}), 0);
  EXPECT_EQ(Call("get_frontbuffer"), static_cast<int32_t>(a->handle));
  ASSERT_NE(FindDirtyMap(a), nullptr);
  // The frontbuffer holds one reference on its page's dirty map; it moves along when another page
  // is set.
  EXPECT_EQ(FindDirtyMap(a)->refCount, 1);

  // The call returns the handle of the page that was current before, so a script can put it back
  // later.
  EXPECT_EQ(Call("set_frontbuffer", {static_cast<int32_t>(b->handle)}), static_cast<int32_t>(a->handle));
  EXPECT_EQ(FindDirtyMap(a)->refCount, 0);
  DirtyCellMap* mb = FindDirtyMap(b);
  ASSERT_NE(mb, nullptr);
  EXPECT_EQ(mb->refCount, 1);
  // A new frontbuffer has to be drawn completely, so each cell must be marked, not just those
  // changed since.
  for (int32_t k = 0; k < mb->columns * mb->rows; ++k) EXPECT_NE(mb->cells[k], 0) << k;

  // The current page again: returned, and marked whole once more.
  ClearDirtyMap(mb);
  EXPECT_EQ(Call("set_frontbuffer", {static_cast<int32_t>(b->handle)}), static_cast<int32_t>(b->handle));
  // Setting the same page again must not add a second reference.
  EXPECT_EQ(mb->refCount, 1);
  EXPECT_NE(mb->cells[mb->columns * mb->rows - 1], 0);
  EXPECT_TRUE(errors_.empty());

  // Not a live page: reported, nothing changes, the current one comes back.
  const int32_t freed = static_cast<int32_t>(a->handle);
  FreePage(a, 1);
  for (int32_t bad : {freed, 0, 12345}) {
    errors_.clear();
    EXPECT_EQ(Call("set_frontbuffer", {bad}), static_cast<int32_t>(b->handle));
    ASSERT_EQ(errors_.size(), 1u);
    EXPECT_NE(errors_[0].find("set_frontbuffer : " + Utf8ToCp932("ページが存在しません")), std::string::npos);
    EXPECT_EQ(GetFrontbuffer(), b);
  }
}

TEST_F(Capture, SaveScreenCaptureProposesANameAndRemembersTheFolder) {
  SetFrontbuffer(PatternPage(40, 30));
  CreateHubWindow("Game", 640, 480);
  // The remembered folder is seeded, so the first proposal has a known place to start.
  WriteRegString(GetRegGlobal(), GetRegLocal(), "CapFolder", dir_.c_str());
  const fs::path sub = dir_ / "shots";
  fs::create_directories(sub);
  // The scripted answer has to be queued before the call that opens the dialog.
  dialogs_.savePaths.push_back({ChooserResult::Chosen, (sub / "a.bmp").string()});
  ASSERT_EQ(SaveScreenCapture(), 0);
  ASSERT_EQ(dialogs_.saveRequests.size(), 1u);
  const SavePathRequest& r = dialogs_.saveRequests[0];
  EXPECT_EQ(r.titleCp932, Utf8ToCp932("画面の保存(キャプチャ)"));
  EXPECT_EQ(r.defaultExt, "bmp");
  EXPECT_TRUE(r.confirmOverwrite);
  EXPECT_NE(r.filter.find("BMP Files (*.BMP)"), std::string::npos);
  EXPECT_EQ(r.initialPath, dir_.string() + "/Game(07年03月09日 08時05分03秒).bmp");
  // A row of 40 pixels is 120 bytes and needs no padding, so 30 rows make 3600 bytes between the
  // header and the two trailing bytes.
  EXPECT_EQ(ReadAll(sub / "a.bmp").size(), 54u + 30 * 120 + 2);
  char folder[260];
  ReadRegString(GetRegGlobal(), GetRegLocal(), "CapFolder", "", folder, sizeof folder);
  // The folder of the chosen file replaces the seeded one; the second proposal below starts from
  // it.
  EXPECT_EQ(std::string(folder), sub.string());

  // Product mode proposes the CAPTURE_NAME prefix.
  SetRunMode(2);
  dialogs_.savePaths.push_back({ChooserResult::Cancelled, ""});
  EXPECT_EQ(SaveScreenCapture(), -1);
  EXPECT_EQ(dialogs_.saveRequests.back().initialPath, sub.string() + "/Capture_(07年03月09日 08時05分03秒).bmp");
}

// Lets the captureless input hooks append to the string of the running test, as gErrors does for
// errors.
std::string* gInputTrace = nullptr;

TEST_F(Capture, SaveScreenCaptureRefusals) {
  auto& boxes = plat::HeadlessMessageBoxes();
  std::string trace;
  gInputTrace = &trace;
  GeneralBuiltinHooks input;
  input.setImeOpen = [](bool open) { *gInputTrace += open ? "ime-on " : "ime-off "; };
  input.resetInput = [] { *gInputTrace += "reset "; };
  SetGeneralBuiltinHooks(input);
  // Returns before the dialog step, so no request is recorded.
  EXPECT_EQ(SaveScreenCapture(), -1);  // no frontbuffer: no dialog
  EXPECT_TRUE(dialogs_.saveRequests.empty());
  SetFrontbuffer(PatternPage(8, 8));
  struct Case {
    ChooserResult result;
    std::string path;
    const char* box;  // nullptr: none
  } cases[] = {
      {ChooserResult::Chosen, (dir_ / std::string(200, 'n')).string(), "ファイル名が長すぎます"},
      {ChooserResult::Failed, "", "エラーです"},
      {ChooserResult::Cancelled, "", nullptr},
  };
  for (const Case& c : cases) {
    // Cleared for each row, so the count of boxes belongs to this attempt alone. A cancelled
    // dialog must show none.
    boxes.transcript.clear();
    dialogs_.savePaths.push_back({c.result, c.path});
    trace.clear();
    EXPECT_EQ(SaveScreenCapture(), -1);
    // The input method is on only while the dialog is open; the input state is reset after.
    EXPECT_EQ(trace, "ime-on ime-off reset ");
    if (c.box) {
      ASSERT_EQ(boxes.transcript.size(), 1u);
      EXPECT_EQ(boxes.transcript[0].request.textUtf8, c.box);
    } else {
      EXPECT_TRUE(boxes.transcript.empty());
    }
  }
  EXPECT_EQ(FilesIn(dir_), 0u);
  // The hooks write into the local trace and TearDown does not remove them, so they are dropped
  // here.
  SetGeneralBuiltinHooks({});
}

}  // namespace
