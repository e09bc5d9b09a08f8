#include "vm/readmark_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "foundation/env.h"
#include "foundation/fastread.h"
#include "vm/readmark.h"

namespace {

bool gLoaded = false;
constexpr int32_t kMaxLines = 0x10000;  // no object carries more lines
constexpr int64_t kMaxFileBytes = int64_t{256} << 20;

uint32_t RdU32(const uint8_t* p) {
  return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}
void PutU32(std::vector<uint8_t>& out, uint32_t v) {
  for (int k = 0; k < 4; ++k) out.push_back(static_cast<uint8_t>(v >> (8 * k)));
}

bool ReadWholeFile(const char* path, std::vector<uint8_t>& out) {
  FILE* f = std::fopen(path, "rb");
  if (!f) return false;
  uint8_t buffer[65536];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) {
    if (static_cast<int64_t>(out.size() + n) > kMaxFileBytes) break;
    out.insert(out.end(), buffer, buffer + n);
  }
  std::fclose(f);
  return true;
}

bool WriteAll(int fd, const uint8_t* data, size_t size) {
  while (size) {
    ssize_t w = ::write(fd, data, size);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return false;
    data += w;
    size -= static_cast<size_t>(w);
  }
  return true;
}

}  // namespace

size_t ParseReadMarkFile(const uint8_t* data, size_t size, void (*accept)(const ReadMarkRecordView&, void*),
                         void* context) {
  size_t refused = 0;
  size_t at = 0;
  while (size - at >= kReadMarkHeaderBytes) {
    const uint8_t* h = data + at;
    uint32_t dataSize = RdU32(h + 128);
    int32_t lineCount = static_cast<int32_t>(RdU32(h + 132));
    if (static_cast<uint64_t>(dataSize) > size - at - kReadMarkHeaderBytes) break;  // bitmap not there whole
    at += kReadMarkHeaderBytes + dataSize;
    bool named = std::memchr(h, 0, 128) != nullptr;
    bool sized = lineCount >= 0 && lineCount <= kMaxLines && dataSize == ReadMarkDataSize(lineCount);
    if (!named || !sized) {
      ++refused;
      continue;
    }
    ReadMarkRecordView view{reinterpret_cast<const char*>(h), lineCount, h + kReadMarkHeaderBytes, dataSize};
    accept(view, context);
  }
  return refused;
}

std::vector<uint8_t> SerializeReadMarks() {
  std::vector<uint8_t> out;
  for (const ReadMark* m = gReadMarkList; m; m = m->next) {
    char name[128] = {};
    std::memcpy(name, m->name, strnlen(m->name, sizeof name - 1));
    out.insert(out.end(), name, name + 128);
    PutU32(out, m->dataSize);
    PutU32(out, static_cast<uint32_t>(m->lineCount));
    out.insert(out.end(), 12, 0);
    out.insert(out.end(), m->bits, m->bits + m->dataSize);
  }
  return out;
}

void LoadReadMarks() {
  if (gLoaded) return;
  gLoaded = true;
  std::vector<uint8_t> bytes;
  if (!ReadWholeFile(MakeSaveDataPath(kReadMarkFileName), bytes)) return;
  ParseReadMarkFile(
      bytes.data(), bytes.size(),
      [](const ReadMarkRecordView& r, void*) { InsertReadMark(r.name, r.lineCount, r.bits, r.dataSize); }, nullptr);
}

bool SaveReadMarks() {
  if (!gReadMarkList || GetLoadSaveDisable() == 1) return true;
  std::vector<uint8_t> bytes = SerializeReadMarks();
  std::string path = MakeSaveDataPath(kReadMarkFileName);
  std::string temp = path + ".tmp";
  bool ok = false;
  int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd >= 0) {
    ok = WriteAll(fd, bytes.data(), bytes.size()) && ::fsync(fd) == 0;
    ok = ::close(fd) == 0 && ok;
    ok = ok && ::rename(temp.c_str(), path.c_str()) == 0;
    if (!ok) ::unlink(temp.c_str());
  }
  if (ok) {
    // The rename itself survives a crash once the folder is synced.
    size_t slash = path.rfind('/');
    std::string dir = slash == std::string::npos ? "." : path.substr(0, slash ? slash : 1);
    int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd >= 0) {
      ::fsync(dfd);
      ::close(dfd);
    }
  }
  FreeAllReadMarks();
  return ok;
}

void MarkLineRead() { gLineRead = 1; }

void ForgetReadMarksLoaded() { gLoaded = false; }
