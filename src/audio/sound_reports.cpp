/*
 * Decides for each report whether the calling thread may open a message box or has to leave the
 * text in a queue. The choice rests on two per-thread values, the count of sound locks held and
 * the service-thread mark, so locks held by other threads do not matter.
 */
#include "audio/sound_reports.h"

#include <deque>

#include "foundation/msgbox.h"

namespace {

thread_local int tLocksHeld = 0;
thread_local bool tServiceThread = false;

struct ReportQueue {
  std::mutex lock;  // a leaf lock, never held while anything else is taken
  std::deque<SoundReport> items;
  void (*notify)() = nullptr;
};

ReportQueue& Queue() {
  static auto* q = new ReportQueue;
  return *q;
}

void Show(const SoundReport& r) {
  // The text goes in as an argument, so a percent sign in a file name is not read as a format.
  if (r.kind == SoundReportKind::Warning) ShowWarningBox("%s", r.text.c_str());
  else ShowErrorBox("%s", r.text.c_str());
}

}  // namespace

void NoteSoundLockTaken() { ++tLocksHeld; }
void NoteSoundLockReleased() { --tLocksHeld; }
int SoundLocksHeld() { return tLocksHeld; }
void MarkSoundServiceThread() { tServiceThread = true; }
bool IsSoundServiceThread() { return tServiceThread; }

void SetSoundReportNotify(void (*notify)()) {
  std::lock_guard<std::mutex> g(Queue().lock);
  Queue().notify = notify;
}

bool HasSoundReportNotify() {
  std::lock_guard<std::mutex> g(Queue().lock);
  return Queue().notify != nullptr;
}

void PostSoundReport(SoundReportKind kind, const std::string& text) {
  if (!tServiceThread && tLocksHeld == 0) {
    // Older waiting reports come first, which keeps the order.
    ShowPendingSoundReports();
    Show(SoundReport{kind, text});
    return;
  }
  void (*notify)() = nullptr;
  {
    std::lock_guard<std::mutex> g(Queue().lock);
    Queue().items.push_back(SoundReport{kind, text});
    notify = Queue().notify;
  }
  // Called after the queue lock is released, so the callback may use the queue itself.
  if (notify) notify();
}

std::vector<SoundReport> TakePendingSoundReports() {
  std::lock_guard<std::mutex> g(Queue().lock);
  std::vector<SoundReport> out(Queue().items.begin(), Queue().items.end());
  Queue().items.clear();
  return out;
}

void ShowPendingSoundReports() {
  if (tServiceThread || tLocksHeld != 0) return;
  for (const SoundReport& r : TakePendingSoundReports()) Show(r);
}
