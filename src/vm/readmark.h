// Read-mark records: one bitmap of shown lines per object name, kept for the process.
// Each record has a handle that frames keep; a freed record's handle stops resolving.
#pragma once
#include <cstdint>

#include "vm/thread.h"

struct ReadMark {
  char name[128];     // normalised object name, NUL-padded
  uint32_t dataSize;  // (lineCount + 7) / 8 + 16
  int32_t lineCount;
  uint8_t* bits;      // line n is bit n % 8 of byte n / 8
  int32_t handle;     // > 0, never reused in a run
  ReadMark* next;
  ReadMark* prev;
};

extern ReadMark* gReadMarkList;
extern int32_t gLineRead;
extern char gReadFilter[512];

// Case-insensitive name lookup; null when absent.
ReadMark* FindReadMark(const char* name);
// A new record with all bits clear at the head of the list.
ReadMark* CreateReadMark(const char* name, int32_t lineCount);
// Inserts a record with given bits (the read-mark file reader); the bytes are copied.
ReadMark* InsertReadMark(const char* name, int32_t lineCount, const uint8_t* bits, uint32_t dataSize);
void FreeReadMark(ReadMark* mark);
void FreeAllReadMarks();
ReadMark* ReadMarkFromHandle(int32_t handle);

// The read-mark step of a LINE instruction in the current thread and frame (whose pc
// must be current: the object is found by it).
void MarkLineForCurrentFrame(int32_t line);

// gLineRead from the line's bit, which is then set; a line outside the bitmap reads as
// unread and is not marked. A negative line's byte index lies far past every bitmap,
// which holds at most (0x10000 + 7) / 8 + 16 bytes.
inline void MarkLineBit(ReadMark* m, int32_t line) {
  const uint32_t at = static_cast<uint32_t>(line) >> 3, shift = static_cast<uint32_t>(line) & 7;
  if (at < m->dataSize) {
    uint8_t* const b = m->bits + at;
    gLineRead = (*b >> shift) & 1;
    *b = static_cast<uint8_t>(*b | 1u << shift);
  } else {
    gLineRead = 0;
  }
}

// The record behind the handle resolved last, dropped when that record is freed, so
// that the lines of one object find their bitmap without the handle table.
struct ReadMarkCache {
  int32_t handle;
  ReadMark* mark;
};
extern ReadMarkCache gReadMarkCache;

// The read-mark step where it needs neither the pc nor the handle table: no read
// filter, and the frame's record known (or known to be absent); *used is the record
// marked, if one was. False leaves the step to MarkLineForCurrentFrame.
inline bool MarkLineQuick(const ScriptThread* t, CallFrame* f, int32_t line, ReadMark** used) {
  if (gReadFilter[0]) return false;
  if (t->id != 0) return true;
  const int32_t h = f->readMark;
  if (h == -1) {
    if (t->depth == 0) gLineRead = 0;
    return true;
  }
  ReadMark* const m = gReadMarkCache.mark;
  if (h != gReadMarkCache.handle || !m) return false;
  MarkLineBit(m, line);
  *used = m;
  return true;
}
