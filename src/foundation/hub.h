// The main-window hub: the one window procedure that offers every message to a chain
// of up to 256 registered handlers, and the message pump the interpreter runs each pass.
#pragma once
#include <cstdint>
#include "platform/window.h"

using WindowHandler = int32_t (*)(WindowHandle window, uint32_t message, uintptr_t wParam, intptr_t lParam);

void SetMainWindow(WindowHandle window);
WindowHandle GetMainWindow();
// The main window's current title as CP932 (at most 259 bytes) in a shared buffer.
char* GetMainWindowTitle();
void SetMainWindowTitle(const char* cp932);
// Creates the main window with HubWindowProc as its procedure and makes it the main window.
WindowHandle CreateHubWindow(const char* titleCp932, int width, int height);
intptr_t HubWindowProc(WindowHandle window, uint32_t message, uintptr_t wParam, intptr_t lParam);
void SetWindowResult(intptr_t value);
int AddWindowHandler(WindowHandler handler);
int RemoveWindowHandler(WindowHandler handler);
// Takes every waiting message without blocking; WM_QUIT ends the process with its code.
int PumpMessages();
