// A clean engine state in a fresh temporary working folder for each test.
#pragma once
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <cstring>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "foundation/content.h"
#include "foundation/env.h"
#include "foundation/fastread.h"
#include "foundation/hub.h"
#include "foundation/msgbox.h"
#include "foundation/sysutil.h"
#include "platform/headless/headless.h"
#include "platform/platform.h"
#include "vlarc/arc_writer.h"

namespace fs = std::filesystem;

// Engine and platform state is global to the process, so SetUp puts it back by hand before each
// test instead of relying on the last one to have cleaned up. Derived fixtures call this SetUp
// first and then add their own hooks and windows, which it would otherwise wipe.
class EngineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the chosen name over the X's, so this has to be a writable array and not a
    // pointer to a literal.
    char tmpl[] = "/tmp/velarn-test-XXXXXX";
    root_ = mkdtemp(tmpl);
    old_ = fs::current_path();
    fs::current_path(root_);
    // Ending the process becomes a ProcessExit exception, which EXIT_CODE_OF catches and turns
    // into a code the test can compare.
    plat::SetExitHook(plat::ThrowingExitHook);
    plat::MarkMainThread();
    auto& boxes = plat::HeadlessMessageBoxes();
    boxes.transcript.clear();
    boxes.notices.clear();
    boxes.Script({});
    boxes.writeToStderr = false;
    boxes.whileOpen = nullptr;
    auto& sys = plat::HeadlessSys();
    sys.clipboard.clear();
    sys.hasClipboard = false;
    // The tests use 0 as a faked value, so "no override" has to be -1.
    sys.memoryOverride = -1;
    sys.processorOverride = -1;
    sys.fixedDiskOverride = -1;
    ResetMounts();
    ResetFastRead();
    FreeEnvList();
    ResetEnvCaches();
    ResetSystemCaches();
    SetLeaveFullscreenHook(nullptr);
    SetShutdownHook(nullptr);
    SetMainWindow(0);
    // Settings are then stored below the temporary folder and vanish with it.
    setenv("XDG_CONFIG_HOME", (root_ + "/config").c_str(), 1);
  }
  void TearDown() override {
    // Drains messages still queued, so they don't reach the next test's pump.
    plat::Message m;
    while (plat::Windows().Peek(m)) {
    }
    ResetMounts();
    // Step out of the temporary folder before deleting it.
    fs::current_path(old_);
    fs::remove_all(root_);
    plat::SetExitHook(nullptr);
  }

  static void WriteFile(const std::string& path, const std::string& text) {
    fs::path p(path);
    // A bare file name has an empty parent path, and there is no folder to create for it.
    if (p.has_parent_path()) fs::create_directories(p.parent_path());
    std::ofstream(path, std::ios::binary) << text;
  }
  static std::string ReadAll(FILE* f, size_t max) {
    std::string s(max, '\0');
    // Shrinks the string to the bytes really read, which can be fewer than max.
    s.resize(std::fread(s.data(), 1, max, f));
    return s;
  }
  static void WriteArchive(const std::string& path, const std::vector<vlarc::Member>& members, int version) {
    std::vector<uint8_t> bytes;
    // ASSERT_TRUE returns from the function it is in without a value, so this helper must be void.
    ASSERT_TRUE(vlarc::BuildArchive(members, version, bytes, nullptr));
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  }
  static vlarc::Member M(const std::string& name, const std::string& data) {
    return vlarc::Member{name, std::vector<uint8_t>(data.begin(), data.end())};
  }
  // A reference to the live list, so later calls see boxes shown in between.
  const std::vector<plat::BoxRecord>& Boxes() { return plat::HeadlessMessageBoxes().transcript; }

  std::string root_;
  fs::path old_;
};

// Runs the statement and gives the code it tried to end the process with (or 1000 when
// it returned normally).
#define EXIT_CODE_OF(statement)             \
  ([&]() -> int {                           \
    try {                                   \
      statement;                            \
    } catch (const plat::ProcessExit& e) {  \
      return e.code;                        \
    }                                       \
    return 1000;                            \
  }())
