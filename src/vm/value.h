// Script values, reference-counted strings and arrays, and the value stack accessors
// that every built-in uses on the current thread.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>

enum ValueType : int32_t {
  VT_INT = 0,
  VT_FLOAT = 1,
  VT_STRING = 2,
  VT_INT_ARRAY = 3,
  VT_FLOAT_ARRAY = 4,
  VT_STRING_ARRAY = 5,
};

enum VariableScope : int32_t {
  SCOPE_ETERNAL = 0,
  SCOPE_GLOBAL = 1,
  SCOPE_THREAD = 2,
  SCOPE_LOCAL = 3,
};

inline bool IsObjectType(int32_t type) { return type >= VT_STRING && type <= VT_STRING_ARRAY; }
inline bool IsArrayType(int32_t type) { return type >= VT_INT_ARRAY && type <= VT_STRING_ARRAY; }

struct ScriptString {
  int32_t refCount;
  int32_t saveMark;  // scratch word of the save-file writers
  int32_t size;      // text bytes including the NUL; the empty string has size 1
  char text[];
};

// Up to three dimensions; the leading dimensions not given are 1. elemType (0 int,
// 1 float, 2 string) guards the instructions against treating string elements as
// numbers; string arrays hold one reference per element, never a null element.
struct ScriptArray {
  int32_t refCount;
  int32_t saveMark;
  int32_t dim1, dim2, dim3;
  int32_t elemType;
  union {
    uint32_t* words;         // int elements or float bits
    ScriptString** strings;  // string elements
  };
  size_t Count() const { return static_cast<size_t>(dim1) * static_cast<size_t>(dim2) * static_cast<size_t>(dim3); }
};

// The four-word value. In memory the payload is wide enough for an object pointer;
// files hold the 16-byte form, written field by field by their writers.
struct ScriptValue {
  uint32_t nameHash;  // meaningful only in variable tables
  int16_t type;       // ValueType
  int16_t scope;      // VariableScope
  union {
    int32_t i;
    uint32_t u;  // the float's bits, or the int as unsigned
    float f;
    ScriptString* str;
    ScriptArray* arr;
    void* ptr;
  };
};
static_assert(sizeof(ScriptValue) == 16, "stack slots stay 16 bytes");

inline uint32_t FloatToBits(float f) {
  uint32_t u;
  std::memcpy(&u, &f, 4);
  return u;
}
inline float BitsToFloat(uint32_t u) {
  float f;
  std::memcpy(&f, &u, 4);
  return f;
}

// ---- objects ----
// A new string of size + 1 bytes holding text[0..length) and a NUL; refCount 1.
ScriptString* NewScriptString(const char* text, size_t length);
inline ScriptString* NewScriptString(const char* text) { return NewScriptString(text, std::strlen(text)); }
// Empty-string concatenation rule: size(left) + size(right) - 1.
ScriptString* ConcatScriptStrings(const ScriptString* left, const ScriptString* right);
// Elements zero-filled (int/float) or each a fresh empty string. Null when a dimension is
// negative or zero-sized beyond dim1, or the element count exceeds kMaxArrayElements.
// dim1 may be 0 (an array that counts as not initialised).
constexpr size_t kMaxArrayElements = size_t{1} << 26;
ScriptArray* NewScriptArray(int32_t elemType, int32_t dim1, int32_t dim2, int32_t dim3);
void RetainString(ScriptString* s);
void ReleaseString(ScriptString* s);
void ReleaseArray(ScriptArray* a, bool stringElements);
// Element number for k = 1..3 indices (innermost last), each wrapped into its
// dimension without going negative. -1 when the array has a zero dimension (reported).
int64_t ArrayElementIndex(const ScriptArray* a, int k, const int32_t* indices);
// Counts of live strings and arrays, for leak checks in tests.
int64_t LiveScriptStrings();
int64_t LiveScriptArrays();

// ---- values ----
void ReleaseValue(ScriptValue* v);
// Copies the four words and adds a reference for object types.
void CopyValue(ScriptValue* dst, const ScriptValue* src);
// Sets the payload to the default of v->type (new empty string / 1x1x1 array).
void InitDefaultValue(ScriptValue* v);
// Truth for the conditional jumps: floats != 0.0, strings not empty, else payload != 0.
bool IsValueTrue(const ScriptValue* v);

// ---- the current thread's value stack (built-ins use these) ----
ScriptValue* GetStackTop();
void PushValue(const ScriptValue* v);  // the caller's reference moves to the stack
void PushInt(int32_t value);
void PushFloat(uint32_t bits);
inline void PushFloatValue(float value) { PushFloat(FloatToBits(value)); }
void PushString(const char* text);
void PushStringBytes(const char* text, size_t length);
void PopValue();
// Releases slots between mark and top; with dropAll sp = mark, otherwise slot top - 1
// moves to slot mark and sp = mark + 1.
void TrimStack(int32_t mark, int32_t top, bool dropAll);
int32_t GetStackHeight();  // the current frame's sp
