// The main loop around the interpreter, the engine teardown and the roads out.
#include <atomic>
#include <cstdio>
#include <string>

#include "foundation/env.h"
#include "foundation/hub.h"
#include "foundation/msgbox.h"
#include "foundation/registry.h"
#include "foundation/settings.h"
#include "graphics/dirty.h"
#include "platform/platform.h"
#include "platform/system.h"
#include "shell/commands.h"
#include "shell/links.h"
#include "shell/shell.h"
#include "shell/texts.h"
#include "vm/calls.h"
#include "vm/error.h"
#include "vm/events.h"
#include "vm/interp.h"
#include "vm/object.h"
#include "vm/readmark_file.h"
#include "vm/runmode.h"
#include "vm/texts.h"
#include "vm/thread.h"
#include "vm/value.h"
#include "vm/variables.h"

namespace {

ShutdownCalls gCalls;
std::atomic<bool> gShutdownLatch{false};  // a teardown has begun: later roads do nothing
int32_t gClosing = 0;         // the exit question of the close road is open
int32_t gGuiExitDlg = -1;

void Call(void (*fn)()) {
  if (fn) fn();
}

void PostQuitMessage(int code) { plat::Windows().PostQuit(code); }
void ExitNow(int code) { plat::ExitProcess(code); }

ShutdownCalls DefaultCalls() {
  ShutdownCalls c;
  c.saveSettingsOnExit = SaveSettingsOnExit;
  c.execOut = ExecOut;
  c.releaseScriptObjects = ReleaseVelarn;
  c.doKatazuke = DoKatazuke;
  c.postQuit = PostQuitMessage;
  c.exitProcess = ExitNow;
  return c;
}

struct Defaults {
  Defaults() { gCalls = DefaultCalls(); }
} gDefaults;

// True for the one road that may tear down; every later one does nothing.
bool TakeLatch() { return !gShutdownLatch.exchange(true); }

int32_t GuiExitDlg() {
  if (gGuiExitDlg < 0) gGuiExitDlg = GetEnvInt("GUIEXITDLG", 0);
  return gGuiExitDlg;
}

void WriteSetting(const char* name, int32_t value) { WriteRegInt(GetRegGlobal(), GetRegLocal(), name, value); }

int MenuRevealEnabled() {
  ShellPartsLink& parts = ShellParts();
  return parts.getMenuRevealEnabled ? parts.getMenuRevealEnabled() : 0;
}

// The exit question answered Yes: the engine and the display go, the process ends.
void CloseRoadTeardown() {
  gCalls.execOut();
  gCalls.releaseScriptObjects();
  gCalls.doKatazuke();
  gCalls.postQuit(0);
  gCalls.exitProcess(0);
}

void CloseRoad() {
  if (GuiExitDlg()) {
    ShellPartsLink& parts = ShellParts();
    if (parts.mayRequest && parts.mayRequest(REQ_EXIT) && parts.queueRequest) parts.queueRequest(REQ_EXIT);
    return;
  }
  if (gClosing || gShutdownLatch) return;
  gClosing = 1;
  gCalls.saveSettingsOnExit();
  int yes = AskYesNo("%s", kMsgConfirmExit);
  // Another road may have ended everything while the question was open.
  if (yes && TakeLatch()) {
    CloseRoadTeardown();
    return;
  }
  if (!gShutdownLatch) {
    WriteRegStringFlush(GetRegGlobal(), GetRegLocal(), "AbnormalTerminateFlg", "1");
    WriteRegStringFlush(GetRegGlobal(), GetRegLocal(), "WinStat", "0");
  }
  gClosing = 0;
}

void ShutdownMessageRoad() {
  if (!TakeLatch()) return;
  gCalls.saveSettingsOnExit();
  gCalls.execOut();
  gCalls.releaseScriptObjects();
  gCalls.doKatazuke();
  gCalls.postQuit(0);
  gCalls.exitProcess(0);
}

void FreeSaveTableStep(const char* title, int which) {
  SetStepTitle(title);
  if (SaveData().freeSaveTable) SaveData().freeSaveTable(which);
}

}  // namespace

ShutdownCalls& GetShutdownCalls() { return gCalls; }

void ResetShutdownState() {
  gCalls = DefaultCalls();
  gShutdownLatch = false;
  gClosing = 0;
  gGuiExitDlg = -1;
}

bool ShutdownStarted() { return gShutdownLatch; }
void TakeShutdownLatchForSignal() { gShutdownLatch = true; }

void SetStepTitle(const char* text) {
  if (GetRunMode() != RUN_MODE_PRODUCT) SetMainWindowTitle(text);
}

void ExecOut() {
  SaveReadMarks();
  Call(SaveData().writeSystemFile);
  Call(TextSystem().writeGlyphCache);
  Call(SoundSystem().resetSoundAll);

  SetStepTitle("thumbnail");
  Call(SaveData().freeThumbnail);

  SetStepTitle("eternal");
  if (gEternalVars.records) FreeVarTable(&gEternalVars);

  SetStepTitle("global");
  if (gGlobalVars.records) {
    char title[96];
    unsigned address = static_cast<unsigned>(reinterpret_cast<uintptr_t>(gGlobalVars.records));
    for (int32_t k = 0; k < gGlobalVars.count; ++k) {
      std::snprintf(title, sizeof title, "global_Item_free : %x / type : %d", address, gGlobalVars.records[k].type);
      SetStepTitle(title);
    }
    std::snprintf(title, sizeof title, "global_free : %x", address);
    SetStepTitle(title);
    FreeVarTable(&gGlobalVars);
  }

  FreeSaveTableStep("save_global", 0);
  FreeSaveTableStep("save_threadglobal", 1);
  FreeSaveTableStep("save_local", 2);

  SetStepTitle("VELARN");
  FreeAllScriptThreads();

  SetStepTitle("ReleaseSpriteAll");
  Call(GraphicsSystem().releaseSpriteAll);

  SetStepTitle("ReleaseEventAll");
  ReleaseEventAll();

  SetStepTitle("FreeVelList");
  SnapshotThreads();  // with no thread left this frees the scheduler's snapshot

  SetStepTitle("RemoveFont");
  Call(TextSystem().removeFont);

  SetStepTitle("ForExec");
  ResetRuntimeState();

  SetStepTitle("ExecOut - END");
}

void DoKatazuke() {
  SetStepTitle("KATAZUKE");
  ShellPartsLink& parts = ShellParts();
  int reveal = MenuRevealEnabled();
  if (parts.switchFullScreen) parts.switchFullScreen(0);
  if (GraphicsSystem().setFrontbuffer) GraphicsSystem().setFrontbuffer(nullptr);
  if (parts.setMenuRevealEnabled) parts.setMenuRevealEnabled(reveal);
  SetStepTitle("KATAZUKE - END");
}

void SaveSettingsOnExit() {
  int fullScreen = MenuRevealEnabled();
  WriteSetting("AbnormalTerminateFlg", 0);
  WriteSetting("WinStat", fullScreen);
  WriteSetting("NANIDO", GetNanido());
  WriteSetting("GameSpeed", GetGameSpeed());
  WriteSetting("TOPMOST", gTopMost);
  WriteSetting("FullScFreq", GetFullScFreq());
  WriteSetting("FullScBits", GetFullScBits());
  int32_t x = 0, y = 0;
  ShellPartsLink& parts = ShellParts();
  if (!fullScreen && parts.getWindowPosition && parts.getWindowPosition(&x, &y)) {
    WriteSetting("WinPosX", x);
    WriteSetting("WinPosY", y);
  }
  // One synced write at the end takes the exit's settings into the synced copy, so a
  // power loss after an orderly exit cannot roll them back.
  WriteRegStringFlush(GetRegGlobal(), GetRegLocal(), "AbnormalTerminateFlg", "0");
}

void ShutdownOnFatal() {
  if (!TakeLatch()) return;
  WriteSetting("AbnormalTerminateFlg", 0);
  gCalls.execOut();
  gCalls.releaseScriptObjects();
  gCalls.doKatazuke();
  gCalls.postQuit(-1);
  // The box that called this ends the process with -1 as soon as it returns.
}

void SystemEndRoad() {
  if (!TakeLatch()) return;
  gCalls.execOut();
  gCalls.releaseScriptObjects();
  gCalls.saveSettingsOnExit();
  gCalls.doKatazuke();
  gCalls.postQuit(0);
  gCalls.exitProcess(0);
}

void EndOfWinMainRoad() {
  if (!TakeLatch()) return;
  gCalls.execOut();
  gCalls.releaseScriptObjects();
  gCalls.saveSettingsOnExit();
  gCalls.doKatazuke();
  gCalls.postQuit(0);
}

void ReturnToTitle() {
  if (!AskYesNo("%s", kMsgConfirmTitle)) return;
  Call(ShellParts().closeMovieWindow);
  gReturnToTitle = true;
}

void StopAllThreadsForRestart() {
  for (ScriptThread* t = GetFirstThread(); t; t = t->next)
    if (t->state == THREAD_RUNNING) t->state = THREAD_STOPPING;
  SetVMState(VM_END_TICK);
}

int32_t MainWindowHandler(WindowHandle window, uint32_t message, uintptr_t wParam, intptr_t lParam) {
  switch (message) {
    case WM_CLOSE:
      CloseRoad();
      SetWindowResult(0);
      return 1;
    case WM_APP_SHUTDOWN:
      ShutdownMessageRoad();
      SetWindowResult(0);
      return 1;
  }
  return HandleMainWindowCommands(window, message, wParam, lParam);
}

// ---- the main loop ----

namespace {

// The object a run starts from; false (reported) when it has no entry function.
bool StartRunObject() {
  const char* next = GetNextScriptName();
  bool named = next[0] != '\0';
  std::string name = named ? next : "start";
  ScriptObject* object = LoadScriptObject(name.c_str());
  bool hasEntry = object->entryOffset >= 0;
  if (!hasEntry) ScriptError(kMsgNoEntryFunction, named ? name.c_str() : "start.vls");
  if (named) ClearNextScriptName();
  if (!hasEntry) return false;
  gCurrentFrame->pc = ObjectEntryAddress(object);
  return true;
}

void RaiseStartEvent(int32_t resume) {
  if (resume) {
    Call(SoundSystem().restartSavedSound);
    PushInt(SaveData().getSavedConsoleFlag ? SaveData().getSavedConsoleFlag() : 0);
  } else {
    PushInt(0);
  }
  PushString("");
  PushInt(resume);
  RaiseEvent(kStartEventHash, 3, 0);
}

// After every run: the frontbuffer's map gives up its reference, the screen page is the
// frontbuffer again and no movie stays open.
void AfterRun() {
  DropFrontbufferDirtyRef();
  if (GraphicsSystem().setFrontbuffer) GraphicsSystem().setFrontbuffer(gScreenPage);
  Call(ShellParts().closeMovieWindow);
}

}  // namespace

void RunMainLoop() {
  for (;;) {
    Call(SaveData().resetScriptState);
    // A missing entry function cannot be run: the program ends instead of starting at
    // an address outside the object.
    if (!StartRunObject()) {
      EndOfWinMainRoad();
      return;
    }
    int32_t resume = 0;
    for (;;) {
      RaiseStartEvent(resume);
      int32_t state = RunScriptVM();
      AfterRun();
      if (state == VM_LOAD) {
        Call(SaveData().resetScriptState);
        Call(SaveData().loadSaveFile);
        resume = 1;
        continue;
      }
      if (state == VM_RESTART) break;
      EndOfWinMainRoad();
      return;
    }
  }
}
