// Single-instance lock: an flock on a file named after the game's title, in
// $XDG_RUNTIME_DIR (or /tmp, with the user id in the name). Held until the object
// goes away or the process ends.
#pragma once
#include <string>

namespace plat {

class InstanceLock {
 public:
  InstanceLock() = default;
  ~InstanceLock();
  InstanceLock(const InstanceLock&) = delete;
  InstanceLock& operator=(const InstanceLock&) = delete;
  // True when this process now holds the lock; false when another process holds it
  // (or the lock file cannot be made). dir overrides the folder (tests).
  bool Acquire(const std::string& nameUtf8, const std::string& dir = {});
  void Release();
  bool Held() const { return fd_ >= 0; }
  const std::string& Path() const { return path_; }

 private:
  int fd_ = -1;
  std::string path_;
};

}  // namespace plat
