// Allocation wrappers: 32 spare bytes on every block; an exhausted allocator is
// reported to the player in a box ("malloc"/"realloc" caption) and null is returned.
#pragma once
#include <cstddef>

void* AllocMemory(size_t size);
void* ReallocMemory(void* block, size_t size);
