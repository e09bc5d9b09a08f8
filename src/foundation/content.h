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

// On the main thread never returns null: a miss shows the retry box until the file
// appears or the player cancels (process end). On any other thread (the audio service
// thread) no box is shown and a miss gives null.
FILE* Ffopen(const char* name, const char* mode);
// Null on a miss, never asks. Safe on any thread (the audio service thread uses it).
FILE* OpenDataFile(const char* name, const char* mode);
int32_t GetDataFileSize(const char* name);
uint64_t GetDataFileTime(const char* name);
char* ResolveDataFilePath(const char* name, char out[260]);
int DataFileExists(const char* name);

// A physical path from a lookup (ResolveDataFilePath) opened for reading beneath its
// game folder; null when it lies outside, is missing or is not a regular file.
FILE* OpenContentPath(const char* path);

// Reads a whole content file, bounded by its member size. False on a miss or a short read.
bool ReadDataFile(const char* name, std::vector<uint8_t>& out);

// As OpenDataFile / Ffopen, also giving the bytes the caller may read from the stream
// (the member size inside an archive, else the file's length).
FILE* OpenDataFileSized(const char* name, const char* mode, int64_t* size);
FILE* FfopenSized(const char* name, const char* mode, int64_t* size);

// Empties the record of that mount name (it stays in the search order). False when no
// mount has the name.
bool UnmountArchiveOrFolder(const char* name);

// True when an engine name stays inside its folder: not absolute, no drive, no ".."
// component. Names that fail are treated as missing by every lookup.
bool IsConfinedName(const char* name);
// The engine name as a relative path on disk: '\\' becomes '/', CP932 becomes UTF-8.
std::string PhysicalName(const char* name);

// Figures for tests and benchmarks: members of all mounted archives, and the bytes their
// tables take.
size_t MountedArchiveMembers();
size_t MountedArchiveTableBytes();
// Forgets every mount and the fast-read folder (tests).
void ResetMounts();
