/*
 * Loads a picture file into a byte vector in one or two passes. ReadOnce reports how many bytes it
 * expected, and ReadPictureFile tries again when fewer arrived.
 */
#include "graphics/picfile.h"

#include <cstdio>

#include "foundation/content.h"

namespace {

bool ReadOnce(const char* name, std::vector<uint8_t>& out, int64_t* wanted, int64_t limit) {
  FILE* f = Ffopen(name, "rb");
  if (!f) return false;
  const int64_t size = GetDataFileSize(name);
  out.clear();
  if (size >= 0) {
    *wanted = size > limit ? limit : size;
    out.resize(static_cast<size_t>(*wanted));
    const size_t got = out.empty() ? 0 : std::fread(out.data(), 1, out.size(), f);
    // Trims the buffer to the bytes that really arrived.
    out.resize(got);
  } else {
    // Size unknown: read to the end of the stream, within the cap.
    *wanted = -1;
    uint8_t chunk[65536];
    size_t got;
    while ((got = std::fread(chunk, 1, sizeof chunk, f)) > 0) {
      out.insert(out.end(), chunk, chunk + got);
      if (static_cast<int64_t>(out.size()) > limit) out.resize(static_cast<size_t>(limit));
      if (static_cast<int64_t>(out.size()) >= limit) break;
    }
  }
  std::fclose(f);
  return true;
}

}  // namespace

bool ReadPictureFile(const char* name, std::vector<uint8_t>& out, int64_t limit) {
  int64_t wanted = 0;
  if (!ReadOnce(name, out, &wanted, limit)) return false;
  if (wanted >= 0 && static_cast<int64_t>(out.size()) < wanted) {
    std::vector<uint8_t> again;
    // The second attempt wins only if it got further; otherwise the first result stands.
    if (ReadOnce(name, again, &wanted, limit) && again.size() > out.size()) out.swap(again);
  }
  return true;
}
