/*
 * Turns script object files into loaded objects and resolves code addresses and function hashes to
 * them. Bytes are parsed in full into a ParsedObject, then copied into a record on gObjectList,
 * and the code block is entered in gRegions under its own address range. A reload reuses the
 * record but takes a new range, so pointers to the record stay good while its base changes. The
 * regions, not the records, own the code blocks, and release frees both.
 */
#include "vm/object.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "foundation/content.h"
#include "foundation/hash.h"
#include "foundation/msgbox.h"
#include "vm/error.h"
#include "vm/readmark.h"
#include "vm/runmode.h"
#include "vm/texts.h"
#include "vm/vm_internal.h"

// Newest first. A reload fills the existing record in place, so it keeps its position in the
// search order.
ScriptObject* gObjectList = nullptr;

namespace {

// Starting above zero leaves 0 free to mean "no address" in the lookups below.
constexpr CodeAddr kFirstBase = 0x00010000;
constexpr int32_t kMaxLineCount = 0x10000;  // LINE carries an i16
constexpr int64_t kMaxObjectFileBytes = int64_t{256} << 20;

std::vector<CodeRegion> gRegions;  // sorted by base; bases only grow
CodeAddr gNextBase = kFirstBase;

// Assembled byte by byte as little-endian, so neither alignment nor host byte order matters: 01 02
// 00 00 gives 513.
inline int32_t ReadI32(const uint8_t* p) {
  return static_cast<int32_t>(uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24);
}
inline void PutI32(std::vector<uint8_t>& out, uint32_t v) {
  for (int k = 0; k < 4; ++k) out.push_back(static_cast<uint8_t>(v >> (8 * k)));
}

// Gives the code block its place in the code space. False when the space is used up.
bool MapCode(ScriptObject* o, uint8_t* code, uint32_t size) {
  // Padding is included and the span rounded up to 16. For size 100, 147 rounds down to 144; with
  // the 16-byte gap the next base is 160 further on, 0x10000 to 0x100A0.
  uint64_t span = (static_cast<uint64_t>(size) + kCodePadding + 15) & ~uint64_t{15};
  if (static_cast<uint64_t>(gNextBase) + span + 16 > 0xFFFFFFF0ull) return false;
  o->base = gNextBase;
  gRegions.push_back({gNextBase, size, code, o});
  gNextBase = static_cast<CodeAddr>(gNextBase + span + 16);
  // Growing gRegions can move its elements, so a CodeRegion pointer obtained earlier must not be
  // used past this point.
  ForgetCodeCaches();
  return true;
}

// The object's contents from a parsed file; the previous code block stays mapped
// (retired) so that frames and call caches that still point into it stay valid.
bool FillObject(ScriptObject* o, const ParsedObject& p) {
  auto* code = static_cast<uint8_t*>(VmAlloc(p.code.size() + kCodePadding));
  if (!p.code.empty()) std::memcpy(code, p.code.data(), p.code.size());
  std::memset(code + p.code.size(), 0, kCodePadding);
  // Mapping comes before any other field is touched, so when the space is used up a reloaded
  // object keeps its old code, table and base.
  if (!MapCode(o, code, static_cast<uint32_t>(p.code.size()))) {
    VmFree(code);
    return false;
  }
  VmFree(o->functions);
  size_t n = p.functions.size();
  o->functions = static_cast<FunctionEntry*>(VmAlloc(sizeof(FunctionEntry) * (n ? n : 1)));
  if (n) std::memcpy(o->functions, p.functions.data(), sizeof(FunctionEntry) * n);
  o->functionCount = static_cast<int32_t>(n);
  o->code = code;
  o->codeSize = static_cast<int32_t>(p.code.size());
  o->entryOffset = p.entryOffset;
  o->lineCount = p.lineCount;
  return true;
}

// Needs the new lineCount, so it runs after FillObject. An existing mark survives a reload only if
// the line count is unchanged; otherwise it is freed and a new one made, or none when the count is
// 0.
void AttachReadMark(ScriptObject* o) {
  // The record is detached first: it never keeps a bitmap that is freed below.
  o->readMark = nullptr;
  ReadMark* m = FindReadMark(o->name);
  if (m && (m->lineCount != o->lineCount || o->lineCount == 0)) {
    FreeReadMark(m);
    m = nullptr;
  }
  if (o->lineCount == 0) return;
  o->readMark = m ? m : CreateReadMark(o->name, o->lineCount);
}

ScriptObject* NewObjectRecord(const char* name) {
  auto* o = static_cast<ScriptObject*>(VmAlloc(sizeof(ScriptObject)));
  std::memset(o, 0, sizeof *o);
  std::snprintf(o->name, sizeof o->name, "%s", name);
  o->nameHash = Crc32String(o->name);
  // Set by hand because the zero left by memset would be a valid entry offset.
  o->entryOffset = -1;
  return o;
}

void LinkObject(ScriptObject* o) {
  o->next = gObjectList;
  gObjectList = o;
}

// Compares addresses without dereferencing o, so it can be asked about a record that may no longer
// exist.
bool IsLinked(const ScriptObject* o) {
  for (ScriptObject* p = gObjectList; p; p = p->next)
    if (p == o) return true;
  return false;
}

ScriptObject* FindByNormalName(const char* name) {
  for (ScriptObject* o = gObjectList; o; o = o->next)
    if (SjisCompareNoCase(o->name, name) == 0) return o;
  return nullptr;
}

bool ReadObjectBytes(const char* name, std::vector<uint8_t>& bytes) {
  int64_t size = 0;
  FILE* f = FfopenSized(name, "rb", &size);
  if (!f) return false;
  bool ok = size >= 0 && size <= kMaxObjectFileBytes;
  if (ok) {
    bytes.resize(static_cast<size_t>(size));
    ok = bytes.empty() || std::fread(bytes.data(), 1, bytes.size(), f) == bytes.size();
  }
  std::fclose(f);
  return ok;
}

}  // namespace

ObjectParseError ParseObjectFile(const uint8_t* data, size_t size, ParsedObject* out) {
  *out = ParsedObject{};
  // A short file counts as BadMagic only if its 16 magic bytes are there and match neither form;
  // otherwise it is Truncated.
  if (size < 28) return size >= 16 && std::memcmp(data, kObjectMagicPlain, 16) && std::memcmp(data, kObjectMagicScrambled, 16)
                            ? ObjectParseError::BadMagic
                            : ObjectParseError::Truncated;
  if (std::memcmp(data, kObjectMagicPlain, 16) == 0) out->scrambled = false;
  else if (std::memcmp(data, kObjectMagicScrambled, 16) == 0) out->scrambled = true;
  else return ObjectParseError::BadMagic;
  int32_t entry = ReadI32(data + 16);
  int32_t lines = ReadI32(data + 20);
  int32_t count = ReadI32(data + 24);
  if (lines < 0 || lines > kMaxLineCount || count < 0) return ObjectParseError::BadCount;
  // Computed in 64 bits so that a huge count cannot wrap. With 3 functions the table ends at 52,
  // the code size is read there and the code starts at 56. Checking against size first also bounds
  // the resize below by the real file length.
  uint64_t tableEnd = 28 + 8 * static_cast<uint64_t>(count);
  if (tableEnd + 4 > size) return ObjectParseError::Truncated;
  int32_t codeSize = ReadI32(data + tableEnd);
  if (codeSize < 0) return ObjectParseError::BadCodeSize;
  if (tableEnd + 4 + static_cast<uint64_t>(codeSize) > size) return ObjectParseError::Truncated;
  // With a code size of 0 the only entry accepted is -1.
  if (entry != -1 && (entry < 0 || entry >= codeSize)) return ObjectParseError::BadEntry;
  out->functions.resize(static_cast<size_t>(count));
  for (int32_t k = 0; k < count; ++k) {
    const uint8_t* e = data + 28 + 8 * static_cast<size_t>(k);
    FunctionEntry fe{static_cast<uint32_t>(ReadI32(e)), static_cast<uint32_t>(ReadI32(e + 4))};
    // The unsigned compare also rejects negative offsets, and any function at all when there is no
    // code. The table may be part-filled on this return, so out is usable only after None.
    if (fe.codeOffset >= static_cast<uint32_t>(codeSize)) return ObjectParseError::BadFunctionOffset;
    out->functions[static_cast<size_t>(k)] = fe;
  }
  out->entryOffset = entry;
  out->lineCount = lines;
  const uint8_t* code = data + tableEnd + 4;
  out->code.assign(code, code + codeSize);
  if (out->scrambled && codeSize) DescrambleScriptCode(out->code.data(), out->code.size());
  return ObjectParseError::None;
}

const char* ObjectParseErrorText(ObjectParseError e) {
  switch (e) {
    case ObjectParseError::None: return "ok";
    case ObjectParseError::Truncated: return "truncated";
    case ObjectParseError::BadMagic: return "magic not recognised";
    case ObjectParseError::BadCount: return "count out of range";
    case ObjectParseError::BadCodeSize: return "code size out of range";
    case ObjectParseError::BadEntry: return "entry point outside the code";
    case ObjectParseError::BadFunctionOffset: return "function offset outside the code";
  }
  return "?";
}

// The scrambled argument decides the form, not p.scrambled, and only the code bytes are scrambled;
// header and function table stay readable.
std::vector<uint8_t> SerializeObjectFile(const ParsedObject& p, bool scrambled) {
  std::vector<uint8_t> out;
  const char* magic = scrambled ? kObjectMagicScrambled : kObjectMagicPlain;
  out.insert(out.end(), magic, magic + 16);
  PutI32(out, static_cast<uint32_t>(p.entryOffset));
  PutI32(out, static_cast<uint32_t>(p.lineCount));
  PutI32(out, static_cast<uint32_t>(p.functions.size()));
  for (const FunctionEntry& f : p.functions) {
    PutI32(out, f.nameHash);
    PutI32(out, f.codeOffset);
  }
  PutI32(out, static_cast<uint32_t>(p.code.size()));
  // An offset rather than a pointer, since the insert may reallocate the buffer.
  size_t at = out.size();
  out.insert(out.end(), p.code.begin(), p.code.end());
  if (scrambled && !p.code.empty()) ScrambleScriptCode(out.data() + at, p.code.size());
  return out;
}

// Only the last extension is replaced: "a.b.txt" becomes "A.B.VLO". The longest stem that fits is
// 123 bytes, as the extension takes 4 of the 127.
bool NormaliseObjectName(const char* path, char out[128]) {
  std::string name = FileNamePart(path);
  size_t dot = name.rfind('.');
  if (dot != std::string::npos) name.resize(dot);
  name += ".vlo";
  bool fits = name.size() <= 127;
  if (!fits) name.resize(127);
  std::memcpy(out, name.c_str(), name.size() + 1);
  SjisUpperInPlace(out);
  return fits;
}

// Null with *error set to None means that the bytes were valid but the code space was used up. A
// new record is linked only after it is filled, so a failed one never shows in the list.
ScriptObject* InstallScriptObject(const char* path, const uint8_t* data, size_t size, uint64_t fileTime,
                                  ObjectParseError* error) {
  ParsedObject parsed;
  ObjectParseError e = ParseObjectFile(data, size, &parsed);
  if (error) *error = e;
  if (e != ObjectParseError::None) return nullptr;
  char name[128];
  NormaliseObjectName(path, name);
  ScriptObject* o = FindByNormalName(name);
  bool fresh = !o;
  if (fresh) o = NewObjectRecord(name);
  if (!FillObject(o, parsed)) {
    if (fresh) VmFree(o);
    return nullptr;
  }
  o->fileTime = fileTime;
  if (fresh) LinkObject(o);
  AttachReadMark(o);
  return o;
}

ScriptObject* LoadScriptObject(const char* path) {
  char name[128];
  if (!NormaliseObjectName(path, name)) ScriptError(kMsgNameTooLong, name, 127);
  ScriptObject* o = FindByNormalName(name);
  if (o && GetDataFileTime(name) == o->fileTime) return o;
  for (int32_t attempt = 1;; ++attempt) {
    // The archives are mounted only when the file is not found, and again on each attempt, so one
    // that turns up between retries is noticed.
    if (!DataFileExists(name)) {
      MountArchiveOrFolder("scenario", 0);
      for (int k = 9; k >= 1; --k) {
        char set[16];
        std::snprintf(set, sizeof set, "scenario%d", k);
        MountArchiveOrFolder(set, 0);
      }
    }
    if (DataFileExists(name)) {
      // Taken before the read, so if the file changes during it, the stored time differs at the
      // next call and the object loads again.
      uint64_t time = GetDataFileTime(name);
      std::vector<uint8_t> bytes;
      if (ReadObjectBytes(name, bytes)) {
        if (ScriptObject* loaded = InstallScriptObject(name, bytes.data(), bytes.size(), time)) return loaded;
      }
    }
    ShowRetryErrorBox(kMsgObjectLoadFailed, path);
    int32_t limit = GetScriptRetryLimit();
    // A limit of 0 means no limit; with 3, the third failed attempt ends the loop.
    if (limit && attempt >= limit) break;
  }
  // Unattended run out of retries: an object without code or entry function.
  if (o) return o;
  // The table is left unset because functionCount is 0. The record stays linked, so a later
  // successful load fills this same one.
  o = NewObjectRecord(name);
  o->functions = static_cast<FunctionEntry*>(VmAlloc(sizeof(FunctionEntry)));
  o->code = static_cast<uint8_t*>(VmAlloc(kCodePadding));
  std::memset(o->code, 0, kCodePadding);
  MapCode(o, o->code, 0);
  LinkObject(o);
  return o;
}

ScriptObject* StartScriptObject(const char* path) {
  ScriptObject* o = LoadScriptObject(path);
  if (!gCurrentThread) return o;
  ResetScriptThread(gCurrentThread);
  if (o->entryOffset < 0) {
    ScriptError(kMsgNoEntryFunction, path);
    // Address 0 lies below the first base and resolves to no region.
    gCurrentFrame->pc = 0;
  } else {
    gCurrentFrame->pc = o->base + static_cast<uint32_t>(o->entryOffset);
  }
  return o;
}

static CodeAddr SearchObject(const ScriptObject* o, uint32_t hash) {
  for (int32_t k = 0; k < o->functionCount; ++k)
    if (o->functions[k].nameHash == hash) return o->base + o->functions[k].codeOffset;
  return 0;
}

// The list pass visits first again, which costs time but cannot change the result. Within one
// object the earliest entry wins on a duplicate hash.
CodeAddr FindFunctionQuiet(uint32_t hash, const ScriptObject* first) {
  if (first && IsLinked(first)) {
    if (CodeAddr a = SearchObject(first, hash)) return a;
  }
  for (ScriptObject* o = gObjectList; o; o = o->next)
    if (CodeAddr a = SearchObject(o, hash)) return a;
  return 0;
}

CodeAddr FindFunction(uint32_t hash) {
  if (CodeAddr a = FindFunctionQuiet(hash, GetCurrentObject())) return a;
  // Done once, ahead of the first report; the loop then repeats the report without searching
  // again.
  SetRunMode(0);
  for (int32_t n = 1;; ++n) {
    ScriptError(kMsgFunctionMissing, hash);
    int32_t limit = GetScriptRetryLimit();
    if (limit && n >= limit) return 0;
  }
}

// upper_bound finds the first region that starts after the address, so the one before it is the
// only candidate. With base 0x10000 and size 100, 0x10063 resolves but 0x10064 is padding and
// gives null.
const CodeRegion* FindCodeRegion(CodeAddr address) {
  auto it = std::upper_bound(gRegions.begin(), gRegions.end(), address,
                             [](CodeAddr a, const CodeRegion& r) { return a < r.base; });
  if (it == gRegions.begin()) return nullptr;
  --it;
  return address - it->base < it->size ? &*it : nullptr;
}

// An address in a retired block yields the same record, whose base is already the new one. Offsets
// for such an address must be taken from the region's base.
ScriptObject* FindObjectByAddress(CodeAddr address) {
  const CodeRegion* r = FindCodeRegion(address);
  return r ? r->object : nullptr;
}

ScriptObject* GetCurrentObject() { return gCurrentFrame ? FindObjectByAddress(gCurrentFrame->pc) : nullptr; }

ScriptObject* FindObjectByName(const char* path) {
  char name[128];
  NormaliseObjectName(path, name);
  return FindByNormalName(name);
}

CodeAddr ObjectEntryAddress(const ScriptObject* o) {
  return o->entryOffset < 0 ? 0 : o->base + static_cast<uint32_t>(o->entryOffset);
}

void ReleaseVelarn() {
  while (gObjectList) {
    ScriptObject* o = gObjectList;
    gObjectList = o->next;
    VmFree(o->functions);
    VmFree(o);
  }
  // Frees current and retired blocks alike, which is why the loop above leaves o->code alone;
  // freeing it there would free it twice. gNextBase is not reset, so addresses from before the
  // release never match code mapped later.
  for (CodeRegion& r : gRegions) VmFree(r.code);
  gRegions.clear();
  ForgetCodeCaches();
}
