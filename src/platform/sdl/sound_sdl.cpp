/*
 * Plays the mixer's 16-bit output through SDL, behind a wrapper that can switch to a null device.
 * Order matters: Open starts the audio subsystem, SetPrimaryFormat opens the device paused, and
 * PlayPrimary lets SDL begin calling Callback, which pulls frames from mixer_. The wrapper
 * forwards its calls to active_, which stays null until its first Open.
 */
#include "platform/sdl/sound_sdl.h"

#include <cstdio>
#include <cstring>

#include "platform/headless/sound_null.h"

namespace plat {

SdlSoundDevice::SdlSoundDevice() : mixer_(this) {}

SdlSoundDevice::~SdlSoundDevice() { Close(); }

bool SdlSoundDevice::Open() {
  // SDL counts subsystem starts, so a repeated Open must not add one: Close quits only once.
  if (subsystem_) return true;
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return false;
  subsystem_ = true;
  return true;
}

void SdlSoundDevice::Close() {
  if (device_) {
    SDL_CloseAudioDevice(device_);
    device_ = 0;
  }
  if (subsystem_) {
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    subsystem_ = false;
  }
}

bool SdlSoundDevice::SetPrimaryFormat(const PcmFormat& format) {
  if (!subsystem_ || !format.Valid() || format.bitsPerSample != 16) return false;
  // Closing the old device ends its callbacks before SetOutput changes the mixer's format. The new
  // device starts paused, so PlayPrimary is needed again.
  if (device_) {
    SDL_CloseAudioDevice(device_);
    device_ = 0;
  }
  SDL_AudioSpec want{};
  want.freq = static_cast<int>(format.samplesPerSec);
  want.format = AUDIO_S16SYS;
  want.channels = static_cast<Uint8>(format.channels);
  want.samples = 1024;
  want.callback = &SdlSoundDevice::Callback;
  want.userdata = this;
  SDL_AudioSpec have{};
  // No changes allowed: SDL converts to whatever the hardware takes.
  mixer_.SetOutput(format);
  device_ = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
  return device_ != 0;
}

bool SdlSoundDevice::PlayPrimary() {
  if (!device_) return false;
  SDL_PauseAudioDevice(device_, 0);
  return true;
}

SoundBuffer* SdlSoundDevice::CreateBuffer(const PcmFormat& format, uint32_t bytes) {
  if (!device_) return nullptr;
  return mixer_.NewVoice(format, bytes);
}

void SdlSoundDevice::LockMix() {
  // Without a device no callback can be running, so there is nothing to lock out.
  if (device_) SDL_LockAudioDevice(device_);
}

void SdlSoundDevice::UnlockMix() {
  if (device_) SDL_UnlockAudioDevice(device_);
}

void SDLCALL SdlSoundDevice::Callback(void* self, Uint8* stream, int len) {
  auto* dev = static_cast<SdlSoundDevice*>(self);
  // Two bytes per sample: stereo makes 4-byte frames, so a len of 4096 asks for 1024 frames.
  uint32_t frameBytes = 2u * dev->mixer_.Output().channels;
  uint32_t frames = static_cast<uint32_t>(len) / frameBytes;
  dev->mixer_.Render(reinterpret_cast<int16_t*>(stream), frames);
  if (frames * frameBytes < static_cast<uint32_t>(len)) {
    std::memset(stream + frames * frameBytes, 0, len - frames * frameBytes);
  }
}

SdlOrNullSoundDevice::SdlOrNullSoundDevice() : null_(new NullSoundDevice) {}

SdlOrNullSoundDevice::~SdlOrNullSoundDevice() {
  Close();
  delete null_;
}

void SdlOrNullSoundDevice::FallBack(const char* why) {
  std::fprintf(stderr, "velarn: no audio device could be opened (%s); playing without sound\n", why);
  // The reason is printed first because it may point into SDL's own error buffer, which closing
  // could overwrite.
  sdl_.Close();
  active_ = null_;
}

bool SdlOrNullSoundDevice::Open() {
  // After a fallback this reopens the null device; SDL is not tried again.
  if (active_) return active_->Open();
  active_ = &sdl_;
  if (!sdl_.Open()) FallBack(SDL_GetError());
  return active_->Open();
}

void SdlOrNullSoundDevice::Close() {
  if (active_) active_->Close();
}

// The engine tries its formats in order; when SDL refuses the first, no format will do:
// SDL converts any format the device takes.
bool SdlOrNullSoundDevice::SetPrimaryFormat(const PcmFormat& format) {
  if (!active_) return false;
  bool first = !formatTried_;
  // Close does not reset this, so only the very first format can cause a fallback.
  formatTried_ = true;
  if (active_->SetPrimaryFormat(format)) return true;
  if (active_ != &sdl_ || !first) return false;
  FallBack(SDL_GetError());
  // Only the SDL device was opened so far, so the null device needs its own Open before it gets
  // the format.
  return active_->Open() && active_->SetPrimaryFormat(format);
}

bool SdlOrNullSoundDevice::PlayPrimary() { return active_ && active_->PlayPrimary(); }

SoundBuffer* SdlOrNullSoundDevice::CreateBuffer(const PcmFormat& format, uint32_t bytes) {
  return active_ ? active_->CreateBuffer(format, bytes) : nullptr;
}

namespace sdl {

// On the heap and never freed: the audio subsystem releases the device in its exit
// handlers, after static destructors may have run.
void InstallSound() { SetSound(new SdlOrNullSoundDevice); }

}  // namespace sdl

}  // namespace plat
