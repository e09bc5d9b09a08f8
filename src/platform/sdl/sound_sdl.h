// The SDL2 sound device: the shared mixer runs inside the SDL audio callback, which
// takes no engine lock; voice creation and deletion hold SDL's audio device lock.
#pragma once
#include <SDL2/SDL.h>

#include "platform/sound.h"
#include "platform/sound_mixer.h"

namespace plat {

class SdlSoundDevice : public SoundDevice, private SoundMixerHost {
 public:
  SdlSoundDevice();
  ~SdlSoundDevice() override;

  bool Open() override;
  void Close() override;
  bool SetPrimaryFormat(const PcmFormat& format) override;
  bool PlayPrimary() override;
  SoundBuffer* CreateBuffer(const PcmFormat& format, uint32_t bytes) override;

 private:
  static void SDLCALL Callback(void* self, Uint8* stream, int len);
  void LockMix() override;
  void UnlockMix() override;

  SoundMixer mixer_;
  SDL_AudioDeviceID device_ = 0;
  bool subsystem_ = false;
};

// The device of real play: the SDL device, or, when no audio device can be opened, the
// null device after a one-line warning on standard error (the game plays on, muted).
class SdlOrNullSoundDevice : public SoundDevice {
 public:
  SdlOrNullSoundDevice();
  ~SdlOrNullSoundDevice() override;
  bool Open() override;
  void Close() override;
  bool SetPrimaryFormat(const PcmFormat& format) override;
  bool PlayPrimary() override;
  SoundBuffer* CreateBuffer(const PcmFormat& format, uint32_t bytes) override;
  bool Muted() const { return active_ == null_; }

 private:
  void FallBack(const char* why);
  SdlSoundDevice sdl_;
  SoundDevice* null_;
  SoundDevice* active_ = nullptr;
  bool formatTried_ = false;
};

namespace sdl {
// Installs the SDL sound device for the life of the process.
void InstallSound();
}  // namespace sdl

}  // namespace plat
