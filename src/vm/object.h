// Script objects: the object file (plain and scrambled magics), the list of loaded
// objects, the one u32 code space they live in, and function lookup by name hash.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>
#include "vm/thread.h"

struct ReadMark;

struct FunctionEntry {
  uint32_t nameHash;
  uint32_t codeOffset;
};

struct ScriptObject {
  char name[128];  // normalised, e.g. START.VLO
  uint64_t fileTime;
  uint32_t nameHash;
  int32_t functionCount;
  int32_t codeSize;
  int32_t entryOffset;  // -1 = none
  int32_t lineCount;
  ReadMark* readMark;  // null when lineCount is 0
  FunctionEntry* functions;
  uint8_t* code;   // writable: instructions patch their caches; padded past codeSize
  CodeAddr base;   // address of code[0] in the code space
  ScriptObject* next;
};

extern ScriptObject* gObjectList;

inline constexpr char kObjectMagicPlain[16] = "VelarnObjV1.000";
inline constexpr char kObjectMagicScrambled[16] = "VelarnObjX1.000";
// Zero bytes kept after every code block, so that a fixed-size operand read that starts
// inside the block never leaves the allocation.
constexpr size_t kCodePadding = 32;

// The object file parsed from bytes, validated in full: magic, counts, offsets, entry
// point and code size against the bytes given. Code descrambled for "X" files.
struct ParsedObject {
  bool scrambled = false;
  int32_t entryOffset = -1;
  int32_t lineCount = 0;
  std::vector<FunctionEntry> functions;
  std::vector<uint8_t> code;
};
enum class ObjectParseError { None, Truncated, BadMagic, BadCount, BadCodeSize, BadEntry, BadFunctionOffset };
ObjectParseError ParseObjectFile(const uint8_t* data, size_t size, ParsedObject* out);
const char* ObjectParseErrorText(ObjectParseError error);
// The file bytes for a parsed object, field by field (the tools write objects with it).
std::vector<uint8_t> SerializeObjectFile(const ParsedObject& object, bool scrambled);

// Folder and extension dropped, ".VLO" appended, CP932 upper-cased. False when the
// result had to be cut to 127 characters.
bool NormaliseObjectName(const char* path, char out[128]);

// Loads, reloads (file time changed) or finds the object; never returns null. Failure
// to read shows the retry box until the file loads or the player cancels.
ScriptObject* LoadScriptObject(const char* path);
// Loads the object, resets the current thread and starts its entry function.
ScriptObject* StartScriptObject(const char* path);
// Installs an object from bytes under a name without the file layer (tools and tests).
// Null when the bytes are not a valid object (nothing is changed then).
ScriptObject* InstallScriptObject(const char* name, const uint8_t* data, size_t size, uint64_t fileTime,
                                  ObjectParseError* error = nullptr);

// The address of a function: the current object first, then newest to oldest. A miss is
// reported (development mode forced) and repeated while the player retries; 0 only when
// the retry limit of the error reporter was reached.
CodeAddr FindFunction(uint32_t hash);
// As FindFunction but searching the given object first; no report, 0 on a miss.
CodeAddr FindFunctionQuiet(uint32_t hash, const ScriptObject* first);
ScriptObject* FindObjectByAddress(CodeAddr address);
ScriptObject* GetCurrentObject();
ScriptObject* FindObjectByName(const char* path);
CodeAddr ObjectEntryAddress(const ScriptObject* object);
void ReleaseVelarn();

// The code space: resolves an address to the code block that holds it (including
// blocks retired by a reload, kept while frames may still run in them).
struct CodeRegion {
  CodeAddr base;
  uint32_t size;
  uint8_t* code;
  ScriptObject* object;
};
const CodeRegion* FindCodeRegion(CodeAddr address);
