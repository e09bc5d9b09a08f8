// System utilities: clipboard text with the append mark, free memory, system and
// processor checks, and the modeless start-up notice.
#pragma once
#include <cstdint>
#include "platform/window.h"

// Replaces the clipboard with the text and sets the append mark. 0, or -1 on failure.
int SetClipboardText(const char* cp932);
// With the mark set: the current clipboard text (at most 4,095 bytes) followed by the
// text, or the text alone (cut to 4,095 bytes) when together they reach 4,096 bytes;
// without it the text replaces the clipboard. Clears the mark. 0, or -1 on failure.
int AppendClipboardText(const char* cp932);

// Bytes of available physical memory: 1,048,576 when the system gives no value, and
// 0xFFFFFFFF for anything at or above 4 GiB.
uint32_t GetAvailablePhysMemory();
int IsWindowsNt();
int IsWindowsNt6OrLater();
int HasMmx();
// 1 when the system cannot tell.
int GetProcessorCount();
// Forgets the cached check answers and the append mark (tests).
void ResetSystemCaches();

// Opens the modeless notice named by the template ("NAMECACHE"), closing an open one
// first. 0, or -1 when it cannot be shown.
int ShowBootDialog(WindowHandle owner, const char* templateName);
// 0, or 1 when no notice is open.
int CloseBootDialog();
