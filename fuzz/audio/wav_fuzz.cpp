// The RIFF chunk walk, the PCM and MS-ADPCM readers and the stream that plays them.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "audio/wav_reader.h"
#include "fuzz_rig.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static FuzzRig& rig = *new FuzzRig("f.wav");  // outlives the exit handlers
  FuzzRig::Write("f.wav", data, size);
  SoundStream s;
  if (OpenWavStream(&s, "f.wav", s.resolvedPath) == 0 && s.sourceFormat &&
      s.sourceFormat->formatTag == WAVE_FORMAT_ADPCM) {
    // Decode every chunk of the data straight from the input.
    const int64_t end = std::min<int64_t>(static_cast<int64_t>(size), static_cast<int64_t>(s.dataOffset) + s.dataLength);
    for (int64_t pos = s.dataOffset; pos < end; pos += s.chunkIn) {
      uint32_t n = static_cast<uint32_t>(std::min<int64_t>(s.chunkIn, end - pos));
      std::vector<uint8_t> out(static_cast<size_t>(n) * 4);
      DecodeMsAdpcm(s.sourceFormat.get(), data + pos, s.outputFormat.get(), out.data(), n,
                    static_cast<uint32_t>(out.size()));
    }
  }
  rig.Play("f.wav", size & 1 ? -1 : 0);
  return 0;
}
