/*
 * Turns script values into 16-byte records plus one blob of strings and arrays, and turns them
 * back. Writing takes three passes over all values: clear the marks, count the bytes, append the
 * objects. The saveMark in each object carries the state between passes: -1 means counted but not
 * yet written, and after writing it is the object's blob offset. Reading goes the other way
 * through StoredValueReader, which keeps a table from offset to rebuilt object so that a repeated
 * offset yields the same object. SaveCopyPass stands apart from both and makes the in-memory
 * copies that a later write works from.
 */
#include "save/serialise.h"

#include <cstring>
#include <limits>

namespace {

bool IsStringArray(const ScriptValue* v) { return v->type == VT_STRING_ARRAY && v->arr; }

// size includes the closing zero, which NewScriptString does not want counted.
ScriptString* CopyString(const ScriptString* s) { return NewScriptString(s->text, static_cast<size_t>(s->size - 1)); }

void AppendU32(std::vector<uint8_t>* out, uint32_t v) {
  size_t at = out->size();
  out->resize(at + 4);
  PutU32(out->data() + at, v);
}

// Three words, then the text with its closing zero: "abc" has size 4 and takes 16 bytes. This must
// agree with what AppendString writes.
int64_t StringBytes(const ScriptString* s) { return 12 + static_cast<int64_t>(s->size); }
// Five words of counts and dimensions, one zero word, then 4 bytes per element: 3 elements take 36
// bytes.
int64_t ArrayBytes(const ScriptArray* a) { return 24 + 4 * static_cast<int64_t>(a->Count()); }

void AppendString(ScriptString* s, std::vector<uint8_t>* blob) {
  // Replaces the -1 with the offset, so the next value that refers to this string takes the offset
  // and appends nothing.
  s->saveMark = static_cast<int32_t>(blob->size());
  AppendU32(blob, static_cast<uint32_t>(s->refCount));
  AppendU32(blob, static_cast<uint32_t>(s->saveMark));
  AppendU32(blob, static_cast<uint32_t>(s->size));
  blob->insert(blob->end(), s->text, s->text + s->size);
}

}  // namespace

// ---- copies ----

void SaveCopyPass::ClearSaveMark(ScriptValue* v) {
  if (IsArrayType(v->type) && v->arr) v->arr->saveMark = 0;
}

// dst is overwritten without releasing what it held, so it must be an empty slot. Strings gain a
// reference, while arrays are copied so that later writes to the live elements do not reach the
// snapshot.
void SaveCopyPass::CopyValueForSave(ScriptValue* dst, const ScriptValue* src) {
  *dst = *src;
  if (src->type == VT_STRING) {
    if (src->str) RetainString(src->str);
    return;
  }
  if (!IsArrayType(src->type) || !src->arr) return;
  const ScriptArray* a = src->arr;
  auto it = copies_.find(a);
  if (it != copies_.end()) {
    // A further value with the same source array becomes one more owner of the copy.
    ++it->second->refCount;
    dst->arr = it->second;
    return;
  }
  ScriptArray* c = NewScriptArray(a->elemType, a->dim1, a->dim2, a->dim3);
  size_t n = a->Count();
  if (a->elemType == 2) {
    for (size_t k = 0; k < n; ++k) {
      // NewScriptArray has already put a string in each slot, which must be released before it is
      // replaced.
      ReleaseString(c->strings[k]);
      c->strings[k] = CopyString(a->strings[k]);
    }
  } else if (n) {
    std::memcpy(c->words, a->words, n * 4);
  }
  // The map holds bare addresses and no references. A pass must end before a source array can be
  // freed, or a new array at the same address would be taken for the old one.
  copies_.emplace(a, c);
  dst->arr = c;
}

// ---- the three passes ----

int64_t MeasureSaveObject(const ScriptValue* v, int32_t mark) {
  if (v->type == VT_STRING && v->str) {
    ScriptString* s = v->str;
    if (mark == 0) {
      s->saveMark = 0;
      return 0;
    }
    if (s->saveMark == -1) return 0;
    s->saveMark = -1;
    return StringBytes(s);
  }
  if (!IsArrayType(v->type) || !v->arr) return 0;
  ScriptArray* a = v->arr;
  size_t n = a->Count();
  if (mark == 0) {
    if (a->saveMark == 0) return 0;
    a->saveMark = 0;
    if (IsStringArray(v))
      for (size_t k = 0; k < n; ++k) a->strings[k]->saveMark = 0;
    return 0;
  }
  if (a->saveMark == -1) return 0;
  a->saveMark = -1;
  int64_t bytes = ArrayBytes(a);
  if (IsStringArray(v)) {
    for (size_t k = 0; k < n; ++k) {
      ScriptString* s = a->strings[k];
      if (s->saveMark == -1) continue;
      s->saveMark = -1;
      bytes += StringBytes(s);
    }
  }
  return bytes;
}

// Needs the counting pass before it: a mark other than -1 is taken as the offset of an object
// already in the blob.
int64_t WriteSaveObject(const ScriptValue* v, std::vector<uint8_t>* blob, int32_t* offset) {
  size_t start = blob->size();
  if (v->type == VT_STRING && v->str) {
    ScriptString* s = v->str;
    if (s->saveMark == -1) AppendString(s, blob);
    *offset = s->saveMark;
    return static_cast<int64_t>(blob->size() - start);
  }
  if (!IsArrayType(v->type) || !v->arr) {
    *offset = 0;
    return 0;
  }
  ScriptArray* a = v->arr;
  if (a->saveMark != -1) {
    *offset = a->saveMark;
    return 0;
  }
  a->saveMark = static_cast<int32_t>(start);
  *offset = a->saveMark;
  size_t n = a->Count();
  AppendU32(blob, static_cast<uint32_t>(a->refCount));
  AppendU32(blob, static_cast<uint32_t>(a->saveMark));
  AppendU32(blob, static_cast<uint32_t>(a->dim1));
  AppendU32(blob, static_cast<uint32_t>(a->dim2));
  AppendU32(blob, static_cast<uint32_t>(a->dim3));
  // The zero word follows the elements of a number array but precedes the table of a string array.
  // Three ints stand at bytes 20, 24 and 28 with the zero at 32, while three string offsets stand
  // at 24, 28 and 32. ArrayAt depends on this difference.
  if (!IsStringArray(v)) {
    for (size_t k = 0; k < n; ++k) AppendU32(blob, a->words[k]);
    AppendU32(blob, 0);
    return static_cast<int64_t>(blob->size() - start);
  }
  AppendU32(blob, 0);
  // Element offsets: the strings not written yet follow the table in element order.
  size_t table = blob->size();
  blob->resize(table + 4 * n);
  int64_t next = static_cast<int64_t>(blob->size());
  for (size_t k = 0; k < n; ++k) {
    ScriptString* s = a->strings[k];
    int32_t at;
    if (s->saveMark == -1) {
      at = static_cast<int32_t>(next);
      next += StringBytes(s);
    } else {
      at = s->saveMark;
    }
    PutU32(blob->data() + table + 4 * k, static_cast<uint32_t>(at));
  }
  for (size_t k = 0; k < n; ++k)
    if (a->strings[k]->saveMark == -1) AppendString(a->strings[k], blob);
  return static_cast<int64_t>(blob->size() - start);
}

// Each pass covers all runs before the next begins, since runs can share objects. Two globals
// holding the same "abc" as the first object add 16 bytes once, and both records get offset 0.
bool SerialiseValues(const ValueRun* runs, size_t runCount, std::vector<StoredRecord>* records,
                     std::vector<uint8_t>* blob) {
  for (size_t r = 0; r < runCount; ++r)
    for (int32_t k = 0; k < runs[r].count; ++k) MeasureSaveObject(&runs[r].values[k], 0);
  int64_t total = 0;
  for (size_t r = 0; r < runCount; ++r)
    for (int32_t k = 0; k < runs[r].count; ++k) total += MeasureSaveObject(&runs[r].values[k], -1);
  // Offsets are stored as int32_t. The test comes before the outputs are cleared, so on false they
  // are unchanged.
  if (total > std::numeric_limits<int32_t>::max()) return false;
  blob->clear();
  blob->reserve(static_cast<size_t>(total));
  records->clear();
  for (size_t r = 0; r < runCount; ++r) {
    for (int32_t k = 0; k < runs[r].count; ++k) {
      const ScriptValue* v = &runs[r].values[k];
      StoredRecord rec{v->nameHash, v->type, v->scope, 0};
      if (IsObjectType(v->type)) WriteSaveObject(v, blob, &rec.third);
      else rec.fourth = v->u;
      records->push_back(rec);
    }
  }
  return true;
}

void EncodeRecord(const StoredRecord& r, uint8_t* out) {
  PutU32(out, r.nameHash);
  PutU32(out + 4, static_cast<uint32_t>(r.type));
  PutU32(out + 8, static_cast<uint32_t>(r.third));
  PutU32(out + 12, r.fourth);
}

StoredRecord DecodeRecord(const uint8_t* in) {
  return StoredRecord{GetU32(in), GetI32(in + 4), GetI32(in + 8), GetU32(in + 12)};
}

// ---- reading ----

StoredValueReader::~StoredValueReader() {
  for (Built& b : slots_) {
    if (b.offset < 0) continue;
    if (b.type == VT_STRING) ReleaseString(static_cast<ScriptString*>(b.object));
    else ReleaseArray(static_cast<ScriptArray*>(b.object), b.type == VT_STRING_ARRAY);
  }
}

namespace {
// Fibonacci hashing: the top bits of the product pick the slot.
size_t SlotOf(int64_t offset, size_t mask) {
  // The table size is a power of two, so the mask's set bits give the number of index bits: 64
  // slots have mask 63, 6 bits and a shift of 58. The size must not be 1, as that would shift by
  // 64.
  int bits = __builtin_popcountll(mask);
  return static_cast<size_t>((static_cast<uint64_t>(offset) * 0x9E3779B97F4A7C15ull) >> (64 - bits));
}
}  // namespace

StoredValueReader::Built* StoredValueReader::Find(int64_t offset) {
  if (slots_.empty()) return nullptr;
  size_t mask = slots_.size() - 1;
  // Ends because Insert keeps at least half of the slots free, and a free slot proves the offset
  // absent.
  for (size_t k = SlotOf(offset, mask);; k = (k + 1) & mask) {
    if (slots_[k].offset == offset) return &slots_[k];
    if (slots_[k].offset < 0) return nullptr;
  }
}

// The offset must not be in the table yet; callers try Find first. A table of 64 takes 32 objects
// and doubles to 128 for the next one. Growth moves the entries, so a pointer from Find is not
// valid after it.
void StoredValueReader::Insert(int64_t offset, int32_t type, void* object) {
  if ((used_ + 1) * 2 > slots_.size()) {
    std::vector<Built> old = std::move(slots_);
    slots_.assign(old.empty() ? 64 : old.size() * 2, Built{-1, 0, nullptr});
    // The nested calls count the old entries again.
    used_ = 0;
    for (const Built& b : old)
      if (b.offset >= 0) Insert(b.offset, b.type, b.object);
  }
  size_t mask = slots_.size() - 1;
  size_t k = SlotOf(offset, mask);
  while (slots_[k].offset >= 0) k = (k + 1) & mask;
  slots_[k] = Built{offset, type, object};
  ++used_;
}

// The reader owns the returned string, so a caller that keeps it must retain it. The stored
// reference count is not read: counts build up again from the values that are loaded.
ScriptString* StoredValueReader::StringAt(int64_t offset) {
  if (Built* b = Find(offset)) return b->type == VT_STRING ? static_cast<ScriptString*>(b->object) : nullptr;
  if (offset < 0 || offset + 12 > static_cast<int64_t>(size_)) return nullptr;
  int64_t size = GetI32(blob_ + offset + 8);
  if (size < 1 || offset + 12 + size > static_cast<int64_t>(size_) || !Claim(12 + size)) return nullptr;
  const char* text = reinterpret_cast<const char*>(blob_ + offset + 12);
  // Stops at the first zero, or at size if the bytes have none.
  ScriptString* s = NewScriptString(text, strnlen(text, static_cast<size_t>(size)));
  Insert(offset, VT_STRING, s);
  return s;
}

ScriptArray* StoredValueReader::ArrayAt(int64_t offset, int32_t type) {
  if (Built* b = Find(offset)) return b->type == type ? static_cast<ScriptArray*>(b->object) : nullptr;
  if (offset < 0 || offset + 24 > static_cast<int64_t>(size_)) return nullptr;
  const uint8_t* p = blob_ + offset;
  int32_t d1 = GetI32(p + 8), d2 = GetI32(p + 12), d3 = GetI32(p + 16);
  if (d1 < 0 || d2 < 0 || d3 < 0) return nullptr;  // a zero dimension is an empty array
  uint64_t n = static_cast<uint64_t>(d1) * static_cast<uint64_t>(d2) * static_cast<uint64_t>(d3);
  if (n > kMaxArrayElements || static_cast<uint64_t>(offset) + 24 + 4 * n > size_ ||
      !Claim(24 + 4 * static_cast<int64_t>(n)))
    return nullptr;
  // Relies on the order of the array type constants: a string array must come out as 2, the value
  // CopyValueForSave tests for.
  int32_t elemType = type - VT_INT_ARRAY;
  ScriptArray* a = NewScriptArray(elemType, d1, d2, d3);
  if (!a) return nullptr;
  if (type != VT_STRING_ARRAY) {
    for (uint64_t k = 0; k < n; ++k) a->words[k] = GetU32(p + 20 + 4 * k);
  } else {
    for (uint64_t k = 0; k < n; ++k) {
      int32_t at = GetI32(p + 24 + 4 * k);
      if (at == -1) continue;  // a fresh empty string already stands there
      // The array is entered in the table only at the end, so Find could not tell that its own
      // offset is taken, and its bytes would be read as a string.
      ScriptString* s = at == offset ? nullptr : StringAt(at);
      if (!s) {
        ReleaseArray(a, true);
        return nullptr;
      }
      // The array slot gets its own reference, beside the one the reader releases at its end.
      RetainString(s);
      ReleaseString(a->strings[k]);
      a->strings[k] = s;
    }
  }
  // The table takes over the reference from creation; LoadStoredValue adds another for the value.
  Insert(offset, type, a);
  return a;
}

// The value is built in v and copied to dst at the end, so every early return leaves dst as it
// was. The scope comes from the caller, and the one stored with a number is ignored.
bool StoredValueReader::LoadStoredValue(ScriptValue* dst, const StoredRecord& record, int32_t scope) {
  ScriptValue v{};
  v.nameHash = record.nameHash;
  v.scope = static_cast<int16_t>(scope);
  switch (record.type) {
    case VT_INT:
    case VT_FLOAT:
      v.type = static_cast<int16_t>(record.type);
      v.u = record.fourth;
      break;
    case VT_STRING: {
      ScriptString* s = StringAt(record.third);
      if (!s) return false;
      RetainString(s);
      v.type = VT_STRING;
      v.str = s;
      break;
    }
    case VT_INT_ARRAY:
    case VT_FLOAT_ARRAY:
    case VT_STRING_ARRAY: {
      ScriptArray* a = ArrayAt(record.third, record.type);
      if (!a) return false;
      ++a->refCount;
      v.type = static_cast<int16_t>(record.type);
      v.arr = a;
      break;
    }
    default:
      return false;
  }
  *dst = v;
  return true;
}
