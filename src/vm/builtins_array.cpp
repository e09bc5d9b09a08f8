// Array built-ins: creation with one to three dimensions (outermost first), the default
// arrays and deep copies.
#include <cstring>

#include "vm/builtins_general.h"
#include "vm/builtins_texts.h"
#include "vm/dispatch.h"
#include "vm/error.h"
#include "vm/value.h"

namespace {

// Relies on the array type tags being consecutive in the order int, float, string, matching
// elemType 0, 1 and 2.
void PushArray(int32_t elemType, ScriptArray* a) {
  ScriptValue v{};
  v.type = static_cast<int16_t>(VT_INT_ARRAY + elemType);
  v.scope = SCOPE_LOCAL;
  v.arr = a;
  PushValue(&v);
}

template <int32_t ElemType>
int32_t Create(int32_t argc) {
  const char* name = ElemType == 0 ? "array_create_int" : ElemType == 1 ? "array_create_float" : "array_create_string";
  int32_t n = argc < 1 ? 1 : argc > 3 ? 3 : argc;
  int32_t dims[3] = {1, 1, 1};
  bool below = false;
  for (int32_t k = 0; k < n; ++k) {
    int32_t d = BuiltinArgInt(k + 1);
    if (d < 1) {
      below = true;
      if (d < 0) d = 0;  // a negative dimension makes an array without elements
    }
    // Fills from the right, so missing outer dimensions stay 1: arguments 4 and 5 give {1, 4, 5}.
    dims[3 - n + k] = d;
  }
  // Only the int variant reports a dimension below 1; the others go on without a message.
  if (below && ElemType == 0) ScriptError("%s", kMsgArrayDimension);
  // Checked factor by factor so that no product can wrap around.
  uint64_t count = 1;
  bool fits = true;
  for (int32_t d : dims) {
    count *= static_cast<uint64_t>(d);
    if (count > kMaxArrayElements) fits = false;
    // A zero factor settles the product, so {1, 0, 5} stops here with fits still true and gives an
    // empty array.
    if (count == 0 || !fits) break;
  }
  // Null covers both a refused count and a failed creation, so both reach the same error and
  // fallback.
  ScriptArray* a = fits ? NewScriptArray(ElemType, dims[0], dims[1], dims[2]) : nullptr;
  if (!a) {
    // The element count is beyond what the machine holds: refused, an empty array instead.
    ScriptError(kMsgArrayTooLarge, name);
    a = NewScriptArray(ElemType, 1, 1, 0);
  }
  PushArray(ElemType, a);
  return BUILTIN_DONE;
}

template <int32_t ElemType>
int32_t Default(int32_t) {
  PushArray(ElemType, NewScriptArray(ElemType, 1, 1, 1));
  return BUILTIN_DONE;
}

template <int32_t ElemType>
int32_t Copy(int32_t) {
  const ScriptValue* src = BuiltinArg(1);
  // A source of another type, or without an array, raises no error and yields the same one-element
  // array as Default.
  if (src->type != VT_INT_ARRAY + ElemType || !src->arr || src->arr->elemType != ElemType) {
    PushArray(ElemType, NewScriptArray(ElemType, 1, 1, 1));
    return BUILTIN_DONE;
  }
  const ScriptArray* s = src->arr;
  ScriptArray* a = NewScriptArray(ElemType, s->dim1, s->dim2, s->dim3);
  size_t count = s->Count();
  if (ElemType == 2) {
    for (size_t k = 0; k < count; ++k) {
      // The new array already holds a string in each element, which must be released before its
      // pointer is replaced. Each text is then duplicated, so the copy shares no strings with the
      // source. The size is taken to include the terminator: 6 gives 5 bytes, and 0 stays 0.
      ReleaseString(a->strings[k]);
      const ScriptString* e = s->strings[k];
      a->strings[k] = NewScriptString(e->text, e->size > 0 ? static_cast<size_t>(e->size) - 1 : 0);
    }
  } else if (count) {
    // Int and float elements are both 32-bit words, so one block copy keeps their bits exactly.
    std::memcpy(a->words, s->words, count * sizeof(uint32_t));
  }
  PushArray(ElemType, a);
  return BUILTIN_DONE;
}

const BuiltinEntry kArrayBuiltins[] = {
    {0x96B07AEEu, "array_create_int", Create<0>, nullptr},
    {0xA6AC6CCCu, "array_create_float", Create<1>, nullptr},
    {0x1F57B724u, "array_create_string", Create<2>, nullptr},
    {0x3A49E325u, "array_default_int", Default<0>, nullptr},
    {0xAAB68E6Du, "array_default_float", Default<1>, nullptr},
    {0x134D5585u, "array_default_string", Default<2>, nullptr},
    {0x7FCF3C82u, "array_copy_int", Copy<0>, nullptr},
    {0xE2413EF9u, "array_copy_float", Copy<1>, nullptr},
    {0x5BBAE511u, "array_copy_string", Copy<2>, nullptr},
};

}  // namespace

bool RegisterArrayBuiltins() { return RegisterBuiltinTable(kArrayBuiltins, std::size(kArrayBuiltins)); }
