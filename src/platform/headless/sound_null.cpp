/*
 * Mixes sound into memory at the pace of the platform clock, without an audio device. Sync works
 * out how many frames the elapsed time calls for, and RenderLocked mixes them in blocks that can
 * be kept for TakeMix and written to a WAV capture. Calls that change what is heard first Sync, so
 * the past is rendered under the old state. The lock is recursive because locked methods call each
 * other.
 */
#include "platform/headless/sound_null.h"

#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "platform/clock.h"

namespace plat {

namespace {

// Writes the low byte first whatever the host's byte order: 0x1234 in two bytes becomes 34 12.
void PutLe(uint8_t* p, uint32_t v, int n) {
  for (int i = 0; i < n; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

void WavHeader(uint8_t h[44], const PcmFormat& f, uint32_t dataBytes) {
  std::memcpy(h, "RIFF", 4);
  // The RIFF size leaves out its own first 8 bytes: 44 - 8 = 36 header bytes plus the data.
  PutLe(h + 4, 36 + dataBytes, 4);
  std::memcpy(h + 8, "WAVEfmt ", 8);
  PutLe(h + 16, 16, 4);
  PutLe(h + 20, 1, 2);
  PutLe(h + 22, f.channels, 2);
  PutLe(h + 24, f.samplesPerSec, 4);
  PutLe(h + 28, f.AvgBytesPerSec(), 4);
  PutLe(h + 32, f.BlockAlign(), 2);
  PutLe(h + 34, 16, 2);
  std::memcpy(h + 36, "data", 4);
  PutLe(h + 40, dataBytes, 4);
}

}  // namespace

NullSoundDevice::NullSoundDevice() : mixer_(this) { mixer_.SetOutput(PcmFormat{}); }

NullSoundDevice::~NullSoundDevice() { StopCapture(); }

bool NullSoundDevice::Open() {
  std::lock_guard<std::recursive_mutex> g(lock_);
  if (failOpen) return false;
  open_ = true;
  playing_ = false;
  ++opens;
  return true;
}

void NullSoundDevice::Close() {
  std::lock_guard<std::recursive_mutex> g(lock_);
  if (!open_) return;
  // Has to come before open_ is cleared, as Sync does nothing on a closed device and the last
  // stretch of sound would be lost.
  Sync();
  open_ = false;
  playing_ = false;
  ++closes;
}

bool NullSoundDevice::SetPrimaryFormat(const PcmFormat& format) {
  std::lock_guard<std::recursive_mutex> g(lock_);
  if (!open_ || !format.Valid() || format.bitsPerSample != 16) return false;
  if (std::find(refusedFormats.begin(), refusedFormats.end(), format) != refusedFormats.end()) return false;
  // Time up to now is rendered at the old rate; the counters then restart, so it is not counted
  // again at the new one.
  Sync();
  mixer_.SetOutput(format);
  lastMs_ = GetClock().NowMs();
  elapsedMs_ = 0;
  clockFrames_ = 0;
  return true;
}

bool NullSoundDevice::PlayPrimary() {
  std::lock_guard<std::recursive_mutex> g(lock_);
  if (!open_) return false;
  // A device already playing keeps its counters; resetting them would drop the time not yet
  // rendered.
  if (!playing_) {
    playing_ = true;
    lastMs_ = GetClock().NowMs();
    elapsedMs_ = 0;
    clockFrames_ = 0;
  }
  return true;
}

SoundBuffer* NullSoundDevice::CreateBuffer(const PcmFormat& format, uint32_t bytes) {
  if (!open_ || failCreate) return nullptr;
  // Renders up to the present first, so the new voice is not mixed into time that has already
  // passed.
  Sync();
  return mixer_.NewVoice(format, bytes);
}

void NullSoundDevice::Sync() {
  std::lock_guard<std::recursive_mutex> g(lock_);
  if (!open_ || !playing_ || !followClock) return;
  uint32_t now = GetClock().NowMs();
  elapsedMs_ += static_cast<uint32_t>(now - lastMs_);
  lastMs_ = now;
  // The target comes from the total time, so rounding does not add up. At 22050 frames a second,
  // twenty steps of 1 ms give 441 frames, where rounding each step to 22 would give 440.
  uint64_t target = elapsedMs_ * mixer_.Output().samplesPerSec / 1000;
  if (target > clockFrames_) {
    RenderLocked(target - clockFrames_);
    clockFrames_ = target;
  }
}

void NullSoundDevice::AdvanceFrames(uint64_t frames) {
  std::lock_guard<std::recursive_mutex> g(lock_);
  if (!open_ || !playing_) return;
  // These frames are not entered in clockFrames_, so they come on top of what the clock calls for.
  RenderLocked(frames);
}

void NullSoundDevice::RenderLocked(uint64_t frames) {
  const uint32_t channels = mixer_.Output().channels;
  while (frames > 0) {
    // Working in blocks bounds the buffer: 10000 frames go as 4096, 4096 and 1808.
    uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(frames, 4096));
    block_.resize(static_cast<size_t>(n) * channels);
    mixer_.Render(block_.data(), n);
    if (keepMix) kept_.insert(kept_.end(), block_.begin(), block_.end());
    if (capturing_) {
      size_t bytes = block_.size() * sizeof(int16_t);
      // Only bytes that were written count, as this total becomes the data length in the final
      // header.
      if (capture_.Write(block_.data(), bytes)) captureBytes_ += bytes;
    }
    rendered_ += n;
    frames -= n;
  }
}

std::vector<int16_t> NullSoundDevice::TakeMix() {
  std::lock_guard<std::recursive_mutex> g(lock_);
  std::vector<int16_t> out;
  out.swap(kept_);
  return out;
}

bool NullSoundDevice::StartCapture(const std::string& path) {
  std::lock_guard<std::recursive_mutex> g(lock_);
  StopCapture();
  capturePath_ = path;
  capturing_ = capture_.Create(path);
  if (!capturing_) return false;
  uint8_t h[44];
  // Holds the place with a length of 0; StopCapture writes the real header over it once the length
  // is known.
  WavHeader(h, mixer_.Output(), 0);
  captureBytes_ = 0;
  return capture_.Write(h, 44);
}

bool NullSoundDevice::StopCapture() {
  std::lock_guard<std::recursive_mutex> g(lock_);
  if (!capturing_) return false;
  capturing_ = false;
  uint8_t h[44];
  // Capped so that the RIFF size, 36 more than this, still fits in 32 bits.
  uint32_t bytes = static_cast<uint32_t>(std::min<uint64_t>(captureBytes_, 0xFFFFFFFFu - 36));
  WavHeader(h, mixer_.Output(), bytes);
  // Writes at offset 0 without moving the file position. If the header cannot be completed, the
  // capture is abandoned and not committed.
  bool ok = ::pwrite(capture_.fd(), h, 44, 0) == 44;
  if (!ok) capture_.Abandon();
  return ok && capture_.Commit(false);
}

NullSoundDevice& HeadlessSound() {
  // Never destroyed: the exit handlers of the audio subsystem may still use it.
  static auto* device = new NullSoundDevice;
  return *device;
}

}  // namespace plat
