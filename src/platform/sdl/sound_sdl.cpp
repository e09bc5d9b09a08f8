#include "platform/sdl/sound_sdl.h"

#include <cstring>

namespace plat {

SdlSoundDevice::SdlSoundDevice() : mixer_(this) {}

SdlSoundDevice::~SdlSoundDevice() { Close(); }

bool SdlSoundDevice::Open() {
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
  if (device_) SDL_LockAudioDevice(device_);
}

void SdlSoundDevice::UnlockMix() {
  if (device_) SDL_UnlockAudioDevice(device_);
}

void SDLCALL SdlSoundDevice::Callback(void* self, Uint8* stream, int len) {
  auto* dev = static_cast<SdlSoundDevice*>(self);
  uint32_t frameBytes = 2u * dev->mixer_.Output().channels;
  uint32_t frames = static_cast<uint32_t>(len) / frameBytes;
  dev->mixer_.Render(reinterpret_cast<int16_t*>(stream), frames);
  if (frames * frameBytes < static_cast<uint32_t>(len)) {
    std::memset(stream + frames * frameBytes, 0, len - frames * frameBytes);
  }
}

}  // namespace plat
