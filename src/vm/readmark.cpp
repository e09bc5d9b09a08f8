/*
 * Keeps read-mark records in a list, a handle table and a one-entry cache, and marks script lines
 * as shown. NewRecord enters a record in the list and the table; FreeReadMark takes it out of both
 * and clears the cache if it held that record. MarkLineForCurrentFrame resolves a frame to its
 * record, remembers the handle in the frame, and leaves the line's earlier state in gLineRead.
 */
#include "vm/readmark.h"

#include <cstring>
#include <string>

#include "vm/handles.h"
#include "vm/object.h"
#include "vm/thread.h"
#include "vm/vm_internal.h"

ReadMark* gReadMarkList = nullptr;
int32_t gLineRead = 0;
char gReadFilter[512] = {};
ReadMarkCache gReadMarkCache = {0, nullptr};

namespace {
HandleTable<ReadMark> gMarkHandles;

ReadMark* NewRecord(const char* name, int32_t lineCount, uint32_t dataSize) {
  auto* m = static_cast<ReadMark*>(VmAlloc(sizeof(ReadMark)));
  std::memset(m, 0, sizeof *m);
  std::strncpy(m->name, name, sizeof m->name - 1);
  m->lineCount = lineCount;
  m->dataSize = dataSize;
  // At least one byte is requested, even for an empty bitmap.
  m->bits = static_cast<uint8_t*>(VmAlloc(dataSize ? dataSize : 1));
  std::memset(m->bits, 0, dataSize ? dataSize : 1);
  m->handle = gMarkHandles.Add(m);
  m->next = gReadMarkList;
  if (gReadMarkList) gReadMarkList->prev = m;
  gReadMarkList = m;
  return m;
}
}  // namespace

ReadMark* FindReadMark(const char* name) {
  for (ReadMark* m = gReadMarkList; m; m = m->next)
    if (SjisCompareNoCase(m->name, name) == 0) return m;
  return nullptr;
}

ReadMark* CreateReadMark(const char* name, int32_t lineCount) {
  if (lineCount < 0) lineCount = 0;
  // 100 lines give 13 + 16 = 29 bytes; the 64-bit sum keeps a count near INT32_MAX from
  // overflowing.
  uint32_t dataSize = static_cast<uint32_t>((static_cast<int64_t>(lineCount) + 7) / 8 + 16);
  return NewRecord(name, lineCount, dataSize);
}

ReadMark* InsertReadMark(const char* name, int32_t lineCount, const uint8_t* bits, uint32_t dataSize) {
  ReadMark* m = NewRecord(name, lineCount, dataSize);
  if (dataSize) std::memcpy(m->bits, bits, dataSize);
  return m;
}

void FreeReadMark(ReadMark* m) {
  if (m->prev) m->prev->next = m->next;
  else gReadMarkList = m->next;
  if (m->next) m->next->prev = m->prev;
  gMarkHandles.Remove(m->handle);
  // MarkLineQuick writes through this pointer without asking the handle table.
  if (gReadMarkCache.mark == m) gReadMarkCache = {0, nullptr};
  // No object keeps pointing at the freed bitmap.
  for (ScriptObject* o = gObjectList; o; o = o->next)
    if (o->readMark == m) o->readMark = nullptr;
  VmFree(m->bits);
  VmFree(m);
}

void FreeAllReadMarks() {
  while (gReadMarkList) FreeReadMark(gReadMarkList);
}

ReadMark* ReadMarkFromHandle(int32_t handle) { return handle > 0 ? gMarkHandles.Get(handle) : nullptr; }

void MarkLineForCurrentFrame(int32_t line) {
  ScriptThread* t = gCurrentThread;
  CallFrame* f = gCurrentFrame;
  ScriptObject* object = nullptr;
  bool objectLooked = false;
  if (t->id == 0) {
    ReadMark* mark = nullptr;
    // A positive value is a handle, 0 means not looked up yet, and -1 means looked up and none
    // found.
    if (f->readMark > 0) {
      mark = ReadMarkFromHandle(f->readMark);
      if (!mark) f->readMark = 0;  // the record was replaced: look again
    }
    if (f->readMark == 0) {
      object = FindObjectByAddress(f->pc);
      objectLooked = true;
      mark = object ? object->readMark : nullptr;
      f->readMark = mark ? mark->handle : -1;
    }
    if (mark) gReadMarkCache = {mark->handle, mark};
    if (f->readMark == -1) {
      // Deeper frames without a record leave gLineRead as it was.
      if (t->depth == 0) gLineRead = 0;
    } else if (mark) {
      MarkLineBit(mark, line);
    }
  }
  // Comes last so that an object name found in the filter text overrides the bit read above, on
  // any thread.
  if (gReadFilter[0]) {
    if (!objectLooked) object = FindObjectByAddress(f->pc);
    if (object && std::strstr(gReadFilter, object->name)) gLineRead = 1;
  }
}
