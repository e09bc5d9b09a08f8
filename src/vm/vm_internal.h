// Helpers shared by the script machine's own files.
#pragma once
#include <cstddef>
#include <cstdint>

// Allocation through the engine's wrappers; exhausted memory ends the process after
// the wrapper's box.
void* VmAlloc(size_t size);
void* VmRealloc(void* block, size_t size);
void VmFree(void* block);

// CP932 case-insensitive comparison (ASCII and full-width Latin letters fold).
int SjisCompareNoCase(const char* a, const char* b);
// CP932 upper-casing in place (ASCII and full-width Latin letters).
void SjisUpperInPlace(char* text);

// Interpreter state the other files of the machine touch.
struct ScriptObject;
void ForgetCodeCaches();  // after the code space changed
