// Reports of the audio subsystem to the player. A box is shown only on a thread that is
// not the service thread and holds no sound lock; otherwise the text waits in a queue
// that the main thread empties (ShowPendingSoundReports), so no box ever blocks the
// service thread or a thread inside the sound locks.
#pragma once
#include <mutex>
#include <string>
#include <vector>

enum class SoundReportKind { Warning, Error };

struct SoundReport {
  SoundReportKind kind;
  std::string text;  // CP932, already formatted
};

void PostSoundReport(SoundReportKind kind, const std::string& text);
// Main thread: shows every waiting report. Safe to call every pass.
void ShowPendingSoundReports();
// Takes the waiting reports without showing them.
std::vector<SoundReport> TakePendingSoundReports();
// Called (from any thread) after a report was queued, e.g. to wake the main thread.
void SetSoundReportNotify(void (*notify)());
bool HasSoundReportNotify();

// Marks the calling thread as the audio service thread.
void MarkSoundServiceThread();
bool IsSoundServiceThread();

// Sound locks count themselves per thread, so a report knows whether one is held.
void NoteSoundLockTaken();
void NoteSoundLockReleased();
int SoundLocksHeld();

class SoundLockGuard {
 public:
  explicit SoundLockGuard(std::recursive_mutex& m) : m_(m) {
    m_.lock();
    NoteSoundLockTaken();
  }
  ~SoundLockGuard() {
    NoteSoundLockReleased();
    m_.unlock();
  }
  SoundLockGuard(const SoundLockGuard&) = delete;
  SoundLockGuard& operator=(const SoundLockGuard&) = delete;

 private:
  std::recursive_mutex& m_;
};
