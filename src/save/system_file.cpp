// The system file, the seen-name set and the script reset.
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>

#include "foundation/env.h"
#include "foundation/fastread.h"
#include "foundation/hash.h"
#include "platform/cp932.h"
#include "save/atomic_file.h"
#include "save/save_data.h"
#include "save/serialise.h"
#include "save/texts.h"
#include "vm/calls.h"
#include "vm/events.h"
#include "vm/readmark_file.h"
#include "vm/skip.h"
#include "vm/thread.h"

namespace {

// Held in file layout, so a save copies it out whole: magic in bytes 0 to 15, record count at 16,
// blob size at 20, then the four-byte hashes of seen names from 24.
uint8_t gSystemBlock[kSystemBlockBytes];
SaveHooks gHooks;

// A hook left null is skipped, so a reset also runs with only some hooks installed.
void Call(void (*fn)()) {
  if (fn) fn();
}

}  // namespace

void SetSaveHooks(const SaveHooks& hooks) { gHooks = hooks; }
// The reference is to the live table, so a hook changed through it takes effect at the next call.
SaveHooks& GetSaveHooks() { return gHooks; }

void SaveDebugOutput(const char* text) {
  if (gHooks.debugOutput) gHooks.debugOutput(text);
  else std::fprintf(stderr, "%s\n", Cp932ToUtf8(text).c_str());  // the terminal reads UTF-8
}

uint8_t* GetSystemBlock() { return gSystemBlock; }

// Stores the hash in the first zero slot, searching from the front; slot 3, for example, sits at
// byte 24 + 4 * 3 = 36. A name already held and one just stored both give 0; -1 means that no slot
// was left.
int32_t AddSeenName(const char* name) {
  uint32_t key = SeenNameHash(name);
  for (size_t k = 0; k < kSeenSlots; ++k) {
    uint8_t* slot = gSystemBlock + 24 + 4 * k;
    uint32_t v = GetU32(slot);
    if (v == key) return 0;
    if (v == 0) {
      PutU32(slot, key);
      return 0;
    }
  }
  return -1;
}

bool IsSeenName(const char* name) {
  uint32_t key = SeenNameHash(name);
  for (size_t k = 0; k < kSeenSlots; ++k) {
    uint32_t v = GetU32(gSystemBlock + 24 + 4 * k);
    // Slots fill in order and are not emptied one by one, so the first zero ends the set.
    if (v == 0) return false;
    if (v == key) return true;
  }
  return false;
}

// Serialises tables that are save copies already: records, then the blob.
bool BuildRecordsAndBlob(const ValueRun* runs, size_t count, std::vector<uint8_t>* records,
                         std::vector<uint8_t>* blob) {
  std::vector<StoredRecord> recs;
  if (!SerialiseValues(runs, count, &recs, blob)) return false;
  records->resize(recs.size() * kStoredRecordSize);
  for (size_t k = 0; k < recs.size(); ++k) EncodeRecord(recs[k], records->data() + k * kStoredRecordSize);
  return true;
}

bool BuildSystemFile(std::vector<uint8_t>* out) {
  int32_t n = gEternalVars.records ? gEternalVars.count : 0;
  // Written on each build, because a run that found no system file starts with a zeroed block.
  std::memcpy(gSystemBlock, kSystemMagic, 16);
  PutU32(gSystemBlock + 16, static_cast<uint32_t>(n));
  // The seen set fills from the front, so an empty first slot means it holds nothing;
  // with no eternals either there is nothing worth a file.
  if (n == 0 && GetU32(gSystemBlock + 24) == 0) return false;
  std::vector<ScriptValue> copies(static_cast<size_t>(n));
  SaveCopyPass pass;
  // Marks are cleared in a loop of their own, before the first copy, so that clearing one record
  // cannot disturb what copying another has set.
  for (int32_t k = 0; k < n; ++k) SaveCopyPass::ClearSaveMark(&gEternalVars.records[k]);
  for (int32_t k = 0; k < n; ++k) pass.CopyValueForSave(&copies[k], &gEternalVars.records[k]);
  ValueRun run{copies.data(), n};
  std::vector<uint8_t> records, blob;
  bool ok = BuildRecordsAndBlob(&run, 1, &records, &blob);
  // Released before the result is tested, so the failure path frees the copies too.
  for (ScriptValue& v : copies) ReleaseValue(&v);
  if (!ok) return false;
  // The blob's size is known only now, and it must be in the block before the block is copied to
  // the output.
  PutU32(gSystemBlock + 20, static_cast<uint32_t>(blob.size()));
  out->assign(gSystemBlock, gSystemBlock + kSystemBlockBytes);
  out->insert(out->end(), records.begin(), records.end());
  out->insert(out->end(), blob.begin(), blob.end());
  return true;
}

bool WriteSystemFile() {
  if (GetLoadSaveDisable() != 0) return false;
  std::vector<uint8_t> bytes;
  if (!BuildSystemFile(&bytes)) return false;
  MakeDirectoryPath(MakeSaveDataPath("savedata"));
  std::string path = MakeSaveDataPath(kSystemFileName);
  FileChunk chunk{bytes.data(), bytes.size()};
  return WriteFileAtomically(path.c_str(), &chunk, 1);
}

// Leaves the eternal table initialised whether the data is accepted, refused or absent. False
// covers both of the last two; the caller tells them apart by whether it had any bytes.
bool ReadSystemFileBytes(const uint8_t* data, size_t size) {
  std::memset(gSystemBlock, 0, sizeof gSystemBlock);
  if (!data || size < kSystemBlockBytes) {
    InitVarTable(&gEternalVars, 1024);
    return false;
  }
  std::memcpy(gSystemBlock, data, kSystemBlockBytes);
  // Widened to 64 bits because 16 * n can pass the 32-bit range. With n = 3 and b = 40 the data
  // must hold 48 + 40 = 88 bytes after the block; extra bytes at the end are accepted.
  int64_t n = GetI32(data + 16);
  int64_t b = GetI32(data + 20);
  bool fits = std::strncmp(reinterpret_cast<const char*>(data), kSystemMagic, 16) == 0 && n >= 0 && b >= 0 &&
              static_cast<int64_t>(kSystemBlockBytes) + 16 * n + b <= static_cast<int64_t>(size);
  std::vector<ScriptValue> values;
  if (fits) {
    const uint8_t* recs = data + kSystemBlockBytes;
    StoredValueReader reader(recs + 16 * n, static_cast<size_t>(b));
    values.reserve(static_cast<size_t>(n));
    for (int64_t k = 0; k < n && fits; ++k) {
      ScriptValue v;
      fits = reader.LoadStoredValue(&v, DecodeRecord(recs + 16 * k), SCOPE_ETERNAL);
      // Only loaded values enter the vector, so the failure path below releases exactly those.
      if (fits) values.push_back(v);
    }
  }
  if (!fits) {
    for (ScriptValue& v : values) ReleaseValue(&v);
    InitVarTable(&gEternalVars, 1024);
    SaveDebugOutput(kMsgEternalReadFailed);
    return false;
  }
  InitVarTable(&gEternalVars, static_cast<int32_t>(n) + 1024);
  // Ownership passes to the table here, which is why the values are not released on this path.
  for (size_t k = 0; k < values.size(); ++k) gEternalVars.records[k] = values[k];
  gEternalVars.count = static_cast<int32_t>(n);
  return true;
}

// A system file that was refused is replaced by the next write, so its bytes are first
// kept beside it under the first free name of "<file>.damaged", "<file>.damaged2" ...
// "<file>.damaged9": the player's unlocks in it are not lost with it.
void KeepRefusedSystemFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  if (GetLoadSaveDisable() != 0) return;  // nothing will be written over it
  // When all nine names are taken the loop ends without writing, and the older copies stay as they
  // are.
  for (int k = 1; k <= 9; ++k) {
    const std::string kept = path + ".damaged" + (k == 1 ? std::string() : std::to_string(k));
    std::error_code ec;
    // The link itself is looked at, not its target, so a dangling link counts as taken. A failed
    // query gives another type than not_found and skips the name as well.
    if (std::filesystem::symlink_status(kept, ec).type() != std::filesystem::file_type::not_found) continue;
    FileChunk chunk{bytes.data(), bytes.size()};
    WriteFileAtomically(kept.c_str(), &chunk, 1);
    return;
  }
}

void ReadSystemFile() {
  std::vector<uint8_t> file;
  const std::string path = MakeSaveDataPath(kSystemFileName);
  if (!ReadWholeFile(path.c_str(), &file)) {
    // An unreadable file takes the same path as an absent one: a zeroed block and a fresh table.
    ReadSystemFileBytes(nullptr, 0);
    return;
  }
  if (!ReadSystemFileBytes(file.data(), file.size()) && !file.empty()) KeepRefusedSystemFile(path, file);
}

void ResetSaveSnapshot(bool first);

void ResetScriptState() {
  Call(gHooks.resetRequests);
  gSaveEnabled = 0;
  gSavePointActive = 0;
  LoadReadMarks();
  Call(gHooks.resetInput);
  Call(gHooks.resetScreenCentringOffsets);
  ClearSkipFlags();
  Call(gHooks.resetSoundAll);
  Call(gHooks.resetSprites);
  ReleaseEvents();
  Call(gHooks.resetConsole);
  ResetRuntimeState();
  // Taken before the read below, which gives the table its records; ResetSaveSnapshot still needs
  // the earlier answer. Eternals are thus read once and outlive later resets, while globals are
  // cleared each time.
  bool first = !gEternalVars.records;
  if (first) ReadSystemFile();
  if (!gGlobalVars.records) InitVarTable(&gGlobalVars, 1024);
  else ClearVarTable(&gGlobalVars);
  ResetSaveSnapshot(first);
  FreeAllScriptThreads();
  // The old threads are gone by now, so a new one has to be made and selected before script code
  // can run again.
  SelectScriptThread(NewScriptThread(0));
  Call(gHooks.refreshMenu);
}
