/*
 * Turns names into CRC-32 keys and XORs data with a repeating keystream. LowerCrc takes eight
 * bytes per step for pure ASCII and otherwise walks by character so trail bytes stay as they are;
 * both ways give the same value for ASCII text. The script keystream is built once from a fixed
 * seed, while the picture keystream is shared state that BuildPictureKeystream must fill before
 * DescramblePicture changes anything. Since XOR undoes itself, the same calls scramble and
 * descramble.
 */
#include "foundation/hash.h"

#include <array>
#include <cstring>

#include "foundation/sjis.h"

namespace {

constexpr std::array<uint32_t, 256> MakeCrcTable() {
  std::array<uint32_t, 256> table{};
  for (uint32_t i = 0; i < 256; ++i) {
    uint32_t c = i;
    for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    table[i] = c;
  }
  return table;
}

constexpr std::array<uint32_t, 256> kCrcTable = MakeCrcTable();

// Slicing-by-8 tables: kSlice[k][b] is the CRC step of byte b followed by k zero bytes.
constexpr std::array<std::array<uint32_t, 256>, 8> MakeSliceTables() {
  std::array<std::array<uint32_t, 256>, 8> t{};
  t[0] = MakeCrcTable();
  for (int k = 1; k < 8; ++k)
    for (int i = 0; i < 256; ++i) t[k][i] = (t[k - 1][i] >> 8) ^ t[0][t[k - 1][i] & 0xFF];
  return t;
}
constexpr auto kSlice = MakeSliceTables();

inline uint64_t Load64(const char* p) {
  uint64_t w;
  std::memcpy(&w, p, 8);
  return w;
}

// A-Z to a-z in eight ASCII bytes at once.
inline uint64_t LowerAscii8(uint64_t x) {
  constexpr uint64_t kOnes = 0x0101010101010101ull;
  // Every byte must be below 0x80, or a sum could carry into its neighbour. 'A' is 0x41 + 0x3F =
  // 0x80 and sets the high bit; 'Z' is 0x5A + 0x25 = 0x7F and does not. The bit left for A-Z,
  // moved down by 2, is 0x20, so 0x41 becomes 0x61.
  uint64_t geA = x + kOnes * (0x80 - 'A');
  uint64_t gtZ = x + kOnes * (0x80 - 'Z' - 1);
  return x | (((geA & ~gtZ) & (kOnes * 0x80)) >> 2);
}

inline uint32_t Slice8(uint32_t crc, uint64_t w) {
  // Expects a little-endian load: the text's first byte is the lowest, meets the low byte of crc,
  // and uses table 7 because seven bytes follow it.
  w ^= crc;
  return kSlice[7][w & 0xFF] ^ kSlice[6][(w >> 8) & 0xFF] ^ kSlice[5][(w >> 16) & 0xFF] ^
         kSlice[4][(w >> 24) & 0xFF] ^ kSlice[3][(w >> 32) & 0xFF] ^ kSlice[2][(w >> 40) & 0xFF] ^
         kSlice[1][(w >> 48) & 0xFF] ^ kSlice[0][w >> 56];
}

inline uint32_t Step(uint32_t crc, uint8_t b) { return kCrcTable[(crc ^ b) & 0xFF] ^ (crc >> 8); }

// Plain ASCII: no trail bytes to keep, eight bytes per step.
uint32_t LowerCrcAscii(const char* text, size_t size) {
  uint32_t crc = 0xFFFFFFFFu;
  size_t i = 0;
  for (; i + 8 <= size; i += 8) crc = Slice8(crc, LowerAscii8(Load64(text + i)));
  for (; i < size; ++i) {
    uint8_t c = static_cast<uint8_t>(text[i]);
    crc = Step(crc, (c >= 'A' && c <= 'Z') ? static_cast<uint8_t>(c + 32) : c);
  }
  return ~crc;
}

bool AllAscii(const char* text, size_t size) {
  uint64_t acc = 0;
  size_t i = 0;
  for (; i + 8 <= size; i += 8) acc |= Load64(text + i);
  for (; i < size; ++i) acc |= static_cast<uint8_t>(text[i]);
  return (acc & 0x8080808080808080ull) == 0;
}

// CRC of the bytes text[0..end) lower-cased per CP932 character.
uint32_t LowerCrc(const char* text, const char* end) {
  const size_t size = static_cast<size_t>(end - text);
  if (AllAscii(text, size)) return LowerCrcAscii(text, size);
  uint32_t crc = 0xFFFFFFFFu;
  const auto* p = reinterpret_cast<const uint8_t*>(text);
  const auto* e = reinterpret_cast<const uint8_t*>(end);
  while (p < e) {
    uint8_t c = *p;
    if (IsSjisLead(c) && p + 1 < e) {
      // The trail byte goes in unchanged: in 0x83 0x41 the second byte is half of a character, not
      // an 'A'. A lead byte at the very end has no partner and takes the single-byte step.
      crc = Step(Step(crc, c), p[1]);
      p += 2;
      continue;
    }
    crc = Step(crc, (c >= 'A' && c <= 'Z') ? static_cast<uint8_t>(c + 32) : c);
    ++p;
  }
  return ~crc;
}

constexpr size_t kKeystreamBytes = 1024;

struct Keystream {
  alignas(64) uint8_t bytes[kKeystreamBytes];
};

using Vec32 = uint8_t __attribute__((vector_size(32)));

// In-place XOR with a 1,024-byte keystream, whole blocks 32 bytes at a time (one AVX2
// register where the processor has it).
__attribute__((target_clones("avx2", "default"))) void XorKeystream(uint8_t* data, size_t size,
                                                                   const Keystream& shared) {
  // A private copy placed half a page away from the data modulo 4 KiB: the keystream
  // loads then never look like they depend on the stores just made to the data, and the
  // data cannot alias the keystream.
  alignas(64) uint8_t area[4096 + kKeystreamBytes];
  // The mask keeps the offset a multiple of 64 from 0 to 4032, so ks stays aligned and its 1,024
  // bytes end within area. With data at page offset 256 and area at 0, the offset is 2304, half a
  // page past the data.
  const uintptr_t want = (reinterpret_cast<uintptr_t>(data) + 2048 - reinterpret_cast<uintptr_t>(area)) & 4032;
  uint8_t* ks = area + want;
  std::memcpy(ks, shared.bytes, kKeystreamBytes);
  size_t blocks = size / kKeystreamBytes;
  for (size_t b = 0; b < blocks; ++b) {
    uint8_t* block = data + b * kKeystreamBytes;
    for (size_t i = 0; i < kKeystreamBytes; i += 32) {
      Vec32 d, k;
      std::memcpy(&d, block + i, 32);
      std::memcpy(&k, ks + i, 32);
      d ^= k;
      std::memcpy(block + i, &d, 32);
    }
  }
  uint8_t* tail = data + blocks * kKeystreamBytes;
  // Each block starts the keystream again, so the tail does too: 2,500 bytes are two blocks and
  // 452 bytes from ks[0].
  for (size_t i = 0; i < size % kKeystreamBytes; ++i) tail[i] ^= ks[i];
}

const Keystream& ScriptKeystream() {
  // Built on the first call; C++ makes other threads wait for a static's initialiser.
  static const Keystream ks = [] {
    Keystream k{};
    uint32_t s = 0x56454C41u;  // xorshift32 over a fixed seed
    for (size_t i = 0; i < kKeystreamBytes; i += 4) {
      s ^= s << 13;
      s ^= s >> 17;
      s ^= s << 5;
      std::memcpy(k.bytes + i, &s, 4);
    }
    return k;
  }();
  return ks;
}

Keystream gPictureKeystream{};
bool gPictureKeySet = false;

uint64_t SplitMix(uint64_t& x) {
  uint64_t z = (x += 0x9E3779B97F4A7C15ull);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

}  // namespace

uint32_t Crc32(const void* data, size_t size, uint32_t crc) {
  const auto* p = static_cast<const uint8_t*>(data);
  // Inverting on entry and exit lets calls chain: passing the result for one part as crc for the
  // next gives the CRC of both parts joined.
  crc = ~crc;
  for (size_t i = 0; i < size; ++i) crc = Step(crc, p[i]);
  return ~crc;
}

uint32_t Crc32String(const char* text) {
  uint32_t crc = 0xFFFFFFFFu;
  for (const auto* p = reinterpret_cast<const uint8_t*>(text); *p; ++p) crc = Step(crc, *p);
  return ~crc;
}

uint32_t Crc32LowerString(const char* text) { return LowerCrc(text, text + std::strlen(text)); }
uint32_t Crc32LowerBytes(const char* text, size_t size) { return LowerCrc(text, text + size); }
uint32_t Crc32LowerAscii(const char* text, size_t size) { return LowerCrcAscii(text, size); }

uint32_t SeenNameHash(const char* name) {
  const char* end = name;
  while (*end && *end != '.') end += SjisCharLen(end);
  return LowerCrc(name, end);
}

const char* FileNamePart(const char* name) {
  const char* last = name;
  // Steps by character because 0x5C, the backslash, can also be a CP932 trail byte.
  for (const char* p = name; *p; p += SjisCharLen(p))
    if (*p == '\\' || *p == '/') last = p + 1;
  return last;
}

uint32_t FileKeyHash(const char* name) { return Crc32LowerString(FileNamePart(name)); }

bool PlainFileKeyHash(const char* name, size_t size, uint32_t* key) {
  constexpr uint64_t kOnes = 0x0101010101010101ull;
  constexpr uint64_t kHighs = 0x8080808080808080ull;
  auto has = [](uint64_t w, uint8_t c) {
    // A byte equal to c becomes 0 here, and subtracting 1 sets its high bit; ~x drops bytes that
    // had that bit already.
    uint64_t x = w ^ (kOnes * c);
    return (x - kOnes) & ~x & kHighs;
  };
  uint32_t crc = 0xFFFFFFFFu;
  uint64_t mark = 0;
  size_t i = 0;
  for (; i + 8 <= size; i += 8) {
    uint64_t w = Load64(name + i);
    mark |= (w & kHighs) | has(w, '\\') | has(w, '/');
    crc = Slice8(crc, LowerAscii8(w));
  }
  for (; i < size; ++i) {
    auto c = static_cast<uint8_t>(name[i]);
    mark |= (c & 0x80) | (c == '\\' || c == '/');
    crc = Step(crc, (c >= 'A' && c <= 'Z') ? static_cast<uint8_t>(c + 32) : c);
  }
  // Checked only at the end: the CRC of a name with a high byte or a separator is not its file
  // key, and is dropped here before it reaches the caller.
  if (mark) return false;
  *key = ~crc;
  return true;
}

void DescrambleScriptCode(uint8_t* code, size_t size) { XorKeystream(code, size, ScriptKeystream()); }

void BuildPictureKeystream(const char* key) {
  if (!key || !*key) {
    gPictureKeySet = false;
    return;
  }
  // The key's CRC fills the upper half and its length the lower; the state then yields 128 words
  // of 8 bytes.
  uint64_t state = (static_cast<uint64_t>(Crc32String(key)) << 32) ^ std::strlen(key);
  for (size_t i = 0; i < kKeystreamBytes; i += 8) {
    uint64_t w = SplitMix(state);
    std::memcpy(gPictureKeystream.bytes + i, &w, 8);
  }
  gPictureKeySet = true;
}

void DescramblePicture(uint8_t* data, size_t size) {
  if (gPictureKeySet) XorKeystream(data, size, gPictureKeystream);
}
