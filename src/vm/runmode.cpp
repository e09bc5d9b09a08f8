/*
 * Stores the run mode; input 2 is stored as 1, and unlisted values are ignored.
 */
#include "vm/runmode.h"

int32_t gRunMode = RUN_MODE_UNSET;

void SetRunMode(int32_t value) {
  if (value == -2) gRunMode = RUN_MODE_UNDECIDED;
  else if (value == 0) gRunMode = RUN_MODE_DEVELOPMENT;
  else if (value == 2) gRunMode = RUN_MODE_PRODUCT;
}

int32_t GetRunMode() { return gRunMode; }
