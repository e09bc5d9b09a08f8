// The engine's own files on disk: every write goes to a new temporary file beside the
// target (unique name, created exclusively, never through a link), is synced and renamed
// over it; every read takes regular files only, opened so that a FIFO or a device
// cannot block; and content files are opened beneath their folder, never leaving it
// through a link.
#pragma once
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

namespace plat {

struct FileChunk {
  const void* data;
  size_t size;
};

// Writes the chunks in order to path. False (the old file untouched, the temporary
// removed) when any step fails. syncFolder also syncs the folder after the rename.
bool WriteFileAtomically(const char* path, const FileChunk* chunks, size_t count, bool syncFolder = true,
                         mode_t mode = 0644);
// Test hook: writes fail after this many bytes (-1: never).
void SetWriteFailureAfter(int64_t bytes);

// A file written in pieces: a fresh temporary beside the target, renamed over it by
// Commit. The destructor removes a temporary that was not committed.
class TempFileWriter {
 public:
  TempFileWriter() = default;
  TempFileWriter(const TempFileWriter&) = delete;
  TempFileWriter& operator=(const TempFileWriter&) = delete;
  ~TempFileWriter();
  bool Create(const std::string& target, mode_t mode = 0644);
  int fd() const { return fd_; }
  bool Write(const void* data, size_t size);
  // syncData false renames without syncing the data first: the file then survives the
  // end of the process but not a power loss (for files that can afford that).
  bool Commit(bool syncFolder = true, bool syncData = true);
  void Abandon();
  const std::string& TempPath() const { return temp_; }

 private:
  int fd_ = -1;
  std::string target_, temp_;
  int64_t written_ = 0;
  bool failed_ = false;
};

// Syncs the folder that holds path, so that renames and removals in it are durable.
void SyncFolderOf(const std::string& path);

// True for the names the engine gives its temporaries: the target's name, ".tmp" and
// six letters or digits.
bool IsEngineTemporaryName(const char* name);
// Removes the engine's temporaries in folder (not below it) last changed before the
// given time: leftovers of writes that were interrupted. Returns how many went.
size_t RemoveStaleTemporaries(const std::string& folder, time_t before);

// A regular file opened for reading (non-blocking while it is checked), or -1 for a
// missing file, a folder, a FIFO, a device or a socket.
int OpenRegularFile(const char* path);
FILE* OpenRegularStream(const char* path);
// The whole regular file (at most maxBytes), or false.
bool ReadRegularFile(const char* path, std::vector<uint8_t>* out, int64_t maxBytes = INT64_MAX);
// A log file opened for appending at its own name (never through a link); -1 when it
// cannot be opened or is not a regular file.
int OpenLogForAppend(const char* path);

// Opens rel beneath the folder dirfd: no absolute name, no "..", no link may lead out
// of it; links that stay inside are followed. Only regular files are opened (read only,
// close-on-exec); -1 otherwise.
int OpenFileBeneath(int dirfd, const std::string& rel);
// The same for a folder (an O_PATH descriptor), or -1.
int OpenFolderBeneath(int dirfd, const std::string& rel);
// Tests: take the component walk instead of openat2.
void SetBeneathWalkOnlyForTests(bool on);

}  // namespace plat
