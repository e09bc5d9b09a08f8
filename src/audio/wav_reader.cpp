/*
 * Reads the layout of a WAVE sound into a SoundStream and turns Microsoft ADPCM blocks into PCM.
 * OpenWavStream opens the sound, lets WalkChunks step through its chunks up to "data", then closes
 * it, leaving formats, lengths and chunk sizes in the stream. A sound may sit inside an archive,
 * so positions count from the start of the physical file, not of the sound. ParseWaveFormat keeps
 * the raw format chunk because DecodeMsAdpcm later takes its block length and coefficients from
 * it.
 */
#include "audio/wav_reader.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "audio/sound_stream.h"
#include "foundation/content.h"

namespace {

uint16_t Le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
uint32_t Le32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
}

// Step-size factors in 1/256 units, indexed by the unsigned 4-bit code: 230 shrinks the step to
// about 0.9, 768 (code 8, meaning -8) triples it.
constexpr int kAdaptation[16] = {230, 230, 230, 230, 307, 409, 512, 614, 768, 614, 512, 409, 307, 230, 230, 230};

// What the reader needs to describe the data: a block size, and for ADPCM a layout its
// decoder writes. Whether the device takes a PCM layout is decided when its buffer is made.
bool Readable(const WaveFormat& f) {
  // blockAlign is a divisor in WalkChunks, so zero must be refused here.
  if (f.blockAlign == 0) return false;
  if (f.formatTag == WAVE_FORMAT_PCM) return true;
  return f.channels >= 1 && f.channels <= 2 && f.samplesPerSec >= 100 && f.samplesPerSec <= 200000;
}

// Also ends a successful open: OpenWavStream calls it either way and ignores the result.
bool Fail(SoundStream* s) {
  if (s->file) std::fclose(s->file);
  s->file = nullptr;
  return false;
}

// Succeeds at the first "data" chunk and needs a "fmt " chunk before it. The file stays open for
// the caller to close, on failure too.
bool WalkChunks(SoundStream* s, const char* name, char* pathBuffer) {
  FILE* f = s->file;
  const int64_t start = ftello(f);
  const int64_t size = GetDataFileSize(name);
  if (start < 0 || size < 0) return false;
  const int64_t end = start + size;
  uint8_t riff[12];
  if (size < 12 || std::fread(riff, 1, 12, f) != 12) return false;
  int64_t pos = start + 12;
  for (;;) {
    uint8_t h[8];
    if (end - pos < 8 || std::fread(h, 1, 8, f) != 8) return false;
    pos += 8;
    const uint32_t csize = Le32(h + 4);
    const int64_t left = end - pos;
    if (std::memcmp(h, "fmt ", 4) == 0) {
      // Checked before the allocation, so a false size cannot ask for more memory than the sound
      // has bytes.
      if (csize > left) return false;
      std::vector<uint8_t> chunk(csize);
      if (csize && std::fread(chunk.data(), 1, csize, f) != csize) return false;
      pos += csize;
      auto fmt = std::make_unique<WaveFormat>();
      if (!ParseWaveFormat(chunk.data(), csize, fmt.get())) return false;
      s->sourceFormat = std::move(fmt);
    } else if (std::memcmp(h, "data", 4) == 0) {
      if (!s->sourceFormat) return false;
      const WaveFormat& src = *s->sourceFormat;
      if (!Readable(src)) return false;
      // An empty buffer asks for the physical path, which for an archived sound is the archive
      // itself. The offset matches that path: a sound at 1000 with a 16-byte "fmt " chunk first
      // has its data at 1000+12+8+16+8 = 1044.
      if (!pathBuffer[0]) {
        if (!ResolveDataFilePath(name, pathBuffer)) return false;
        s->dataOffset = static_cast<int32_t>(pos);
      }
      // The data cannot reach past the end of the file, whatever its header says.
      const int64_t length = std::min<int64_t>(csize, left);
      s->readPos = 0;
      s->ended = 0;
      // Only whole blocks count: 1001 bytes with a blockAlign of 4 give 1000.
      s->dataLength = static_cast<int32_t>(length - length % src.blockAlign);
      s->playedThisFile = 0;
      if (src.formatTag == WAVE_FORMAT_PCM) {
        auto out = std::make_unique<WaveFormat>(src);
        out->raw.clear();
        out->avgBytesPerSec = src.blockAlign * src.samplesPerSec;
        s->outputFormat = std::move(out);
        s->chunkIn = s->chunkOut = static_cast<int32_t>(STREAM_CHUNK_BYTES - STREAM_CHUNK_BYTES % src.blockAlign);
      } else {
        s->outputFormat = std::make_unique<WaveFormat>(MakePcmFormat(src.channels, src.samplesPerSec, 16));
        // Whole blocks per read: with 1024-byte blocks, 8820 becomes 8192.
        uint32_t in = ADPCM_CHUNK_BYTES - ADPCM_CHUNK_BYTES % src.blockAlign;
        if (in == 0) in = src.blockAlign;  // a block larger than a chunk is read whole
        s->chunkIn = static_cast<int32_t>(in);
        // Each input byte holds two codes of one 16-bit sample each, so output is at most four
        // times the input; block headers yield less.
        s->chunkOut = static_cast<int32_t>(in * 4);
      }
      return true;
    } else {
      if (csize > left) return false;
      pos += csize;
    }
    // RIFF pads an odd-sized chunk to an even size.
    if ((csize & 1) && pos < end) ++pos;
    if (fseeko(f, static_cast<off_t>(pos), SEEK_SET) != 0) return false;
  }
}

}  // namespace

bool ParseWaveFormat(const uint8_t* c, uint32_t size, WaveFormat* out) {
  if (size < 16) return false;
  out->formatTag = Le16(c);
  out->channels = Le16(c + 2);
  out->samplesPerSec = Le32(c + 4);
  out->avgBytesPerSec = Le32(c + 8);
  out->blockAlign = Le16(c + 12);
  out->bitsPerSample = Le16(c + 14);
  out->cbSize = size >= 18 ? Le16(c + 16) : 0;
  out->raw.assign(c, c + size);
  if (out->formatTag == WAVE_FORMAT_ADPCM) {
    // cbSize, wSamplesPerBlock, wNumCoef, then the coefficient pairs, all inside the chunk.
    if (size < 22) return false;
    const uint32_t numCoef = Le16(c + 20);
    // Seven coefficient pairs, for example, need 22 + 28 = 50 bytes.
    if (22 + 4ull * numCoef > size) return false;
  }
  return true;
}

uint32_t DecodeMsAdpcm(const WaveFormat* source, const uint8_t* data, const WaveFormat* output, void* out,
                       uint32_t length, uint32_t outCapacity) {
  if (!source || !output || !data || !out) return 0;
  const uint32_t ch = source->channels;
  const std::vector<uint8_t>& raw = source->raw;
  if (ch < 1 || ch > 2 || raw.size() < 22) return 0;
  const uint32_t samplesPerBlock = Le16(raw.data() + 18);
  const uint32_t numCoef = Le16(raw.data() + 20);
  // The block header already carries two samples per channel, and the subtraction below would wrap
  // for fewer.
  if (22 + 4ull * numCoef > raw.size() || samplesPerBlock < 2) return 0;
  const uint8_t* coefs = raw.data() + 22;
  const bool eightBit = output->bitsPerSample == 8;
  const uint32_t sampleBytes = eightBit ? 1 : 2;
  const uint32_t frameBytes = sampleBytes * ch;
  const uint64_t codes = static_cast<uint64_t>(samplesPerBlock - 2) * ch;
  // The stride comes from the sample count, not blockAlign: 500 mono samples take 7 + 498/2 = 256
  // bytes.
  const uint64_t blockBytes = 7ull * ch + (codes + 1) / 2;
  auto* o8 = static_cast<uint8_t*>(out);
  auto* o16 = static_cast<int16_t*>(out);
  uint64_t frames = 0;
  const uint64_t maxFrames = outCapacity / frameBytes;
  auto put = [&](uint32_t c, int32_t v) {
    if (eightBit) o8[frames * ch + c] = static_cast<uint8_t>((v >> 8) + 0x80);
    else o16[frames * ch + c] = static_cast<int16_t>(v);
  };

  uint64_t pos = 0;
  while (pos < length) {
    if (length - pos < 7ull * ch) break;
    const uint8_t* b = data + pos;
    int32_t c1[2], c2[2], delta[2], s1[2], s2[2];
    for (uint32_t c = 0; c < ch; ++c) {
      const uint32_t pred = b[c];
      // An unknown coefficient index returns 0, even when earlier blocks were already decoded into
      // out.
      if (pred >= (numCoef & 0xFF)) return 0;
      c1[c] = static_cast<int16_t>(Le16(coefs + 4 * pred));
      c2[c] = static_cast<int16_t>(Le16(coefs + 4 * pred + 2));
      delta[c] = static_cast<int16_t>(Le16(b + ch + 2 * c));
      s1[c] = static_cast<int16_t>(Le16(b + 3 * ch + 2 * c));
      s2[c] = static_cast<int16_t>(Le16(b + 5 * ch + 2 * c));
    }
    if (frames + 2 > maxFrames) break;
    // s2 is the older of the two header samples, so it is written first.
    for (uint32_t c = 0; c < ch; ++c) put(c, s2[c]);
    ++frames;
    for (uint32_t c = 0; c < ch; ++c) put(c, s1[c]);
    ++frames;
    const uint64_t codeStart = pos + 7ull * ch;
    bool cut = false;
    for (uint64_t k = 0; k + ch <= codes && !cut; k += ch) {
      // Tests the byte holding the frame's last code, so a frame is decoded for all channels or
      // not at all.
      if (codeStart + (k + ch - 1) / 2 >= length || frames >= maxFrames) {
        cut = true;
        break;
      }
      for (uint32_t c = 0; c < ch; ++c) {
        const uint64_t q = k + c;
        const uint8_t byte = data[codeStart + q / 2];
        // The high half comes first; in stereo it belongs to channel 0 and the low half to channel
        // 1.
        const int code = (q & 1) ? (byte & 0x0F) : (byte >> 4);
        const int signedCode = code >= 8 ? code - 16 : code;
        // Coefficients are in 1/256 units. With s1=100, s2=50, c1=512, c2=-256, delta=16 and code
        // 2, the sample is 150 + 32 = 182. It uses the step from before the update below.
        int32_t p = ((s1[c] * c1[c] + s2[c] * c2[c]) >> 8) + signedCode * delta[c];
        p = std::clamp(p, -32768, 32767);
        int32_t d = static_cast<int16_t>((kAdaptation[code] * delta[c]) >> 8);
        // Without a floor the step could shrink to zero and codes would stop having effect: 230*16
        // >> 8 is 14, raised to 16.
        delta[c] = d < 16 ? 16 : d;
        s2[c] = s1[c];
        s1[c] = p;
        put(c, p);
      }
      ++frames;
    }
    if (cut) break;
    pos += blockBytes;
  }
  return static_cast<uint32_t>(frames * frameBytes);
}

// The match is case-sensitive and anywhere in the name; without it the stream is left untouched.
// s->file is overwritten, so it must not hold an open file on entry.
int OpenWavStream(SoundStream* s, const char* name, char* pathBuffer) {
  if (!std::strstr(name, ".wav")) return -1;
  s->file = OpenDataFile(name, "rb");
  if (!s->file) return 1;
  bool ok = WalkChunks(s, name, pathBuffer);
  Fail(s);
  return ok ? 0 : 1;
}
