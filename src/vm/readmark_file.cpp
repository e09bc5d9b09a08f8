/*
 * Moves the read-mark list between memory and its save file. LoadReadMarks reads the file once
 * until ForgetReadMarksLoaded is called, and ParseReadMarkFile checks each record before it is
 * inserted. SaveReadMarks turns the list into bytes, writes them, and then empties the list.
 */
#include "vm/readmark_file.h"

#include <cstring>
#include <string>

#include "foundation/env.h"
#include "foundation/fastread.h"
#include "platform/files.h"
#include "vm/readmark.h"

namespace {

bool gLoaded = false;
constexpr int32_t kMaxLines = 0x10000;  // no object carries more lines
constexpr int64_t kMaxFileBytes = int64_t{256} << 20;

// Reads byte by byte, because the bitmap before a header can have any length and leave that header
// unaligned.
uint32_t RdU32(const uint8_t* p) {
  return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}
void PutU32(std::vector<uint8_t>& out, uint32_t v) {
  for (int k = 0; k < 4; ++k) out.push_back(static_cast<uint8_t>(v >> (8 * k)));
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
    // at never passes size, so this subtraction can't wrap. A file of 177 bytes holds one 100-line
    // record exactly: 177 - 148 = 29.
    if (static_cast<uint64_t>(dataSize) > size - at - kReadMarkHeaderBytes) break;  // bitmap not there whole
    // Step on before the checks, so that a refused record is skipped by its own dataSize.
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
    // Copies at most 127 bytes, leaving the NUL that ParseReadMarkFile requires.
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
  // Set before reading, so a missing file isn't tried again.
  gLoaded = true;
  std::vector<uint8_t> bytes;
  if (!plat::ReadRegularFile(MakeSaveDataPath(kReadMarkFileName), &bytes, kMaxFileBytes)) return;
  ParseReadMarkFile(
      bytes.data(), bytes.size(),
      [](const ReadMarkRecordView& r, void*) { InsertReadMark(r.name, r.lineCount, r.bits, r.dataSize); }, nullptr);
}

bool SaveReadMarks() {
  if (!gReadMarkList || GetLoadSaveDisable() == 1) return true;
  std::vector<uint8_t> bytes = SerializeReadMarks();
  std::string path = MakeSaveDataPath(kReadMarkFileName);
  MakeDirectoryPath(MakeSaveDataPath("savedata"));  // a first run has no folder yet
  plat::FileChunk chunk{bytes.data(), bytes.size()};
  bool ok = plat::WriteFileAtomically(path.c_str(), &chunk, 1);
  // Runs even after a failed write; gLoaded is left as it is, so once set, a later LoadReadMarks
  // doesn't refill the list.
  FreeAllReadMarks();
  return ok;
}

void MarkLineRead() { gLineRead = 1; }

void ForgetReadMarksLoaded() { gLoaded = false; }
