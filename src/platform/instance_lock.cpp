/*
 * Takes an exclusive flock on a per-name file and keeps its descriptor in fd_, so the lock lasts
 * as long as that descriptor is open.
 */
#include "platform/instance_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

#include "platform/settings_store.h"

namespace plat {

InstanceLock::~InstanceLock() { Release(); }

void InstanceLock::Release() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

bool InstanceLock::Acquire(const std::string& nameUtf8, const std::string& dir) {
  Release();
  std::string folder = dir;
  std::string prefix = "velarn-";
  if (folder.empty()) {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    struct stat st{};
    if (runtime && runtime[0] == '/' && stat(runtime, &st) == 0 && S_ISDIR(st.st_mode)) {
      folder = runtime;
    } else {
      // A shared folder: the user id keeps users apart, O_NOFOLLOW refuses planted links.
      folder = "/tmp";
      // User id 1000 gives a path starting "/tmp/velarn-1000-".
      prefix += std::to_string(getuid()) + "-";
    }
  }
  path_ = folder + "/" + prefix + SettingsStore::SanitiseComponent(nameUtf8) + ".lock";
  int fd = ::open(path_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return false;
  // LOCK_NB fails at once instead of waiting; fd_ then stays -1, as Release left it, so Held()
  // answers false.
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    ::close(fd);
    return false;
  }
  fd_ = fd;
  return true;
}

}  // namespace plat
