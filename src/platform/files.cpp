/*
 * Writes files through a temporary that is renamed over its target, and hands out descriptors only
 * once it has checked what they refer to. A write goes Create, Write as often as needed, then
 * Commit; without Commit the temporary is dropped and the old file stays. Opening beneath a folder
 * tries openat2 first and falls back to a walk by components; two process-wide flags can rule
 * openat2 out.
 */
#include "platform/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstring>
#include <deque>

namespace plat {
namespace {

// Compared with each writer's own count, which Create resets. With 10 set, a 16-byte Write puts 10
// bytes in the file and then fails.
int64_t gFailAfter = -1;
std::atomic<bool> gWalkOnly{false};
// Set once openat2 reports ENOSYS or EPERM, and not cleared again, so later opens go straight to
// the walk.
std::atomic<bool> gNoOpenat2{false};

// "a/b" gives "a", "/b" gives "/" (the slash is kept) and a bare "b" gives ".".
std::string FolderOf(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? "." : path.substr(0, slash == 0 ? 1 : slash);
}

// Best effort: a folder that cannot be opened or synced is not reported to the caller.
void SyncFolder(const std::string& path) {
  int dir = ::open(FolderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) return;
  ::fsync(dir);
  ::close(dir);
}

// Keeps fd when it is of the wanted kind, with O_NONBLOCK cleared; else closes it.
int KeepIfKind(int fd, bool wantDir) {
  if (fd < 0) return -1;
  // Checking the open descriptor, not the path, means the answer holds for the very file that will
  // be used, even if the name changes meanwhile.
  struct stat st{};
  if (::fstat(fd, &st) != 0 || (wantDir ? !S_ISDIR(st.st_mode) : !S_ISREG(st.st_mode))) {
    ::close(fd);
    return -1;
  }
  if (!wantDir) {
    int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0 && (flags & O_NONBLOCK)) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  }
  return fd;
}

// "a//./b/" gives "a" and "b". ".." is kept, because only the walk knows whether there is a folder
// to go back to.
std::deque<std::string> Components(const std::string& path) {
  std::deque<std::string> out;
  size_t pos = 0;
  while (pos <= path.size()) {
    size_t next = path.find('/', pos);
    if (next == std::string::npos) next = path.size();
    std::string c = path.substr(pos, next - pos);
    if (!c.empty() && c != ".") out.push_back(std::move(c));
    pos = next + 1;
  }
  return out;
}

std::string RealPathOf(int fd) {
  char buf[PATH_MAX];
  std::string link = "/proc/self/fd/" + std::to_string(fd);
  // readlink adds no terminator and cuts silently, so a result that fills the buffer counts as a
  // failure and gives an empty string.
  ssize_t n = ::readlink(link.c_str(), buf, sizeof buf);
  return n > 0 && n < static_cast<ssize_t>(sizeof buf) ? std::string(buf, static_cast<size_t>(n)) : std::string();
}

// The component walk: every step is opened without following links; a link is read and
// its target walked in its place, so long as it never climbs above the folder.
int WalkBeneath(int dirfd, const std::string& rel, bool wantDir) {
  if (!rel.empty() && rel[0] == '/') return -1;
  // The open folders from the starting one (front) to the present one (back). ".." closes the
  // back; the front stays until the end, so climbing cannot pass it.
  std::vector<int> chain;
  int root = ::openat(dirfd, ".", O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (root < 0) return -1;
  chain.push_back(root);
  std::deque<std::string> comps = Components(rel);
  int links = 0;
  int result = -1;
  bool ok = true;
  while (ok && !comps.empty()) {
    std::string c = std::move(comps.front());
    comps.pop_front();
    if (c == "..") {
      if (chain.size() == 1) ok = false;
      else {
        ::close(chain.back());
        chain.pop_back();
      }
      continue;
    }
    struct stat st{};
    if (::fstatat(chain.back(), c.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
      ok = false;
      break;
    }
    if (S_ISLNK(st.st_mode)) {
      char buf[PATH_MAX];
      ssize_t n = ::readlinkat(chain.back(), c.c_str(), buf, sizeof buf);
      // The limit of 40 links ends a walk through links that point at each other.
      if (++links > 40 || n <= 0 || n >= static_cast<ssize_t>(sizeof buf)) {
        ok = false;
        break;
      }
      std::string target(buf, static_cast<size_t>(n));
      if (target[0] == '/') {
        // An absolute link counts when it names a place inside the folder.
        std::string top = RealPathOf(chain.front());
        // The added slash keeps a sibling out: with top "/data/game", the target "/data/game2/x"
        // does not match.
        if (top.empty() || (target != top && target.rfind(top + "/", 0) != 0)) {
          ok = false;
          break;
        }
        // What remains, such as "/a/b", is walked from the starting folder, so the chain is cut
        // back to its front first.
        target = target.substr(top.size());
        while (chain.size() > 1) {
          ::close(chain.back());
          chain.pop_back();
        }
      }
      std::deque<std::string> parts = Components(target);
      // The target's parts go before those still to come: for "l/z" with l pointing to "x/y", the
      // walk goes on with x, y, z.
      comps.insert(comps.begin(), parts.begin(), parts.end());
      continue;
    }
    // A component with more after it must be a folder, as must the last one when a folder is
    // wanted.
    if (!comps.empty() || wantDir) {
      int fd = S_ISDIR(st.st_mode) ? ::openat(chain.back(), c.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC) : -1;
      if (fd < 0) ok = false;
      else chain.push_back(fd);
      continue;
    }
    if (!S_ISREG(st.st_mode)) {
      ok = false;
      break;
    }
    // The name may have changed since fstatat: O_NOFOLLOW refuses a link and O_NONBLOCK keeps a
    // FIFO from blocking. The caller checks the kind again.
    result = ::openat(chain.back(), c.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (result < 0) ok = false;
  }
  if (ok && wantDir) {
    // Taken out of the chain so that the loop below does not close the descriptor being returned.
    // An empty rel gives the starting folder itself.
    result = chain.back();
    chain.pop_back();
  } else if (ok && result < 0) {
    ok = false;  // the walk ended on the folder itself
  }
  for (int fd : chain) ::close(fd);
  return ok ? result : -1;
}

int OpenBeneath(int dirfd, const std::string& rel, bool wantDir) {
  // An empty name can only mean the folder itself, so it is refused when a file is wanted.
  if (rel.empty() || rel[0] == '/') return wantDir && rel.empty() ? WalkBeneath(dirfd, rel, true) : -1;
  if (!gWalkOnly.load(std::memory_order_relaxed) && !gNoOpenat2.load(std::memory_order_relaxed)) {
    open_how how{};
    how.flags = wantDir ? (O_PATH | O_DIRECTORY | O_CLOEXEC) : (O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
    int fd = static_cast<int>(::syscall(SYS_openat2, dirfd, rel.c_str(), &how, sizeof how));
    if (fd >= 0) return KeepIfKind(fd, wantDir);
    if (errno == ENOSYS || errno == EPERM) gNoOpenat2 = true;
    // EXDEV: the walk decides, since an absolute link may still name a place inside.
    else if (errno != EXDEV) return -1;
  }
  // Reached when openat2 is ruled out, has just proved unavailable or gave EXDEV. KeepIfKind also
  // clears the O_NONBLOCK the walk opened with.
  return KeepIfKind(WalkBeneath(dirfd, rel, wantDir), wantDir);
}

bool IsTempSuffixChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

}  // namespace

void SetWriteFailureAfter(int64_t bytes) { gFailAfter = bytes; }
void SyncFolderOf(const std::string& path) { SyncFolder(path); }
void SetBeneathWalkOnlyForTests(bool on) { gWalkOnly = on; }

TempFileWriter::~TempFileWriter() { Abandon(); }

// Any write still in progress is abandoned first, so one writer can be used again. The temporary
// lies in the target's folder because rename cannot cross file systems. fchmod sets the mode
// exactly, regardless of the umask.
bool TempFileWriter::Create(const std::string& target, mode_t mode) {
  Abandon();
  target_ = target;
  temp_ = target + ".tmpXXXXXX";
  // mkostemp creates the name exclusively: a link or file planted there is never opened.
  fd_ = ::mkostemp(temp_.data(), O_CLOEXEC);
  if (fd_ < 0) {
    temp_.clear();
    return false;
  }
  ::fchmod(fd_, mode);
  written_ = 0;
  failed_ = false;
  return true;
}

bool TempFileWriter::Write(const void* data, size_t size) {
  auto* p = static_cast<const uint8_t*>(data);
  // A failure sticks: later calls write nothing and Commit refuses, so callers may check only at
  // the end. Short writes are continued from where they stopped.
  while (!failed_ && size > 0) {
    size_t step = size;
    if (gFailAfter >= 0) {
      if (written_ >= gFailAfter) {
        failed_ = true;
        break;
      }
      step = std::min<size_t>(step, static_cast<size_t>(gFailAfter - written_));
    }
    ssize_t n = ::write(fd_, p, step);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      failed_ = true;
      break;
    }
    p += n;
    size -= static_cast<size_t>(n);
    written_ += n;
  }
  return fd_ >= 0 && !failed_;
}

bool TempFileWriter::Commit(bool syncFolder, bool syncData) {
  if (fd_ < 0) return false;
  // The data is synced before the rename, so that after a power loss the target's name does not
  // stand for data that never reached the disk.
  bool ok = !failed_ && (!syncData || ::fsync(fd_) == 0);
  // close comes first in the expression so that it runs even after a failure.
  ok = ::close(fd_) == 0 && ok;
  fd_ = -1;
  // rename replaces whatever stands at the target's name, a link included, and never
  // writes through it.
  ok = ok && ::rename(temp_.c_str(), target_.c_str()) == 0;
  if (!ok) {
    ::unlink(temp_.c_str());
    temp_.clear();
    return false;
  }
  // With the name forgotten, the destructor's Abandon has nothing to remove.
  temp_.clear();
  if (syncFolder) SyncFolder(target_);
  return true;
}

void TempFileWriter::Abandon() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  if (!temp_.empty()) ::unlink(temp_.c_str());
  temp_.clear();
}

bool WriteFileAtomically(const char* path, const FileChunk* chunks, size_t count, bool syncFolder, mode_t mode) {
  TempFileWriter w;
  if (!w.Create(path, mode)) return false;
  // An early return leaves the cleanup to the destructor of w.
  for (size_t k = 0; k < count; ++k)
    if (!w.Write(chunks[k].data, chunks[k].size)) return false;
  return w.Commit(syncFolder);
}

bool IsEngineTemporaryName(const char* name) {
  size_t n = std::strlen(name);
  // The ending takes 10 characters and the target's name at least one: "a.tmpAb12Z9" is the
  // shortest form, with 11.
  if (n < 11 || std::memcmp(name + n - 10, ".tmp", 4) != 0) return false;
  return std::all_of(name + n - 6, name + n, IsTempSuffixChar);
}

size_t RemoveStaleTemporaries(const std::string& folder, time_t before) {
  int dirfd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dirfd < 0) return 0;
  DIR* dir = ::fdopendir(dirfd);
  // Once fdopendir succeeds the stream owns dirfd and closedir closes it; only on failure is it
  // closed here.
  if (!dir) {
    ::close(dirfd);
    return 0;
  }
  size_t removed = 0;
  while (dirent* e = ::readdir(dir)) {
    if (!IsEngineTemporaryName(e->d_name)) continue;
    struct stat st{};
    if (::fstatat(dirfd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) continue;
    // A file changed at or after the given time may belong to a write still going on, so it stays.
    if (st.st_mtime >= before) continue;
    if (::unlinkat(dirfd, e->d_name, 0) == 0) ++removed;
  }
  ::closedir(dir);
  return removed;
}

int OpenRegularFile(const char* path) {
  return KeepIfKind(::open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC), false);
}

FILE* OpenRegularStream(const char* path) {
  int fd = OpenRegularFile(path);
  if (fd < 0) return nullptr;
  FILE* f = ::fdopen(fd, "rb");
  if (!f) ::close(fd);
  return f;
}

// out is left alone when the file cannot be opened; after a read error it holds what was read so
// far. A file longer than maxBytes is cut there and still gives true.
bool ReadRegularFile(const char* path, std::vector<uint8_t>* out, int64_t maxBytes) {
  int fd = OpenRegularFile(path);
  if (fd < 0) return false;
  out->clear();
  uint8_t buf[65536];
  bool ok = true;
  while (static_cast<int64_t>(out->size()) < maxBytes) {
    // With maxBytes 100000, a large file is asked for 65536 bytes and then 34464.
    size_t want = static_cast<size_t>(std::min<int64_t>(sizeof buf, maxBytes - static_cast<int64_t>(out->size())));
    ssize_t n = ::read(fd, buf, want);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) ok = false;
    if (n <= 0) break;
    out->insert(out->end(), buf, buf + n);
  }
  ::close(fd);
  return ok;
}

int OpenLogForAppend(const char* path) {
  // With O_NONBLOCK, opening a FIFO that has no reader fails at once instead of waiting for one.
  int fd = ::open(path, O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0644);
  return KeepIfKind(fd, false);
}

int OpenFileBeneath(int dirfd, const std::string& rel) { return OpenBeneath(dirfd, rel, false); }
int OpenFolderBeneath(int dirfd, const std::string& rel) { return OpenBeneath(dirfd, rel, true); }

}  // namespace plat
