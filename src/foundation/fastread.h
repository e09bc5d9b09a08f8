// The development fast-read file: a local data folder for persistent files, which may
// also become the hard-disk cache of the archives and the fast-read folder.
#pragma once
#include <cstddef>
#include <ctime>

// Reads "fastread.inf" (or "fastread.txt") in the working folder. With a folder named
// there: creates its "savedata" folder, makes it the local data folder, and, when the
// working folder lies on another file system that is not a fixed disk, the archive
// cache folder and the fast-read folder. Returns 1 when a folder was named, else 0.
int LoadFastReadFile();
// The counted line n (1-based) of the fast-read file into out; false when there is none.
bool ReadFastReadLine(int n, char* out, size_t outSize);

// local data folder + "/" + name (separators made physical), or the name itself when no
// local data folder is set. The result lives in one static buffer until the next call.
char* MakeSaveDataPath(const char* name);
const char* GetLocalDataFolder();
const char* GetArchiveCacheFolder();
void SetDiscardHddCache(bool discard);
// Brings the cached copy of name.arc up to date with the working folder's archive.
void RefreshArchiveHddCache(const char* name);
// Creates the folder and every missing parent. 0, or -1 on failure.
int MakeDirectoryPath(const char* path);
// Removes the temporaries that interrupted writes left in the save folder and in the
// settings folder, when they were last changed before started (so not this process's).
void RemoveLeftoverTemporaries(time_t started);
// Forgets the folders (tests).
void ResetFastRead();
