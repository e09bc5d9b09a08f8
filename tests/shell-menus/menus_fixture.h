// A headless main window, an environment text, a settings folder and recorded script
// events, for the menus, the request queue and the window modes.
#pragma once
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "foundation/env.h"
#include "foundation/hub.h"
#include "foundation/registry.h"
#include "platform/clock.h"
#include "platform/headless/headless.h"
#include "platform/platform.h"
#include "platform/settings_store.h"
#include "shell/input.h"
#include "shell/links.h"
#include "shell/requests.h"

namespace menutest {

namespace fs = std::filesystem;

struct RaisedEvent {
  uint32_t hash;
  std::vector<int32_t> args;
  bool operator==(const RaisedEvent&) const = default;
};

// RecordEvent() is a free function and finds the running test's list through this pointer. While
// it is null, events are dropped.
inline std::vector<RaisedEvent>* gRaised = nullptr;
inline void RecordEvent(uint32_t hash, int32_t argc, const int32_t* args) {
  if (gRaised) gRaised->push_back({hash, std::vector<int32_t>(args, args + argc)});
}

class MenusTest : public ::testing::Test {
 protected:
  plat::FakeClock clock_{5000};
  fs::path dir_;
  fs::path oldCwd_;
  plat::SettingsStore* store_ = nullptr;
  std::vector<RaisedEvent> raised_;
  WindowHandle window_ = 0;

  // The test runs inside a new temporary folder that also holds its settings, so relative paths
  // and stored values stay apart from the user's own.
  void SetUp() override {
    char pattern[] = "/tmp/velarn-menus-XXXXXX";
    dir_ = mkdtemp(pattern);
    oldCwd_ = fs::current_path();
    fs::current_path(dir_);
    store_ = new plat::SettingsStore(dir_ / "config");
    plat::SetClock(&clock_);
    plat::SetSettings(store_);
    plat::HeadlessMessageBoxes().writeToStderr = false;
    plat::HeadlessMessageBoxes().transcript.clear();
    FreeEnvList();
    ResetEnvCaches();
    ResetInputModule();
    ResetRequests();
    ResetRequestCalls();
    InstallRequestQueue();
    // Set after ResetRequestCalls(), which would otherwise take the recorder out again.
    GetRequestCalls().raiseEvent = RecordEvent;
    gRaised = &raised_;
    window_ = CreateHubWindow("menus", 640, 480);
  }

  void TearDown() override {
    // A test may have destroyed the window itself.
    if (plat::Windows().IsWindow(window_)) plat::Windows().DestroyWindow(window_);
    plat::Message m;
    // Empties the queue so that leftover messages do not reach the next test.
    while (plat::Windows().Peek(m)) {
    }
    SetMainWindow(0);
    plat::HeadlessMessageBoxes().Script({});
    ResetRequestCalls();
    ResetRequests();
    gRaised = nullptr;
    plat::SetSettings(nullptr);
    plat::SetClock(nullptr);
    // The platform's pointer to the store is cleared above, before the store goes.
    delete store_;
    // The working directory leaves the folder before it is deleted. The error_code form keeps a
    // failed deletion from throwing.
    fs::current_path(oldCwd_);
    std::error_code ec;
    fs::remove_all(dir_, ec);
    FreeEnvList();
    ResetEnvCaches();
  }

  void Env(const std::string& text) {
    // The new text replaces the old one instead of adding to it. Without dropping the caches,
    // values read earlier could still be returned.
    FreeEnvList();
    ResetEnvCaches();
    ReadEnvText(text.data(), text.size());
  }
  // With the default fallback a missing value looks like a stored 0.
  int32_t Reg(const char* name, int32_t fallback = 0) {
    return ReadRegInt(GetRegGlobal(), GetRegLocal(), name, fallback);
  }
  void SetReg(const char* name, int32_t value) { WriteRegInt(GetRegGlobal(), GetRegLocal(), name, value); }
  std::vector<uint32_t> Hashes() const {
    std::vector<uint32_t> h;
    for (const RaisedEvent& e : raised_) h.push_back(e.hash);
    return h;
  }
};

}  // namespace menutest
