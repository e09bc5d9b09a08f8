// The sound device and its secondary buffers: rings of PCM (8-bit unsigned or 16-bit
// signed, mono or stereo, any rate) that the device mixes into its output. Buffer
// operations may be called from any thread; the mixer reads the ring memory while the
// owner writes the part ahead of the play cursor, as with any hardware ring.
#pragma once
#include <cstdint>

namespace plat {

struct PcmFormat {
  uint16_t channels = 2;
  uint32_t samplesPerSec = 44100;
  uint16_t bitsPerSample = 16;

  uint32_t BlockAlign() const { return static_cast<uint32_t>(channels) * (bitsPerSample / 8u); }
  uint32_t AvgBytesPerSec() const { return BlockAlign() * samplesPerSec; }
  bool operator==(const PcmFormat& o) const {
    return channels == o.channels && samplesPerSec == o.samplesPerSec && bitsPerSample == o.bitsPerSample;
  }
  // 1 or 2 channels, 8 or 16 bits, a rate in 100..200,000 Hz.
  bool Valid() const {
    return (channels == 1 || channels == 2) && (bitsPerSample == 8 || bitsPerSample == 16) && samplesPerSec >= 100 &&
           samplesPerSec <= 200000;
  }
};

inline constexpr int32_t kSoundVolumeMin = -10000;  // hundredths of a decibel: silence
inline constexpr int32_t kSoundPanLeft = -10000;
inline constexpr int32_t kSoundPanRight = 10000;

class SoundBuffer {
 public:
  virtual ~SoundBuffer() = default;
  virtual uint32_t Bytes() const = 0;
  virtual PcmFormat Format() const = 0;
  // Hands out the ring region [offset, offset + bytes) as one or two parts (the second
  // when it wraps); bytes is at most the ring size. Unlock ends the write.
  virtual bool Lock(uint32_t offset, uint32_t bytes, void** part1, uint32_t* size1, void** part2, uint32_t* size2) = 0;
  virtual bool Unlock(void* part1, uint32_t size1, void* part2, uint32_t size2) = 0;
  // Plays from the current position; a looping buffer wraps, another stops at its end.
  virtual bool Play(bool looping) = 0;
  // Stops and keeps the position.
  virtual bool Stop() = 0;
  virtual bool SetCurrentPosition(uint32_t offset) = 0;
  // The play cursor (a byte offset in the ring) and the bytes played since creation,
  // counting every wrap, so a reader can tell how far playback ran.
  virtual bool GetCurrentPosition(uint32_t* playCursor, uint64_t* playedBytes) = 0;
  virtual bool IsPlaying() const = 0;
  // Attenuation in hundredths of a decibel, -10000 (silent) .. 0.
  virtual bool SetVolume(int32_t centibels) = 0;
  // -10000 (left only) .. 10000 (right only); the other side is attenuated by |pan|.
  virtual bool SetPan(int32_t pan) = 0;
  // Playback rate in Hz; 0 restores the buffer's own rate.
  virtual bool SetFrequency(uint32_t hz) = 0;
};

class SoundDevice {
 public:
  virtual ~SoundDevice() = default;
  // Brings the output up; false when there is no device.
  virtual bool Open() = 0;
  // Takes the output down; every buffer must have been deleted before.
  virtual void Close() = 0;
  // The mix format; false when the output refuses it.
  virtual bool SetPrimaryFormat(const PcmFormat& format) = 0;
  virtual bool PlayPrimary() = 0;
  // A silent, stopped ring of the given size, or null. The caller deletes it.
  virtual SoundBuffer* CreateBuffer(const PcmFormat& format, uint32_t bytes) = 0;
};

// The installed device: the null device of the headless backend unless a real
// backend or a test installed another. Null restores the null device. The audio
// subsystem stops its streams and releases the device in exit handlers, so an installed
// device must outlive them or be uninstalled before it is destroyed.
SoundDevice& Sound();
void SetSound(SoundDevice* device);

}  // namespace plat
