// The run mode decided at start-up: development (loose data folders: reports, log,
// editor) or product (archives only: silent).
#pragma once
#include <cstdint>

enum RunMode : int32_t { RUN_MODE_UNSET = -1, RUN_MODE_UNDECIDED = -2, RUN_MODE_DEVELOPMENT = 0, RUN_MODE_PRODUCT = 1 };

extern int32_t gRunMode;
// -2 sets -2; 0 sets development; 2 sets product; any other value changes nothing.
void SetRunMode(int32_t value);
int32_t GetRunMode();
