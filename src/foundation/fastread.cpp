/*
 * Reads a development file that names a folder, then sends save files there and, when the game
 * runs from a separate medium that is not a fixed disk, keeps copies of the archives in it.
 * LoadFastReadFile fills two static folder buffers, which MakeSaveDataPath and
 * RefreshArchiveHddCache consult on each call, so it has to run before them to have an effect.
 * While a buffer is empty, save names stay relative to the working folder and archive refreshing
 * does nothing.
 */
#include "foundation/fastread.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "foundation/content.h"
#include "foundation/env.h"
#include "foundation/msgbox.h"
#include "foundation/texts.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/platform.h"
#include "platform/settings_store.h"

namespace {

char gLocalDataFolder[512];
char gArchiveCacheFolder[512];
bool gDiscardHddCache = false;
char gSavePath[512];

// size must be at least 1: with 0, size - 1 would wrap and the copy would run past dst. Longer
// text is cut to leave room for the NUL.
void CopyBounded(char* dst, size_t size, const std::string& src) {
  size_t n = std::min(src.size(), size - 1);
  std::memcpy(dst, src.data(), n);
  dst[n] = '\0';
}

// Cuts a line at ';' and at "//", then trims bytes of 0x20 or less from both ends.
std::string CleanLine(const char* line) {
  std::string s = line;
  size_t cut = s.find(';');
  if (cut != std::string::npos) s.resize(cut);
  cut = s.find("//");
  if (cut != std::string::npos) s.resize(cut);
  // The casts matter where char is signed: a CP932 byte such as 0x83 would otherwise count as
  // negative and be trimmed. " data/fast ; dev" ends as "data/fast".
  size_t b = 0, e = s.size();
  while (b < e && static_cast<uint8_t>(s[b]) <= 0x20) ++b;
  while (e > b && static_cast<uint8_t>(s[e - 1]) <= 0x20) --e;
  return s.substr(b, e - b);
}

uint64_t FileTime(const std::string& path, bool* ok) {
  struct stat st{};
  *ok = stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
  if (!*ok) return 0;
  // Seconds since 1970 become 100 ns ticks since 1601, so one second is 10,000,000 ticks and
  // nanoseconds are divided by 100.
  return (static_cast<uint64_t>(st.st_mtim.tv_sec) + 11644473600ull) * 10000000ull +
         static_cast<uint64_t>(st.st_mtim.tv_nsec) / 100u;
}

// The source archives lie in the working folder: opened beneath it, never through a
// link that leads out of the game.
int OpenSource(const std::string& path) { return plat::OpenFileBeneath(AT_FDCWD, path); }

bool CanOpen(const std::string& path, bool source = false) {
  int fd = source ? OpenSource(path) : plat::OpenRegularFile(path.c_str());
  if (fd < 0) return false;
  ::close(fd);
  return true;
}

// Copies like the system's file copy (last-write time kept), through a temporary file.
void CopyArchive(const std::string& from, const std::string& to) {
  int in = OpenSource(from);
  if (in < 0) return;
  plat::TempFileWriter out;
  if (!out.Create(to)) {
    ::close(in);
    return;
  }
  bool ok = true;
  char buf[1 << 16];
  for (;;) {
    ssize_t n = ::read(in, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) ok = false;
    if (n <= 0 || !ok) break;
    ok = out.Write(buf, static_cast<size_t>(n));
  }
  struct stat st{};
  // Set after the last write, which would change the time again. With the source's own time on the
  // copy, a later-dated source shows up as newer in RefreshArchiveHddCache.
  if (ok && fstat(in, &st) == 0) {
    timespec times[2] = {st.st_atim, st.st_mtim};
    futimens(out.fd(), times);
  }
  ::close(in);
  if (ok) out.Commit(false);
}

}  // namespace

int MakeDirectoryPath(const char* path) {
  std::string p = PhysicalName(path);
  // For a/b this makes a, then a/b. Starting at 1 keeps a leading '/' from giving an empty part.
  for (size_t i = 1; i <= p.size(); ++i) {
    if (i < p.size() && p[i] != '/') continue;
    std::string part = p.substr(0, i);
    if (mkdir(part.c_str(), 0755) != 0 && errno != EEXIST) return -1;
  }
  // EEXIST also comes up for a plain file of that name, so only this check proves the path is a
  // folder.
  struct stat st{};
  return stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode) ? 0 : -1;
}

bool ReadFastReadLine(int n, char* out, size_t outSize) {
  FILE* f = plat::OpenRegularStream("fastread.inf");
  if (!f) f = plat::OpenRegularStream("fastread.txt");
  if (!f) return false;
  char line[512];
  int counted = 0;
  bool found = false;
  while (std::fgets(line, sizeof line, f)) {
    std::string clean = CleanLine(line);
    // Blank and comment-only lines are not counted, so n means the nth line with content.
    if (clean.empty()) continue;
    if (++counted == n) {
      CopyBounded(out, outSize, clean);
      found = true;
      break;
    }
  }
  std::fclose(f);
  return found;
}

int LoadFastReadFile() {
  char folder[512];
  if (!ReadFastReadLine(1, folder, sizeof folder)) return 0;
  std::string f = folder;
  std::string save = f + (f.back() == '/' || f.back() == '\\' ? "" : "/") + "savedata";
  // Made before the stat of the folder below, which would fail if the folder did not exist yet.
  MakeDirectoryPath(save.c_str());
  CopyBounded(gLocalDataFolder, sizeof gLocalDataFolder, f);

  // The cache only pays off when the game runs from another, slower medium.
  char cwd[4096];
  std::string phys = PhysicalName(folder);
  struct stat here{}, there{};
  bool sameFs = getcwd(cwd, sizeof cwd) && stat(cwd, &here) == 0 && stat(phys.c_str(), &there) == 0 &&
                here.st_dev == there.st_dev;
  bool fixed = plat::Sys().IsFixedDisk(getcwd(cwd, sizeof cwd) ? cwd : ".");
  if (!sameFs && !fixed) {
    CopyBounded(gArchiveCacheFolder, sizeof gArchiveCacheFolder, f);
    SetFastReadFolder(folder);
  } else {
    gArchiveCacheFolder[0] = '\0';
  }
  return 1;
}

char* MakeSaveDataPath(const char* name) {
  std::string path = gLocalDataFolder[0] ? PhysicalName(gLocalDataFolder) + "/" + PhysicalName(name) : PhysicalName(name);
  CopyBounded(gSavePath, sizeof gSavePath, path);
  return gSavePath;
}

const char* GetLocalDataFolder() { return gLocalDataFolder; }
const char* GetArchiveCacheFolder() { return gArchiveCacheFolder; }
void SetDiscardHddCache(bool discard) { gDiscardHddCache = discard; }

void RemoveLeftoverTemporaries(time_t started) {
  plat::RemoveStaleTemporaries(MakeSaveDataPath("savedata"), started);
  std::string settings = plat::Settings().FilePath(GetRegGlobal(), GetRegLocal());
  plat::RemoveStaleTemporaries(settings.substr(0, settings.rfind('/')), started);
}

void RefreshArchiveHddCache(const char* name) {
  if (!gArchiveCacheFolder[0] || !IsConfinedName(name)) return;
  std::string source = PhysicalName(name) + ".arc";
  std::string cache = PhysicalName(gArchiveCacheFolder);
  if (cache.back() != '/') cache += '/';
  std::string copy = cache + PhysicalName(name) + ".arc";
  // With the old copy gone, a source that opens is copied afresh below, whatever the times say.
  if (gDiscardHddCache) ::unlink(copy.c_str());

  int attempts = 0;
  while (!CanOpen(source, true)) {
    if (!CanOpen(copy)) return;  // no archive of that name at all
    // A source that fails to open while a copy exists is retried: 20 waits of 5 ms, about 100 ms,
    // and the 21st failure reports it and drops the copy.
    if (++attempts >= 21) {
      ShowInfoBox(kMsgCacheSourceMissing, name);
      ::unlink(copy.c_str());
      return;
    }
    SleepMs(5);
  }
  bool ok = false;
  uint64_t sourceTime = FileTime(source, &ok);
  if (!CanOpen(copy)) {
    ShowInfoBox(kMsgCacheCreated, name);
    CopyArchive(source, copy);
    return;
  }
  uint64_t copyTime = FileTime(copy, &ok);
  // Ticks of 100 ns: the source must be more than 0.25 ms newer, so a copy whose kept time lost a
  // few ticks still counts as current.
  if (sourceTime > copyTime + 2500) {
    ShowInfoBox(kMsgCacheUpdated, name);
    CopyArchive(source, copy);
  }
}

void ResetFastRead() {
  gLocalDataFolder[0] = '\0';
  gArchiveCacheFolder[0] = '\0';
  gDiscardHddCache = false;
}
