#include "audio/sound_stream.h"

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "audio/ogg_reader.h"
#include "audio/sound_reports.h"
#include "audio/sound_texts.h"
#include "audio/wav_reader.h"
#include "foundation/content.h"
#include "foundation/sjis.h"
#include "platform/clock.h"

namespace {

struct StreamState {
  SoundStream* list = nullptr;
  bool started = false;
  bool manual = false;
  uint32_t lastPass = 0;
  int32_t idCounter = 0;
  int32_t pendingCompression = 0;
  int32_t pendingPan = 0;
  uint64_t underruns = 0;
};

StreamState& S() {
  static auto* s = new StreamState;
  return *s;
}

void LockStreams() {
  SoundStreamLock().lock();
  NoteSoundLockTaken();
}

void UnlockStreams() {
  NoteSoundLockReleased();
  SoundStreamLock().unlock();
}

// Copies at most 259 bytes, lower-casing single-byte letters and keeping CP932
// characters whole.
void CopyLowerName(char* dst, const char* src) {
  size_t i = 0;
  const size_t limit = SOUND_NAME_MAX - 1;
  while (src && src[i] && i < limit) {
    uint8_t c = static_cast<uint8_t>(src[i]);
    if (IsSjisLead(c)) {
      if (!src[i + 1] || i + 1 >= limit) break;
      dst[i] = src[i];
      dst[i + 1] = src[i + 1];
      i += 2;
      continue;
    }
    dst[i] = (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : static_cast<char>(c);
    ++i;
  }
  dst[i] = 0;
}

void CopyName(char* dst, const char* src) {
  const char* from = src ? src : "";
  const size_t n = strnlen(from, SOUND_NAME_MAX - 1);
  std::memmove(dst, from, n);
  dst[n] = 0;
}

void StopAllStreamsAtExit() {
  InitDirectSound();
  StopAllStreams();
}

int32_t AbsDiff(uint32_t a, uint32_t b) {
  int32_t d = static_cast<int32_t>(a - b);
  return d < 0 ? (d == INT32_MIN ? INT32_MAX : -d) : d;
}

uint32_t PlayBytesPerSec(const SoundStream* s) {
  if (!s->outputFormat) return 0;
  uint32_t rate = s->playFreq ? s->playFreq : s->outputFormat->samplesPerSec;
  return rate * s->outputFormat->blockAlign;
}

// Date the moment the last written byte plays, at the rate the buffer really plays.
int32_t DeadlineAfterWrittenData(SoundStream* s) {
  uint64_t ahead;
  uint32_t play = 0;
  uint64_t played = 0;
  if (GetBufferPosition(s->buffer, &play, &played)) {
    ahead = s->writtenBytes > played ? s->writtenBytes - played : 0;
  } else {
    ahead = (s->writeCursor + STREAM_BUFFER_BYTES - s->playCursor) % STREAM_BUFFER_BYTES;
  }
  uint32_t bps = PlayBytesPerSec(s);
  // Rounded up, so the stream is never removed before its last byte has played.
  uint32_t ms = bps ? static_cast<uint32_t>((ahead * 1000 + bps - 1) / bps) : 0;
  return static_cast<int32_t>(TimeGetTime() + ms);
}

// The device takes 100..200,000 Hz, and 0 for the buffer's own rate; it keeps its rate
// for anything else.
void NotePlayFrequency(SoundStream* s) {
  if (s->freq == 0 || (s->freq >= 100 && s->freq <= 200000)) s->playFreq = s->freq;
}

void EndWhenWrittenDataPlays(SoundStream* s) {
  if (s->endTime == 0 && !s->ended) s->endTime = -1;
  if (s->stopTime == 0) s->stopTime = -1;
}

// The current WAV file's data is used up: loop, loop part, queued file or the end.
// True when the same data simply plays again from its start.
bool OnWavDataEnd(SoundStream* s) {
  s->readPos = 0;
  const bool nothingPlayed = s->playedThisFile == 0;
  s->playedThisFile = 0;
  if (s->queuedName[0] && (!s->loopPartName[0] || s->inLoopPart)) {
    s->loop = s->queuedLoop;
    std::memcpy(s->name, s->queuedName, SOUND_NAME_MAX);
    std::memcpy(s->loopPartName, s->queuedLoopPartName, SOUND_NAME_MAX);
    s->queuedName[0] = 0;
    s->queuedLoopPartName[0] = 0;
    s->inLoopPart = 0;
    s->resolvedPath[0] = 0;
    s->resolvedLoopPath[0] = 0;
    if (s->endTime == 0) s->endTime = -1;
    // A queued file that cannot be read leaves nothing more to play.
    if (OpenWavStream(s, s->name, s->resolvedPath) != 0) EndWhenWrittenDataPlays(s);
    return false;
  }
  if (s->loopPartName[0] && !s->inLoopPart && s->loop != 0) {
    s->inLoopPart = 1;
    if (OpenWavStream(s, s->loopPartName, s->resolvedLoopPath) != 0) EndWhenWrittenDataPlays(s);
    return false;
  }
  if (!s->ended && s->endTime == 0) s->endTime = -1;
  // A one-shot stops at the end of its data even when an earlier file already marked the
  // stream as played through.
  if (s->loop == 0 && s->stopTime == 0) s->stopTime = -1;
  // A loop over data that gave nothing would spin on silence forever.
  if (s->loop != 0 && nothingPlayed) EndWhenWrittenDataPlays(s);
  return s->loop != 0 && s->stopTime == 0;
}

// The stream's buffer is still the one it made: a release frees every record, and a
// later record may even reuse the address.
bool StreamBufferLive(const SoundStream* s) {
  return s->buffer && IsBufferLive(s->buffer) && s->buffer->generation == s->bufferGeneration;
}

void SweepDeadStreams() {
  StreamState& st = S();
  for (SoundStream* s = st.list; s;) {
    SoundStream* next = s->next;
    if (!s->alive) RemoveStream(s);
    s = next;
  }
}

// Steps 2 to 11 of a pass for one stream, with both locks held.
void ServiceStream(SoundStream* s) {
  if (s->buffer && !StreamBufferLive(s)) {
    // Its buffer went with a device release.
    s->buffer = nullptr;
    s->alive = 0;
    RemoveStream(s);
    return;
  }
  if (!s->buffer) {
    if (!s->alive) {
      RemoveStream(s);
      return;
    }
    int r = OpenWavStream(s, s->name, s->resolvedPath);
    if (r != 0) r = OpenOggStream(s);
    if (r != 0) {
      std::string name = s->name;
      RemoveStream(s);
      char text[1100];
      std::snprintf(text, sizeof text, kMsgSoundFileNotFound, name.c_str());
      PostSoundReport(SoundReportKind::Error, text);
      return;
    }
    std::unique_ptr<uint8_t[]> ring(new (std::nothrow) uint8_t[STREAM_BUFFER_BYTES]);
    if (ring) {
      FillSilence(s, ring.get(), STREAM_BUFFER_BYTES);
      s->buffer = NewSoundBuffer(ring.get(), STREAM_BUFFER_BYTES, s->outputFormat.get());
      if (s->buffer) s->bufferGeneration = s->buffer->generation;
    }
    ring.reset();
    if (!s->buffer) {
      std::string name = s->name;
      RemoveStream(s);
      char text[1100];
      std::snprintf(text, sizeof text, kMsgSoundFormatUnplayable, name.c_str());
      PostSoundReport(SoundReportKind::Error, text);
      return;
    }
    s->playCursor = 0;
    s->writeCursor = 0;
    s->writtenBytes = 0;
    FillStreamChunks(s, 2);
    SetBufferVolume(s->buffer, VolumeToDecibels(s->volume, 1000));
    if (s->panChanged) {
      SetBufferPan(s->buffer, s->pan);
      s->panChanged = 0;
    }
    if (s->freqChanged) {
      SetBufferFrequency(s->buffer, s->freq);
      NotePlayFrequency(s);
      s->freqChanged = 0;
    }
    RewindPlayBuffer(s->buffer, 1);
  }
  if (s->pause == 1) {
    StopBuffer(s->buffer);
    s->pause = -1;
  }
  if (s->resumeRequested) {
    ResumeBuffer(s->buffer, 1);
    s->pause = 0;
    s->resumeRequested = 0;
  }
  if (s->volumeChanged) {
    SetBufferVolume(s->buffer, VolumeToDecibels(s->volume, 1000));
    s->volumeChanged = 0;
  }
  if (s->panChanged) {
    SetBufferPan(s->buffer, s->pan);
    s->panChanged = 0;
  }
  if (s->freqChanged) {
    SetBufferFrequency(s->buffer, s->freq);
    NotePlayFrequency(s);
    s->freqChanged = 0;
  }
  if (IsRefillDue(s)) FillStreamChunks(s, 1);
  if (s->fadeStart != 0) {
    int32_t e = AbsDiff(TimeGetTime(), static_cast<uint32_t>(s->fadeStart));
    if (e > s->fadeDuration) e = s->fadeDuration;
    s->volume = s->fadeStartVolume + static_cast<int32_t>(static_cast<int64_t>(s->fadeDelta) * e / s->fadeDuration);
    SetBufferVolume(s->buffer, VolumeToDecibels(s->volume, 1000));
    if (e == s->fadeDuration) {
      s->fadeStart = 0;
      if (s->stopAfterFade) s->alive = 0;
    }
  }
  const uint32_t now = TimeGetTime();
  if (!s->ended && s->endTime != 0 && DeadlinePassed(s->endTime, now)) s->ended = 1;
  if (s->stopTime != 0 && DeadlinePassed(s->stopTime, now)) s->alive = 0;
  if (!s->alive) RemoveStream(s);
}

}  // namespace

std::recursive_mutex& SoundStreamLock() {
  static auto* m = new std::recursive_mutex;
  return *m;
}

SoundStream* FindStreamLocked(int32_t id) {
  if (id == 0) return nullptr;
  for (SoundStream* s = S().list; s; s = s->next) {
    if (s->id == id) return s;
  }
  return nullptr;
}

bool DeadlinePassed(int32_t d, uint32_t now) {
  int64_t diff = static_cast<int64_t>(d) - static_cast<int64_t>(static_cast<int32_t>(now));
  return diff < 0 || diff >= SOUND_DEADLINE_GUARD_MS;
}

// ---- Script side ----

int32_t CreateStream(const char* name, const char* loopPartName, int32_t volume, int32_t loop) {
  ShowPendingSoundReports();
  if (InitDirectSound() != 0) return 0;
  StreamState& st = S();
  int32_t id;
  {
    SoundLockGuard g(SoundStreamLock());
    auto* s = new (std::nothrow) SoundStream;
    if (!s) return 0;
    s->loop = loop;
    s->volume = volume;
    s->alive = 1;
    s->timeCompression = st.pendingCompression;
    if (st.pendingPan != 0) {
      s->panChanged = 1;
      s->pan = st.pendingPan;
    }
    s->next = st.list;
    if (st.list) st.list->prev = s;
    st.list = s;
    CopyLowerName(s->name, name);
    CopyLowerName(s->loopPartName, loopPartName);
    id = ++st.idCounter;
    s->id = id;
  }
  st.pendingCompression = 0;
  st.pendingPan = 0;
  return id;
}

int32_t PlayStream(const char* name, int32_t volume, int32_t loop) {
  return CreateStream(name, "", volume, loop != 0 ? -1 : 0);
}

int32_t PlayStreamWithLoopPart(const char* name, const char* loopPartName, int32_t volume, int32_t loop) {
  return CreateStream(name, loopPartName, volume, loop != 0 ? -1 : 0);
}

void QueueStreamNext(int32_t id, const char* name, const char* loopPartName, int32_t loop) {
  ShowPendingSoundReports();
  if (InitDirectSound() != 0) return;
  SoundLockGuard g(SoundStreamLock());
  SoundStream* s = FindStreamLocked(id);
  if (!s) return;
  const int32_t queuedLoop = loop != 0 ? -1 : 0;
  if (s->alive) {
    s->ended = 0;
    s->loop = -1;
    s->queuedLoop = queuedLoop;
    s->endTime = 0;
  }
  CopyLowerName(s->queuedName, name);
  CopyLowerName(s->queuedLoopPartName, loopPartName);
  if (s->ogg) QueueOggNext(s->ogg, s->queuedName, s->queuedLoopPartName, queuedLoop);
}

void FadeStream(int32_t id, int32_t target, int32_t ms) {
  WithStream(id, [&](SoundStream& s) {
    s.fadeStart = static_cast<int32_t>(TimeGetTime());
    s.fadeDuration = std::max(ms, 1);
    s.fadeStartVolume = s.volume;
    s.fadeDelta = target - s.volume;
    s.stopAfterFade = 0;
  });
}

void FadeOutStream(int32_t id, int32_t target, int32_t ms) {
  WithStream(id, [&](SoundStream& s) {
    if (!s.buffer || ms <= 0) s.alive = 0;
    s.fadeStart = static_cast<int32_t>(TimeGetTime());
    s.fadeDuration = std::max(ms, 1);
    s.fadeStartVolume = s.volume;
    s.fadeDelta = target - s.volume;
    s.stopAfterFade = 1;
  });
}

void SetStreamVolume(int32_t id, int32_t volume) {
  WithStream(id, [&](SoundStream& s) {
    s.volumeChanged = 1;
    s.volume = volume;
    s.fadeStart = 0;
  });
}

void StopStream(int32_t id) {
  WithStream(id, [](SoundStream& s) { s.alive = 0; });
}

int32_t GetStreamStatus(int32_t id) {
  int32_t status = 0;
  WithStream(id, [&](SoundStream& s) {
    if (s.alive) status = s.ended ? -1 : 1;
  });
  return status;
}

void ClearStreamEnded(int32_t id) {
  WithStream(id, [](SoundStream& s) {
    s.ended = 0;
    s.endTime = 0;
  });
}

void PauseStream(int32_t id) {
  WithStream(id, [](SoundStream& s) {
    if (s.pause == 0) {
      s.pause = 1;
      s.resumeRequested = 0;
    }
  });
}

void ResumeStream(int32_t id) {
  WithStream(id, [](SoundStream& s) {
    if (s.pause != 0) s.resumeRequested = 1;
  });
}

void SetStreamPan(int32_t id, int32_t pan) {
  WithStream(id, [&](SoundStream& s) {
    s.panChanged = 1;
    s.pan = pan;
  });
}

void SetStreamFrequency(int32_t id, uint32_t hz) {
  WithStream(id, [&](SoundStream& s) {
    s.freqChanged = 1;
    s.freq = hz;
  });
}

void RequestTimeCompression() { S().pendingCompression = 1; }
void PresetStreamPan(int32_t pan) { S().pendingPan = pan; }

void SetSoundServiceManual(bool manual) { S().manual = manual; }
bool IsSoundServiceStarted() { return S().started; }

int CountStreams() {
  SoundLockGuard g(SoundStreamLock());
  int n = 0;
  for (SoundStream* s = S().list; s; s = s->next) ++n;
  return n;
}

uint64_t SoundUnderrunCount() {
  SoundLockGuard g(SoundStreamLock());
  return S().underruns;
}

void StopAllStreams() {
  StreamState& st = S();
  if (!st.started) {
    std::atexit(StopAllStreamsAtExit);
    if (!st.manual) {
      std::thread t(RunSoundService);
      t.detach();
    }
    st.started = true;
  }
  {
    SoundLockGuard g(SoundStreamLock());
    for (SoundStream* s = st.list; s; s = s->next) s->alive = 0;
  }
  for (;;) {
    {
      SoundLockGuard g(SoundStreamLock());
      if (!st.list) break;
    }
    SleepMs(50);
    if (st.manual) SoundServiceTick();
  }
  st.pendingCompression = 0;
  st.pendingPan = 0;
}

// ---- Service side ----

bool SoundServiceTick() {
  StreamState& st = S();
  if (!st.started) return false;
  const bool up = IsDirectSoundUp() != 0;
  {
    SoundLockGuard g(SoundStreamLock());
    if (!st.list) return false;
    if (!up) {
      // Without a device nothing plays; stopped streams are still freed, so that
      // StopAllStreams never waits for a device that does not come back.
      EnterSoundServiceLock();
      SweepDeadStreams();
      LeaveSoundServiceLock();
      return false;
    }
  }
  if (AbsDiff(TimeGetTime(), st.lastPass) < static_cast<int32_t>(SOUND_SERVICE_PASS_MS)) return false;
  LockStreams();
  EnterSoundServiceLock();
  st.lastPass = TimeGetTime();
  SoundStream* s = st.list;
  while (s) {
    SoundStream* next = s->next;
    LeaveSoundServiceLock();
    UnlockStreams();
    SleepMs(SOUND_STREAM_SLEEP_MS);
    if (!IsDirectSoundUp()) return true;
    LockStreams();
    EnterSoundServiceLock();
    ServiceStream(s);
    s = next;
  }
  LeaveSoundServiceLock();
  UnlockStreams();
  return true;
}

void RunSoundService() {
  MarkSoundServiceThread();
  // Above normal priority where the system lets us; nothing depends on it.
  setpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid)), -5);
  for (;;) {
    SleepMs(SOUND_SERVICE_WAKE_MS);
    SoundServiceTick();
  }
}

void RemoveStream(SoundStream* s) {
  SoundLockGuard g(SoundStreamLock());
  StreamState& st = S();
  if (s->prev) s->prev->next = s->next;
  else if (st.list == s) st.list = s->next;
  if (s->next) s->next->prev = s->prev;
  if (s->buffer && StreamBufferLive(s)) {
    StopBuffer(s->buffer);
    ReleaseBuffer(s->buffer);
  }
  s->buffer = nullptr;
  if (s->file) std::fclose(s->file);
  if (s->ogg) CloseOggDecoder(s->ogg);
  delete s;
}

void FillSilence(const SoundStream* s, void* buffer, uint32_t bytes) {
  const bool eightBit = s->outputFormat && s->outputFormat->bitsPerSample == 8;
  std::memset(buffer, eightBit ? 0x80 : 0, bytes);
}

bool IsRefillDue(SoundStream* s) {
  uint32_t play = 0;
  uint64_t played = 0;
  if (!GetBufferPosition(s->buffer, &play, &played)) return false;
  s->playCursor = play;
  if (played > s->writtenBytes) {
    // Playback ran past the last byte written: what the ring holds now is old data.
    // Count it, silence the whole ring and go on writing at the play cursor.
    ++s->underruns;
    ++S().underruns;
    std::unique_ptr<uint8_t[]> quiet(new (std::nothrow) uint8_t[STREAM_BUFFER_BYTES]);
    if (quiet) {
      FillSilence(s, quiet.get(), STREAM_BUFFER_BYTES);
      uint32_t n1 = 0, n2 = 0;
      WriteBufferRing(s->buffer, 0, quiet.get(), STREAM_BUFFER_BYTES, &n1, &n2);
    }
    uint32_t align = s->outputFormat ? std::max<uint32_t>(s->outputFormat->blockAlign, 1) : 1;
    GetBufferPosition(s->buffer, &play, &played);
    s->playCursor = play;
    s->writeCursor = play - play % align;
    s->writtenBytes = played;
    return true;
  }
  // Free space from the bytes still waiting, which a ring cursor alone cannot tell
  // apart from a full ring.
  const uint64_t ahead = s->writtenBytes - played;
  const uint64_t free = ahead >= STREAM_BUFFER_BYTES ? 0 : STREAM_BUFFER_BYTES - ahead;
  return free > STREAM_REFILL_FREE_BYTES;
}

namespace {

// Reads up to want bytes of the current WAV data; the count read, 0 on failure.
uint32_t ReadWavData(SoundStream* s, uint8_t* out, uint32_t want) {
  const char* path = s->inLoopPart ? s->resolvedLoopPath : s->resolvedPath;
  if (!path[0] || want == 0) return 0;
  FILE* f = OpenContentPath(path);
  if (!f) return 0;
  uint32_t got = 0;
  if (fseeko(f, static_cast<off_t>(s->dataOffset) + s->readPos, SEEK_SET) == 0) {
    got = static_cast<uint32_t>(std::fread(out, 1, want, f));
  }
  std::fclose(f);
  return got;
}

}  // namespace

void FillStreamChunks(SoundStream* s, int32_t n) {
  std::vector<uint8_t> block;
  const WaveFormat* src = s->sourceFormat.get();
  bool silence = true;
  if (s->stopTime != 0) {
    // Draining: only silence until the stop time passes.
  } else if (!s->ogg && src && (src->formatTag == WAVE_FORMAT_PCM || src->formatTag == WAVE_FORMAT_ADPCM)) {
    silence = false;
    const bool adpcm = src->formatTag == WAVE_FORMAT_ADPCM;
    const size_t target = static_cast<size_t>(n) * (adpcm ? s->chunkOut : s->chunkIn);
    // A loop shorter than the block is read again within the block, so that short loops
    // keep the ring as full as long ones do.
    for (int round = 0; round < 64; ++round) {
      const int64_t remain = std::max<int64_t>(0, static_cast<int64_t>(s->dataLength) - s->readPos);
      const uint32_t want = static_cast<uint32_t>(std::min<int64_t>(static_cast<int64_t>(n) * s->chunkIn, remain));
      std::vector<uint8_t> raw(want);
      const uint32_t got = ReadWavData(s, raw.data(), want);
      uint32_t consumed = got;
      if (got == 0) {
        consumed = 0;
        if (round == 0) {
          block.assign(static_cast<size_t>(n) * s->chunkIn, 0);
          FillSilence(s, block.data(), static_cast<uint32_t>(block.size()));
        }
      } else if (adpcm) {
        const size_t at = block.size();
        block.resize(at + static_cast<size_t>(got) * 4);
        uint32_t made = DecodeMsAdpcm(src, raw.data(), s->outputFormat.get(), block.data() + at, got, got * 4);
        if (made == 0) {
          block.resize(at + static_cast<size_t>(n) * s->chunkIn);
          FillSilence(s, block.data() + at, static_cast<uint32_t>(n) * s->chunkIn);
        } else {
          block.resize(at + made);
          s->playedThisFile += got;
        }
      } else {
        block.insert(block.end(), raw.begin(), raw.begin() + got);
        s->playedThisFile += got;
      }
      // A failed or short read is tried again from where it stopped (the opener already
      // cut the data to what the file holds).
      s->readPos += static_cast<int32_t>(consumed);
      if (s->readPos < s->dataLength) break;
      const bool again = OnWavDataEnd(s);
      if (!again || got == 0 || block.size() >= target) break;
    }
  } else if (s->ogg) {
    silence = false;
    int16_t* out = nullptr;
    int32_t got = ReadOggPcm(s->ogg, n * s->chunkOut, &out);
    if (out && got > 0) block.assign(reinterpret_cast<uint8_t*>(out), reinterpret_cast<uint8_t*>(out) + got);
    std::free(out);
    OggDecoder* d = s->ogg;
    // A new file (loop part or queued) starts a new play-through, as a WAV reopen does.
    if (d->fileSerial != s->oggFileSerial) {
      s->oggFileSerial = d->fileSerial;
      s->ended = 0;
    }
    if (!s->ended && IsOggEnded(d) == 1 && s->endTime == 0) s->endTime = -1;
    // The decoder tells when nothing more will come, whatever the stream's flags say
    // after a switch of files.
    if (IsOggFinished(d)) EndWhenWrittenDataPlays(s);
    // Keep the record in step with the file the decoder plays.
    CopyName(s->name, d->name);
    CopyName(s->loopPartName, d->loopPartName);
    s->inLoopPart = d->inLoopPart;
    s->loop = d->loop ? -1 : 0;
    if (!d->queuedName[0]) s->queuedName[0] = 0;
  }
  // Any other format tag: silence until the stream is stopped.
  if (silence) {
    block.assign(static_cast<size_t>(n) * s->chunkOut, 0);
    FillSilence(s, block.data(), static_cast<uint32_t>(block.size()));
  }
  WriteStreamBuffer(s, block.data(), static_cast<uint32_t>(block.size()));
  if (s->endTime == -1) s->endTime = DeadlineAfterWrittenData(s);
  if (s->stopTime == -1) SetStreamStopTime(s);
}

void SetStreamStopTime(SoundStream* s) { s->stopTime = DeadlineAfterWrittenData(s); }

uint32_t CompressTime(const int16_t* in, uint32_t bytes, int16_t* out) {
  const uint32_t n = bytes / 2;
  if (bytes < 1024) return 0;
  auto segment = [&](uint32_t p) {
    int best = -1;
    int32_t bestDrop = 0;
    for (uint32_t i = 256; i <= 510; ++i) {
      int32_t a = in[p + i], b = in[p + i + 1];
      if (a >= 0 && b < 0 && (best < 0 || a - b > bestDrop)) {
        best = static_cast<int>(i);
        bestDrop = a - b;
      }
    }
    return best < 0 ? 256u : static_cast<uint32_t>(best) + 1;
  };
  uint32_t p = 0, o = 0;
  while ((n - p) * 2 >= 1024) {
    p += segment(p);
    if ((n - p) * 2 < 1024) break;
    uint32_t len = segment(p);
    std::memcpy(out + o, in + p, len * sizeof(int16_t));
    o += len;
    p += len;
  }
  return o * 2;
}

void WriteStreamBuffer(SoundStream* s, const uint8_t* pcm, uint32_t bytes) {
  std::vector<int16_t> squeezed;
  const WaveFormat* of = s->outputFormat.get();
  if (!of || !s->buffer) return;
  if (s->timeCompression && of->bitsPerSample == 16 && of->channels == 1) {
    squeezed.resize(bytes / 2 + 1);
    std::vector<int16_t> samples(bytes / 2 + 1);
    std::memcpy(samples.data(), pcm, bytes & ~1u);
    bytes = CompressTime(samples.data(), bytes & ~1u, squeezed.data());
    pcm = reinterpret_cast<const uint8_t*>(squeezed.data());
  }
  // Whole frames only, so the ring never loses its frame alignment.
  if (of->blockAlign > 1) bytes -= bytes % of->blockAlign;
  if (bytes == 0) return;
  if (bytes > STREAM_BUFFER_BYTES) bytes = STREAM_BUFFER_BYTES;
  uint32_t n1 = 0, n2 = 0;
  if (!WriteBufferRing(s->buffer, s->writeCursor, pcm, bytes, &n1, &n2)) {
    s->alive = 0;
    return;
  }
  s->writeCursor += n1;
  if (s->writeCursor >= STREAM_BUFFER_BYTES) s->writeCursor = 0;
  if (n2) s->writeCursor = n2;
  s->writtenBytes += n1 + n2;
}
