// Skip and auto modes: forced skip, skip-read, auto play, the skip to the next choice,
// the skip-disable counter, and the two decisions every part of the engine shares.
#pragma once
#include <cstdint>

extern int32_t gSkipAll;
extern int32_t gSkipRead;
extern int32_t gAutoMode;
extern int32_t gSkipToChoice;
extern int32_t gNextChoiceEnabled;
extern int32_t gPrevChoiceEnabled;
extern int32_t gAutoSkip;
extern int32_t gFastModeFlag;
extern int32_t gSkipDisable;

// 0/7 all off; 1 read or forced by gFastModeFlag; 2 skip-read; 3 auto; 4 forced;
// 5 as 1 with the PIRA menu, else 4; 6 forced and the skip to the next choice;
// gSkipToChoice is cleared first in every case.
void SetSkipMode(int32_t mode);
// 1 when text and waits are skipped now. May switch skip-read off, and with Caps Lock
// and the cancel key held consumes the decide/cancel/skip presses, forces Caps Lock off
// and pumps messages once.
int ShouldSkip();
void ClearSkipFlags();

int32_t IsAutoMode();
int32_t IsSkippingToChoice();
int32_t IsNextChoiceEnabled();
int32_t IsPrevChoiceEnabled();
int32_t IsLineRead();
int32_t GetFastModeFlag();
// Sets gFastModeFlag and stores it as the setting "FastModeFlg_AR".
void SetFastModeFlag(int32_t flag);
