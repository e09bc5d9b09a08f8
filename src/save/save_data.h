// Save data: the system file (eternal variables and the seen-name set), the script
// reset, the save-point snapshot and the save files, slots and thumbnails.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>
#include "save/hooks.h"
#include "vm/variables.h"

// ---- the system file ----
inline constexpr char kSystemMagic[16] = "VelarnSysV1.100";
inline constexpr char kSystemFileName[] = "savedata\\velarn_system.vrs";
constexpr size_t kSeenSlots = 10000;
constexpr size_t kSystemBlockBytes = 24 + 4 * kSeenSlots;  // magic, N, B, seen set

// The in-memory block: magic, N, B and the seen-name set.
uint8_t* GetSystemBlock();
// The seen entry of a name, and the set's operations: 0 added or present, -1 full.
int32_t AddSeenName(const char* name);
bool IsSeenName(const char* name);

// Writes the eternal table and the seen-name set (nothing when both are empty, or when
// saving is disabled by the environment). False when not written.
bool WriteSystemFile();
// The system file's bytes for the current eternal table (exposed for tests).
bool BuildSystemFile(std::vector<uint8_t>* out);
// Reads the system file into the eternal table (missing/short/foreign: an empty table).
void ReadSystemFile();
// The same over bytes in memory (the eternal table must not exist yet); false when the
// bytes were refused.
bool ReadSystemFileBytes(const uint8_t* data, size_t size);

// ---- the script reset ----
// Puts the script side back to a fresh state; the first call reads the system file.
void ResetScriptState();

// ---- the save snapshot and save files ----
inline constexpr char kSaveMagic[16] = "VelarnSavV1.103";
constexpr size_t kSaveHeaderBytes = 41952;
constexpr size_t kSavedFrameBytes = 168;
constexpr size_t kBacklogBytes = 40000;
constexpr size_t kSaveTitleBytes = 128;
// Header offsets.
constexpr size_t kHdrTitle = 16, kHdrDepth = 144, kHdrThumbW = 148, kHdrThumbH = 152, kHdrGlobals = 156,
                 kHdrThreadVars = 160, kHdrStack = 164, kHdrBlob = 168, kHdrSound = 172, kHdrConsole = 1948,
                 kHdrBacklog = 1952;

extern int32_t gSaveEnabled;
extern int32_t gSavePointActive;
extern int32_t gAfterLoad;
extern char gLoadPath[260];
extern VarTable gSaveGlobals;
extern VarTable gSaveThreadVars;
extern VarTable gSaveStack;

uint8_t* GetSaveHeader();
// The live backlog (kBacklogBytes), written by the message window.
uint8_t* GetBacklogBuffer();
// Takes the snapshot of thread 0 (what save_point does when saving is enabled).
void TakeSaveSnapshot();
// Releases the values of the three save tables; G, T and L become 0.
void ClearSaveTables();
// Frees a save table (0 globals, 1 thread variables, 2 stack) at shutdown.
void FreeSaveTable(int which);
// Writes the snapshot to path (already a physical path), then the system file. False
// when the save file was not written (the old file is kept).
bool WriteSaveFile(const char* path);
// The save file's bytes for the current snapshot (exposed for tests).
bool BuildSaveFile(std::vector<uint8_t>* out);
// Loads gLoadPath into the global table and thread 0. False when the file was missing,
// foreign or damaged: nothing of it is used.
bool LoadSaveFile();
int32_t GetSavedConsoleFlag();
// Checks and rebuilds a save file's header, records and blob without using them (the
// frames' objects are not looked up); false when the bytes would be refused.
bool CheckSaveFileBytes(const uint8_t* data, size_t size);
// Restarts the music and looping sounds of the loaded header (through the audio hook).
void RestartSavedSound();

// ---- slots and thumbnails ----
constexpr int32_t SAVE_SLOT_LAST = 10001;
constexpr int32_t SAVE_SLOT_QUICK_FIRST = 10003;
constexpr int32_t QUICK_SLOT_COUNT = 8;
// The physical path of a slot's file (through MakeSaveDataPath).
std::string SaveSlotPath(int32_t slot);
std::string ReadSlotTitle(int32_t slot);
std::string ReadSlotTime(int32_t slot);
int32_t IsSavingEnabled();
// A quick save writes index (QuickNum + 1) mod 8 and stores it as QuickNum; a quick
// load reads index QuickNum.
bool QuickSave();
std::string QuickLoadPath();
// A load of the file once the interpreter stops: gLoadPath, VM_LOAD and gAfterLoad set
// when the file can be opened (the quick load request uses QuickLoadPath()).
bool PrepareLoadPath(const char* path);

struct Page;
// The held thumbnail (w x h x 3 bytes, rows top to bottom, B G R), null when none.
const uint8_t* GetThumbnail(int32_t* w, int32_t* h);
void FreeThumbnail();
// Reduces the sw x sh rectangle at (sx, sy) of a 24-bit source into w x h pixels.
void ReduceThumbnail(const Page* src, int32_t sx, int32_t sy, int32_t sw, int32_t sh, uint8_t* out,
                     int32_t outStride, int32_t w, int32_t h);
// Captures the whole page into the held thumbnail; false for 8-bit or missing pages.
bool CaptureThumbnail(const Page* page, int32_t w, int32_t h);

// Registers the save built-ins with the dispatcher.
bool RegisterSaveBuiltins();
// Forgets everything (tests): tables, blocks, flags, thumbnail, first-reset state.
void ResetSaveDataForTests();
