// Read-mark records: one bitmap of shown lines per object name, kept for the process.
// Each record has a handle that frames keep; a freed record's handle stops resolving.
#pragma once
#include <cstdint>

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

// The read-mark step of a LINE instruction in the current thread and frame.
void MarkLineForCurrentFrame(int32_t line);
