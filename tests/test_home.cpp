// Each test process gets its own settings and runtime folders, so that test processes
// run side by side never rewrite one another's settings file or share an instance lock.
// A test that needs other folders sets the variables itself.
#include <stdlib.h>

#include <filesystem>
#include <string>

namespace {

struct TestHome {
  std::string root;
  TestHome() {
    char pattern[] = "/tmp/velarn-test-home-XXXXXX";
    if (!mkdtemp(pattern)) return;
    root = pattern;
    std::filesystem::create_directories(root + "/config");
    std::filesystem::create_directories(root + "/run");
    setenv("XDG_CONFIG_HOME", (root + "/config").c_str(), 1);
    setenv("XDG_RUNTIME_DIR", (root + "/run").c_str(), 1);
  }
  ~TestHome() {
    std::error_code ec;
    if (!root.empty()) std::filesystem::remove_all(root, ec);
  }
};

TestHome gTestHome;

}  // namespace
