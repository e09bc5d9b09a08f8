// The environment file: key/value lines read once at start-up.
#pragma once
#include <cstddef>
#include <cstdint>

int ReadEnvFile(const char* fileName);
void FreeEnvList();
int32_t GetEnvInt(const char* key, int32_t defaultValue);
char* GetEnvString(const char* key, char* buffer, size_t length, const char* defaultValue);
