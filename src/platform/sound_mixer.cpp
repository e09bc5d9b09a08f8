/*
 * Turns rings of PCM into one output stream. Control calls on a voice only store atomics or write
 * ring memory, while the play position proper belongs to the mixing side. Render clears a 32-bit
 * stereo accumulator, has each voice add its block through MixInto, then clips the sum to 16 bits.
 * MixInto applies a pending seek, picks silent advance, straight mixing or resampling, and
 * publishes the new cursor. The host's lock guards changes to the voice list, and its access hook
 * runs before positions or states are touched.
 */
#include "platform/sound_mixer.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace plat {

// The divisor 2000 is 20 dB per factor of ten in hundredths: -600 gives 65536 * 10^-0.3, about
// 32846. Volume plus pan can fall below the floor, and the exact 0 returned there lets MixInto
// skip the voice's samples.
int32_t SoundGainQ16(int32_t centibels) {
  if (centibels <= kSoundVolumeMin) return 0;
  if (centibels >= 0) return 65536;
  return static_cast<int32_t>(std::lround(65536.0 * std::pow(10.0, centibels / 2000.0)));
}

MixVoice::MixVoice(SoundMixer* mixer, const PcmFormat& format, uint32_t bytes)
    : mixer_(mixer), format_(format), bytes_(bytes), blockAlign_(format.BlockAlign()) {
  // Rounds down: 10 bytes of 4-byte frames play as 2 frames. NewVoice guarantees at least one.
  frames_ = bytes_ / blockAlign_;
  // Allocated as int16_t so that 16-bit samples are aligned; an odd size rounds up, 5 bytes taking
  // 3 elements.
  storage_.reset(new int16_t[(bytes_ + 1) / 2]);
  ring_ = reinterpret_cast<uint8_t*>(storage_.get());
  // Unsigned 8-bit PCM is centred on 128, so its silence is 0x80 and not 0.
  std::memset(ring_, format.bitsPerSample == 8 ? 0x80 : 0, bytes_);
}

// Calls back into the mixer, which must therefore outlive its voices. The ring is freed only after
// Remove has taken the voice off the list.
MixVoice::~MixVoice() { mixer_->Remove(this); }

bool MixVoice::Lock(uint32_t offset, uint32_t bytes, void** part1, uint32_t* size1, void** part2, uint32_t* size2) {
  if (offset >= bytes_ || bytes > bytes_ || bytes == 0) return false;
  mixer_->host_->BeforeBufferAccess();
  // In a 1000-byte ring, offset 900 with 300 bytes gives 100 bytes at the end and 200 from the
  // start. A caller that passes no second part gets false when the region wraps.
  uint32_t first = std::min(bytes, bytes_ - offset);
  *part1 = ring_ + offset;
  *size1 = first;
  if (part2 && size2) {
    *part2 = first < bytes ? ring_ : nullptr;
    *size2 = bytes - first;
  } else if (first < bytes) {
    return false;
  }
  return true;
}

// The owner wrote straight into the ring, so nothing is copied here; the parts are only checked to
// lie inside it. A null part must have size 0, as Lock returns for a region that does not wrap.
bool MixVoice::Unlock(void* part1, uint32_t size1, void* part2, uint32_t size2) {
  auto inside = [&](void* p, uint32_t n) {
    if (!p) return n == 0;
    auto* b = static_cast<uint8_t*>(p);
    return b >= ring_ && b + n <= ring_ + bytes_;
  };
  return inside(part1, size1) && inside(part2, size2);
}

bool MixVoice::Play(bool looping) {
  mixer_->host_->BeforeBufferAccess();
  state_.store(looping ? 2 : 1, std::memory_order_release);
  return true;
}

bool MixVoice::Stop() {
  mixer_->host_->BeforeBufferAccess();
  state_.store(0, std::memory_order_release);
  return true;
}

// The mixing thread owns pos_, so the seek is left in seek_ for the next MixInto, a later one
// replacing it. The cursor is stored at once so that a reader sees the new place before then.
// Offsets round down to a frame: 10 with 4-byte frames becomes 8.
bool MixVoice::SetCurrentPosition(uint32_t offset) {
  if (offset >= bytes_) offset = 0;
  mixer_->host_->BeforeBufferAccess();
  uint32_t frame = offset / blockAlign_;
  seek_.store(frame, std::memory_order_release);
  cursor_.store(frame * blockAlign_, std::memory_order_release);
  return true;
}

bool MixVoice::GetCurrentPosition(uint32_t* playCursor, uint64_t* playedBytes) {
  mixer_->host_->BeforeBufferAccess();
  if (playCursor) *playCursor = cursor_.load(std::memory_order_acquire);
  if (playedBytes) *playedBytes = played_.load(std::memory_order_acquire);
  return true;
}

// Pan only attenuates the far side: volume -1000 with pan 3000 gives left -4000 (gain 655) and
// right -1000 (gain 20724).
void MixVoice::UpdateGains() {
  int32_t v = volume_.load(std::memory_order_relaxed);
  int32_t p = pan_.load(std::memory_order_relaxed);
  int32_t left = v + (p > 0 ? -p : 0);
  int32_t right = v + (p < 0 ? p : 0);
  gainL_.store(SoundGainQ16(left), std::memory_order_release);
  gainR_.store(SoundGainQ16(right), std::memory_order_release);
}

bool MixVoice::SetVolume(int32_t centibels) {
  if (centibels > 0 || centibels < kSoundVolumeMin) return false;
  volume_.store(centibels, std::memory_order_relaxed);
  UpdateGains();
  return true;
}

bool MixVoice::SetPan(int32_t pan) {
  if (pan < kSoundPanLeft || pan > kSoundPanRight) return false;
  pan_.store(pan, std::memory_order_relaxed);
  UpdateGains();
  return true;
}

bool MixVoice::SetFrequency(uint32_t hz) {
  if (hz != 0 && (hz < 100 || hz > 200000)) return false;
  freq_.store(hz, std::memory_order_release);
  return true;
}

namespace {

template <int Bits>
inline int32_t Sample(const uint8_t* ring, uint32_t index) {
  if constexpr (Bits == 8) {
    // Scales to the 16-bit range: 0 becomes -32768, 128 becomes 0 and 255 becomes 32512.
    return (static_cast<int32_t>(ring[index]) - 128) << 8;
  } else {
    return reinterpret_cast<const int16_t*>(ring)[index];
  }
}

}  // namespace

void MixVoice::Publish() {
  cursor_.store(static_cast<uint32_t>(pos_ >> 32) * blockAlign_, std::memory_order_release);
  played_.store(playedFrames_ * blockAlign_, std::memory_order_release);
}

// For equal rates. Work is split into runs that end at the ring's end: 512 frames from frame 900
// of 1000 are 100, then 412. Even -32768 at unity gain fits the 32-bit product.
template <int Bits, int Channels>
void MixVoice::MixStraight(int32_t* acc, uint32_t frames, bool looping, int32_t gl, int32_t gr) {
  uint32_t i = static_cast<uint32_t>(pos_ >> 32);
  uint32_t done = 0;
  while (done < frames) {
    uint32_t run = std::min(frames - done, frames_ - i);
    int32_t* a = acc + 2 * done;
    if constexpr (Channels == 2) {
      for (uint32_t k = 0; k < run; ++k) {
        a[2 * k] += (Sample<Bits>(ring_, 2 * (i + k)) * gl) >> 16;
        a[2 * k + 1] += (Sample<Bits>(ring_, 2 * (i + k) + 1) * gr) >> 16;
      }
    } else {
      for (uint32_t k = 0; k < run; ++k) {
        int32_t s = Sample<Bits>(ring_, i + k);
        a[2 * k] += (s * gl) >> 16;
        a[2 * k + 1] += (s * gr) >> 16;
      }
    }
    done += run;
    i += run;
    playedFrames_ += run;
    if (i >= frames_) {
      i = 0;
      if (!looping) {
        // Stops only a voice still in state 1, so a Stop or looping Play made meanwhile is not
        // overwritten.
        int expected = 1;
        state_.compare_exchange_strong(expected, 0);
        break;
      }
    }
  }
  // The fraction is kept so that a later change of rate resumes at the same sub-frame phase.
  pos_ = static_cast<uint64_t>(i) << 32 | (pos_ & 0xFFFFFFFFu);
}

template <int Bits, int Channels>
void MixVoice::MixResampled(int32_t* acc, uint32_t frames, bool looping, int32_t gl, int32_t gr, uint64_t step) {
  const uint64_t end = static_cast<uint64_t>(frames_) << 32;
  uint64_t p = pos_;
  for (uint32_t o = 0; o < frames; ++o) {
    uint32_t i = static_cast<uint32_t>(p >> 32);
    // With 15 bits the largest product, 65535 * 32767, still fits in int32_t; a 16-bit fraction
    // would overflow.
    int32_t f = static_cast<int32_t>(static_cast<uint32_t>(p) >> 17);  // 15-bit fraction
    uint32_t j = i + 1;
    // The last frame blends towards frame 0 when looping, otherwise towards itself.
    if (j == frames_) j = looping ? 0 : i;
    if constexpr (Channels == 2) {
      int32_t a0 = Sample<Bits>(ring_, 2 * i), b0 = Sample<Bits>(ring_, 2 * j);
      int32_t a1 = Sample<Bits>(ring_, 2 * i + 1), b1 = Sample<Bits>(ring_, 2 * j + 1);
      int32_t l = a0 + (((b0 - a0) * f) >> 15);
      int32_t r = a1 + (((b1 - a1) * f) >> 15);
      acc[2 * o] += (l * gl) >> 16;
      acc[2 * o + 1] += (r * gr) >> 16;
    } else {
      int32_t a0 = Sample<Bits>(ring_, i), b0 = Sample<Bits>(ring_, j);
      int32_t s = a0 + (((b0 - a0) * f) >> 15);
      acc[2 * o] += (s * gl) >> 16;
      acc[2 * o + 1] += (s * gr) >> 16;
    }
    uint64_t before = p >> 32;
    p += step;
    playedFrames_ += (p >> 32) - before;
    // A step can exceed the length of a tiny ring, so the looping case may subtract more than
    // once.
    if (p >= end) {
      if (!looping) {
        int expected = 1;
        state_.compare_exchange_strong(expected, 0);
        // Takes back the overshoot: with 100 frames, stepping by 3 from 98 reaches 101, and only 2
        // frames count as played.
        playedFrames_ -= (p >> 32) - frames_;
        p = 0;
        break;
      }
      while (p >= end) p -= end;
    }
  }
  pos_ = p;
}

// Moves a silent voice as if it had been mixed, without a loop. At 98.5 in a looping ring of 100,
// 4 output frames at step 1.5 end at 4.5 with 6 frames played.
void MixVoice::Advance(uint32_t frames, bool looping, uint64_t step) {
  uint64_t total = step * frames + (pos_ & 0xFFFFFFFFu);
  uint64_t whole = (pos_ >> 32) + (total >> 32);
  if (whole >= frames_ && !looping) {
    int expected = 1;
    state_.compare_exchange_strong(expected, 0);
    playedFrames_ += frames_ - (pos_ >> 32);
    pos_ = 0;
    return;
  }
  playedFrames_ += total >> 32;
  pos_ = (whole % frames_) << 32 | (total & 0xFFFFFFFFu);
}

void MixVoice::MixInto(int32_t* acc, uint32_t frames, uint32_t outRate) {
  // Taken before the state test so that a seek on a stopped voice also lands; the exchange ensures
  // it is applied once.
  int64_t seek = seek_.exchange(-1, std::memory_order_acq_rel);
  if (seek >= 0) pos_ = static_cast<uint64_t>(seek) << 32;
  int state = state_.load(std::memory_order_acquire);
  if (state == 0 || frames_ == 0 || outRate == 0) {
    if (seek >= 0) Publish();
    return;
  }
  bool looping = state == 2;
  uint32_t rate = freq_.load(std::memory_order_acquire);
  if (rate == 0) rate = format_.samplesPerSec;
  // Source frames per output frame in 32.32 fixed point: 22050 Hz into 44100 gives 2^31, half a
  // frame.
  uint64_t step = (static_cast<uint64_t>(rate) << 32) / outRate;
  int32_t gl = gainL_.load(std::memory_order_acquire);
  int32_t gr = gainR_.load(std::memory_order_acquire);
  if (gl == 0 && gr == 0) {
    Advance(frames, looping, step);
  } else if (step == (uint64_t{1} << 32)) {
    if (format_.bitsPerSample == 16) {
      if (format_.channels == 2) MixStraight<16, 2>(acc, frames, looping, gl, gr);
      else MixStraight<16, 1>(acc, frames, looping, gl, gr);
    } else {
      if (format_.channels == 2) MixStraight<8, 2>(acc, frames, looping, gl, gr);
      else MixStraight<8, 1>(acc, frames, looping, gl, gr);
    }
  } else {
    if (format_.bitsPerSample == 16) {
      if (format_.channels == 2) MixResampled<16, 2>(acc, frames, looping, gl, gr, step);
      else MixResampled<16, 1>(acc, frames, looping, gl, gr, step);
    } else {
      if (format_.channels == 2) MixResampled<8, 2>(acc, frames, looping, gl, gr, step);
      else MixResampled<8, 1>(acc, frames, looping, gl, gr, step);
    }
  }
  // Published after mixing, so the cursor passes frames only once they have been read and the
  // owner may refill them.
  Publish();
}

SoundMixer::~SoundMixer() = default;

MixVoice* SoundMixer::NewVoice(const PcmFormat& format, uint32_t bytes) {
  if (!format.Valid() || bytes < format.BlockAlign()) return nullptr;
  auto* voice = new (std::nothrow) MixVoice(this, format, bytes);
  if (!voice) return nullptr;
  // push_back may move the list's storage, which must not happen while Render walks it. The list
  // holds plain pointers; the caller owns the voice.
  host_->LockMix();
  voices_.push_back(voice);
  host_->UnlockMix();
  return voice;
}

void SoundMixer::Remove(MixVoice* voice) {
  host_->LockMix();
  voices_.erase(std::remove(voices_.begin(), voices_.end(), voice), voices_.end());
  host_->UnlockMix();
}

size_t SoundMixer::VoiceCount() {
  host_->LockMix();
  size_t n = voices_.size();
  host_->UnlockMix();
  return n;
}

void SoundMixer::Render(int16_t* out, uint32_t frames) {
  // Grows but never shrinks, so later blocks of the same size or less allocate nothing.
  if (acc_.size() < static_cast<size_t>(frames) * 2) acc_.resize(static_cast<size_t>(frames) * 2);
  int32_t* acc = acc_.data();
  std::memset(acc, 0, sizeof(int32_t) * frames * 2);
  for (MixVoice* v : voices_) v->MixInto(acc, frames, output_.samplesPerSec);
  // Clipping waits for the full sum: voices of 30000, 30000 and -30000 give an undistorted 30000.
  if (output_.channels == 2) {
    for (uint32_t k = 0; k < frames * 2; ++k) out[k] = static_cast<int16_t>(std::clamp(acc[k], -32768, 32767));
  } else {
    for (uint32_t k = 0; k < frames; ++k) {
      // Mono is the mean of both sides, so a centred voice keeps its level.
      out[k] = static_cast<int16_t>(std::clamp((acc[2 * k] + acc[2 * k + 1]) >> 1, -32768, 32767));
    }
  }
}

}  // namespace plat
