// A game folder with a movie/ folder as the working folder, a settings store, the movie
// built-ins alone in the dispatcher, a 24-bit screen page and a fake clock; Call runs one
// built-in as a script would.
#pragma once
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <variant>
#include <vector>

#include "foundation/env.h"
#include "graphics/page.h"
#include "graphics/screen.h"
#include "platform/clock.h"
#include "platform/headless/headless.h"
#include "platform/settings_store.h"
#include "shell/links.h"
#include "shell/movie.h"
#include "vm/dispatch.h"
#include "vm/error.h"
#include "vm/headless_run.h"
#include "vm/interp.h"
#include "vm/skip.h"
#include "vm/thread.h"
#include "vm/value.h"

namespace movietest {

// Prepares the process for movie built-ins and calls them by hash without a script. SetUp replaces
// the clock, the working folder, the settings store and the registered built-ins, and TearDown
// undoes this. Call passes arguments and the result over the stack of the current frame, so it
// works only after SetUp has created the script state. Derived fixtures choose the start time and
// page size.
constexpr uint32_t kPlay = 0xA79731A2, kRepeat = 0xD14A4D9C, kRange = 0x18423EAA, kStop = 0x221C2CC2,
                   kStat = 0xD6C3BBAC, kVolume = 0xE3605CFA, kWait = 0xF63CB36C;

using Arg = std::variant<int32_t, std::string>;

class MovieFixture : public ::testing::Test {
 protected:
  MovieFixture(uint32_t clockStart, int32_t pageWidth, int32_t pageHeight)
      : clock_(clockStart), pageWidth_(pageWidth), pageHeight_(pageHeight) {}

  void SetUp() override {
    plat::SetClock(&clock_);
    char tmpl[] = "/tmp/velarn-movie-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    std::filesystem::create_directories(dir_ + "/settings");
    std::filesystem::create_directories(dir_ + "/game/movie");
    old_ = std::filesystem::current_path();
    // Movie names are looked up relative to the working folder. The settings folder lies beside
    // it, outside the game.
    std::filesystem::current_path(dir_ + "/game");
    store_ = new plat::SettingsStore(dir_ + "/settings");
    plat::SetSettings(store_);
    FreeEnvList();
    ResetEnvCaches();
    ResetLinks();
    ResetMovieModule();
    EnsureScriptState();
    // Emptied first, so that the registration below starts from a clean dispatcher.
    UnregisterAllBuiltins();
    ASSERT_TRUE(RegisterMovieBuiltins());
    SetSkipMode(0);
    page_ = CreateClearPage24(pageWidth_, pageHeight_, 1);
    SetFrontbuffer(page_);
    SetScriptRetryLimit(1);
    plat::HeadlessMessageBoxes().writeToStderr = false;
    // Script time is separate from the fake clock; a wait of 10 set now ends at 1010.
    gScriptTime = 1000;
  }
  void TearDown() override {
    ResetMovieModule();
    SetScriptRetryLimit(0);
    plat::HeadlessMessageBoxes().writeToStderr = true;
    // The screen drops the front buffer before the page is freed.
    ResetScreenState();
    FreePage(page_, 1);
    ShutdownScriptState();
    UnregisterAllBuiltins();
    ResetLinks();
    plat::SetSettings(nullptr);
    delete store_;
    // Leaves the temporary folder before it is removed.
    std::filesystem::current_path(old_);
    std::filesystem::remove_all(dir_);
    FreeEnvList();
    ResetEnvCaches();
    plat::SetClock(nullptr);
  }
  // Calls a built-in; returns its result, or -999 when it asked to wait.
  int32_t Call(uint32_t hash, std::vector<Arg> args = {}) {
    int32_t height = gCurrentFrame->sp;
    // Pushes from last to first, which puts the first argument on top. The test comes before the
    // decrement, so the unsigned index stops correctly at 0, also for an empty list.
    for (size_t k = args.size(); k-- > 0;) {
      if (auto* i = std::get_if<int32_t>(&args[k])) PushInt(*i);
      else PushString(std::get<std::string>(args[k]).c_str());
    }
    // A known position makes a wait visible: stepping back over the call takes 100 to 92.
    gCurrentFrame->pc = 100;
    ::CallBuiltin(hash, static_cast<int32_t>(args.size()), false);
    if (gCurrentFrame->pc == 92) {  // a waiting built-in steps back onto its call
      // A waiting built-in has not replaced its arguments by a result, so the stack is cut back to
      // its old height here.
      TrimStack(height, gCurrentFrame->sp, true);
      return -999;
    }
    // A finished call has consumed its arguments and left exactly one value; sp points just past
    // it.
    EXPECT_EQ(gCurrentFrame->sp, height + 1);
    int32_t v = gCurrentThread->stack[gCurrentFrame->sp - 1].i;
    PopValue();
    return v;
  }

  plat::FakeClock clock_;
  int32_t pageWidth_, pageHeight_;
  plat::SettingsStore* store_ = nullptr;
  Page* page_ = nullptr;
  std::string dir_;
  std::filesystem::path old_;
};

}  // namespace movietest
