/*
 * Replaces a file in one step, or reads one whole. WriteFileAtomically sends its chunks through
 * WriteAll into a temporary, syncs it and renames it over the target, so no half-written file
 * appears under that name. A process-wide byte limit can make WriteAll fail on purpose.
 */
#include "save/atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <string>

namespace {

int64_t gFailAfter = -1;

bool WriteAll(int fd, const uint8_t* p, size_t size, int64_t* written) {
  while (size > 0) {
    size_t step = size;
    if (gFailAfter >= 0) {
      if (*written >= gFailAfter) return false;
      // With a limit of 10 and 8 bytes written, at most 2 more go out before the failure.
      step = std::min<size_t>(step, static_cast<size_t>(gFailAfter - *written));
    }
    ssize_t n = ::write(fd, p, step);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    size -= static_cast<size_t>(n);
    *written += n;
  }
  return true;
}

}  // namespace

void SetSaveWriteFailureAfter(int64_t bytes) { gFailAfter = bytes; }

bool WriteFileAtomically(const char* path, const FileChunk* chunks, size_t count) {
  // Beside the target, because rename cannot cross filesystems.
  std::string temp = std::string(path) + ".tmpXXXXXX";
  int fd = ::mkstemp(temp.data());
  if (fd < 0) return false;
  int64_t written = 0;
  bool ok = true;
  for (size_t k = 0; k < count && ok; ++k)
    ok = WriteAll(fd, static_cast<const uint8_t*>(chunks[k].data), chunks[k].size, &written);
  // mkstemp creates the file with mode 0600. Data is synced before the rename makes it visible.
  ok = ok && ::fchmod(fd, 0644) == 0 && ::fsync(fd) == 0;
  // close comes first so that it runs after a failure too.
  ok = ::close(fd) == 0 && ok;
  ok = ok && ::rename(temp.c_str(), path) == 0;
  if (!ok) {
    ::unlink(temp.c_str());
    return false;
  }
  // The rename itself lasts once the folder is on disk.
  std::string folder(path);
  size_t slash = folder.rfind('/');
  // "a/b" gives "a", "/b" gives "/" and "b" gives ".".
  folder = slash == std::string::npos ? "." : folder.substr(0, slash == 0 ? 1 : slash);
  int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY);
  if (dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
  return true;
}

bool ReadWholeFile(const char* path, std::vector<uint8_t>* out) {
  int fd = ::open(path, O_RDONLY);
  if (fd < 0) return false;
  out->clear();
  uint8_t buf[65536];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      ::close(fd);
      return false;
    }
    if (n == 0) break;
    out->insert(out->end(), buf, buf + n);
  }
  ::close(fd);
  return true;
}
