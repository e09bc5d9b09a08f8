// Helpers shared by the graphics built-ins: page arguments, tables and refusals.
#pragma once
#include <cstdint>

#include "graphics/page.h"
#include "vm/dispatch.h"
#include "vm/value.h"

namespace gfxbi {

inline Page* ArgPage(int32_t i) { return PageFromHandle(static_cast<uint32_t>(BuiltinArgInt(i))); }
inline PageRect ArgRect(int32_t i) {
  return PageRect{BuiltinArgInt(i), BuiltinArgInt(i + 1), BuiltinArgInt(i + 2), BuiltinArgInt(i + 3)};
}
inline int32_t Clamp255(int32_t v) { return v < 0 ? 0 : (v > 255 ? 255 : v); }
// The first 256 elements of an int array argument, each limited to 0..255; false when
// the argument is no int array or its innermost dimension has fewer than 256 elements.
inline bool ArgByteTable(int32_t i, uint8_t table[256]) {
  const ScriptValue* v = BuiltinArg(i);
  if (v->type != VT_INT_ARRAY || !v->arr || v->arr->dim3 < 256 || v->arr->Count() < 256) return false;
  for (int k = 0; k < 256; ++k) table[k] = static_cast<uint8_t>(Clamp255(static_cast<int32_t>(v->arr->words[k])));
  return true;
}
inline bool ArgWordTable(int32_t i, uint32_t table[256]) {
  const ScriptValue* v = BuiltinArg(i);
  if (v->type != VT_INT_ARRAY || !v->arr || v->arr->dim3 < 256 || v->arr->Count() < 256) return false;
  for (int k = 0; k < 256; ++k) table[k] = v->arr->words[k];
  return true;
}
// Every built-in here answers with one int.
inline int32_t Done(int32_t result = 0) {
  PushInt(result);
  return BUILTIN_DONE;
}

}  // namespace gfxbi
