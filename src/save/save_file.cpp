// The save-point snapshot, the save file writer and the loader.
#include <cstring>

#include "foundation/env.h"
#include "foundation/fastread.h"
#include "foundation/msgbox.h"
#include "save/atomic_file.h"
#include "save/save_data.h"
#include "save/serialise.h"
#include "save/texts.h"
#include "vm/object.h"
#include "vm/readmark_file.h"
#include "vm/thread.h"

int32_t gSaveEnabled = 0;
int32_t gSavePointActive = 0;
int32_t gAfterLoad = 0;
// LoadSaveFile takes no path argument and reads it from here, so the caller must fill this in
// before the load.
char gLoadPath[260] = {};
// BuildSaveFile takes its values from these three tables, not from the live ones, so a file holds
// the variables and stack as they stood at the last TakeSaveSnapshot.
VarTable gSaveGlobals;
VarTable gSaveThreadVars;
VarTable gSaveStack;

bool BuildRecordsAndBlob(const ValueRun* runs, size_t count, std::vector<uint8_t>* records,
                         std::vector<uint8_t>* blob);
void SaveDebugOutput(const char* text);
void ResetThumbnailState();
void ReplaceThumbnail(std::vector<uint8_t>&& pixels);
bool HasThumbnail();

namespace {

// Kept in the byte form of the file, so it can be written and loaded as one block. Its integers
// must go through HeaderInt and SetHeaderInt, which fix the byte order.
uint8_t gHeader[kSaveHeaderBytes];
// One row per call frame, outermost first. BuildSaveFile and CommitLoad copy several rows in one
// call, which relies on the rows lying next to each other.
uint8_t gFrames[kMaxFrames][kSavedFrameBytes];
uint8_t gBacklog[kBacklogBytes];

int32_t HeaderInt(size_t at) { return GetI32(gHeader + at); }
void SetHeaderInt(size_t at, int32_t v) { PutU32(gHeader + at, static_cast<uint32_t>(v)); }

// A table that is too small is replaced, not grown, so its contents are lost and callers must
// clear it first. The test keeps more than 8 spare records: a capacity of 1024 serves up to 1015
// values, while 1016 leads to a new table of 1272.
void EnsureCapacity(VarTable* t, int32_t count) {
  if (t->records && t->capacity > count + 8) return;
  if (t->records) FreeVarTable(t);
  InitVarTable(t, count + 256);
}

// Offset 0 stands for "no target", and RebuildFrames turns it back into address 0.
uint32_t OffsetIn(const ScriptObject* o, CodeAddr a) { return a ? a - o->base : 0; }

// Code addresses are stored relative to their object, next to the object's name, so a load can
// apply them wherever that object's code then lies. A frame whose pc is in no object keeps an
// empty name and zero offsets, which RebuildFrames takes as a frame without code.
void StoreFrame(const CallFrame& f, bool top, uint8_t* out) {
  std::memset(out, 0, kSavedFrameBytes);
  const ScriptObject* o = f.pc ? FindObjectByAddress(f.pc) : nullptr;
  int32_t pc = 0;
  uint32_t jumps[5] = {};
  if (o) {
    std::memcpy(out, o->name, sizeof o->name);
    // Ends the name whatever its length, because ParseSave refuses a frame with no zero in its
    // first 128 bytes.
    out[127] = 0;
    pc = static_cast<int32_t>(f.pc - o->base);
    // Only the innermost frame is moved back, so a load resumes it 8 bytes before the point it had
    // reached: offset 0x120 is stored as 0x118. The outer frames keep their pc as it is.
    if (top) pc -= 8;
    const CodeAddr src[5] = {f.decideJump, f.cancelJump, f.skipKeyJump, f.exitJump, f.resumeJump};
    for (int k = 0; k < 5; ++k) jumps[k] = OffsetIn(o, src[k]);
  }
  PutU32(out + 128, static_cast<uint32_t>(pc));
  PutU32(out + 132, static_cast<uint32_t>(f.base));
  PutU32(out + 136, static_cast<uint32_t>(f.sp));
  PutU32(out + 140, static_cast<uint32_t>(f.discardResult));
  PutU32(out + 144, static_cast<uint32_t>(f.line));
  for (int k = 0; k < 5; ++k) PutU32(out + 148 + 4 * k, jumps[k]);
}

}  // namespace

uint8_t* GetSaveHeader() { return gHeader; }
uint8_t* GetBacklogBuffer() { return gBacklog; }
int32_t GetSavedConsoleFlag() { return HeaderInt(kHdrConsole); }
int32_t IsSavingEnabled() { return gSaveEnabled; }

void RestartSavedSound() {
  if (GetSaveHooks().restartSavedSound) GetSaveHooks().restartSavedSound(gHeader + kHdrSound);
}

// The header counts go to 0 along with the tables, since a reader finds the parts of a file by
// these counts. The depth and the other header fields keep their values.
void ClearSaveTables() {
  if (gSaveGlobals.records) ClearVarTable(&gSaveGlobals);
  if (gSaveThreadVars.records) ClearVarTable(&gSaveThreadVars);
  if (gSaveStack.records) ClearVarTable(&gSaveStack);
  SetHeaderInt(kHdrGlobals, 0);
  SetHeaderInt(kHdrThreadVars, 0);
  SetHeaderInt(kHdrStack, 0);
}

// Any number other than 0 or 1 selects the stack table. The header counts are left alone.
void FreeSaveTable(int which) {
  VarTable* t = which == 0 ? &gSaveGlobals : which == 1 ? &gSaveThreadVars : &gSaveStack;
  if (t->records) FreeVarTable(t);
}

// With first set, or before the tables exist, the header is wiped and the tables are made anew.
// Otherwise only the values, their counts and the backlog are cleared, and header fields such as
// the sound state and the depth survive.
void ResetSaveSnapshot(bool first) {
  if (first || !gSaveGlobals.records) {
    std::memset(gHeader, 0, sizeof gHeader);
    std::memcpy(gHeader, kSaveMagic, 16);
    for (VarTable* t : {&gSaveGlobals, &gSaveThreadVars, &gSaveStack}) {
      if (t->records) FreeVarTable(t);
      InitVarTable(t, 1024);
    }
    return;
  }
  ClearSaveTables();
  std::memset(gHeader + kHdrBacklog, 0, kBacklogBytes);
  std::memset(gBacklog, 0, kBacklogBytes);
}

// Copies thread 0 and the globals into the save tables, the frame rows and the header; nothing is
// written to disk. The old snapshot is cleared before the thread is looked up, so without a thread
// 0 the result is an empty snapshot and not a stale one.
void TakeSaveSnapshot() {
  ClearSaveTables();
  ScriptThread* t = FindThreadById(0);
  if (!t) return;
  int32_t d = t->depth;
  int32_t g = gGlobalVars.records ? gGlobalVars.count : 0;
  int32_t tv = t->threadVars.count;
  // The top frame's sp is the number of stack slots in use, so slots 0 to l - 1 are copied.
  int32_t l = t->frames[d].sp;
  std::memcpy(gHeader, kSaveMagic, 16);
  SetHeaderInt(kHdrDepth, d);
  EnsureCapacity(&gSaveGlobals, g);
  EnsureCapacity(&gSaveThreadVars, tv);
  EnsureCapacity(&gSaveStack, l);
  for (int32_t k = 0; k < g; ++k) SaveCopyPass::ClearSaveMark(&gGlobalVars.records[k]);
  for (int32_t k = 0; k < tv; ++k) SaveCopyPass::ClearSaveMark(&t->threadVars.records[k]);
  for (int32_t k = 0; k < l; ++k) SaveCopyPass::ClearSaveMark(&t->stack[k]);
  // One pass serves all three tables, so an array reachable from both a global and a stack slot
  // gets a single copy. A pass per table would split it in two after a load.
  SaveCopyPass pass;
  for (int32_t k = 0; k < g; ++k) pass.CopyValueForSave(&gSaveGlobals.records[k], &gGlobalVars.records[k]);
  for (int32_t k = 0; k < tv; ++k) pass.CopyValueForSave(&gSaveThreadVars.records[k], &t->threadVars.records[k]);
  for (int32_t k = 0; k < l; ++k) pass.CopyValueForSave(&gSaveStack.records[k], &t->stack[k]);
  gSaveGlobals.count = g;
  gSaveThreadVars.count = tv;
  gSaveStack.count = l;
  SetHeaderInt(kHdrGlobals, g);
  SetHeaderInt(kHdrThreadVars, tv);
  SetHeaderInt(kHdrStack, l);
  // The depth is an index, not a count: depth 2 means the three rows 0, 1 and 2.
  for (int32_t k = 0; k <= d; ++k) StoreFrame(t->frames[k], k == d, gFrames[k]);
  SaveHooks& h = GetSaveHooks();
  if (h.storeSoundState) h.storeSoundState(gHeader + kHdrSound);
  SetHeaderInt(kHdrConsole, h.isConsoleShown ? h.isConsoleShown() : 0);
  std::memcpy(gHeader + kHdrBacklog, gBacklog, kBacklogBytes);
}

// The parts follow in a fixed order that ParseSave relies on: header, thumbnail at 3 bytes a
// pixel, d + 1 frames, records, blob. With a 320 x 240 thumbnail the frames start 230400 bytes
// after the header. The sizes go into the header first, since it is the first part appended.
bool BuildSaveFile(std::vector<uint8_t>* out) {
  int32_t w = 0, h = 0;
  const uint8_t* thumb = GetThumbnail(&w, &h);
  if (!thumb) w = h = 0;
  SetHeaderInt(kHdrThumbW, w);
  SetHeaderInt(kHdrThumbH, h);
  int32_t d = HeaderInt(kHdrDepth);
  if (d < 0 || d >= kMaxFrames) d = 0;
  // The order of the runs is part of the format: ParseSave cuts the records back into globals,
  // thread variables and stack by the header counts alone.
  ValueRun runs[3] = {{gSaveGlobals.records, gSaveGlobals.count},
                      {gSaveThreadVars.records, gSaveThreadVars.count},
                      {gSaveStack.records, gSaveStack.count}};
  std::vector<uint8_t> records, blob;
  if (!BuildRecordsAndBlob(runs, 3, &records, &blob)) return false;
  SetHeaderInt(kHdrBlob, static_cast<int32_t>(blob.size()));
  size_t thumbBytes = static_cast<size_t>(w) * static_cast<size_t>(h) * 3;
  out->clear();
  out->reserve(kSaveHeaderBytes + thumbBytes + (d + 1) * kSavedFrameBytes + records.size() + blob.size());
  out->insert(out->end(), gHeader, gHeader + kSaveHeaderBytes);
  if (thumbBytes) out->insert(out->end(), thumb, thumb + thumbBytes);
  out->insert(out->end(), gFrames[0], gFrames[0] + (d + 1) * kSavedFrameBytes);
  out->insert(out->end(), records.begin(), records.end());
  out->insert(out->end(), blob.begin(), blob.end());
  return true;
}

// Returns false without a message while saving is disabled; a build or write that fails shows the
// error box. The system file is written after either outcome of the attempt.
bool WriteSaveFile(const char* path) {
  if (GetLoadSaveDisable() != 0) return false;
  std::vector<uint8_t> bytes;
  bool ok = BuildSaveFile(&bytes);
  if (ok) {
    MakeDirectoryPath(MakeSaveDataPath("savedata"));
    FileChunk chunk{bytes.data(), bytes.size()};
    ok = WriteFileAtomically(path, &chunk, 1);
  }
  if (!ok) ShowErrorBox("%s", kMsgSaveWriteFailed);
  WriteSystemFile();
  return ok;
}

namespace {

// A save file taken apart and rebuilt into temporaries; nothing live is touched until
// every part has been checked.
struct LoadedSave {
  int32_t d = 0, w = 0, h = 0;
  // header and frames point into the file's bytes, so the vector given to ParseSave must outlive
  // this object. Callers declare it first, which makes it the last to be destroyed.
  const uint8_t* header = nullptr;
  std::vector<uint8_t> thumbnail;
  const uint8_t* frames = nullptr;
  std::vector<ScriptValue> globals, threadVars, stack;
  // Releases what a failed load has rebuilt so far. CommitLoad empties the lists once the live
  // tables own the values, which leaves nothing to release here.
  ~LoadedSave() {
    for (auto* list : {&globals, &threadVars, &stack})
      for (ScriptValue& v : *list) ReleaseValue(&v);
  }
};

// On failure the values already in out stay there for the destructor of LoadedSave to release. The
// count must have been checked against the file size before the reserve, as ParseSave does.
bool RebuildRun(StoredValueReader* reader, const uint8_t* recs, int64_t count, int32_t scope,
                std::vector<ScriptValue>* out) {
  out->reserve(static_cast<size_t>(count));
  for (int64_t k = 0; k < count; ++k) {
    ScriptValue v;
    if (!reader->LoadStoredValue(&v, DecodeRecord(recs + 16 * k), scope)) return false;
    out->push_back(v);
  }
  return true;
}

bool ParseSave(const std::vector<uint8_t>& f, LoadedSave* s) {
  if (f.size() < kSaveHeaderBytes || std::strncmp(reinterpret_cast<const char*>(f.data()), kSaveMagic, 16) != 0)
    return false;
  const uint8_t* p = f.data();
  s->header = p;
  s->d = GetI32(p + kHdrDepth);
  s->w = GetI32(p + kHdrThumbW);
  s->h = GetI32(p + kHdrThumbH);
  int64_t g = GetI32(p + kHdrGlobals), t = GetI32(p + kHdrThreadVars), l = GetI32(p + kHdrStack);
  int64_t b = GetI32(p + kHdrBlob);
  if (s->d < 0 || s->d >= kMaxFrames || s->w < 0 || s->h < 0 || s->w > 16384 || s->h > 16384 || g < 0 || t < 0 ||
      l < 0 || b < 0)
    return false;
  // 64-bit arithmetic lets the sizes be added up before they are compared with the file size,
  // without wrapping.
  int64_t thumbBytes = s->w ? int64_t{s->w} * s->h * 3 : 0;
  int64_t at = static_cast<int64_t>(kSaveHeaderBytes) + thumbBytes;
  int64_t framesAt = at;
  at += int64_t{s->d + 1} * static_cast<int64_t>(kSavedFrameBytes);
  int64_t recsAt = at;
  // Each record takes 16 bytes. With 2 globals, 1 thread variable and 3 stack values the records
  // cover 96 bytes, the stack's begin at byte 48 of them, and the blob follows at once.
  at += 16 * (g + t + l);
  if (at + b > static_cast<int64_t>(f.size())) return false;
  s->thumbnail.assign(p + kSaveHeaderBytes, p + kSaveHeaderBytes + thumbBytes);
  s->frames = p + framesAt;
  // The stack the load will allocate: the top frame's sp and room above it, within the
  // engine's limit; every frame lies inside it.
  const int64_t topSp = GetI32(s->frames + s->d * kSavedFrameBytes + 136);
  // CommitLoad reserves the same sum, so the limit tested here covers its allocation. A top sp of
  // 200 gives 1224 slots.
  const int64_t stackSlots = topSp + 1024;
  if (topSp < 0 || stackSlots > kMaxStackSlots || l > stackSlots) return false;
  for (int32_t k = 0; k <= s->d; ++k) {
    const uint8_t* fr = s->frames + k * kSavedFrameBytes;
    int64_t base = GetI32(fr + 132), sp = GetI32(fr + 136);
    // The name needs a zero within its 128 bytes because RebuildFrames passes it on as a C string.
    if (std::memchr(fr, 0, 128) == nullptr || base < 0 || sp < 0 || base > stackSlots || sp > stackSlots)
      return false;
  }
  // One reader for the three runs keeps objects shared between them. It drops its own references
  // at the end of this function, and the values keep theirs.
  StoredValueReader reader(p + at, static_cast<size_t>(b));
  const uint8_t* recs = p + recsAt;
  if (!RebuildRun(&reader, recs, g, SCOPE_GLOBAL, &s->globals) ||
      !RebuildRun(&reader, recs + 16 * g, t, SCOPE_THREAD, &s->threadVars) ||
      !RebuildRun(&reader, recs + 16 * (g + t), l, SCOPE_LOCAL, &s->stack))
    return false;
  // Slot 0 is the thread's own int, never released: it cannot hold an object.
  return s->stack.empty() || !IsObjectType(s->stack[0].type);
}

// The frames as call frames over the named objects; false when an offset leaves its code.
bool RebuildFrames(const LoadedSave& s, CallFrame* out) {
  for (int32_t k = 0; k <= s.d; ++k) {
    const uint8_t* fr = s.frames + k * kSavedFrameBytes;
    CallFrame& f = out[k];
    std::memset(&f, 0, sizeof f);
    f.base = GetI32(fr + 132);
    f.sp = GetI32(fr + 136);
    f.discardResult = GetI32(fr + 140);
    f.line = GetI32(fr + 144);
    if (fr[0] == 0) continue;  // a frame outside every object returns at once
    ScriptObject* o = LoadScriptObject(reinterpret_cast<const char*>(fr));
    uint32_t pc = GetU32(fr + 128);
    // The unsigned comparison also refuses a negative pc, which reads as a very large number.
    if (pc >= static_cast<uint32_t>(o->codeSize)) return false;
    f.pc = o->base + pc;
    CodeAddr* jumps[5] = {&f.decideJump, &f.cancelJump, &f.skipKeyJump, &f.exitJump, &f.resumeJump};
    for (int j = 0; j < 5; ++j) {
      uint32_t off = GetU32(fr + 148 + 4 * j);
      if (off >= static_cast<uint32_t>(o->codeSize)) return false;
      *jumps[j] = off ? o->base + off : 0;
    }
  }
  return true;
}

// Runs only after ParseSave and RebuildFrames have succeeded, as it has no way to report a failure
// or to put the old state back. Values are moved by plain assignment, so their references pass to
// the live tables without any change of count.
void CommitLoad(LoadedSave* s, const CallFrame* frames, ScriptThread* t) {
  std::memcpy(gHeader, s->header, kSaveHeaderBytes);
  // A file saved without a thumbnail leaves the present one in place.
  if (s->w) ReplaceThumbnail(std::move(s->thumbnail));
  std::memcpy(gFrames[0], s->frames, (s->d + 1) * kSavedFrameBytes);
  // Thread 0's variables and stack made again at the saved sizes.
  FreeVarTable(&t->threadVars);
  InitVarTable(&t->threadVars, static_cast<int32_t>(s->threadVars.size()) + 1024);
  for (size_t k = 0; k < s->threadVars.size(); ++k) t->threadVars.records[k] = s->threadVars[k];
  t->threadVars.count = static_cast<int32_t>(s->threadVars.size());
  // The old values must go while t->depth and the old frames still stand, because their sp tells
  // how many slots are in use.
  for (int32_t k = 0; k < t->frames[t->depth].sp && k < t->stackCapacity; ++k) ReleaseValue(&t->stack[k]);
  ReserveThreadStack(t, frames[s->d].sp + 1024);  // checked against the limit by ParseSave
  // Slots above the loaded values must not keep bits that could later be taken for an object
  // reference.
  std::memset(t->stack, 0, sizeof(ScriptValue) * static_cast<size_t>(t->stackCapacity));
  for (size_t k = 0; k < s->stack.size(); ++k) t->stack[k] = s->stack[k];
  for (int32_t k = 0; k <= s->d; ++k) t->frames[k] = frames[k];
  t->depth = s->d;
  int32_t g = static_cast<int32_t>(s->globals.size());
  // The same margin of 8 as in EnsureCapacity: a table with 1024 records is reused for up to 1015
  // globals.
  if (!gGlobalVars.records || gGlobalVars.capacity <= g + 8) {
    if (gGlobalVars.records) FreeVarTable(&gGlobalVars);
    InitVarTable(&gGlobalVars, g + 1024);
  } else {
    ClearVarTable(&gGlobalVars);
  }
  for (int32_t k = 0; k < g; ++k) gGlobalVars.records[k] = s->globals[k];
  gGlobalVars.count = g;
  // The values moved into the live tables.
  s->globals.clear();
  s->threadVars.clear();
  s->stack.clear();
}

}  // namespace

// Runs the checks of a load and discards the result. The frames' code offsets are not compared
// with the script objects here; RebuildFrames does that during a real load.
bool CheckSaveFileBytes(const uint8_t* data, size_t size) {
  std::vector<uint8_t> f(data, data + size);
  LoadedSave s;
  return ParseSave(f, &s);
}

bool LoadSaveFile() {
  std::vector<uint8_t> file;
  LoadedSave s;
  ScriptThread* t = FindThreadById(0);
  bool loaded = false;
  if (ReadWholeFile(gLoadPath, &file) && ParseSave(file, &s) && t) {
    // Static, so that kMaxFrames call frames do not take up the native stack. RebuildFrames clears
    // each entry it uses.
    static CallFrame frames[kMaxFrames];
    if (RebuildFrames(s, frames)) {
      CommitLoad(&s, frames, t);
      loaded = true;
    }
  }
  // A file of this engine that does not hold together: the player is told why the game
  // starts over; a file of another kind is passed over in silence.
  if (!loaded && file.size() >= 16 && std::strncmp(reinterpret_cast<const char*>(file.data()), kSaveMagic, 16) == 0)
    ShowErrorBox("%s", kMsgLoadFailed);
  SetHeaderInt(kHdrGlobals, 0);
  SetHeaderInt(kHdrThreadVars, 0);
  SetHeaderInt(kHdrStack, 0);
  // From here on the steps run after a failed load as well; gHeader then still has the sound state
  // and backlog it had before the attempt.
  gSaveEnabled = 1;
  gSavePointActive = 1;
  SaveHooks& h = GetSaveHooks();
  if (h.restoreSoundVolumes) h.restoreSoundVolumes(gHeader + kHdrSound);
  std::memcpy(gBacklog, gHeader + kHdrBacklog, kBacklogBytes);
  if (t) SelectScriptThread(t);
  if (loaded) MarkLineRead();
  if (h.refreshMenu) h.refreshMenu();
  return loaded;
}

void ResetSaveFileStateForTests() {
  for (int k = 0; k < 3; ++k) FreeSaveTable(k);
  std::memset(gHeader, 0, sizeof gHeader);
  std::memset(gFrames, 0, sizeof gFrames);
  std::memset(gBacklog, 0, sizeof gBacklog);
  gSaveEnabled = gSavePointActive = gAfterLoad = 0;
  gLoadPath[0] = 0;
}
