/*
 * Keeps one pending request code and carries it out when the interpreter's hook calls the
 * dispatcher. MayRequest marks a cancel unless the code is the active one, QueueSystemRequest
 * fills the single slot, and DispatchSystemRequest waits until no request is active before Carry
 * turns the code into a script event, a file dialog, or a quick save or load. The state words and
 * the replaceable call table are objects shared by the whole file. InstallRequestQueue has to run
 * before the interpreter, save data, input and shell links can reach the queue.
 */
#include "shell/requests.h"

#include <cstdio>
#include <cstring>

#include "foundation/env.h"
#include "foundation/msgbox.h"
#include "foundation/registry.h"
#include "platform/files.h"
#include "save/dialogs.h"
#include "save/hooks.h"
#include "save/save_data.h"
#include "save/texts.h"
#include "shell/input.h"
#include "shell/links.h"
#include "shell/usersettings.h"
#include "vm/events.h"
#include "vm/interp.h"
#include "vm/value.h"

namespace {

// クイックロードします。よろしいですか？
constexpr char kMsgAskQuickLoad[] = "\203N\203C\203b\203N\203\215\201[\203h\202\265\202\334\202\267\201B\202\346\202\353\202\265\202\242\202\305\202\267\202\251\201H";
// クイックセーブされていません
constexpr char kMsgNoQuickSave[] = "\203N\203C\203b\203N\203Z\201[\203u\202\263\202\352\202\304\202\242\202\334\202\271\202\361";
// クイックセーブします。よろしいですか？
constexpr char kMsgAskQuickSave[] = "\203N\203C\203b\203N\203Z\201[\203u\202\265\202\334\202\267\201B\202\346\202\353\202\265\202\242\202\305\202\267\202\251\201H";
// クイックセーブしました
constexpr char kMsgQuickSaved[] = "\203N\203C\203b\203N\203Z\201[\203u\202\265\202\334\202\265\202\275";

RequestState gState;
RequestCalls gCalls;

// Arguments go on the stack first to last, before the event that takes them. With argc 0 the loop
// does not run, which is why Raise may pass a null args.
void RaiseScriptEvent(uint32_t hash, int32_t argc, const int32_t* args) {
  for (int32_t i = 0; i < argc; ++i) PushInt(args[i]);
  RaiseEvent(hash, argc, 0);
}

RequestCalls DefaultCalls() {
  RequestCalls c;
  c.raiseEvent = RaiseScriptEvent;
  c.writeSaveFile = WriteSaveFile;
  c.quickSave = QuickSave;
  return c;
}

// Its constructor fills the call table during static initialization. It must stay below gCalls,
// since objects of one file are initialized in the order they are defined.
struct Defaults {
  Defaults() { ResetRequestCalls(); }
} gDefaults;

void Raise(uint32_t hash) { gCalls.raiseEvent(hash, 0, nullptr); }

int32_t RegInt(const char* name, int32_t fallback) {
  return ReadRegInt(GetRegGlobal(), GetRegLocal(), name, fallback);
}

// The title the file dialogs show: the one of the last save point.
const char* SavePointTitle() { return reinterpret_cast<const char*>(GetSaveHeader() + kHdrTitle); }

// True when the file's first 16 bytes hold the save magic as a NUL-terminated string.
bool HasSaveMagic(FILE* f) {
  char head[16] = {};
  if (std::fread(head, 1, sizeof head, f) != sizeof head) return false;
  // The forced terminator keeps strcmp inside the buffer when the 16 bytes hold no NUL.
  head[15] = '\0';
  return std::strcmp(head, kSaveMagic) == 0;
}

// The file at gLoadPath becomes the save to load. 1 prepared, 0 wrong magic, -1 no file.
int PrepareLoad() {
  FILE* f = plat::OpenRegularStream(gLoadPath);
  if (!f) return -1;
  bool ok = HasSaveMagic(f);
  std::fclose(f);
  if (!ok) return 0;
  // Nothing is loaded yet. State and flag change only after the magic matched, so a failed check
  // leaves both as they were.
  SetVMState(VM_LOAD);
  gAfterLoad = 1;
  return 1;
}

int32_t LoadThroughDialog() {
  char path[260];
  if (SaveLoadFileDialog(path, 0, SavePointTitle()) != 0) return 0;
  std::snprintf(gLoadPath, sizeof gLoadPath, "%s", path);
  return PrepareLoad() == 1 ? -1 : 0;
}

void SaveThroughDialog() {
  char path[260];
  if (SaveLoadFileDialog(path, 1, SavePointTitle()) != 0) return;
  gCalls.writeSaveFile(path);
  gAfterLoad = 0;
}

int32_t QuickLoad() {
  // The path is set before the question, so answering no still leaves gLoadPath on the quick save,
  // but the VM state is untouched.
  std::snprintf(gLoadPath, sizeof gLoadPath, "%s", QuickLoadPath().c_str());
  if (GetQuickloadFailsafe() && !AskYesNo("%s", kMsgAskQuickLoad)) return 0;
  int r = PrepareLoad();
  if (r == 1) return -1;
  if (r < 0)
    ShowInfoBox("%s", kMsgNoQuickSave);
  else
    ShowInfoBox("%s", kMsgLoadFailed);
  return 0;
}

// The ring slot and QuickNum move on only when the file was written: a failed write is
// reported by the writer and the newest quick save stays the one a quick load takes.
void QuickSaveRequest() {
  if (GetQuicksaveFailsafe() && !AskYesNo("%s", kMsgAskQuickSave)) return;
  if (gCalls.quickSave()) ShowInfoBox("%s", kMsgQuickSaved);
  gAfterLoad = 0;
}

// Only the two load cases can give -1; raising an event gives 0. An unknown code also gives 0, and
// the dispatcher still records and clears it.
int32_t Carry(int32_t code) {
  switch (code) {
    case REQ_LOAD_MENU: Raise(kEventLoadMenu); return 0;
    case REQ_LOAD_AS: return LoadThroughDialog();
    case REQ_SAVE_MENU: Raise(kEventSaveMenu); return 0;
    case REQ_SAVE_AS: SaveThroughDialog(); return 0;
    case REQ_QUICK_LOAD: return QuickLoad();
    case REQ_QUICK_SAVE: QuickSaveRequest(); return 0;
    case REQ_FULL_SCREEN: Raise(kEventFullScreen); return 0;
    case REQ_WINDOW: Raise(kEventWindow); return 0;
    case REQ_WIDE_MODE: {
      int32_t wide = RegInt("WideMode", 0);
      // A pointer to a local is enough because the default call pushes the value before it
      // returns. A replacement must not keep the pointer.
      gCalls.raiseEvent(kEventWideMode, 1, &wide);
      return 0;
    }
    case REQ_EXIT: Raise(kEventExitDialog); return 0;
    case REQ_NEXT_CHOICE: Raise(kEventNextChoice); return 0;
    case REQ_PREV_CHOICE: Raise(kEventPrevChoice); return 0;
    case REQ_HELP: Raise(kEventHelp); return 0;
    case REQ_CONFIG: Raise(kEventConfig); return 0;
  }
  return 0;
}

void CheckCancelHook() { CheckRequestCancel(); }
int DispatchHook() { return DispatchSystemRequest(); }
int MayRequestLink(int32_t code) { return MayRequest(code); }

}  // namespace

RequestState& GetRequestState() { return gState; }
RequestCalls& GetRequestCalls() { return gCalls; }
void ResetRequestCalls() { gCalls = DefaultCalls(); }

// Leaves gCalls alone, so replaced calls survive a script reset.
void ResetRequests() { gState = RequestState{}; }

// With active 3, code 3 gives 0 and code 5 gives 1 with a cancel marked.
int32_t MayRequest(int32_t code) {
  if (code == gState.active) return 0;
  gState.cancelPending = 1;
  return 1;
}

void QueueSystemRequest(int32_t code) {
  // A later code overwrites one still waiting. Under the input lock 95 is taken but 96 is dropped,
  // even though MayRequest may already have marked a cancel for it.
  if ((code >= REQ_FULL_SCREEN && code <= REQ_EXIT) || !IsInputLocked()) gState.pending = code;
}

void PostSystemRequest(int32_t code) {
  if (MayRequest(code)) QueueSystemRequest(code);
}

int32_t GetLastRequest() { return gState.last; }
void SetActiveRequest(int32_t code) { gState.active = code; }
void SetLastRequest(int32_t code) { gState.last = code; }

void CheckRequestCancel() {
  if (gState.cancelPending && gState.active) Raise(kEventRequestCancel);
  // Cleared even when no event was raised, so a request made with nothing active cannot cancel a
  // menu opened later.
  gState.cancelPending = 0;
}

int32_t DispatchSystemRequest() {
  // While a request is active the pending code is kept, not dropped, and is taken on a later call.
  if (gState.active || !gState.pending) return 0;
  int32_t code = gState.pending;
  int32_t result = Carry(code);
  // Set after Carry, so GetLastRequest still gives the previous code while this one is carried
  // out.
  gState.last = code;
  gState.pending = 0;
  return result;
}

void InstallRequestQueue() {
  VmHooks& vm = GetVmHooks();
  vm.checkRequestCancel = CheckCancelHook;
  vm.dispatchSystemRequest = DispatchHook;
  SaveHooks& save = GetSaveHooks();
  save.getLastRequest = GetLastRequest;
  save.setActiveRequest = SetActiveRequest;
  save.setLastRequest = SetLastRequest;
  InputLinks().getLastRequest = GetLastRequest;
  ShellPartsLink& parts = ShellParts();
  parts.resetRequests = ResetRequests;
  parts.mayRequest = MayRequestLink;
  parts.queueRequest = QueueSystemRequest;
}
