/*
 * Turns the main window's messages into game actions and keeps the menu in step with them.
 * HandleMainWindowCommands sorts a message into function keys, Alt keys, menu ids or dropped
 * files, and those handlers post system requests, change settings or call through a table of
 * replaceable functions. Environment switches are partly cached on first use and can gray or
 * delete menu items at that moment. A second part tracks the menu bar that slides in at the top of
 * a full screen. InstallShellCommands has to run before the rest of the shell can reach these
 * functions through its link table.
 */
#include "shell/commands.h"

#include <spawn.h>
#include <strings.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "foundation/env.h"
#include "foundation/hub.h"
#include "foundation/msgbox.h"
#include "foundation/registry.h"
#include "foundation/settings.h"
#include "foundation/sysutil.h"
#include "graphics-capture/frontbuffer_builtins.h"
#include "platform/platform.h"
#include "save/save_data.h"
#include "shell/input.h"
#include "shell/joystick.h"
#include "shell/links.h"
#include "shell/menu.h"
#include "shell/requests.h"
#include "shell/settings_dialog.h"
#include "shell/shell.h"
#include "shell/winmode.h"
#include "vm/builtins_general.h"
#include "vm/devtools.h"
#include "vm/interp.h"
#include "vm/object.h"
#include "vm/runmode.h"
#include "vm/skip.h"
#include "vm/thread.h"


extern char** environ;

int32_t gJoyUse = 0;
char gEditorScriptName[260];
int32_t gEditorLine = 0;

namespace {

// Replaceable, and possibly null in part, so users test a pointer before calling through it.
CommandCalls gCalls;
// Environment keys read on first use (-1: not read yet).
int32_t gCaptureDisable = -1;
int32_t gFnDisable = -1;
int32_t gHelpChecked = 0;
// Valid only once gHelpChecked is set.
char gHelpFile[128];

// While the bar is shown, offset equals height; otherwise it is 0. The height outlives hiding, so
// the next reveal can use it.
struct Reveal {
  int32_t enabled = 0;
  int32_t revealed = 0;
  int32_t offset = 0;
  int32_t height = 0;
} gReveal;

bool Development() { return GetRunMode() == RUN_MODE_DEVELOPMENT; }

int32_t Env(const char* key) { return GetEnvInt(key, 0); }

int32_t CaptureDisable() {
  if (gCaptureDisable < 0) {
    gCaptureDisable = Env("CAPTUREDISABLE");
    // Happens with the first reading only, so a menu built later does not get this item grayed
    // from here.
    if (gCaptureDisable == 1) GrayMenuItem(40007, true);
  }
  return gCaptureDisable;
}

int32_t FnDisable() {
  if (gFnDisable < 0) {
    gFnDisable = Env("FNDISABLE");
    // The deletion is tied to the first reading and to the value 1, while callers treat any
    // non-zero value as disabled.
    if (gFnDisable == 1)
      for (uint32_t id : {40014u, 40013u, 40008u, 40030u}) DeleteMenuItem(id);
  }
  return gFnDisable;
}

void Request(int32_t code) { PostSystemRequest(code); }

void Skip(int32_t mode) {
  PulseSkipButton();
  SetSkipMode(mode);
}

// A press and release of Page Up, the backlog key, as if typed.
void PressBacklogKey() {
  WindowHandle w = GetMainWindow();
  if (!w) return;
  // Posted rather than handled directly, so the key passes through the window's message queue like
  // a real one.
  plat::Windows().Post(w, WM_KEYDOWN, VK_PRIOR, 0);
  plat::Windows().Post(w, WM_KEYUP, VK_PRIOR, 0);
}

void OpenHelp() {
  if (!gHelpChecked) {
    GetEnvString("HELP_FILE", gHelpFile, sizeof gHelpFile, "none");
    gHelpChecked = 1;
  }
  if (strcasecmp(gHelpFile, "none") == 0) {
    // With no help file the menu item is removed at the first attempt to use it.
    DeleteMenuItem(40028);
    return;
  }
  // Full screen is left first, so the help window is not opened behind the game.
  CallLeaveFullscreenHook();
  if (gCalls.openHelpFile) gCalls.openHelpFile(gHelpFile);
}

void Capture() {
  if (gCalls.saveScreenCapture) gCalls.saveScreenCapture();
}

// The current script's base name (no folder, no extension) and line.
void TakeScriptPosition() {
  ScriptObject* object = GetCurrentObject();
  std::string name = object ? object->name : "";
  size_t slash = name.find_last_of("\\/");
  if (slash != std::string::npos) name = name.substr(slash + 1);
  size_t dot = name.find('.');
  if (dot != std::string::npos) name.resize(dot);
  std::snprintf(gEditorScriptName, sizeof gEditorScriptName, "%s", name.c_str());
  gEditorLine = gCurrentFrame ? gCurrentFrame->line : 0;
  char title[300];
  std::snprintf(title, sizeof title, "%s(%d)", gEditorScriptName, gEditorLine);
  SetMainWindowTitle(title);
}

// The text report of the current message, a blank line added, onto the clipboard.
void DevClipboardKey() {
  // The blank line stays in the report, so the next text added starts after a gap.
  AppendTextReport("\r\n\r\n");
  SetClipboardText(GetTextReport());
}

// The function keys after the remapping of the RUV menu.
void FunctionKey(int32_t key) {
  // The key is translated once and not again: F4 becomes F2 and opens the save menu, though F2
  // itself becomes F4. F2 and F12 end up on keys without a case below and do nothing.
  if (Env("RUVMENU")) {
    switch (key) {
      case VK_F1: key = VK_F12; break;
      case VK_F2: key = VK_F4; break;
      case VK_F3: key = VK_F9; break;
      case VK_F4: key = VK_F2; break;
      case VK_F5: key = VK_F3; break;
      case VK_F12: key = VK_F10; break;
      case VK_F9: Request(REQ_PREV_CHOICE); return;
    }
  }
  switch (key) {
    case VK_C:
      if (Development()) DevClipboardKey();
      break;
    case VK_F1: OpenHelp(); break;
    case VK_F2:
      // The menu item for saving is grayed by RefreshMenu, but a key does not pass through the
      // menu, so the test is repeated here.
      if (IsSavingEnabled()) Request(REQ_SAVE_MENU);
      break;
    case VK_F3: Request(REQ_LOAD_MENU); break;
    case VK_F5:
      if (!CaptureDisable()) Capture();
      break;
    case VK_F6:
    case VK_F7:
    case VK_F8:
      if (FnDisable()) break;
      // In this mode F8 opens the backlog in place of skip mode 4.
      if (key == VK_F8 && GetPiraMenu()) {
        PressBacklogKey();
        break;
      }
      // The same modes as menu items 40014, 40013 and 40008.
      Skip(key == VK_F6 ? 3 : key == VK_F7 ? 2 : 4);
      break;
    case VK_F9:
      // The request goes out only when NOCONFIG reads non-zero, as for menu item 40030.
      if (!FnDisable() && Env("NOCONFIG")) Request(REQ_CONFIG);
      break;
    case VK_F11:
      if (Development() && gEditorCommand[0] && gCalls.openEditor) gCalls.openEditor(gEditorScriptName, gEditorLine);
      break;
    case VK_F12: Request(REQ_HELP); break;
  }
}

void AltKey(int32_t key) {
  // Any one of these four settings turns both Alt shortcuts off.
  if (GetPiraMenu() || Env("RUVMENU") || Env("NOSAVEAS") || Env("QONMENU")) return;
  if (key == VK_F2) Request(REQ_SAVE_AS);
  if (key == VK_F3) Request(REQ_LOAD_AS);
}

void ToggleRegistry(const char* name, uint32_t id) {
  // A missing value counts as 0 and becomes 1; any non-zero value becomes 0.
  int32_t value = ReadRegInt(GetRegGlobal(), GetRegLocal(), name, 0) ? 0 : 1;
  WriteRegInt(GetRegGlobal(), GetRegLocal(), name, value);
  CheckMenuItem(id, value == 1);
}

void ApplyTopMostAgain() { SetTopMost(-1); }

// Returns 1 when the command finished the message.
int32_t MenuCommand(uint32_t id) {
  switch (id) {
    case 40001:
      if (GetMainWindow()) plat::Windows().Post(GetMainWindow(), WM_CLOSE, 0, 0);
      // The close command is the only one reported as finished; the others return 0.
      return 1;
    case 40002: RequestScreenMode(1); break;
    case 40003: RequestScreenMode(0); break;
    case 40004:
      if (Development()) TakeScriptPosition();
      if (gCalls.showAboutBox) gCalls.showAboutBox(Development() ? 1 : 0);
      break;
    case 40005: OpenSpeedDialog(); break;
    case 40006: OpenVolumeDialog(); break;
    case 40038: OpenVoiceSetupDialog(); break;
    case 40035: OpenFontDialog(); break;
    case 40050: OpenExtraSetupDialog(); break;
    case 40007: Capture(); break;
    case 40008: Skip(4); break;
    case 40013: Skip(2); break;
    case 40014: Skip(3); break;
    case 40009: Request(REQ_SAVE_MENU); break;
    case 40010:
      // Skipped when the last request was already for the load menu, so choosing the item again
      // does not ask twice.
      if (GetLastRequest() != REQ_LOAD_MENU) Request(REQ_LOAD_MENU);
      break;
    case 40011: Request(REQ_SAVE_AS); break;
    case 40012: Request(REQ_LOAD_AS); break;
    case 40015: PressBacklogKey(); break;
    case 40017: ReturnToTitle(); break;
    case 40018: case 40019: case 40020: case 40021: case 40022:
      // The ids are consecutive, so the offset is the setting: 40020 gives 2. RefreshMenu uses the
      // same base for its check marks.
      SetNanido(static_cast<int32_t>(id - 40018));
      break;
    case 40023: case 40024: case 40025: case 40026:
      SetGameSpeed(static_cast<int32_t>(id - 40023));
      break;
    case 40028: OpenHelp(); break;
    case 40029: SetTopMost(GetTopMost() ? 0 : 1); break;
    case 40030:
      if (Env("NOCONFIG")) Request(REQ_CONFIG);
      GetLoadSaveDisable();  // its first reading of 1 grays the save and load items
      break;
    case 40034:
      if (gCalls.showScreenOptions) gCalls.showScreenOptions();
      ApplyTopMostAgain();
      break;
    case 40037: OpenDebugLog(); break;
    // Switches between 0 and the JOYUSE value, so with JOYUSE at 0 the item has no effect.
    case 40039: SetJoyUse(gJoyUse ? 0 : GetEnvInt("JOYUSE", 0)); break;
    case 40040: ToggleRegistry("AbnormalMovieTerminateFlg", 40040); break;
    case 40041:
      if (gCalls.showUserSupport) gCalls.showUserSupport();
      break;
    case 40042: Request(REQ_HELP); break;
    case 40045: Request(REQ_QUICK_SAVE); break;
    case 40046: Request(REQ_QUICK_LOAD); break;
    case 40047: Request(REQ_PREV_CHOICE); break;
    case 40048: Request(REQ_NEXT_CHOICE); break;
    case 40049:
      ToggleRegistry("WideMode", 40049);
      Request(REQ_WIDE_MODE);
      break;
  }
  return 0;
}

void DropFiles(intptr_t lParam) {
  // The backend hands the first dropped file's name (CP932) in lParam.
  const char* name = reinterpret_cast<const char*>(lParam);
  if (!name) return;
  // A name too long for the 260-byte buffer would be kept cut, naming another file.
  if (std::strlen(name) >= 260) {
    ClearDroppedFileName();
    return;
  }
  SetDroppedFileName(name);
  const char* dot = std::strrchr(name, '.');
  // The extension is matched without regard to case. For other files the name is forgotten at
  // once, so it cannot be taken for a script when WM_APP_COMPILED arrives.
  if (dot && (strcasecmp(dot, ".vls") == 0 || strcasecmp(dot, ".txt") == 0)) {
    if (gCalls.runScriptCompiler) gCalls.runScriptCompiler();
  } else {
    ClearDroppedFileName();
  }
}

void ApplyReveal() {
  // A window has no sliding bar, so the state is zeroed and no placement is applied.
  if (!IsFullScreen()) {
    gReveal.revealed = 0;
    gReveal.offset = 0;
    return;
  }
  ApplyMenuRevealPlacement(gReveal.revealed);
}

// This and the small functions after it only adapt argument and return types to the pointers in
// the shell's link table.
void ChooseMenuLink(const char* name) { ChooseMainMenu(name); }
void DeleteItemLink(uint32_t id) { DeleteMenuItem(id); }
void GrayItemLink(uint32_t id) { GrayMenuItem(id, true); }
void CheckItemLink(uint32_t id, int on) { CheckMenuItem(id, on != 0); }
int GetRevealLink() { return GetMenuRevealEnabled(); }
void SetRevealLink(int on) { SetMenuRevealEnabled(on); }
void SetFitLink(int32_t fit) { SetFitToScreen(fit); }
void SwitchLink(int on) { SwitchFullScreen(on); }
// The window-mode layer's part of start-up: sizes, game size, format, callbacks, the
// toggle key, always on top and the reveal height.
void ApplyGameSizeLink(int32_t w, int32_t h, int statusBar) {
  // Set before SetTopMost and SetGameSize are called below, so the callback is already in place if
  // the window layer needs it.
  SetTopMostCallback(SetTopMost);
  // On a detected wide monitor the stored mode and size are used; otherwise full screen takes the
  // client size with mode 0.
  if (GetDetectWideMonitor()) {
    SetWideModeIndex(GetFullScWideMode());
    SetFullScreenWidth(GetRegWidth());
    SetFullScreenHeight(GetRegHeight());
  } else {
    SetWideModeIndex(0);
    SetFullScreenWidth(GetClientWidth());
    SetFullScreenHeight(GetClientHeight());
  }
  SetGameSize(w, h, statusBar);
  SetFullScreenFormat(GetFullScFreq(), GetFullScBits());
  SetToWindowCallback(ToWindowCallback);
  SetToFullScreenCallback(ToFullScreenCallback);
  if (Env("RUVMENU")) SetFullScreenKey(VK_F2);
  SetTopMost(-1);
  UpdateMenuBarHeight();
}

// The help file goes to the desktop's opener as one argument, never through a shell; a
// name that leaves the game folder or could read as an option is refused.
void OpenHelpWithLauncher(const char* path) {
  std::string name = path;
  // Backslashes are turned first, so "..\x" is caught by the same tests as "../x", and "docs\..\x"
  // by the test for "/../".
  for (char& c : name)
    if (c == '\\') c = '/';
  if (name.empty() || name[0] == '/' || name[0] == '-' || name == ".." || name.rfind("../", 0) == 0 ||
      name.find("/../") != std::string::npos || name.size() >= 3 && name.compare(name.size() - 3, 3, "/..") == 0)
    return;
  // Writable arrays, because the argv parameter takes non-const char pointers.
  char opener[] = "xdg-open";
  char* argv[] = {opener, name.data(), nullptr};
  pid_t pid;
  if (posix_spawnp(&pid, opener, nullptr, nullptr, argv, environ) == 0) {
    int status;
    // WNOHANG keeps the game from waiting until the launcher ends.
    waitpid(pid, &status, WNOHANG);
  }
}

CommandCalls DefaultCalls() {
  CommandCalls c;
  c.saveScreenCapture = SaveScreenCapture;
  c.openHelpFile = OpenHelpWithLauncher;
  c.openEditor = OpenEditorAtLine;
  c.runScriptCompiler = RunScriptCompiler;
  return c;
}

struct Defaults {
  // Runs during static initialisation, so the default calls are in place before main. The object
  // must stay below gCalls in this file, which fixes that gCalls is constructed first.
  Defaults() { ResetCommandCalls(); }
} gDefaults;

}  // namespace

CommandCalls& GetCommandCalls() { return gCalls; }
void ResetCommandCalls() { gCalls = DefaultCalls(); }

void ResetCommandState() {
  gJoyUse = 0;
  gEditorScriptName[0] = '\0';
  gEditorLine = 0;
  // Back to -1, so the next use reads the environment again and repeats the menu changes that go
  // with it. The call table is left alone; ResetCommandCalls restores that.
  gCaptureDisable = gFnDisable = -1;
  gHelpChecked = 0;
  gReveal = Reveal{};
}

const char* GetDevClipboardText() { return GetTextReport(); }

// A result of 1 means the message is finished and needs no further handling; 0 is returned even
// for most messages acted on here.
int32_t HandleMainWindowCommands(WindowHandle, uint32_t message, uintptr_t wParam, intptr_t lParam) {
  switch (message) {
    case WM_KEYDOWN:
      FunctionKey(static_cast<int32_t>(wParam));
      return 0;
    case WM_SYSKEYDOWN:
      AltKey(static_cast<int32_t>(wParam));
      return 0;
    case WM_COMMAND:
      return MenuCommand(static_cast<uint32_t>(wParam & 0xFFFF));
    case WM_SYSCOMMAND: {
      // Windows uses the low four bits of a system command itself, so they are masked off before
      // comparing.
      uint32_t command = static_cast<uint32_t>(wParam & 0xFFF0);
      // Auto mode plays on without input, so the screen saver and monitor power-off would
      // otherwise cut in.
      if (IsAutoMode() && (command == SC_SCREENSAVE || command == SC_MONITORPOWER)) {
        SetWindowResult(1);
        return 1;
      }
      return 0;
    }
    case WM_INITMENU:
      RefreshMenu();
      return 0;
    case WM_DROPFILES:
      DropFiles(lParam);
      return 0;
    case WM_APP_COMPILED:
      // The restart needs both drop mode 2 and a name still held; a cleared name leaves the
      // running script alone.
      if (GetDropMode() == 2 && GetDroppedFileName()[0]) {
        StopAllThreadsForRestart();
        if (ShellParts().closeMovieWindow) ShellParts().closeMovieWindow();
      }
      return 0;
    case WM_APP_FORGET_DROP:
      ClearDroppedFileName();
      return 0;
  }
  return 0;
}

void RefreshMenu() {
  int32_t full = IsFullScreen();
  CheckMenuItem(40002, full != 0);
  CheckMenuItem(40003, full == 0);
  // Saving must be allowed and input unlocked; either one missing grays all three save items.
  bool save = IsSavingEnabled() && !IsInputLocked();
  for (uint32_t id : {40009u, 40011u, 40045u}) GrayMenuItem(id, !save);
  GrayMenuItem(40048, !IsNextChoiceEnabled());
  GrayMenuItem(40047, !IsPrevChoiceEnabled());
  for (int32_t i = 0; i < 5; ++i) CheckMenuItem(40018 + i, i == GetNanido());
  for (int32_t i = 0; i < 4; ++i) CheckMenuItem(40023 + i, i == GetGameSpeed());
  // Drawn last, so the bar shows the states set above.
  DrawMainMenuBar();
}

void SetJoyUse(int32_t mode) {
  gJoyUse = mode;
  WriteRegInt(GetRegGlobal(), GetRegLocal(), "JoyUse", mode);
  CheckMenuItem(40039, mode != 0);
  // Modes other than 0, 1 and 2 are stored and checked in the menu but leave the selected joystick
  // unchanged.
  if (mode == 0) SelectJoystick(-1);
  if (mode == 1) SelectJoystick(0);
  if (mode == 2) SelectJoystick(2);
}

void ShowScriptPosition() {
  if (Development()) TakeScriptPosition();
}

void SetMenuRevealEnabled(int32_t enabled) {
  gReveal.enabled = enabled;
  gReveal.revealed = 0;
  gReveal.offset = 0;
}
int32_t GetMenuRevealEnabled() { return gReveal.enabled; }
int32_t IsMenuRevealed() { return gReveal.revealed; }
int32_t GetMenuRevealOffset() { return gReveal.offset; }
int32_t GetMenuBarHeight() { return gReveal.height; }

void SetMenuBarHeight(int32_t height) {
  // A zero or negative height is ignored, so the last usable measurement is kept.
  if (height > 0) gReveal.height = height;
}

void RevealMenuBar(int32_t show) {
  if (!gReveal.enabled) return;
  // Asking for the state already in force does nothing, so the placement is applied only on a real
  // change.
  if (show && !gReveal.revealed) {
    gReveal.revealed = 1;
    gReveal.offset = gReveal.height;
    ApplyReveal();
  } else if (!show && gReveal.revealed) {
    gReveal.revealed = 0;
    gReveal.offset = 0;
    ApplyReveal();
  }
}

void TrackMenuReveal(int32_t, int32_t y) {
  if (!gReveal.enabled) return;
  // Showing and hiding use different limits so the bar does not flicker. With a height of 20 it
  // appears at y = 3 or less and stays until y reaches 21.
  if (gReveal.revealed && y > gReveal.height)
    RevealMenuBar(0);
  else if (!gReveal.revealed && y < 4)
    RevealMenuBar(1);
}

// Once per pass in full screen: the pointer's place on the desktop-sized window.
void TrackRevealHook() {
  if (!IsFullScreen()) return;
  const InputState& in = GetInputState();
  TrackMenuReveal(in.pointer_x, in.pointer_y);
}

void InstallShellCommands() {
  // The VM calls this hook as it runs; the full-screen test is made inside it, so it can stay
  // installed in a window too.
  GetVmHooks().trackMenuReveal = TrackRevealHook;
  ShellPartsLink& parts = ShellParts();
  parts.chooseMenu = ChooseMenuLink;
  parts.deleteMenuItem = DeleteItemLink;
  parts.grayMenuItem = GrayItemLink;
  parts.checkMenuItem = CheckItemLink;
  parts.setJoyUse = SetJoyUse;
  parts.refreshMenu = RefreshMenu;
  parts.getMenuRevealEnabled = GetRevealLink;
  parts.setMenuRevealEnabled = SetRevealLink;
  parts.setFitToScreen = SetFitLink;
  parts.switchFullScreen = SwitchLink;
  parts.toWindowCallback = ToWindowCallback;
  parts.applyGameSize = ApplyGameSizeLink;
}
