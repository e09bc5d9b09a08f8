/*
 * Implements the script machine's service built-ins and wires them into the interpreter. Handlers
 * read their arguments through the dispatcher, act on the current thread, the skip and auto
 * globals or the host callbacks in gServices, and push one int through Done. Waiting handlers push
 * nothing and return BUILTIN_RETRY, keeping their progress in the frame's waitUntil between
 * passes. The table at the end binds hashes to these handlers and to direct ones that do their own
 * stack work. InstallVmServices registers it and fills in the interpreter and error hooks;
 * SetVmServiceHooks supplies the host side, and a callback left null is skipped or replaced by a
 * fixed default.
 */
#include "vm/dispatcher_builtins.h"

#include <cstring>

#include "foundation/settings.h"
#include "vm/calls.h"
#include "vm/error.h"
#include "vm/events.h"
#include "vm/interp.h"
#include "vm/object.h"
#include "vm/readmark.h"
#include "vm/script_clock.h"
#include "vm/services.h"
#include "vm/skip.h"
#include "vm/texts.h"
#include "vm/thread.h"
#include "vm/vm_internal.h"

namespace {

VmServiceHooks gServices;

inline int32_t Done(int32_t result) {
  PushInt(result);
  return BUILTIN_DONE;
}

// Without a host callback no key is ever reported as pressed or held, so scripts can run with no
// input device.
int32_t Take(int32_t key) { return gServices.takeKeyPress ? gServices.takeKeyPress(key) : 0; }
int Held(int32_t key) { return gServices.isKeyDown ? gServices.isKeyDown(key) : 0; }
void RefreshMenu() {
  if (gServices.refreshMenu) gServices.refreshMenu();
}

void StopAllRunning() {
  // Threads are only marked here and stay in the list, so the walk along next is not disturbed.
  // Threads in a state other than running keep it.
  for (ScriptThread* t = GetFirstThread(); t; t = t->next)
    if (t->state == THREAD_RUNNING) t->state = THREAD_STOPPING;
  SetVMState(VM_END_TICK);
}

// 1 decide, 2 cancel, 4 skip flag; 8 Page Up, 16 Page Down, 32 erase press (consumed).
int32_t ClickMask() {
  ScriptThread* t = gCurrentThread;
  int32_t mask = 0;
  if (t->decideKey) mask |= 1;
  if (t->cancelKey) mask |= 2;
  if (t->skipKey) mask |= 4;
  // Take consumes the press, so a second call in the same pass no longer sees it, while the three
  // thread flags above are only read. Decide together with Page Down gives 1 + 16 = 17.
  if (Take(33)) mask |= 8;
  if (Take(34)) mask |= 16;
  if (Take(147)) mask |= 32;
  return mask;
}

void ClearKeyFlags() {
  ScriptThread* t = gCurrentThread;
  t->decideKey = t->cancelKey = t->skipKey = 0;
}

// ---- input waits ----

int32_t WaitClick(int32_t) {
  CallFrame* f = gCurrentFrame;
  // Zero marks the first pass of a wait. Page and erase presses made earlier are thrown away here,
  // but decide, cancel and skip flags already set are kept and can end the wait.
  if (f->waitUntil == 0) {
    Take(33);
    Take(34);
    Take(147);
  } else if (!DeadlinePassed(f->waitUntil, gScriptTime)) {
    return BUILTIN_RETRY;
  } else if (int32_t mask = ClickMask()) {
    // Both resets are needed before returning: the flags so that one click does not answer the
    // next wait too, and waitUntil so that the next wait in this frame starts as a first pass.
    ClearKeyFlags();
    f->waitUntil = 0;
    return Done(mask);
  }
  // Looks again once script time has moved on by one. The addition is done unsigned because signed
  // overflow at the top of the clock's range would be undefined.
  f->waitUntil = MakeDeadline(static_cast<int32_t>(static_cast<uint32_t>(gScriptTime) + 1u));
  return BUILTIN_RETRY;
}

// Polls without waiting. Page and erase presses are used up, but the thread's decide, cancel and
// skip flags stay set for a later wait.
int32_t GetClick(int32_t) { return Done(ClickMask()); }

int32_t WaitKeyRelease(int32_t) {
  CallFrame* f = gCurrentFrame;
  if (f->waitUntil != 0 && !DeadlinePassed(f->waitUntil, gScriptTime)) return BUILTIN_RETRY;
  // One held key is enough to go on waiting. With none held on the first pass, the call finishes
  // at once and never arms a deadline.
  if (Held(130) || Held(131) || Held(136) || Held(147)) {
    f->waitUntil = MakeDeadline(static_cast<int32_t>(static_cast<uint32_t>(gScriptTime) + 1u));
    return BUILTIN_RETRY;
  }
  // The press that was just released must not count as a click in the next wait.
  ClearKeyFlags();
  f->waitUntil = 0;
  return Done(0);
}

// ---- threads, restart, end ----

int32_t ThreadEnd(int32_t argc) {
  ScriptThread* current = gCurrentThread;
  // Without an argument a thread ends itself. Id 0 is refused either way, so thread 0 cannot end
  // itself like this.
  int32_t id = argc >= 1 ? BuiltinArgInt(1) : current->id;
  if (id == 0) {
    ScriptError("%s", kMsgThread0End);
    return Done(0);
  }
  if (ScriptThread* t = FindThreadById(id)) {
    if (t == current) SetVMState(VM_END_TICK);
    // A running thread goes to stopping first. If the current thread is already past running, it
    // is marked dead; another thread in such a state is left alone, and an unknown id does
    // nothing.
    if (t->state == THREAD_RUNNING) t->state = THREAD_STOPPING;
    else if (t == current) t->state = THREAD_DEAD;
  }
  return Done(0);
}

int32_t ThreadIsExist(int32_t) { return Done(FindThreadById(BuiltinArgInt(1)) ? 1 : 0); }

int32_t ThreadSetRestart(int32_t) {
  gCurrentThread->restartPc = FindFunction(BuiltinArgHash(1));
  return Done(0);
}

int32_t Exit(int32_t) {
  int32_t keepSound = BuiltinArgInt(1);
  if (keepSound && gServices.skipNextSoundReset) gServices.skipNextSoundReset();
  // The sign and the value act separately: 0 stops the threads, 1 also skips the next sound reset,
  // and -1 asks for that skip but lets the threads run on.
  if (keepSound >= 0) StopAllRunning();
  return Done(0);
}

int32_t SystemRestartFile(int32_t) {
  SetNextScriptName(BuiltinArgString(1));
  StopAllRunning();
  return Done(0);
}

int32_t SystemEnd(int32_t) {
  if (gServices.systemEnd) gServices.systemEnd();
  SetVMState(VM_END_TICK);
  return Done(0);
}

// ---- skip and auto ----

int32_t SkipForce(int32_t) { SetSkipMode(4); return Done(0); }
int32_t SkipRead(int32_t) { SetSkipMode(2); return Done(0); }
int32_t SetAutoMode(int32_t) { SetSkipMode(3); return Done(0); }
int32_t SetFastMode(int32_t) { SetSkipMode(1); return Done(0); }
int32_t ResetFastMode(int32_t) { SetSkipMode(0); return Done(0); }

int32_t SetFastStat(int32_t) {
  int32_t bits = BuiltinArgInt(1);
  // Writes the three flags directly instead of going through SetSkipMode. A value of 5 turns on
  // skip-all and auto and turns off skip-read.
  gSkipAll = bits & 1;
  gSkipRead = (bits >> 1) & 1;
  gAutoMode = (bits >> 2) & 1;
  return Done(0);
}

int32_t GetFastStat(int32_t) {
  // While Ctrl is held the answer is 0 whatever the flags say. Otherwise the bits have the layout
  // SetFastStat takes, so a script can save and restore them.
  if (gServices.isCtrlHeld && gServices.isCtrlHeld()) return Done(0);
  return Done((gSkipAll ? 1 : 0) | (gSkipRead ? 2 : 0) | (gAutoMode ? 4 : 0));
}

int32_t IsFastMode(int32_t) { return Done(ShouldSkip() ? 1 : 0); }
int32_t IsAutoModeBuiltin(int32_t) { return Done(gAutoMode); }
int32_t AutoModeConfig(int32_t) { gAutoSkip = BuiltinArgInt(1); return Done(0); }
int32_t FastModeConfig(int32_t) { SetFastModeFlag(BuiltinArgInt(1)); return Done(0); }

int32_t FastModeDisable(int32_t) {
  // Only the call that finds skipping enabled returns 1. Two calls in a row return 1 and then 0,
  // and the count goes to 2.
  int32_t allowed = gSkipDisable == 0 ? 1 : 0;
  ++gSkipDisable;
  if (gServices.forceCapsLock) gServices.forceCapsLock(0);
  return Done(allowed);
}

// Clears the whole count, so one enable undoes any number of disables.
int32_t FastModeEnable(int32_t) { gSkipDisable = 0; return Done(0); }

int32_t SkipToNextChoice(int32_t) {
  if (gNextChoiceEnabled) {
    if (gServices.pulseSkipButton) gServices.pulseSkipButton();
    SetSkipMode(6);
  }
  return Done(0);
}

int32_t IsSkippingToChoiceBuiltin(int32_t) { return Done(IsSkippingToChoice()); }

int32_t EndSkipToChoice(int32_t) {
  // The result tells the script whether a skip to a choice was really under way.
  if (!gSkipToChoice) return Done(0);
  SetSkipMode(7);
  return Done(1);
}

int32_t EnableNextChoice(int32_t) { gNextChoiceEnabled = 1; RefreshMenu(); return Done(0); }
int32_t DisableNextChoice(int32_t) {
  // The old value is returned so that a script can put it back later. The menu is refreshed after
  // the change so that it sees the new flag.
  int32_t before = gNextChoiceEnabled;
  gNextChoiceEnabled = 0;
  RefreshMenu();
  return Done(before);
}
int32_t PrevselEnable(int32_t) { gPrevChoiceEnabled = 1; RefreshMenu(); return Done(0); }
int32_t PrevselDisable(int32_t) {
  int32_t before = gPrevChoiceEnabled;
  gPrevChoiceEnabled = 0;
  RefreshMenu();
  return Done(before);
}

// ---- read marks ----

int32_t IsReadMarked(int32_t) { return Done(gLineRead); }

int32_t IsRead(int32_t) {
  char name[128];
  NormaliseObjectName(BuiltinArgString(1), name);
  return Done(FindReadMark(name) ? 1 : 0);
}

int32_t SetReadFilter(int32_t) {
  const char* text = BuiltinArgString(1);
  size_t n = std::strlen(text);
  // Longer text is cut to leave room for the terminator. Upper-casing is done on this copy, not on
  // the script's own string.
  if (n > sizeof gReadFilter - 1) n = sizeof gReadFilter - 1;
  std::memcpy(gReadFilter, text, n);
  gReadFilter[n] = '\0';
  SjisUpperInPlace(gReadFilter);
  return Done(0);
}

// ---- input lock, pointer, cursor, screen ----

int32_t MouseDisable(int32_t) {
  int was = gServices.lockInput ? gServices.lockInput() : 0;
  RefreshMenu();
  // 0 when the host callback returns nonzero; -1 when it returns zero or is not installed.
  return Done(was ? 0 : -1);
}

int32_t MouseEnable(int32_t) {
  if (gServices.unlockInput) gServices.unlockInput();
  RefreshMenu();
  return Done(0);
}

int32_t MouseSetPos(int32_t) {
  if (gServices.setVirtualPointer) gServices.setVirtualPointer(BuiltinArgInt(1), BuiltinArgInt(2));
  return Done(0);
}

int32_t MouseMove(int32_t) {
  if (gServices.warpPointer) gServices.warpPointer(BuiltinArgInt(1), BuiltinArgInt(2));
  return Done(0);
}

int32_t ShowMouseCursor(int32_t) {
  // Read before the change, so the script gets the earlier visibility; without a callback the
  // cursor counts as visible.
  int32_t before = gServices.isCursorVisible ? gServices.isCursorVisible() : 1;
  if (BuiltinArgInt(1)) {
    if (gServices.restoreCursor) gServices.restoreCursor();
  } else if (gServices.hideCursor) {
    gServices.hideCursor();
  }
  return Done(before);
}

int32_t ScreenMode(int32_t argc) {
  // Called without an argument this is a pure query. The state returned is read after the switch,
  // so it shows what the host really did.
  if (argc >= 1 && gServices.switchFullScreen) gServices.switchFullScreen(BuiltinArgInt(1) ? 1 : 0);
  return Done(gServices.isFullScreen && gServices.isFullScreen() ? 1 : 0);
}

}  // namespace

#define REG(hash, name, fn) {hash, name, fn, nullptr}
#define DIR(hash, name, fn) {hash, name, nullptr, fn}

// REG entries get their stack cleaned up by CallBuiltin, while DIR entries must do it themselves,
// so moving a handler between the two also means changing its signature and stack work. Two names
// may share a handler, as call and load_library do.
const BuiltinEntry kVmServiceBuiltins[] = {
    // Waits and the clock.
    REG(0xCF35F0E3, "wait", BuiltinWait),
    REG(0xFF75CD29, "timer_sync", BuiltinTimerSync),
    REG(0x4662E95D, "draw_wait", BuiltinDrawWait),
    REG(0x008ACBC0, "wait_click", WaitClick),
    REG(0x892E9B20, "get_click", GetClick),
    REG(0x1204D7E8, "wait_key_release", WaitKeyRelease),
    REG(0x806261CE, "set_clock_speed", BuiltinSetClockSpeed),
    // Threads, restart, program end.
    REG(0x4EF903F3, "thread_end", ThreadEnd),
    REG(0x9FB53FBE, "thread_is_exist", ThreadIsExist),
    REG(0x461EA516, "thread_set_restart", ThreadSetRestart),
    REG(0xAE497F1A, "thread_begin_child", BuiltinThreadBeginChild),
    REG(0x3704C919, "exit", Exit),
    REG(0x32530606, "system_restart_file", SystemRestartFile),
    REG(0x8D8FB32E, "system_end", SystemEnd),
    // Skip and auto.
    REG(0x4B306C5C, "skip_force", SkipForce),
    REG(0x86F0F608, "skip_read", SkipRead),
    REG(0xFAC4F361, "set_auto_mode", SetAutoMode),
    REG(0x9EF1DDC3, "set_fast_mode", SetFastMode),
    REG(0x818A4B92, "reset_fast_mode", ResetFastMode),
    REG(0xBC42CA9A, "set_fast_stat", SetFastStat),
    REG(0x3C84073C, "get_fast_stat", GetFastStat),
    REG(0xA62AA5EB, "is_fast_mode", IsFastMode),
    REG(0xC21F8B49, "is_auto_mode", IsAutoModeBuiltin),
    REG(0x0EBC053B, "auto_mode_config", AutoModeConfig),
    REG(0x3EABF498, "fast_mode_config", FastModeConfig),
    REG(0x81CE0485, "fast_mode_disable", FastModeDisable),
    REG(0x8C7F4C1E, "fast_mode_enable", FastModeEnable),
    // Choice navigation.
    REG(0xC102BCC3, "skip_to_next_choice", SkipToNextChoice),
    REG(0x38721A26, "is_skipping_to_choice", IsSkippingToChoiceBuiltin),
    REG(0xF3D276F1, "end_skip_to_choice", EndSkipToChoice),
    REG(0x8FE5D6E7, "enable_next_choice", EnableNextChoice),
    REG(0x45ACD4A7, "disable_next_choice", DisableNextChoice),
    REG(0xC68C011A, "prevsel_enable", PrevselEnable),
    REG(0x86E933D1, "prevsel_disable", PrevselDisable),
    // Read marks.
    REG(0xF6416E87, "is_read_marked", IsReadMarked),
    REG(0xDD2056F6, "is_read", IsRead),
    REG(0x7547C477, "set_read_filter", SetReadFilter),
    // Input lock, pointer, cursor, full screen.
    REG(0x60085FA4, "mouse_disable", MouseDisable),
    REG(0x44BC7555, "mouse_enable", MouseEnable),
    REG(0xB84C9953, "mouse_set_pos", MouseSetPos),
    REG(0xD4590BD3, "mouse_move", MouseMove),
    REG(0xAB13BE44, "show_mouse_cursor", ShowMouseCursor),
    REG(0x62374297, "screen_mode", ScreenMode),
    // Events.
    REG(0x078A756E, "event_add", BuiltinEventAdd),
    REG(0x1295BBDA, "event_add_first", BuiltinEventAddFirst),
    REG(0xA93C9856, "event_release", BuiltinEventRelease),
    DIR(0x76EE6C90, "do_event", BuiltinDoEvent),
    DIR(0x29F1AC40, "do_event_single", BuiltinDoEventSingle),
    // Calls, jumps, threads.
    DIR(0xCD00D280, "call", BuiltinCall),
    DIR(0x10DB0A43, "load_library", BuiltinCall),
    DIR(0x9627DDC3, "call_sub", BuiltinCallSub),
    DIR(0xEDEFB0B0, "call_sub_str", BuiltinCallSubStr),
    DIR(0x718EF651, "exec", BuiltinExec),
    DIR(0x1E24E1B6, "jump_function", BuiltinJumpFunction),
    REG(0xF2F9DAA8, "thread_begin", BuiltinThreadBegin),
};
const size_t kVmServiceBuiltinCount = sizeof kVmServiceBuiltins / sizeof kVmServiceBuiltins[0];

#undef REG
#undef DIR

bool RegisterVmServiceBuiltins() {
  // The first entry's address shows that this very table is already in place. Registering it again
  // would find each hash bound and return false.
  if (FindBuiltin(kVmServiceBuiltins[0].hash) == &kVmServiceBuiltins[0]) return true;
  return RegisterBuiltinTable(kVmServiceBuiltins, kVmServiceBuiltinCount);
}

void SetVmServiceHooks(const VmServiceHooks& hooks) { gServices = hooks; }
VmServiceHooks& GetVmServiceHooks() { return gServices; }

namespace {
void ReleaseEventsOfThread(ScriptThread* t) { ReleaseThreadEvents(t->id); }
void SkipModeOff() { SetSkipMode(0); }
}  // namespace

void InstallVmServices() {
  RegisterVmServiceBuiltins();
  AddThreadResetHook(ReleaseEventsOfThread);
  // The hooks are changed in place, so fields that other subsystems have set survive.
  VmHooks& hooks = GetVmHooks();
  hooks.computeScriptTime = ComputeScriptTime;
  hooks.shouldSkip = ShouldSkip;
  hooks.isSkippingToChoice = IsSkippingToChoice;
  GetScriptErrorHooks().skipModeOff = SkipModeOff;
}
