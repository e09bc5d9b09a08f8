// The wave format of a sound file or of the PCM written into a buffer.
#pragma once
#include <cstdint>
#include <vector>

#include "platform/sound.h"

inline constexpr uint16_t WAVE_FORMAT_PCM = 1;
inline constexpr uint16_t WAVE_FORMAT_ADPCM = 2;

struct WaveFormat {
  uint16_t formatTag = WAVE_FORMAT_PCM;
  uint16_t channels = 0;
  uint32_t samplesPerSec = 0;
  uint32_t avgBytesPerSec = 0;
  uint16_t blockAlign = 0;
  uint16_t bitsPerSample = 0;
  uint16_t cbSize = 0;
  // The whole "fmt " chunk as stored in the file; empty for a format built here.
  std::vector<uint8_t> raw;

  plat::PcmFormat Pcm() const { return plat::PcmFormat{channels, samplesPerSec, bitsPerSample}; }
};

// 16-bit (or 8-bit) PCM of the given layout, cbSize 0.
inline WaveFormat MakePcmFormat(uint16_t channels, uint32_t rate, uint16_t bits = 16) {
  WaveFormat f;
  f.formatTag = WAVE_FORMAT_PCM;
  f.channels = channels;
  f.samplesPerSec = rate;
  f.bitsPerSample = bits;
  f.blockAlign = static_cast<uint16_t>(channels * (bits / 8));
  f.avgBytesPerSec = f.blockAlign * rate;
  return f;
}
