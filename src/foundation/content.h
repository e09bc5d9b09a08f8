// Content files: the fast-read folder, mounted archives and mounted data folders,
// searched by bare file name. Streams are stdio streams positioned at the member's
// first byte; a caller reads no further than GetDataFileSize.
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

// Result: 1 archive mounted, 0 folder with at least one file, -1 nothing found.
int MountArchiveOrFolder(const char* name, int group);
void SetFastReadFolder(const char* folder);
const char* GetFastReadFolder();

// Never returns null: a miss shows the retry box until the file appears or the
// player cancels (process end). Main thread only.
FILE* Ffopen(const char* name, const char* mode);
// Null on a miss, never asks. Safe on any thread (the audio service thread uses it).
FILE* OpenDataFile(const char* name, const char* mode);
int32_t GetDataFileSize(const char* name);
uint64_t GetDataFileTime(const char* name);
char* ResolveDataFilePath(const char* name, char out[260]);
int DataFileExists(const char* name);

// Reads a whole content file, bounded by its member size. False on a miss or a short read.
bool ReadDataFile(const char* name, std::vector<uint8_t>& out);
