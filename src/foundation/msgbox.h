// The engine's modal message-box family. Each takes a printf format and at most four
// arguments; the text is cut to 1,023 bytes; the caption is the main window's title.
#pragma once

using HookFn = void (*)();

void SetLeaveFullscreenHook(HookFn hook);
void CallLeaveFullscreenHook();
void SetShutdownHook(HookFn hook);

// Retry returns to the caller; Cancel runs the shutdown hook and ends the process (-1).
void ShowRetryErrorBox(const char* format, ...) __attribute__((format(printf, 1, 2)));
void ShowErrorBox(const char* format, ...) __attribute__((format(printf, 1, 2)));
void ShowWarningBox(const char* format, ...) __attribute__((format(printf, 1, 2)));
void ShowInfoBox(const char* format, ...) __attribute__((format(printf, 1, 2)));
// A plain error box of a loader: its own caption, no owner, stop icon and OK, without the
// error boxes' steps (no return from full screen, nothing copied to the clipboard).
void ShowPlainErrorBox(const char* captionCp932, const char* textCp932);
// 1 for Yes, 0 for No.
int AskYesNo(const char* format, ...) __attribute__((format(printf, 1, 2)));
