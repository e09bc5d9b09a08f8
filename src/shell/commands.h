// The main window's commands: function keys, menu commands and the few window messages
// the first handler of the chain answers, the menu's refresh, the joystick setting, the
// development title with the script position and the menu bar that hides in full screen.
#pragma once
#include <cstdint>

#include "platform/window.h"
#include "shell/input.h"

// Window message and command numbers these handlers use beyond platform/window.h.
enum : uint32_t {
  WM_WINDOWPOSCHANGING = 0x0046,
  WM_DISPLAYCHANGE = 0x007E,
  WM_POWERBROADCAST = 0x0218,
  SC_KEYMENU = 0xF100,
  SC_RESTORE = 0xF120,
  SC_SCREENSAVE = 0xF140,
  SC_MONITORPOWER = 0xF170,
  PBT_APMQUERYSUSPEND = 0x0000,
  TIMER_STARTUP = 0x10002,
};
enum : int32_t {
  VK_C = 0x43,
  VK_F2 = VK_F1 + 1,
  VK_F3,
  VK_F4,
  VK_F5,
  VK_F6,
  VK_F7,
  VK_F8,
  VK_F9,
  VK_F10,
  VK_F11,
  VK_F12,
};

extern int32_t gJoyUse;
extern char gEditorScriptName[260];
extern int32_t gEditorLine;
constexpr size_t kDevClipboardBytes = 8192;

// Function keys, Alt keys, menu commands and the other messages of the first handler
// (the close road's own messages excepted). 1 for a message finished here, else 0.
int32_t HandleMainWindowCommands(WindowHandle window, uint32_t message, uintptr_t wParam, intptr_t lParam);
void RefreshMenu();
// 0 off, 1 one pad, 2 both pads; stores JoyUse and checks the menu item.
void SetJoyUse(int32_t mode);
// Development: the current script's base name and line into the title "%s(%d)".
void ShowScriptPosition();
// The development C key's text: the text report of the current message.
const char* GetDevClipboardText();

// The menu bar above the screen in full screen, revealed when the pointer touches the top.
void SetMenuRevealEnabled(int32_t enabled);
int32_t GetMenuRevealEnabled();
int32_t IsMenuRevealed();
void RevealMenuBar(int32_t show);
void TrackMenuReveal(int32_t x, int32_t y);
void SetMenuBarHeight(int32_t height);
int32_t GetMenuBarHeight();
int32_t GetMenuRevealOffset();

// What the commands call outside the shell's own files; tests replace them. Null does
// nothing. Defaults: the screen capture, the About and user-support boxes when they
// exist, the help file through the launcher.
struct CommandCalls {
  int (*saveScreenCapture)() = nullptr;
  void (*showAboutBox)(int debug) = nullptr;
  void (*showScreenOptions)() = nullptr;
  void (*showUserSupport)() = nullptr;
  void (*openHelpFile)(const char* path) = nullptr;
  void (*openEditor)(const char* scriptName, int32_t line) = nullptr;
  int (*runScriptCompiler)() = nullptr;
};
CommandCalls& GetCommandCalls();
void ResetCommandCalls();
// Back to the start of the process (cached keys, reveal state, clipboard text).
void ResetCommandState();

// The menu's links of start-up (choose, delete, gray, check, refresh, joystick, reveal).
void InstallShellCommands();
