// The Ogg Vorbis reader: headers, decoding, restarts of a looping file, and the stream.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "audio/ogg_reader.h"
#include "fuzz_rig.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static FuzzRig& rig = *new FuzzRig("f.ogg");  // outlives the exit handlers
  FuzzRig::Write("f.ogg", data, size);
  for (int32_t loop : {0, 1}) {
    OggDecoder* d = OpenOggDecoder("f.ogg", "", loop);
    if (!d) break;
    for (int i = 0; i < 48 && !IsOggFinished(d); ++i) {
      int16_t* block = nullptr;
      DecodeOggPcm(d, STREAM_CHUNK_BYTES, &block);
      std::free(block);
    }
    CloseOggDecoder(d);
  }
  rig.Play("f.ogg", size & 1 ? -1 : 0);
  return 0;
}
