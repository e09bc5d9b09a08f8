/*
 * Carries the exchange to the script machine's own variables: each accessor looks the variable up,
 * checks its stored type and only then reads or writes it. A failed lookup or check comes back as
 * a status with nothing changed, and the caller decides whether to pass it to Report. No lookup is
 * kept between calls. One shared instance serves the whole-state load and store.
 */
#include "mahjong/vm_variables.h"

#include "foundation/msgbox.h"
#include "vm/error.h"
#include "vm/value.h"
#include "vm/variables.h"

namespace {

// The probe carries only hash and scope. The name is not passed on, so two names with the same
// CRC-32 in one scope cannot be told apart here.
ScriptValue* Lookup(const MahjongVarKey& key) {
  ScriptValue probe{};
  probe.nameHash = key.hash;
  probe.scope = static_cast<int16_t>(key.scope == MAHJONG_SCOPE_ETERNAL ? SCOPE_ETERNAL : SCOPE_GLOBAL);
  return FindVariable(&probe, nullptr);
}

// The int array behind a variable, or null when it holds something else. Its element
// count is the product of the two inner dimensions, within the storage it has.
ScriptArray* IntArrayOf(ScriptValue* v, size_t* count) {
  // An array without word storage is refused too, and the callers return kWrongType for it.
  if (v->type != VT_INT_ARRAY || !v->arr || v->arr->elemType != 0 || !v->arr->words) return nullptr;
  const ScriptArray* a = v->arr;
  // Tested before the casts below, where a negative dimension would turn into a huge size_t.
  if (a->dim1 <= 0 || a->dim2 <= 0 || a->dim3 <= 0) {
    *count = 0;
  } else {
    // dim1 is left out: a 3 x 2 x 7 array exposes its first 14 elements, or fewer if Count() is
    // smaller.
    size_t inner = static_cast<size_t>(a->dim2) * static_cast<size_t>(a->dim3);
    *count = inner < a->Count() ? inner : a->Count();
  }
  return v->arr;
}

}  // namespace

MahjongVarStatus MahjongVmVariables::GetInt(const MahjongVarKey& key, int32_t* value) {
  ScriptValue* v = Lookup(key);
  if (!v) return MahjongVarStatus::kMissing;
  if (v->type != VT_INT) return MahjongVarStatus::kWrongType;
  *value = v->i;
  return MahjongVarStatus::kOk;
}

MahjongVarStatus MahjongVmVariables::SetInt(const MahjongVarKey& key, int32_t value) {
  ScriptValue* v = Lookup(key);
  if (!v) return MahjongVarStatus::kMissing;
  if (v->type != VT_INT) return MahjongVarStatus::kWrongType;
  v->i = value;
  return MahjongVarStatus::kOk;
}

MahjongVarStatus MahjongVmVariables::GetIntArray(const MahjongVarKey& key, int32_t* out, size_t room,
                                                 size_t* copied) {
  ScriptValue* v = Lookup(key);
  if (!v) return MahjongVarStatus::kMissing;
  size_t count = 0;
  ScriptArray* a = IntArrayOf(v, &count);
  if (!a) return MahjongVarStatus::kWrongType;
  // An empty array is no failure: it yields kOk with 0 elements copied.
  size_t n = count < room ? count : room;
  for (size_t i = 0; i < n; ++i) out[i] = static_cast<int32_t>(a->words[i]);
  *copied = n;
  return MahjongVarStatus::kOk;
}

MahjongVarStatus MahjongVmVariables::SetIntArray(const MahjongVarKey& key, const int32_t* in, size_t room) {
  ScriptValue* v = Lookup(key);
  if (!v) return MahjongVarStatus::kMissing;
  size_t count = 0;
  ScriptArray* a = IntArrayOf(v, &count);
  if (!a) return MahjongVarStatus::kWrongType;
  // Script elements beyond the room keep their old values.
  size_t n = count < room ? count : room;
  for (size_t i = 0; i < n; ++i) a->words[i] = static_cast<uint32_t>(in[i]);
  return MahjongVarStatus::kOk;
}

MahjongVarStatus MahjongVmVariables::GetString(const MahjongVarKey& key, std::string* value) {
  ScriptValue* v = Lookup(key);
  if (!v) return MahjongVarStatus::kMissing;
  if (v->type != VT_STRING || !v->str) return MahjongVarStatus::kWrongType;
  // The size is taken to include the terminating byte, so a size of 6 copies 5 bytes. Without the
  // test, a size of 0 would wrap to a huge length.
  value->assign(v->str->text, v->str->size > 0 ? static_cast<size_t>(v->str->size - 1) : 0);
  return MahjongVarStatus::kOk;
}

MahjongVarStatus MahjongVmVariables::SetString(const MahjongVarKey& key, const char* cp932) {
  ScriptValue* v = Lookup(key);
  if (!v) return MahjongVarStatus::kMissing;
  if (v->type != VT_STRING) return MahjongVarStatus::kWrongType;
  // Made before the old string is released, so cp932 may still point into the old text while it is
  // read. Unlike GetString, this accepts a variable whose string pointer is null.
  ScriptString* s = NewScriptString(cp932);
  if (v->str) ReleaseString(v->str);
  v->str = s;
  return MahjongVarStatus::kOk;
}

void MahjongVmVariables::Report(MahjongVarStatus why, const char* cp932Message) {
  // The message goes through "%s" because it contains a variable name, in which a percent sign
  // must not act as a format.
  if (why == MahjongVarStatus::kMissing)
    ShowErrorBox("%s", cp932Message);
  else
    ScriptError("%s", cp932Message);
}

void MahjongVmVariables::Inform(const char* cp932Message) { ShowInfoBox("%s", cp932Message); }

MahjongVariables& MahjongScriptVariables() {
  static MahjongVmVariables vars;
  return vars;
}

void LoadMahjongState() { LoadMahjongState(MahjongScriptVariables()); }
void StoreMahjongState() { StoreMahjongState(MahjongScriptVariables()); }
