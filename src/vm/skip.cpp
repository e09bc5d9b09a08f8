/*
 * Holds the skip and auto-play flags and turns them into one answer: whether text and waits pass
 * without stopping. SetSkipMode writes a flag combination from a mode number, and ShouldSkip
 * weighs those flags against gSkipDisable, Caps Lock and gLineRead. ShouldSkip also changes state,
 * so calling it twice in a row may give two different answers.
 */
#include "vm/skip.h"

#include "foundation/env.h"
#include "foundation/registry.h"
#include "vm/interp.h"
#include "vm/readmark.h"
#include "vm/services.h"

int32_t gSkipAll = 0;
int32_t gSkipRead = 0;
int32_t gAutoMode = 0;
int32_t gSkipToChoice = 0;
int32_t gNextChoiceEnabled = 0;
int32_t gPrevChoiceEnabled = 0;
int32_t gAutoSkip = 0;
int32_t gFastModeFlag = 0;
int32_t gSkipDisable = 0;

void SetSkipMode(int32_t mode) {
  gSkipToChoice = 0;
  if (mode == 5) mode = GetPiraMenu() ? 1 : 4;
  // Must follow the test for 5, which can yield 1: with the PIRA menu and gFastModeFlag set, 5
  // becomes 1 and then -2.
  if (mode == 1) mode = gFastModeFlag ? -2 : 4;  // -2: skip-read with forced skip off
  switch (mode) {
    case 0:
    case 7:
      gSkipAll = gSkipRead = gAutoMode = 0;
      break;
    case -2:
      gSkipAll = 0;
      gSkipRead = 1;
      gAutoMode = 0;
      break;
    case 2:
      gSkipRead = 1;
      gAutoMode = 0;
      break;
    case 3:
      gAutoMode = 1;
      gSkipAll = gSkipRead = 0;
      break;
    case 4:
      gSkipAll = 1;
      gSkipRead = gAutoMode = 0;
      break;
    case 6:
      gSkipAll = 1;
      gSkipToChoice = 1;
      gSkipRead = gAutoMode = 0;
      break;
    default:
      break;
  }
}

int ShouldSkip() {
  VmServiceHooks& h = GetVmServiceHooks();
  if (gSkipDisable) return 0;
  if (gSkipAll || gSkipToChoice) return 1;
  int caps = h.isCapsLockOn ? h.isCapsLockOn() : 0;
  if (!caps && !gSkipRead) return gAutoMode && gAutoSkip ? 1 : 0;
  // A line not yet read ends skip-read, but Caps Lock stays on, so with it skipping resumes at the
  // next read line.
  if (!gLineRead) {
    gSkipRead = 0;
    return 0;
  }
  if (!caps || !(h.isKeyDown && h.isKeyDown(LKEY_CANCEL))) return 1;
  if (h.takeKeyPress) {
    h.takeKeyPress(LKEY_CANCEL);
    h.takeKeyPress(LKEY_DECIDE);
    h.takeKeyPress(LKEY_SKIP);
  }
  gSkipRead = 0;
  if (h.forceCapsLock) h.forceCapsLock(0);
  if (GetVmHooks().pumpMessages) GetVmHooks().pumpMessages();
  return 0;
}

// gAutoSkip, gFastModeFlag and gSkipDisable keep their values here.
void ClearSkipFlags() {
  gSkipAll = gSkipRead = gLineRead = gAutoMode = gSkipToChoice = 0;
  gNextChoiceEnabled = gPrevChoiceEnabled = 0;
}

int32_t IsAutoMode() { return gAutoMode; }
int32_t IsSkippingToChoice() { return gSkipToChoice ? 1 : 0; }
int32_t IsNextChoiceEnabled() { return gNextChoiceEnabled; }
int32_t IsPrevChoiceEnabled() { return gPrevChoiceEnabled; }
int32_t IsLineRead() { return gLineRead; }
int32_t GetFastModeFlag() { return gFastModeFlag; }

void SetFastModeFlag(int32_t flag) {
  gFastModeFlag = flag;
  WriteRegInt(GetRegGlobal(), GetRegLocal(), "FastModeFlg_AR", flag);
}
