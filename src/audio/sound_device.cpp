/*
 * Opens the one output device, keeps its secondary buffers in a doubly linked list, and passes
 * each buffer call through the recursive buffer lock. InitDirectSound has to succeed before
 * NewSoundBuffer can hand out a record. The per-buffer calls then check the record against the
 * list and the device generation, and do nothing when it is gone. ReleaseDirectSound frees the
 * list, closes the device and bumps the generation, so a pointer that a stream still holds fails
 * that check instead of being followed.
 */
#include "audio/sound_device.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "platform/clock.h"

#include "audio/sound_reports.h"
#include "audio/sound_texts.h"

namespace {

struct DeviceState {
  plat::SoundDevice* device = nullptr;
  bool deviceOpen = false;
  int up = 0;
  // Set by the first failed start and never cleared, so later calls return -1 without trying the
  // device again.
  int failed = 0;
  int locksMade = 0;
  // Starts at 1, so a record still carrying its default generation of 0 never matches.
  uint32_t generation = 1;
  WaveFormat primary;
  SoundBuffer* list = nullptr;
};

// Never destroyed: the service thread and exit handlers may use them to the very end.
DeviceState& State() {
  static auto* s = new DeviceState;
  return *s;
}

std::recursive_mutex& ServiceLock() {
  static auto* m = new std::recursive_mutex;
  return *m;
}

// Tried in this order until the device accepts one.
const WaveFormat kPrimaryFormats[3] = {MakePcmFormat(2, 44100), MakePcmFormat(2, 22050), MakePcmFormat(1, 22050)};

// Compares addresses only and never reads through b, so it can be asked about a record that has
// already been freed.
bool InList(const SoundBuffer* b) {
  for (SoundBuffer* p = State().list; p; p = p->next) {
    if (p == b) return true;
  }
  return false;
}

// The caller holds the buffer lock and b must be in the list. A record without a predecessor is
// the head, so the list start moves on to its successor.
void Unlink(SoundBuffer* b) {
  DeviceState& s = State();
  if (b->prev) b->prev->next = b->next;
  else s.list = b->next;
  if (b->next) b->next->prev = b->prev;
  b->prev = b->next = nullptr;
}

void ReleaseAtExit() { ReleaseDirectSound(); }

}  // namespace

std::recursive_mutex& SoundBufferLock() {
  static auto* m = new std::recursive_mutex;
  return *m;
}

void EnterSoundServiceLock() {
  ServiceLock().lock();
  NoteSoundLockTaken();
}

void LeaveSoundServiceLock() {
  NoteSoundLockReleased();
  ServiceLock().unlock();
}

int InitDirectSound() {
  // The report is posted after the guard's scope ends, because a thread that still holds a sound
  // lock can only queue it, not show it.
  bool report = false;
  {
    SoundLockGuard guard(SoundBufferLock());
    DeviceState& s = State();
    if (s.up) return 0;
    if (s.failed) return -1;
    if (s.deviceOpen) return 0;
    // The exit handler is registered once, even if the device is later released and opened again.
    if (!s.locksMade) {
      s.locksMade = 1;
      std::atexit(ReleaseAtExit);
    }
    plat::SoundDevice* dev = &plat::Sound();
    bool ok = dev->Open();
    if (ok) {
      s.device = dev;
      s.deviceOpen = true;
      ok = false;
      for (const WaveFormat& f : kPrimaryFormats) {
        if (dev->SetPrimaryFormat(f.Pcm())) {
          s.primary = f;
          ok = true;
          break;
        }
      }
      if (!ok) {
        dev->Close();
        s.device = nullptr;
        s.deviceOpen = false;
      }
    }
    if (ok) {
      s.up = 1;
      dev->PlayPrimary();
      // One second of silence at the first format, playing for as long as the device lives.
      std::vector<uint8_t> zeros(KEEPALIVE_BUFFER_BYTES, 0);
      SoundBuffer* keep = NewSoundBuffer(zeros.data(), KEEPALIVE_BUFFER_BYTES, &kPrimaryFormats[0]);
      // Failing to get the keep-alive buffer does not fail the start. No pointer to it is kept
      // here: it stays in the list until ReleaseDirectSound frees it.
      if (keep) {
        keep->buffer->SetCurrentPosition(0);
        keep->buffer->Play(true);
      }
      return 0;
    }
    report = !s.failed;
    s.failed = 1;
  }
  if (report) PostSoundReport(SoundReportKind::Warning, kMsgSoundInitFailed);
  return 1;
}

void ReleaseDirectSound() {
  std::recursive_mutex& lock = SoundBufferLock();
  SoundLockGuard guard(lock);
  DeviceState& s = State();
  if (!s.up) return;
  s.up = 0;
  // Takes the head afresh on each turn, since the record just handled no longer exists. The
  // buffers go before the device that made them is closed.
  while (s.list) {
    {
      SoundLockGuard inner(lock);
      SoundBuffer* b = s.list;
      Unlink(b);
      delete b->buffer;
      delete b;
    }
    // Sleep(0) with the inner hold left, as the list may be long.
    SleepMs(0);
  }
  if (s.device) s.device->Close();
  s.device = nullptr;
  s.deviceOpen = false;
  // A record stamped 1 is refused once this reaches 2, even if the device has been opened again by
  // then.
  ++s.generation;
}

int IsDirectSoundUp() {
  SoundLockGuard guard(SoundBufferLock());
  return State().up;
}

uint32_t SoundDeviceGeneration() {
  SoundLockGuard guard(SoundBufferLock());
  return State().generation;
}

WaveFormat GetPrimarySoundFormat() {
  SoundLockGuard guard(SoundBufferLock());
  return State().primary;
}

// pcm must hold the given number of bytes. The record belongs to the list and is freed by
// ReleaseBuffer or ReleaseDirectSound. Null comes back for a closed device, a missing or
// inconsistent format, zero bytes or a refused device call.
SoundBuffer* NewSoundBuffer(const void* pcm, uint32_t bytes, const WaveFormat* format) {
  SoundLockGuard guard(SoundBufferLock());
  DeviceState& s = State();
  if (!s.device || !format || bytes == 0) return nullptr;
  plat::PcmFormat pf = format->Pcm();
  if (!pf.Valid() || format->blockAlign != pf.BlockAlign()) return nullptr;
  auto* rec = new (std::nothrow) SoundBuffer;
  if (!rec) return nullptr;
  rec->buffer = s.device->CreateBuffer(pf, bytes);
  if (!rec->buffer) {
    delete rec;
    return nullptr;
  }
  void *p1 = nullptr, *p2 = nullptr;
  uint32_t n1 = 0, n2 = 0;
  if (!rec->buffer->Lock(0, bytes, &p1, &n1, &p2, &n2)) {
    delete rec->buffer;
    delete rec;
    return nullptr;
  }
  std::memcpy(p1, pcm, n1);
  if (n2) std::memcpy(p2, static_cast<const uint8_t*>(pcm) + n1, n2);
  if (!rec->buffer->Unlock(p1, n1, p2, n2)) {
    delete rec->buffer;
    delete rec;
    return nullptr;
  }
  // Linked only after the data is in place, so the failure paths above can delete the record
  // without unlinking it.
  rec->generation = s.generation;
  rec->next = s.list;
  if (s.list) s.list->prev = rec;
  s.list = rec;
  return rec;
}

// Callers already hold the buffer lock when they ask; that works because the lock is recursive.
bool IsBufferLive(const SoundBuffer* b) {
  SoundLockGuard guard(SoundBufferLock());
  // Membership first: a record of an earlier device life may be freed memory.
  return b && State().device && InList(b) && b->generation == State().generation;
}

void RewindPlayBuffer(SoundBuffer* b, int32_t looping) {
  SoundLockGuard guard(SoundBufferLock());
  if (!IsBufferLive(b)) return;
  b->buffer->SetCurrentPosition(0);
  b->buffer->Play(looping != 0);
}

void StopBuffer(SoundBuffer* b) {
  SoundLockGuard guard(SoundBufferLock());
  if (!IsBufferLive(b)) return;
  b->buffer->Stop();
}

// Unlike RewindPlayBuffer, this leaves the position alone, so a paused stream goes on from where
// it stopped.
void ResumeBuffer(SoundBuffer* b, int32_t looping) {
  SoundLockGuard guard(SoundBufferLock());
  if (!IsBufferLive(b)) return;
  b->buffer->Play(looping != 0);
}

// List membership is enough here, since a device release empties the list. Null and already freed
// records are ignored.
void ReleaseBuffer(SoundBuffer* b) {
  SoundLockGuard guard(SoundBufferLock());
  if (!b || !State().device || !InList(b)) return;
  SoundLockGuard inner(SoundBufferLock());
  Unlink(b);
  delete b->buffer;
  delete b;
}

void SetBufferVolume(SoundBuffer* b, int32_t v) {
  SoundLockGuard guard(SoundBufferLock());
  if (!IsBufferLive(b)) return;
  // A repeated value is sent one hundredth of a decibel away from the last one.
  if (v == b->lastVolume) {
    v = b->lastVolume - 1;
    if (v < -10000) v = -10000;
    if (v == b->lastVolume) v = b->lastVolume + 1;
  }
  if (v > 0) v = 0;
  if (v < -10000) v = -10000;
  b->buffer->SetVolume(v);
  b->lastVolume = v;
}

void SetBufferPan(SoundBuffer* b, int32_t pan) {
  SoundLockGuard guard(SoundBufferLock());
  if (!IsBufferLive(b)) return;
  b->buffer->SetPan(pan);
}

void SetBufferFrequency(SoundBuffer* b, uint32_t hz) {
  SoundLockGuard guard(SoundBufferLock());
  if (!IsBufferLive(b)) return;
  b->buffer->SetFrequency(hz);
}

bool GetBufferPosition(SoundBuffer* b, uint32_t* playCursor, uint64_t* playedBytes) {
  SoundLockGuard guard(SoundBufferLock());
  if (!IsBufferLive(b)) return false;
  return b->buffer->GetCurrentPosition(playCursor, playedBytes);
}

bool WriteBufferRing(SoundBuffer* b, uint32_t offset, const void* data, uint32_t bytes, uint32_t* written1,
                     uint32_t* written2) {
  SoundLockGuard guard(SoundBufferLock());
  if (!IsBufferLive(b)) return false;
  void *p1 = nullptr, *p2 = nullptr;
  uint32_t n1 = 0, n2 = 0;
  // The locked range comes back in two pieces when it crosses the ring's end: n1 bytes up to the
  // end, then n2 from the start. The caller moves its write cursor by these counts.
  if (!b->buffer->Lock(offset, bytes, &p1, &n1, &p2, &n2)) return false;
  std::memcpy(p1, data, n1);
  if (n2) std::memcpy(p2, static_cast<const uint8_t*>(data) + n1, n2);
  *written1 = n1;
  *written2 = n2;
  // The buffer lock stays held through these retries, so other device calls wait for up to ten
  // short sleeps.
  for (int attempt = 0; attempt < 10; ++attempt) {
    if (b->buffer->Unlock(p1, n1, p2, n2)) break;
    SleepMs(1);
  }
  return true;
}

// Gives hundredths of a decibel, from -10000 for silence to 0 for full. Volume 500 of 1000 gives
// log10(0.5) x 2000 = -602.06, cut to -602. Zero volume is answered before the logarithm, which
// has no finite value there.
int32_t VolumeToDecibels(int32_t volume, int32_t full) {
  if (full <= 0) return 0;
  if (volume <= 0) return -10000;
  double c = std::log10(static_cast<double>(volume) / static_cast<double>(full)) * 20.0 * 100.0;
  if (c <= -10000.0) return -10000;
  if (c >= 0.0) return 0;
  return static_cast<int32_t>(c);
}

int CountSoundBuffers() {
  SoundLockGuard guard(SoundBufferLock());
  int n = 0;
  for (SoundBuffer* p = State().list; p; p = p->next) ++n;
  return n;
}

// The pointer outlives the lock taken here, so a caller that walks the list must hold
// SoundBufferLock itself.
SoundBuffer* GetSoundBufferList() {
  SoundLockGuard guard(SoundBufferLock());
  return State().list;
}
