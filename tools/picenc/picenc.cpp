/*
 * Compresses packed pixels into RC8 or RCT data and wraps the data in a file header. Both formats
 * share one encoder, which is driven by a table of pixel offsets and a few limits that describe
 * the bit layout of a copy byte. The MakeXxxFile functions encode and then call their FromData
 * partner, which can also wrap data made elsewhere. A scrambled RCT depends on keystream state
 * held outside this code, so the key must be set before the call.
 */
#include "picenc.h"

#include <cstdio>
#include <cstring>

#include "foundation/hash.h"

namespace picenc {
namespace {

// Low byte first, as in PutI32: 0x1234 is stored as 34 12.
void PutU16(std::vector<uint8_t>& v, unsigned x) {
  v.push_back(static_cast<uint8_t>(x & 255));
  v.push_back(static_cast<uint8_t>((x >> 8) & 255));
}
void PutI32(std::vector<uint8_t>& v, int32_t x) {
  const auto u = static_cast<uint32_t>(x);
  for (int i = 0; i < 4; ++i) v.push_back(static_cast<uint8_t>((u >> (8 * i)) & 255));
}

const uint8_t kLead[4] = {0x98, 0x5A, 0x92, 0x9A};
const uint8_t kCheckMark[2] = {0x96, 0x69};
// 8 magic bytes, three 4-byte numbers and 768 palette bytes.
constexpr size_t kHeader = 788;

// Pixel-granular encoder shared by both formats: px bytes per pixel, offsets in pixels.
std::vector<uint8_t> Encode(const uint8_t* p, size_t count, size_t px, const std::vector<int64_t>& offsets,
                            size_t minCopy, size_t shortMax, unsigned countBits, unsigned idxShift, size_t longBase) {
  if (count == 0) return {};
  // Nothing precedes the first pixel, so it can't be a copy and is stored without a control byte.
  std::vector<uint8_t> out(p, p + px);  // the first pixel as it is
  size_t pos = 1;
  size_t litStart = 0, litLen = 0;
  auto flush = [&]() {
    while (litLen > 0) {
      // A control byte below 0x7F means that value plus 1 literals, so 3 literals start with 0x02.
      // From 128 on, 0x7F and a 16-bit n - 128 follow, which ends at 65535 + 128 = 65663; longer
      // runs are split.
      size_t n = litLen > 65663 ? 65663 : litLen;
      if (n < 128) {
        out.push_back(static_cast<uint8_t>(n - 1));
      } else {
        out.push_back(0x7F);
        PutU16(out, static_cast<unsigned>(n - 128));
      }
      out.insert(out.end(), p + litStart * px, p + (litStart + n) * px);
      litStart += n;
      litLen -= n;
    }
  };
  const size_t longMax = longBase + 65535;
  while (pos < count) {
    size_t best = 0, bestIdx = 0;
    for (size_t i = 0; i < offsets.size(); ++i) {
      const int64_t src = static_cast<int64_t>(pos) + offsets[i];
      // In narrow pictures some offsets point at the current pixel or past it (3 - w is 0 when w
      // is 3), and near the start some point before the picture.
      if (src < 0 || src >= static_cast<int64_t>(pos)) continue;
      size_t len = 0;
      while (pos + len < count && len < longMax && std::memcmp(p + (src + len) * px, p + (pos + len) * px, px) == 0) ++len;
      // On a tie the earlier offset wins, which keeps the output the same from run to run. A match
      // may overlap the pixels it produces: ten equal RC8 pixels become the first pixel and one
      // copy of 9 at offset -1, byte 0x86.
      if (len > best) {
        best = len;
        bestIdx = i;
      }
    }
    if (best >= minCopy) {
      // Waiting literals come before this copy in the picture, so they must be written first.
      flush();
      // Lengths between the short maximum and the long base cannot be coded: shorten.
      if (best > shortMax && best < longBase) best = shortMax;
      // The low bits all set mark a long copy, so the short codes 0 to best - minCopy must stay
      // below this mask. In RC8 lengths 3 to 9 use 0 to 6, and 7 means that a 16-bit length less
      // 10 follows.
      const uint8_t lowMask = static_cast<uint8_t>((1u << countBits) - 1);
      const uint8_t c = static_cast<uint8_t>(0x80 | (bestIdx << idxShift));
      if (best <= shortMax) {
        out.push_back(static_cast<uint8_t>(c | (best - minCopy)));
      } else {
        out.push_back(static_cast<uint8_t>(c | lowMask));
        PutU16(out, static_cast<unsigned>(best - longBase));
      }
      pos += best;
      litStart = pos;
    } else {
      if (litLen == 0) litStart = pos;
      ++litLen;
      ++pos;
    }
  }
  // Literals at the very end have no copy after them to trigger the flush.
  flush();
  return out;
}

}  // namespace

std::vector<uint8_t> EncodeRc8Data(const uint8_t* pixels, int width, int height) {
  const int64_t w = width;
  // The place in this list is the index stored in the copy byte, so the order is part of the
  // format. Index 7 is the pixel straight above. The 16 entries fill the 4 bits left between the
  // top bit and the length.
  const std::vector<int64_t> off = {-1,    -2,     -3,     -4,        3 - w,     2 - w,  1 - w,     -w,
                                    -1 - w, -2 - w, -3 - w, 2 - 2 * w, 1 - 2 * w, -2 * w, -1 - 2 * w, -2 - 2 * w};
  return Encode(pixels, static_cast<size_t>(width) * height, 1, off, 3, 9, 3, 3, 10);
}

std::vector<uint8_t> EncodeRctData(const uint8_t* bgr, int width, int height) {
  const int64_t w = width;
  std::vector<int64_t> off;
  // 6 + 21 + 5 = 32 offsets, the full 5-bit index: the same row, then three rows above from 3
  // pixels right to 3 left, then the fourth row from 2 right to 2 left. A minimum copy of 1 means
  // that even a single matching pixel is coded as a copy.
  for (int i = 0; i < 6; ++i) off.push_back(-(i + 1));
  for (int r = 1; r <= 3; ++r)
    for (int i = 0; i < 7; ++i) off.push_back(3 - i - r * w);
  for (int i = 0; i < 5; ++i) off.push_back(2 - i - 4 * w);
  return Encode(bgr, static_cast<size_t>(width) * height, 3, off, 1, 3, 2, 2, 4);
}

std::vector<uint8_t> MakeRc8FileFromData(int width, int height, const uint8_t* palette, const std::vector<uint8_t>& data) {
  const uint8_t magic[8] = {kLead[0], kLead[1], kLead[2], kLead[3], '8', '_', '0', '0'};
  std::vector<uint8_t> f(magic, magic + 8);
  f.reserve(kHeader + data.size());
  PutI32(f, width);
  PutI32(f, height);
  PutI32(f, static_cast<int32_t>(data.size()));
  // Without a palette, entry k becomes the grey k, k, k.
  for (int i = 0; i < 768; ++i) f.push_back(palette ? palette[i] : static_cast<uint8_t>(i / 3));
  f.insert(f.end(), data.begin(), data.end());
  return f;
}

std::vector<uint8_t> MakeRc8File(const uint8_t* pixels, int width, int height, const uint8_t* palette) {
  return MakeRc8FileFromData(width, height, palette, EncodeRc8Data(pixels, width, height));
}

std::vector<uint8_t> MakeRctFileFromData(int width, int height, const std::vector<uint8_t>& data, bool scrambled,
                                         const std::string& baseName) {
  std::vector<uint8_t> block = data;
  // The mark is added before scrambling, so it is scrambled too and counts in the size field. The
  // work is done on a copy, which leaves the caller's data as it was.
  if (scrambled) {
    block.push_back(kCheckMark[0]);
    block.push_back(kCheckMark[1]);
    ScramblePicture(block.data(), block.size());
  }
  const bool diff = !baseName.empty();
  const uint8_t magic[8] = {kLead[0], kLead[1], kLead[2], kLead[3], 'T', static_cast<uint8_t>(scrambled ? 'S' : 'C'),
                            '0', static_cast<uint8_t>(diff ? '1' : '0')};
  std::vector<uint8_t> f(magic, magic + 8);
  f.reserve(22 + baseName.size() + 1 + block.size());
  PutI32(f, width);
  PutI32(f, height);
  PutI32(f, static_cast<int32_t>(block.size()));
  if (diff) {
    // The stored length includes the closing zero: a name of 5 bytes is written as 6.
    PutU16(f, static_cast<unsigned>(baseName.size() + 1));
    f.insert(f.end(), baseName.begin(), baseName.end());
    f.push_back(0);
  }
  f.insert(f.end(), block.begin(), block.end());
  return f;
}

std::vector<uint8_t> MakeRctFile(const uint8_t* bgr, int width, int height, bool scrambled, const std::string& baseName) {
  return MakeRctFileFromData(width, height, EncodeRctData(bgr, width, height), scrambled, baseName);
}

bool WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  return std::fclose(f) == 0 && ok;
}

}  // namespace picenc
