// Temporary game folders with assembled objects, the velarn binary run on them, and an
// in-process engine on a fake clock with the teardown calls recorded.
#pragma once
#include <gtest/gtest.h>
#include <spawn.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/sjis.h"
#include "platform/settings_store.h"
#include "shell/shell.h"
#include "vlasm/vlasm.h"
#include "vm/builtins_general.h"
#include "vm/dispatcher_builtins.h"
#include "vlarc/arc_writer.h"

extern char** environ;

namespace shelltest {

namespace fs = std::filesystem;

class TempDir {
 public:
  TempDir() {
    char pattern[] = "/tmp/velarn-shell-XXXXXX";
    path_ = mkdtemp(pattern);
  }
  ~TempDir() {
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  const std::string& Path() const { return path_; }
  std::string operator/(const std::string& leaf) const { return path_ + "/" + leaf; }

 private:
  std::string path_;
};

inline void WriteFile(const std::string& path, const std::string& bytes) {
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

inline std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Built-in names resolve once the tables are registered. Registered on every call: a
// fixture that ran before in the same process (a repeated run) may have taken them away;
// tables already there are kept.
inline void RegisterTablesForAssembly() { RegisterEngineBuiltins(); }

inline void AssembleTo(const std::string& path, const std::string& source) {
  RegisterTablesForAssembly();
  vlasm::AsmResult r = vlasm::Assemble(source);
  ASSERT_TRUE(r.ok) << r.error;
  std::vector<uint8_t> bytes = r.Bytes();
  WriteFile(path, std::string(bytes.begin(), bytes.end()));
}

// A game folder with its environment file, script objects (name and vlasm source) and
// other files: loose in fastdata/ (development mode), or packed into update.arc (product
// mode). Files whose name has a folder ("data/bg.rct") stay loose in that folder.
struct GameFile {
  std::string name;
  std::string bytes;
};
inline void MakeGame(const std::string& game, const std::vector<std::pair<std::string, std::string>>& objects,
                     bool packed, const std::vector<GameFile>& files = {},
                     const std::string& env = "TITLEBAR ShellTest\n") {
  RegisterTablesForAssembly();
  std::vector<vlarc::Member> members{{"velarn.env", std::vector<uint8_t>(env.begin(), env.end())}};
  for (const auto& [name, source] : objects) {
    vlasm::AsmResult r = vlasm::Assemble(source);
    ASSERT_TRUE(r.ok) << name << ": " << r.error;
    members.push_back({name, r.Bytes()});
  }
  for (const GameFile& f : files) {
    if (f.name.find('/') != std::string::npos) WriteFile(game + "/" + f.name, f.bytes);
    else members.push_back({f.name, std::vector<uint8_t>(f.bytes.begin(), f.bytes.end())});
  }
  if (packed) {
    std::vector<uint8_t> bytes;
    std::string error;
    ASSERT_TRUE(vlarc::BuildArchive(members, 1, bytes, &error)) << error;
    fs::create_directories(game);
    ASSERT_TRUE(vlarc::WriteFileAtomically(game + "/update.arc", bytes));
  } else {
    for (const vlarc::Member& m : members)
      WriteFile(game + "/fastdata/" + m.name, std::string(m.data.begin(), m.data.end()));
  }
}

struct RunResult {
  int exitCode = -1000;
  std::string err;  // standard error, UTF-8
};

// A velarn process on a folder, with its settings and lock files kept in `home`.
class Velarn {
 public:
  Velarn(const std::string& home, std::vector<std::string> args, std::string binary = VELARN_BINARY)
      : home_(home), errPath_(home + "/stderr-" + std::to_string(++counter_) + ".txt") {
    fs::create_directories(home + "/config");
    fs::create_directories(home + "/runtime");
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
      std::string v = *e;
      if (v.rfind("XDG_CONFIG_HOME=", 0) == 0 || v.rfind("XDG_RUNTIME_DIR=", 0) == 0 || v.rfind("DISPLAY=", 0) == 0)
        continue;
      env.push_back(v);
    }
    env.push_back("XDG_CONFIG_HOME=" + home + "/config");
    env.push_back("XDG_RUNTIME_DIR=" + home + "/runtime");
    std::vector<char*> envp;
    for (std::string& v : env) envp.push_back(v.data());
    envp.push_back(nullptr);
    args.insert(args.begin(), binary);
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 2, errPath_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    if (posix_spawn(&pid_, binary.c_str(), &actions, nullptr, argv.data(), envp.data()) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
  }
  ~Velarn() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }
  // Waits until standard error holds the text (bounded, so a broken build fails fast).
  bool WaitFor(const std::string& text) {
    for (int i = 0; i < 3000; ++i) {
      if (ReadFile(errPath_).find(text) != std::string::npos) return true;
      usleep(10000);
    }
    return false;
  }
  void Signal(int sig) { kill(pid_, sig); }
  // Whether the process has ended, with its status as Wait gives it; never blocks.
  bool Exited(int* exitCode) {
    int status = 0;
    if (pid_ <= 0 || waitpid(pid_, &status, WNOHANG) != pid_) return false;
    *exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
    pid_ = -1;
    return true;
  }
  std::string Err() const { return ReadFile(errPath_); }
  RunResult Wait() {
    RunResult r;
    int status = 0;
    if (pid_ > 0 && waitpid(pid_, &status, 0) == pid_) r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
    pid_ = -1;
    r.err = ReadFile(errPath_);
    return r;
  }

 private:
  std::string home_;
  std::string errPath_;
  pid_t pid_ = -1;
  static inline int counter_ = 0;
};

inline RunResult RunVelarn(const std::string& home, std::vector<std::string> args) {
  Velarn v(home, std::move(args));
  return v.Wait();
}

// A value of the default settings file under a config root.
inline std::string StoredSetting(const std::string& configRoot, const std::string& name) {
  plat::SettingsStore store(configRoot + "/velarn");
  plat::SettingsValue v;
  if (!store.Read("VELARN_SYSTEM", "VELARN_RUNTIME", name, v)) return "(none)";
  return v.data;
}

// The window titles a headless run wrote, in order.
inline std::vector<std::string> Titles(const std::string& err) {
  std::vector<std::string> out;
  std::istringstream in(err);
  std::string line;
  while (std::getline(in, line)) {
    size_t k = line.find("] title \"");
    if (line.rfind("[window ", 0) != 0 || k == std::string::npos) continue;
    std::string t = line.substr(k + 9);
    if (!t.empty() && t.back() == '"') t.pop_back();
    out.push_back(t);
  }
  return out;
}

// The debug log's texts, each without the date prefix and the blank the formatter adds.
inline std::vector<std::string> LogLines(const std::string& path) {
  std::vector<std::string> out;
  std::istringstream in(ReadFile(path));
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    size_t blank = line.find(' ');
    if (blank == std::string::npos) continue;
    std::string text = line.substr(blank + 1);
    while (!text.empty() && text.back() == ' ') text.pop_back();
    out.push_back(text);
  }
  return out;
}

// A frame shot by the input script ("shot FILE", a binary PPM).
struct Frame {
  int width = 0, height = 0;
  std::vector<uint8_t> rgb;
  bool Ok() const { return width > 0; }
  uint32_t At(int x, int y) const {
    const uint8_t* p = &rgb[(static_cast<size_t>(y) * width + x) * 3];
    return static_cast<uint32_t>(p[0]) << 16 | p[1] << 8 | p[2];
  }
};

inline Frame ReadPpm(const std::string& path) {
  Frame f;
  std::string bytes = ReadFile(path);
  int w = 0, h = 0, max = 0, used = 0;
  if (std::sscanf(bytes.c_str(), "P6 %d %d %d%n", &w, &h, &max, &used) != 3 || max != 255) return f;
  size_t at = static_cast<size_t>(used) + 1;
  if (bytes.size() < at + static_cast<size_t>(w) * h * 3) return f;
  f.width = w;
  f.height = h;
  f.rgb.assign(bytes.begin() + static_cast<long>(at), bytes.begin() + static_cast<long>(at) + w * h * 3);
  return f;
}

inline std::string Cp932(const char* utf8) { return Utf8ToCp932(utf8); }

}  // namespace shelltest
