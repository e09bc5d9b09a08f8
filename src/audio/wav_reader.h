// RIFF WAVE files: PCM (tag 1) and Microsoft ADPCM (tag 2), read in place chunk by chunk.
#pragma once
#include <cstdint>

#include "audio/wave_format.h"

struct SoundStream;

// -1 when name has no ".wav"; 0 when understood; 1 on any failure.
int OpenWavStream(SoundStream* s, const char* name, char* pathBuffer);
// Decodes length bytes of ADPCM blocks into out (at most outCapacity bytes); the PCM
// bytes written, or 0 on failure.
uint32_t DecodeMsAdpcm(const WaveFormat* source, const uint8_t* data, const WaveFormat* output, void* out,
                       uint32_t length, uint32_t outCapacity);
// Parses a "fmt " chunk; false when it is too short or its counts do not fit it.
bool ParseWaveFormat(const uint8_t* chunk, uint32_t size, WaveFormat* out);
