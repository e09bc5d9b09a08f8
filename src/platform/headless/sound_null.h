// The null sound device: no output, a mix that advances only on request. By default it
// follows the installed clock (plat::GetClock), so a test's fake clock drives playback;
// the mix can be captured to a 16-bit WAV file.
#pragma once
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/sound.h"
#include "platform/sound_mixer.h"

namespace plat {

class NullSoundDevice : public SoundDevice, private SoundMixerHost {
 public:
  NullSoundDevice();
  ~NullSoundDevice() override;

  bool Open() override;
  void Close() override;
  bool SetPrimaryFormat(const PcmFormat& format) override;
  bool PlayPrimary() override;
  SoundBuffer* CreateBuffer(const PcmFormat& format, uint32_t bytes) override;

  // Mixes up to the clock's present time (nothing when followClock is off).
  void Sync();
  // Mixes the given number of output frames now, whatever the clock says.
  void AdvanceFrames(uint64_t frames);

  // Capture of everything mixed from now on; StopCapture completes the file.
  bool StartCapture(const std::string& path);
  bool StopCapture();
  // The mix of the last frames rendered while `keepMix` is set (interleaved 16-bit).
  std::vector<int16_t> TakeMix();

  bool IsOpen() const { return open_; }
  PcmFormat Primary() const { return mixer_.Output(); }
  uint64_t FramesRendered() const { return rendered_; }
  size_t BufferCount() { return mixer_.VoiceCount(); }

  // Test controls.
  bool failOpen = false;
  bool failCreate = false;
  std::vector<PcmFormat> refusedFormats;
  bool followClock = true;
  bool keepMix = false;
  int opens = 0;
  int closes = 0;

 private:
  void LockMix() override { lock_.lock(); }
  void UnlockMix() override { lock_.unlock(); }
  void BeforeBufferAccess() override { Sync(); }
  void RenderLocked(uint64_t frames);

  std::recursive_mutex lock_;
  SoundMixer mixer_;
  bool open_ = false;
  bool playing_ = false;
  uint32_t lastMs_ = 0;
  uint64_t elapsedMs_ = 0;
  uint64_t rendered_ = 0;
  uint64_t clockFrames_ = 0;
  std::vector<int16_t> block_;
  std::vector<int16_t> kept_;
  TempFileWriter capture_;  // open while a capture runs
  bool capturing_ = false;
  std::string capturePath_;
  uint64_t captureBytes_ = 0;
};

NullSoundDevice& HeadlessSound();

}  // namespace plat
