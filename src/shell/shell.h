// The program as a game: start-up (WinMain), the main loop around the interpreter, the
// engine teardown and every road out of the program.
#pragma once
#include <cstdint>
#include "platform/window.h"

struct Page;

// ---- start-up ----
// Runs the whole program in the working folder: start-up, the start-up script and the
// main loop. Returns only on the road that ends without a script program (0); the other
// roads end the process from inside. commandLine holds the arguments for the debugger
// link ("/DEBUG:..."), may be empty.
int WinMain(const char* commandLine);

// Hooks of the interpreter loop, the script machine's services, the error reporter and
// the built-in tables that exist. Safe to call more than once.
void InstallEngineHooks();
// Every subsystem's built-in table, registered with the dispatcher (start-up, and the
// assembler, which knows built-ins by name from the same tables).
bool RegisterEngineBuiltins();

// The start-up script: "$init@GLOBAL" of "start" runs until every thread has ended, and
// what it made lasts for the whole run. False (after the error box) when it is missing.
bool RunStartupScript();

// The values the start-up sequence keeps.
extern Page* gScreenPage;
extern int32_t gTopMost;
extern int32_t gRememberedFullScreen;
extern char gEditorCommand[260];
extern char gWatchList[260];

// Where the main window goes from the position of the last orderly exit: the saved left
// edge unless it lies too far off the desktop (then the system's default, and full
// screen is not restored); the saved top edge kept inside the desktop's height.
struct DesktopRect {
  int32_t left, top, right, bottom;
};
struct WindowPlacement {
  bool defaultX = false;  // the system's default position
  int32_t x = 0;
  int32_t y = 0;
  bool dropFullScreen = false;
};
WindowPlacement PlaceMainWindow(const DesktopRect& desktop, int32_t width, int32_t height, int32_t savedX,
                                int32_t savedY);

// Deletes, grays and checks the menu items the environment keys and the stored settings
// call for, and applies the joystick and fit-to-screen settings.
void PruneMenu();

// Forgets a stored full-screen size that cannot hold the game (outside wide mode).
void CheckStoredFullScreenSize();

// CLIENT_HEIGHT, or three quarters of it when the stored WideMode is on.
int32_t GetEffectiveClientHeight();
// Half the available physical memory, between 4 MiB and 256 MiB.
uint32_t ImageCacheBudget(uint64_t availableBytes);

// ---- main loop ----
// The two levels after start-up: (re)start from "start" or the named object, raise the
// start event, run the interpreter and act on its state. Ends only through a road out.
void RunMainLoop();
// The start event and the number of values raised with it.
constexpr uint32_t kStartEventHash = 0x38579896u;

// ---- teardown ----
void SetStepTitle(const char* text);
void ExecOut();
void DoKatazuke();
void SaveSettingsOnExit();
void ShutdownOnFatal();
void ReturnToTitle();
void StopAllThreadsForRestart();

// The roads out. Each tears down once: a road started while another is running (a box's
// modal loop, the teardown itself) does nothing. The roads that end the program exit the
// process right after their teardown, so no caller returns into freed script data.
void SystemEndRoad();
void EndOfWinMainRoad();
// Window messages of the roads: WM_CLOSE and WM_APP_SHUTDOWN (and, later, the commands).
int32_t MainWindowHandler(WindowHandle window, uint32_t message, uintptr_t wParam, intptr_t lParam);
bool ShutdownStarted();

// What the roads call, in the order each road fixes; tests replace them to watch the
// order. Defaults: the routines above, ReleaseVelarn, the quit message and the exit.
struct ShutdownCalls {
  void (*saveSettingsOnExit)() = nullptr;
  void (*execOut)() = nullptr;
  void (*releaseScriptObjects)() = nullptr;
  void (*doKatazuke)() = nullptr;
  void (*postQuit)(int code) = nullptr;
  void (*exitProcess)(int code) = nullptr;
};
ShutdownCalls& GetShutdownCalls();
// Defaults back, the latch and the closing flag cleared (tests).
void ResetShutdownState();

// ---- signals ----
// SIGTERM and SIGINT post WM_APP_SHUTDOWN to the main window (once it exists) from a
// thread of their own; call before any other thread starts.
void InstallShutdownSignals();
// The window the signal thread posts to.
void SetShutdownSignalWindow(WindowHandle window);
// Takes the teardown latch from the signal thread before the process ends at once.
void TakeShutdownLatchForSignal();
