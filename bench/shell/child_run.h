// One run of a child process for the benchmarks of the real binary: spawned with the
// given arguments and environment, standard output to /dev/null and standard error to
// errPath (or /dev/null), timed from spawn to exit, with its peak resident size.
#pragma once
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <chrono>
#include <string>
#include <vector>

namespace benchrun {

struct ChildRun {
  bool ok = false;  // spawned and ended with status 0
  double seconds = 0;
  long peakKb = 0;
};

inline ChildRun RunChild(const std::string& binary, std::vector<std::string> args, std::vector<std::string> env,
                         const std::string& errPath = "/dev/null") {
  std::vector<char*> argv, envp;
  args.insert(args.begin(), binary);
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  for (std::string& v : env) envp.push_back(v.data());
  envp.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  ChildRun r;
  auto t0 = std::chrono::steady_clock::now();
  pid_t pid;
  if (posix_spawn(&pid, binary.c_str(), &actions, nullptr, argv.data(), envp.data()) == 0) {
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    r.peakKb = usage.ru_maxrss;
    r.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  }
  posix_spawn_file_actions_destroy(&actions);
  return r;
}

}  // namespace benchrun
