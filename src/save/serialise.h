// The value serialiser of the system file and the save files: 16-byte stored records
// plus one blob in which every string and array object is stored once and referred to by
// its byte offset, and the reader that rebuilds values (sharing included) from them.
#pragma once
#include <cstddef>
#include <cstdint>
#include <unordered_map>
#include <vector>
#include "vm/value.h"
#include "vm/variables.h"

// The four words of a stored value: hash, type, blob offset (objects) or scope (numbers),
// the int or float bits (numbers; no meaning for objects).
struct StoredRecord {
  uint32_t nameHash;
  int32_t type;
  int32_t third;
  uint32_t fourth;
};
constexpr size_t kStoredRecordSize = 16;

// Little-endian words in and out of byte buffers.
inline void PutU32(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
  p[2] = static_cast<uint8_t>(v >> 16);
  p[3] = static_cast<uint8_t>(v >> 24);
}
inline uint32_t GetU32(const uint8_t* p) {
  return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}
inline int32_t GetI32(const uint8_t* p) { return static_cast<int32_t>(GetU32(p)); }

// One copy pass: arrays shared by several source values stay shared among the copies.
// The pass remembers source -> copy itself (an address does not fit the 32-bit mark).
class SaveCopyPass {
 public:
  // Before the copies: sets every source array's mark to 0.
  static void ClearSaveMark(ScriptValue* v);
  // dst becomes a save copy of src (strings shared, arrays copied once per pass).
  void CopyValueForSave(ScriptValue* dst, const ScriptValue* src);

 private:
  std::unordered_map<const ScriptArray*, ScriptArray*> copies_;
};

// Marks v's object (and a string array's element strings) with mark: 0 clears, -1
// counts and returns the bytes the object adds to the blob (0 when counted before).
int64_t MeasureSaveObject(const ScriptValue* v, int32_t mark);
// Appends v's object to blob unless written before; *offset gets the object's offset.
// Returns the bytes appended.
int64_t WriteSaveObject(const ScriptValue* v, std::vector<uint8_t>* blob, int32_t* offset);

// Serialises the values of the tables in order (clear, size and write passes) into
// records and one blob. False when the blob would not fit 32-bit offsets.
struct ValueRun {
  const ScriptValue* values;
  int32_t count;
};
bool SerialiseValues(const ValueRun* runs, size_t runCount, std::vector<StoredRecord>* records,
                     std::vector<uint8_t>* blob);
// The 16 bytes of a record.
void EncodeRecord(const StoredRecord& r, uint8_t* out);
StoredRecord DecodeRecord(const uint8_t* in);

// Rebuilds values from records and a blob. Each object is rebuilt once per reader, so
// values that shared an object when written share it again. Every offset, size and count
// is checked against the blob; a failed value leaves dst untouched.
class StoredValueReader {
 public:
  StoredValueReader(const uint8_t* blob, size_t size) : blob_(blob), size_(size) {}
  ~StoredValueReader();
  StoredValueReader(const StoredValueReader&) = delete;
  StoredValueReader& operator=(const StoredValueReader&) = delete;
  // dst.scope = scope. False (dst untouched) when the record or the blob is damaged.
  bool LoadStoredValue(ScriptValue* dst, const StoredRecord& record, int32_t scope);

 private:
  ScriptString* StringAt(int64_t offset);
  ScriptArray* ArrayAt(int64_t offset, int32_t type);
  // Objects of a sound blob never overlap, so together they cover at most its size; a
  // file whose objects claim more (overlapping offsets) is refused before it can
  // multiply its size in memory.
  bool Claim(int64_t bytes) {
    claimed_ += bytes;
    return claimed_ <= static_cast<int64_t>(size_);
  }
  struct Built {
    int64_t offset;  // -1: free slot
    int32_t type;
    void* object;
  };
  // Open addressing over offsets (a node per object costs more than the objects).
  Built* Find(int64_t offset);
  void Insert(int64_t offset, int32_t type, void* object);
  const uint8_t* blob_;
  size_t size_;
  int64_t claimed_ = 0;
  std::vector<Built> slots_;  // one reference held by the reader for each object
  size_t used_ = 0;
};
