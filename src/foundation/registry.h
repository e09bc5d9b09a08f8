// Per-user settings (the registry in the original platform), stored through the
// platform's SettingsStore under REG_GLOBAL / REG_LOCAL.
#pragma once
#include <cstddef>
#include <cstdint>

int ReadRegString(const char* global, const char* local, const char* valueName, const char* defaultValue,
                  char* out, size_t outSize);
int32_t ReadRegInt(const char* global, const char* local, const char* valueName, int32_t defaultValue);
int WriteRegString(const char* global, const char* local, const char* valueName, const char* text);
int WriteRegStringFlush(const char* global, const char* local, const char* valueName, const char* text);
int WriteRegInt(const char* global, const char* local, const char* valueName, int32_t number);
