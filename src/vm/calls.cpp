#include "vm/calls.h"

#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/hash.h"
#include "vm/dispatch.h"
#include "vm/error.h"
#include "vm/interp.h"
#include "vm/object.h"
#include "vm/readmark.h"
#include "vm/script_clock.h"
#include "vm/services.h"
#include "vm/skip.h"
#include "vm/texts.h"
#include "vm/thread.h"

namespace {

constexpr size_t kMaxFileName = 255;

std::string FileArgument(int32_t i) {
  std::string name = BuiltinArgString(i);
  if (name.size() > kMaxFileName) name.resize(kMaxFileName);
  return name;
}

// The remaining n values on top of the stack, bottom first, moved off with their
// references.
std::vector<ScriptValue> TakeTop(int32_t n) {
  CallFrame* f = gCurrentFrame;
  std::vector<ScriptValue> out(gCurrentThread->stack + f->sp - n, gCurrentThread->stack + f->sp);
  f->sp -= n;
  return out;
}

// Pushes an int result (kept) or nothing (discarded) over the arguments from mark.
void FinishWithZero(int32_t mark, int32_t discard) {
  PushInt(0);
  TrimStack(mark, gCurrentFrame->sp, discard != 0);
}

enum class Target { Entry, FunctionHash, FunctionName };

// call / load_library (the entry function), call_sub (a hash: its number or the CRC-32
// of its text) and call_sub_str (the CRC-32 of a name).
int32_t LoadAndCall(int32_t argc, int32_t discard, Target kind) {
  int k = kind == Target::Entry ? 1 : 2;
  if (argc < k) {
    // Too few arguments for the form: nothing to call.
    FinishWithZero(gCurrentFrame->sp - argc, discard);
    return BUILTIN_DONE;
  }
  std::string file = FileArgument(1);
  uint32_t hash = kind == Target::FunctionHash   ? BuiltinArgHash(2)
                  : kind == Target::FunctionName ? Crc32String(BuiltinArgString(2))
                                                 : 0;
  int32_t mark = gCurrentFrame->sp - argc;
  for (int n = 0; n < k; ++n) PopValue();
  ScriptObject* object = LoadScriptObject(file.c_str());
  CodeAddr target;
  if (kind != Target::Entry) {
    target = FindFunctionQuiet(hash, object);
    if (!target) target = FindFunction(hash);
  } else {
    target = ObjectEntryAddress(object);
    if (target && !FindCodeRegion(target)) target = 0;
    if (!target) ScriptError(kMsgNoEntryFunction, file.c_str());
  }
  if (!target) {
    // No code to enter: the call completes at once with the result 0.
    FinishWithZero(mark, discard);
    return BUILTIN_DONE;
  }
  int32_t n = argc - k;
  ScriptThread* t = gCurrentThread;
  gCurrentFrame->discardResult = discard ? 1 : 0;
  PushInt(n);
  CallFrame* callee = PushFrame(t);
  t->frames[t->depth - 1].sp -= n + 1;
  callee->pc = target;
  return BUILTIN_DONE;
}

// exec / jump_function after the thread reset: the arguments back on the fresh stack,
// their count above them, frame 0's base over it.
void RestartWithArguments(const std::vector<ScriptValue>& args) {
  for (const ScriptValue& v : args) PushValue(&v);
  PushInt(static_cast<int32_t>(args.size()));
  gCurrentFrame->base = gCurrentFrame->sp;
  SetVMState(VM_YIELD);
}

int32_t BeginThread(int32_t argc, bool child) {
  uint32_t hash = BuiltinArgHash(1);
  int32_t n = argc > 1 ? argc - 1 : 0;
  std::vector<ScriptValue> copies(static_cast<size_t>(n));
  for (int32_t i = 0; i < n; ++i) CopyValue(&copies[i], BuiltinArgSlot(argc - i));  // bottom first
  CodeAddr pc = FindFunction(hash);
  ScriptThread* creator = gCurrentThread;
  ScriptThread* t = NewScriptThread(-1);
  if (child) t->parentSerial = creator->serial;
  ScriptThread* previous = SelectScriptThread(t);
  for (const ScriptValue& v : copies) PushValue(&v);
  PushInt(n);
  gCurrentFrame->base = gCurrentFrame->sp;
  gCurrentFrame->pc = pc;
  SelectScriptThread(previous);
  PushInt(t->id);
  return BUILTIN_DONE;
}

}  // namespace

int32_t BuiltinCall(int32_t argc, int32_t discard) { return LoadAndCall(argc, discard, Target::Entry); }
int32_t BuiltinCallSub(int32_t argc, int32_t discard) { return LoadAndCall(argc, discard, Target::FunctionHash); }
int32_t BuiltinCallSubStr(int32_t argc, int32_t discard) {
  return LoadAndCall(argc, discard, Target::FunctionName);
}

int32_t BuiltinExec(int32_t argc, int32_t discard) {
  if (argc < 1) {
    FinishWithZero(gCurrentFrame->sp, discard);
    return BUILTIN_DONE;
  }
  std::string file = FileArgument(1);
  PopValue();
  std::vector<ScriptValue> args = TakeTop(argc - 1);
  StartScriptObject(file.c_str());
  RestartWithArguments(args);
  return BUILTIN_DONE;
}

int32_t BuiltinJumpFunction(int32_t argc, int32_t discard) {
  if (argc < 1) {
    FinishWithZero(gCurrentFrame->sp, discard);
    return BUILTIN_DONE;
  }
  uint32_t hash = BuiltinArgHash(1);
  PopValue();
  std::vector<ScriptValue> args = TakeTop(argc - 1);
  ResetScriptThread(gCurrentThread);
  // pc is 0 after the reset: the search runs over every object from the newest.
  gCurrentFrame->pc = FindFunction(hash);
  RestartWithArguments(args);
  return BUILTIN_DONE;
}

int32_t BuiltinThreadBegin(int32_t argc) { return BeginThread(argc, false); }
int32_t BuiltinThreadBeginChild(int32_t argc) { return BeginThread(argc, true); }

void ResetRuntimeState() {
  ResetScriptClock();
  gSkipDisable = 0;
  VmServiceHooks& h = GetVmServiceHooks();
  if (h.unlockInput) h.unlockInput();
  if (h.restoreCursor) h.restoreCursor();
  gReadFilter[0] = '\0';
}

int GetSpecialFolderPath(void*, int32_t folder, char* out, size_t outSize) {
  if (!out || outSize == 0) return 0;
  const char* home = std::getenv("HOME");
  if (!home || !home[0]) return 0;
  std::string path = home;
  if (folder == 0 || folder == 0x10) {
    std::string desktop = path + "/Desktop";
    struct stat st{};
    if (::stat(desktop.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) path = desktop;
  } else if (folder != 5) {
    return 0;
  }
  if (path.size() + 1 > outSize) return 0;
  std::memcpy(out, path.c_str(), path.size() + 1);
  return 1;
}
