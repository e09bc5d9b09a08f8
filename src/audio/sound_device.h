// The engine's sound device: one device with its primary format, the list of secondary
// buffers the streams own, the silent keep-alive buffer, and the buffer lock that
// serialises every device call. Lock order across the audio subsystem: the stream lock,
// then the service lock, then the buffer lock.
#pragma once
#include <cstdint>
#include <mutex>

#include "audio/wave_format.h"
#include "platform/sound.h"

struct SoundBuffer {
  plat::SoundBuffer* buffer = nullptr;
  int32_t lastVolume = 0;
  uint32_t generation = 0;  // the device life it belongs to
  SoundBuffer* prev = nullptr;
  SoundBuffer* next = nullptr;
};

inline constexpr uint32_t KEEPALIVE_BUFFER_BYTES = 176400;

// 0 up (or already up), -1 an earlier attempt failed, 1 this attempt failed. The first
// failure reports "DirectSoundのイニシャライズに失敗しました" once.
int InitDirectSound();
void ReleaseDirectSound();
int IsDirectSoundUp();
// Bumped by every release; a buffer of an older life is gone.
uint32_t SoundDeviceGeneration();
// The primary format accepted by the last successful InitDirectSound.
WaveFormat GetPrimarySoundFormat();

SoundBuffer* NewSoundBuffer(const void* pcm, uint32_t bytes, const WaveFormat* format);
void RewindPlayBuffer(SoundBuffer* b, int32_t looping);
void StopBuffer(SoundBuffer* b);
void ResumeBuffer(SoundBuffer* b, int32_t looping);
void ReleaseBuffer(SoundBuffer* b);
void SetBufferVolume(SoundBuffer* b, int32_t centibels);
void SetBufferPan(SoundBuffer* b, int32_t pan);
void SetBufferFrequency(SoundBuffer* b, uint32_t hz);
// Play cursor and the bytes played since creation; false for a dead buffer.
bool GetBufferPosition(SoundBuffer* b, uint32_t* playCursor, uint64_t* playedBytes);
// Writes bytes into the ring at offset (wrapping); false when the lock is refused.
bool WriteBufferRing(SoundBuffer* b, uint32_t offset, const void* data, uint32_t bytes, uint32_t* written1,
                     uint32_t* written2);
// True while b is a live buffer of the present device life.
bool IsBufferLive(const SoundBuffer* b);
int32_t VolumeToDecibels(int32_t volume, int32_t full);

void EnterSoundServiceLock();
void LeaveSoundServiceLock();
std::recursive_mutex& SoundBufferLock();

// Number of live buffers, the keep-alive buffer included, and the newest of them.
int CountSoundBuffers();
SoundBuffer* GetSoundBufferList();
