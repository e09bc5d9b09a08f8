// The streaming engine: every sound is a SoundStream that owns one looping ring buffer
// of STREAM_BUFFER_BYTES and is refilled chunk by chunk from a WAV or Ogg Vorbis file by
// the audio service thread. The script side only writes requests into the record
// under the stream lock and refers to streams by id; the service thread does all file,
// decoding and device work and alone frees records.
#pragma once
#include <cstdint>
#include <cstdio>
#include <memory>
#include <mutex>

#include "audio/sound_device.h"
#include "audio/wave_format.h"

inline constexpr uint32_t STREAM_BUFFER_BYTES = 705600;
inline constexpr uint32_t STREAM_CHUNK_BYTES = 35280;
inline constexpr uint32_t ADPCM_CHUNK_BYTES = 8820;
inline constexpr uint32_t STREAM_REFILL_FREE_BYTES = 493919;
inline constexpr uint32_t SOUND_SERVICE_WAKE_MS = 100;
inline constexpr uint32_t SOUND_SERVICE_PASS_MS = 80;
inline constexpr uint32_t SOUND_STREAM_SLEEP_MS = 10;
inline constexpr int32_t SOUND_DEADLINE_GUARD_MS = 80000;
inline constexpr int SOUND_NAME_MAX = 260;

struct OggDecoder;

struct SoundStream {
  char name[SOUND_NAME_MAX] = {};
  char loopPartName[SOUND_NAME_MAX] = {};
  char resolvedPath[SOUND_NAME_MAX] = {};
  char resolvedLoopPath[SOUND_NAME_MAX] = {};
  char queuedName[SOUND_NAME_MAX] = {};
  char queuedLoopPartName[SOUND_NAME_MAX] = {};
  std::unique_ptr<WaveFormat> sourceFormat;
  std::unique_ptr<WaveFormat> outputFormat;
  int32_t id = 0;
  SoundBuffer* buffer = nullptr;
  uint32_t writeCursor = 0;
  uint32_t playCursor = 0;
  FILE* file = nullptr;
  int32_t dataOffset = 0;
  int32_t readPos = 0;
  int32_t dataLength = 0;
  int32_t chunkIn = 0;
  int32_t chunkOut = 0;
  int32_t ended = 0;
  int32_t inLoopPart = 0;
  int32_t alive = 0;
  int32_t loop = 0;
  int32_t queuedLoop = 0;
  int32_t volume = 0;
  int32_t fadeStart = 0;
  int32_t fadeDuration = 0;
  int32_t fadeStartVolume = 0;
  int32_t fadeDelta = 0;
  int32_t volumeChanged = 0;
  int32_t stopAfterFade = 0;
  int32_t stopTime = 0;
  int32_t endTime = 0;
  int32_t pause = 0;
  int32_t resumeRequested = 0;
  int32_t panChanged = 0;
  int32_t pan = 0;
  int32_t freqChanged = 0;
  uint32_t freq = 0;
  OggDecoder* ogg = nullptr;
  int32_t timeCompression = 0;
  SoundStream* prev = nullptr;
  SoundStream* next = nullptr;

  // Bookkeeping beyond the record above.
  uint64_t writtenBytes = 0;   // bytes written into the ring since it was created
  uint32_t underruns = 0;      // times playback ran past the written data
  int64_t playedThisFile = 0;  // data bytes of the current file consumed in this play-through
  uint32_t playFreq = 0;       // the rate the buffer plays at (0: the format's own)
  int32_t oggFileSerial = 0;   // the decoder's file switches seen so far
  uint32_t bufferGeneration = 0;  // the device life the buffer was made in
};

// ---- Script side (main thread) ----
int32_t CreateStream(const char* name, const char* loopPartName, int32_t volume, int32_t loop);
int32_t PlayStream(const char* name, int32_t volume, int32_t loop);
int32_t PlayStreamWithLoopPart(const char* name, const char* loopPartName, int32_t volume, int32_t loop);
void QueueStreamNext(int32_t id, const char* name, const char* loopPartName, int32_t loop);
void FadeStream(int32_t id, int32_t target, int32_t ms);
void FadeOutStream(int32_t id, int32_t target, int32_t ms);
void SetStreamVolume(int32_t id, int32_t volume);
void StopStream(int32_t id);
// 0 no such stream or stopped; -1 alive and played through; 1 alive and playing.
int32_t GetStreamStatus(int32_t id);
void ClearStreamEnded(int32_t id);
void PauseStream(int32_t id);
void ResumeStream(int32_t id);
void SetStreamPan(int32_t id, int32_t pan);
void SetStreamFrequency(int32_t id, uint32_t hz);
void RequestTimeCompression();
void PresetStreamPan(int32_t pan);
void StopAllStreams();

// Runs fn on the stream with this id under the stream lock; false when there is none.
// For the save-state and channel code that reads stream fields.
template <typename Fn>
bool WithStream(int32_t id, Fn&& fn);

// ---- Service side ----
// One pass when it is due (started, device up, streams present, 80 ms since the last).
// The service thread loops it; tests call it directly. True when a pass ran.
bool SoundServiceTick();
[[noreturn]] void RunSoundService();
void RemoveStream(SoundStream* s);
void FillSilence(const SoundStream* s, void* buffer, uint32_t bytes);
bool IsRefillDue(SoundStream* s);
void FillStreamChunks(SoundStream* s, int32_t n);
void WriteStreamBuffer(SoundStream* s, const uint8_t* pcm, uint32_t bytes);
void SetStreamStopTime(SoundStream* s);
// Halves the playing time of 16-bit mono speech by dropping every other waveform
// segment; returns the output bytes written to out (at most bytes).
uint32_t CompressTime(const int16_t* in, uint32_t bytes, int16_t* out);
// True when deadline d (a TimeGetTime value) has passed at now.
bool DeadlinePassed(int32_t d, uint32_t now);

// ---- Locks and test controls ----
std::recursive_mutex& SoundStreamLock();
// With manual service on (before the first StopAllStreams), no thread is started and
// StopAllStreams runs the passes itself; tests step SoundServiceTick one pass at a time.
void SetSoundServiceManual(bool manual);
bool IsSoundServiceStarted();
int CountStreams();
// Underruns counted over all streams since start.
uint64_t SoundUnderrunCount();

// ---- Implementation of the template above ----
SoundStream* FindStreamLocked(int32_t id);
template <typename Fn>
bool WithStream(int32_t id, Fn&& fn) {
  std::lock_guard<std::recursive_mutex> g(SoundStreamLock());
  SoundStream* s = FindStreamLocked(id);
  if (!s) return false;
  fn(*s);
  return true;
}
