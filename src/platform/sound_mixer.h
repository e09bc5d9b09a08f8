// The software mixer both sound backends share: each buffer is a ring of PCM with its
// play position, volume, pan and rate; Render sums every playing ring into the output
// format (resampling linearly when the rates differ) and clips to 16 bits.
// Render takes no lock: the backend keeps buffer creation and deletion apart from it
// (the SDL backend with the audio device lock, the null device with its own mutex).
#pragma once
#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/sound.h"

namespace plat {

class SoundMixer;

// What the backend provides around the mixer: exclusion of Render while the voice list
// changes, and a hook that runs before every buffer operation (the null device renders
// up to the current virtual time there).
class SoundMixerHost {
 public:
  virtual ~SoundMixerHost() = default;
  virtual void LockMix() = 0;
  virtual void UnlockMix() = 0;
  virtual void BeforeBufferAccess() {}
};

// Q16 gain (65536 = unity) for an attenuation in hundredths of a decibel.
int32_t SoundGainQ16(int32_t centibels);

class MixVoice final : public SoundBuffer {
 public:
  MixVoice(SoundMixer* mixer, const PcmFormat& format, uint32_t bytes);
  ~MixVoice() override;

  uint32_t Bytes() const override { return bytes_; }
  PcmFormat Format() const override { return format_; }
  bool Lock(uint32_t offset, uint32_t bytes, void** part1, uint32_t* size1, void** part2, uint32_t* size2) override;
  bool Unlock(void* part1, uint32_t size1, void* part2, uint32_t size2) override;
  bool Play(bool looping) override;
  bool Stop() override;
  bool SetCurrentPosition(uint32_t offset) override;
  bool GetCurrentPosition(uint32_t* playCursor, uint64_t* playedBytes) override;
  bool IsPlaying() const override { return state_.load(std::memory_order_acquire) != 0; }
  bool SetVolume(int32_t centibels) override;
  bool SetPan(int32_t pan) override;
  bool SetFrequency(uint32_t hz) override;

  // Mixer side: adds `frames` output frames at outRate into acc (interleaved L, R).
  void MixInto(int32_t* acc, uint32_t frames, uint32_t outRate);

 private:
  void UpdateGains();
  template <int Bits, int Channels>
  void MixStraight(int32_t* acc, uint32_t frames, bool looping, int32_t gl, int32_t gr);
  template <int Bits, int Channels>
  void MixResampled(int32_t* acc, uint32_t frames, bool looping, int32_t gl, int32_t gr, uint64_t step);
  void Advance(uint32_t frames, bool looping, uint64_t step);
  void Publish();

  SoundMixer* mixer_;
  PcmFormat format_;
  uint32_t bytes_;
  uint32_t frames_;
  uint32_t blockAlign_;
  std::unique_ptr<int16_t[]> storage_;
  uint8_t* ring_;

  std::atomic<int> state_{0};  // 0 stopped, 1 playing once, 2 looping
  std::atomic<int64_t> seek_{-1};
  std::atomic<uint32_t> cursor_{0};
  std::atomic<uint64_t> played_{0};
  std::atomic<int32_t> gainL_{65536}, gainR_{65536};
  std::atomic<uint32_t> freq_{0};
  std::atomic<int32_t> volume_{0}, pan_{0};

  // Owned by the mixing thread.
  uint64_t pos_ = 0;  // frame << 32 | fraction, inside the ring
  uint64_t playedFrames_ = 0;
};

class SoundMixer {
 public:
  explicit SoundMixer(SoundMixerHost* host) : host_(host) {}
  ~SoundMixer();

  // Output format (16-bit, mono or stereo); set while no Render runs.
  void SetOutput(const PcmFormat& format) { output_ = format; }
  PcmFormat Output() const { return output_; }

  MixVoice* NewVoice(const PcmFormat& format, uint32_t bytes);
  // Mixes `frames` frames of the output format into out (16-bit interleaved).
  void Render(int16_t* out, uint32_t frames);
  size_t VoiceCount();

  SoundMixerHost* Host() { return host_; }

 private:
  friend class MixVoice;
  void Remove(MixVoice* voice);

  SoundMixerHost* host_;
  PcmFormat output_;
  std::vector<MixVoice*> voices_;
  std::vector<int32_t> acc_;
};

}  // namespace plat
