// Where a movie's picture and sound go: the screen page, and a ring on the engine's sound
// device reached through the device layer, so that a release of the device (before a
// movie that stops the audio, or at exit) also ends the ring and the player notices.
#include <algorithm>
#include <cstring>
#include <mutex>
#include <vector>

#include "audio/sound_device.h"
#include "shell/movie.h"

namespace {

class EngineMovieAudio : public plat::MovieAudioOut {
 public:
  ~EngineMovieAudio() override { Close(); }

  bool Open(uint32_t bytes, plat::PcmFormat* format) override {
    Close();
    if (InitDirectSound() != 0) return false;
    std::lock_guard<std::recursive_mutex> g(SoundBufferLock());
    WaveFormat f = GetPrimarySoundFormat();
    std::vector<uint8_t> silence(bytes, 0);
    buffer_ = NewSoundBuffer(silence.data(), bytes, &f);
    if (!buffer_) return false;
    generation_ = SoundDeviceGeneration();
    RewindPlayBuffer(buffer_, 1);
    *format = f.Pcm();
    return true;
  }
  bool Played(uint64_t* bytes) override {
    std::lock_guard<std::recursive_mutex> g(SoundBufferLock());
    return Live() && GetBufferPosition(buffer_, nullptr, bytes);
  }
  bool Write(uint32_t offset, const void* data, uint32_t bytes) override {
    std::lock_guard<std::recursive_mutex> g(SoundBufferLock());
    uint32_t w1 = 0, w2 = 0;
    return Live() && WriteBufferRing(buffer_, offset, data, bytes, &w1, &w2);
  }
  void Pause(bool paused) override {
    std::lock_guard<std::recursive_mutex> g(SoundBufferLock());
    if (!Live()) return;
    if (paused) StopBuffer(buffer_);
    else ResumeBuffer(buffer_, 1);
  }
  void SetVolume(int32_t perMille) override {
    std::lock_guard<std::recursive_mutex> g(SoundBufferLock());
    if (Live()) SetBufferVolume(buffer_, VolumeToDecibels(perMille, 1000));
  }
  void Close() override {
    std::lock_guard<std::recursive_mutex> g(SoundBufferLock());
    if (Live()) {
      StopBuffer(buffer_);
      ReleaseBuffer(buffer_);
    }
    buffer_ = nullptr;
  }

 private:
  // A release of the device frees every buffer and starts a new device life; the
  // generation is checked first, since the record may be gone.
  bool Live() const { return buffer_ && SoundDeviceGeneration() == generation_ && IsBufferLive(buffer_); }

  SoundBuffer* buffer_ = nullptr;
  uint32_t generation_ = 0;
};

}  // namespace

std::unique_ptr<plat::MovieAudioOut> CreateMovieAudioOut() { return std::make_unique<EngineMovieAudio>(); }

bool DrawMoviePicture(Page* page, int32_t x, int32_t y, const plat::MoviePicture& picture) {
  if (!page || page->is8bit || !page->bits || !picture.bgr) return false;
  const int64_t left = std::max<int64_t>(x, 0), top = std::max<int64_t>(y, 0);
  const int64_t right = std::min<int64_t>(static_cast<int64_t>(x) + picture.width, page->width);
  const int64_t bottom = std::min<int64_t>(static_cast<int64_t>(y) + picture.height, page->height);
  if (left >= right || top >= bottom) return true;
  const size_t bytes = static_cast<size_t>(right - left) * 3;
  for (int64_t row = top; row < bottom; ++row) {
    const uint8_t* src = picture.bgr + (row - y) * picture.stride + (left - x) * 3;
    std::memcpy(page->bits + row * page->stride + left * 3, src, bytes);
  }
  return true;
}
