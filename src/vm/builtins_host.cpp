// Host built-ins: registry values, variables by name, mounts, development switches,
// dropped files, web links, text entry, settings dialogs, date and time, key repeat.
#include <strings.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

#include "foundation/content.h"
#include "foundation/env.h"
#include "foundation/hash.h"
#include "foundation/msgbox.h"
#include "foundation/registry.h"
#include "foundation/settings.h"
#include "foundation/sjis.h"
#include "platform/spawn.h"
#include "vm/builtins_general.h"
#include "vm/builtins_texts.h"
#include "vm/dispatch.h"
#include "vm/error.h"
#include "vm/runmode.h"
#include "vm/variables.h"

// Gives scripts access to what lies outside the interpreter, from stored settings to the desktop.
// Each handler reads its arguments by number from 1, pushes one result even when it reports an
// error, and returns BUILTIN_DONE; commands with nothing to report push 0. Other subsystems are
// reached through gHooks, the launcher and the dialogs, which can be swapped at run time and are
// looked up again on each call. Start-up goes through RegisterGeneralBuiltins(), which registers
// this table after those of the other families.
bool GetLocalTime(std::tm* out);

namespace {

constexpr size_t kTextMax = 511;

// Starts with all hooks null, so a handler tests the pointer before it calls through it.
GeneralBuiltinHooks gHooks;
int32_t gDropMode = 0;
SpawnLauncher gSpawnLauncher;
// Null selects gSpawnLauncher. The pointer is not owned here, so an installed launcher must
// outlive its use; the same goes for gDialogs.
HostLauncher* gLauncher = nullptr;
HostDialogs* gDialogs = nullptr;

bool IsDevelopment() { return GetRunMode() == RUN_MODE_DEVELOPMENT; }

// A script's text argument cut to the 511 bytes the built-ins copy.
std::string ArgCut(int32_t i) {
  const char* s = BuiltinArgString(i);
  size_t n = std::strlen(s);
  // The cut falls on a character boundary: if a double-byte character would occupy bytes 511 and
  // 512, the result is 510 bytes long.
  return std::string(s, SjisCut(s, n, kTextMax));
}

// ---- registry ----

// Values that choose a command the engine runs: scripts may read them, never write them.
bool IsProtectedValue(const char* name) {
  // Letter case is ignored, so "editor" and "EDITOR" are refused alike. Both write handlers must
  // ask here before they touch the registry.
  return strcasecmp(name, "Editor") == 0 || strcasecmp(name, "AutoOpenErrorLine") == 0;
}

// Pushes 0 whether the value was written or refused; a refusal shows only through ScriptError.
int32_t RegWrite(int32_t) {
  const char* name = BuiltinArgString(1);
  if (IsProtectedValue(name)) ScriptError(kMsgRegistryRefused, "reg_write", name);
  else WriteRegInt(GetRegGlobal(), GetRegLocal(), name, BuiltinArgInt(2));
  PushInt(0);
  return BUILTIN_DONE;
}

int32_t RegWriteString(int32_t) {
  const char* name = BuiltinArgString(1);
  if (IsProtectedValue(name)) ScriptError(kMsgRegistryRefused, "reg_write_string", name);
  else WriteRegString(GetRegGlobal(), GetRegLocal(), name, BuiltinArgString(2));
  PushInt(0);
  return BUILTIN_DONE;
}

// Without a second argument, the default handed to the registry lookup is 0.
int32_t RegRead(int32_t argc) {
  int32_t def = argc >= 2 ? BuiltinArgInt(2) : 0;
  PushInt(ReadRegInt(GetRegGlobal(), GetRegLocal(), BuiltinArgString(1), def));
  return BUILTIN_DONE;
}

int32_t RegReadString(int32_t argc) {
  char buf[512];
  buf[0] = '\0';
  ReadRegString(GetRegGlobal(), GetRegLocal(), BuiltinArgString(1), argc >= 2 ? BuiltinArgString(2) : "", buf,
                sizeof buf);
  // Together with the empty start value this guarantees a terminated string of at most 511 bytes
  // for PushString, whatever the read left in the buffer.
  buf[sizeof buf - 1] = '\0';
  PushString(buf);
  return BUILTIN_DONE;
}

// ---- variables by name ----

// The value word as an int: ints and float bits; objects have no int word.
int32_t ValueWord(const ScriptValue* v) { return (v->type == VT_INT || v->type == VT_FLOAT) ? v->i : 0; }

// Looks the variable up by the hash of its name. Quiet drops only the error; a missing variable or
// an empty name gives 0 either way. A float comes back as its raw bits, so 1.0 reads as 1065353216
// (0x3F800000), and a string or array reads as 0.
template <bool Quiet>
int32_t GetVariable(int32_t) {
  std::string name = ArgCut(1);
  const ScriptValue* v = name.empty() ? nullptr : FindVariableByHash(VariableNameHash(name.c_str()));
  if (!v && !Quiet) ScriptError(kMsgVariableMissing, name.c_str());
  PushInt(v ? ValueWord(v) : 0);
  return BUILTIN_DONE;
}

int32_t SetVariable(int32_t) {
  std::string name = ArgCut(1);
  // An empty name skips the scope lookup and takes the -1 that leads to the bad-name error below.
  int32_t scope = name.empty() ? -1 : ScopeOfName(name.c_str());
  // Local variables get their own message and are not written; only a non-negative scope other
  // than SCOPE_LOCAL reaches SetIntVariable.
  if (scope == SCOPE_LOCAL) {
    ScriptError(kMsgSetLocalVariable, name.c_str());
  } else if (scope < 0) {
    ScriptError(kMsgSetBadVariableName, name.c_str());
  } else {
    // A variable of another type is replaced by the int, never left with an int word in
    // place of its string or array.
    SetIntVariable(name.c_str(), ValueWord(BuiltinArg(2)));
  }
  PushInt(0);
  return BUILTIN_DONE;
}

// ---- mounts ----

// The argument's file name without folder and extension.
std::string MountName(const char* arg) {
  std::string base = FileNamePart(arg);
  size_t dot = std::string::npos;
  for (size_t k = 0; k < base.size(); k += SjisCharLen(base.c_str() + k))
    if (base[k] == '.') dot = k;
  // Only the last dot counts, so "a.b.c" becomes "a.b". A dot in first place is kept as part of
  // the name, since cutting there would leave nothing.
  if (dot != std::string::npos && dot > 0) base.resize(dot);
  return base;
}

int32_t ArchiveMount(int32_t) {
  std::string name = MountName(BuiltinArgString(1));
  // Both dot names can still arrive here after the extension is cut: ".." is shortened to "." and
  // "..." to "..". Neither may be mounted, as they would stand for the current or parent folder.
  if (!name.empty() && name != "." && name != "..") MountArchiveOrFolder(name.c_str(), 0);
  PushInt(0);
  return BUILTIN_DONE;
}

int32_t ArchiveUnmount(int32_t) {
  std::string name = MountName(BuiltinArgString(1));
  if (!name.empty()) UnmountArchiveOrFolder(name.c_str());  // takes the file layer's lock
  PushInt(0);
  return BUILTIN_DONE;
}

// ---- host and development ----

int32_t IsDebugMode(int32_t) {
  PushInt(IsDevelopment() ? 1 : 0);
  return BUILTIN_DONE;
}
int32_t ClientWidth(int32_t) {
  PushInt(GetClientWidth());
  return BUILTIN_DONE;
}
int32_t ClientHeight(int32_t) {
  PushInt(GetClientHeight());
  return BUILTIN_DONE;
}
// The getter is a template argument, so one handler body serves all four switches. Outside
// development mode the getter is not called and the script sees 0.
template <int32_t (*Get)()>
int32_t DevSwitch(int32_t) {
  PushInt(IsDevelopment() ? Get() : 0);
  return BUILTIN_DONE;
}

int32_t SetWallpaper(int32_t) {
  PushInt(-1);  // no desktop wallpaper on this platform: refused
  return BUILTIN_DONE;
}

// The mode is stored before the hook runs and is kept even if no hook is installed. Any non-zero
// mode turns dropping on.
int32_t SetDropMode(int32_t) {
  gDropMode = BuiltinArgInt(1);
  if (gHooks.acceptDroppedFiles) gHooks.acceptDroppedFiles(gDropMode != 0);
  // Switching dropping on discards the name of an earlier drop, so get_dropped_file does not
  // report it as a new one.
  if (gDropMode != 0) ClearDroppedFileName();
  PushInt(0);
  return BUILTIN_DONE;
}

int32_t GetDroppedFile(int32_t) {
  PushString(GetDroppedFileName());
  return BUILTIN_DONE;
}

int32_t OpenUrl(int32_t) {
  std::string address = ArgCut(1);
  // MakeOpenUrl signals refusal by an empty string. The error then names the address as the script
  // gave it, after the 511-byte cut.
  std::string url = MakeOpenUrl(address.c_str());
  if (url.empty()) {
    ScriptError(kMsgUrlRefused, address.c_str());
  } else {
    // Fullscreen is left before the handler is started, and only for an address that was accepted.
    CallLeaveFullscreenHook();
    Launcher().Spawn({"xdg-open", url});
  }
  PushInt(0);
  return BUILTIN_DONE;
}

template <int32_t Which>
int32_t OpenConfig(int32_t) {
  // A null hook and a hook that returns false both count as not shown, and both lead to the error.
  bool shown = gHooks.openSettingsDialog && gHooks.openSettingsDialog(Which);
  if (!shown) ScriptError(kMsgDialogUnavailable, Which == 0 ? "open_volume_config" : "open_speed_config");
  PushInt(0);
  return BUILTIN_DONE;
}

// The IME is opened just for the modal dialog and closed again as soon as it returns. The prompt
// and the default text are cut like other string arguments; a missing default is an empty text.
int32_t DialogInput(int32_t argc) {
  TextEntryRequest req;
  req.titleCp932 = GetTitleBar();
  req.promptCp932 = ArgCut(1);
  req.defaultCp932 = argc >= 2 ? ArgCut(2) : std::string();
  if (gHooks.setImeOpen) gHooks.setImeOpen(true);
  std::string text = Dialogs().AskText(req);
  if (gHooks.setImeOpen) gHooks.setImeOpen(false);
  // What the user typed has no limit of its own, so the answer is cut to 511 bytes as well, again
  // between characters.
  text.resize(SjisCut(text.c_str(), text.size(), kTextMax));
  PushStringBytes(text.data(), text.size());
  return BUILTIN_DONE;
}

int32_t StrDate(int32_t) {
  std::tm t{};
  char buf[32] = "";
  // tm_year counts from 1900 and tm_mon from 0: year 124, month 2, day 5 gives "24/03/05". The
  // remainders hold every field to two digits. If the time cannot be read, buf stays empty and the
  // script gets an empty string.
  if (GetLocalTime(&t))
    std::snprintf(buf, sizeof buf, "%02d/%02d/%02d", t.tm_year % 100, (t.tm_mon + 1) % 100, t.tm_mday % 100);
  PushString(buf);
  return BUILTIN_DONE;
}

int32_t StrTime(int32_t) {
  std::tm t{};
  char buf[32] = "";
  if (GetLocalTime(&t)) std::snprintf(buf, sizeof buf, "%02d:%02d:%02d", t.tm_hour % 100, t.tm_min % 100, t.tm_sec % 100);
  PushString(buf);
  return BUILTIN_DONE;
}

int32_t InputBlockRepeat(int32_t argc) {
  // No argument means mask 1 and a single argument is the mask itself. With two, the second is the
  // mask and the first is ignored.
  int32_t mask = argc == 0 ? 1 : argc == 1 ? BuiltinArgInt(1) : BuiltinArgInt(2);
  if (gHooks.armRepeatGuard) gHooks.armRepeatGuard(mask, 3);
  PushInt(0);
  return BUILTIN_DONE;
}

const BuiltinEntry kHostBuiltins[] = {
    {0x9A1ACECAu, "reg_write", RegWrite, nullptr},
    {0xEDB64309u, "reg_write_string", RegWriteString, nullptr},
    {0x80177286u, "reg_read", RegRead, nullptr},
    {0xA2E45C9Cu, "reg_read$", RegReadString, nullptr},
    {0x6E83677Au, "get_variable", GetVariable<false>, nullptr},
    {0xF9A3B675u, "get_variable_quiet", GetVariable<true>, nullptr},
    {0xCD290AEFu, "set_variable", SetVariable, nullptr},
    {0x4FAC462Cu, "archive_mount", ArchiveMount, nullptr},
    {0xF4BB403Du, "archive_unmount", ArchiveUnmount, nullptr},
    {0x6E6C641Au, "is_debug_mode", IsDebugMode, nullptr},
    {0xE06200C4u, "client_width", ClientWidth, nullptr},
    {0x8C283F7Fu, "client_height", ClientHeight, nullptr},
    {0x067B44A4u, "get_report_no_voice", DevSwitch<GetReprotNoVoice>, nullptr},
    {0x619DE833u, "get_report_no_pic", DevSwitch<GetReprotNoPic>, nullptr},
    {0x3D4B9052u, "get_log_no_voice", DevSwitch<GetLogNoVoice>, nullptr},
    {0x4B5AC64Bu, "get_log_no_pic", DevSwitch<GetLogNoPic>, nullptr},
    {0x4AFC6E20u, "set_wallpaper", SetWallpaper, nullptr},
    {0x42D7C922u, "set_drop_mode", SetDropMode, nullptr},
    {0xC32E286Fu, "get_dropped_file", GetDroppedFile, nullptr},
    {0xDACA10AFu, "open_url", OpenUrl, nullptr},
    {0x978047DBu, "open_volume_config", OpenConfig<0>, nullptr},
    {0xE90E0A19u, "open_speed_config", OpenConfig<1>, nullptr},
    {0x7F01F772u, "dialog_input$", DialogInput, nullptr},
    {0xFED7BFE9u, "strdate$", StrDate, nullptr},
    {0x0D389C2Fu, "strtime$", StrTime, nullptr},
    {0xB7E3E81Cu, "input_block_repeat", InputBlockRepeat, nullptr},
};

}  // namespace

// Replaces the whole set, so a hook left null in the argument is switched off. To change a single
// hook, write through the reference from GetGeneralBuiltinHooks().
void SetGeneralBuiltinHooks(const GeneralBuiltinHooks& hooks) { gHooks = hooks; }
GeneralBuiltinHooks& GetGeneralBuiltinHooks() { return gHooks; }
int32_t GetDropMode() { return gDropMode; }

bool SpawnLauncher::Spawn(const std::vector<std::string>& argv) { return plat::SpawnDetached(argv); }

HostLauncher& Launcher() { return gLauncher ? *gLauncher : gSpawnLauncher; }
void SetLauncher(HostLauncher* launcher) { gLauncher = launcher; }

std::string MakeOpenUrl(const char* address) {
  std::string a = address ? address : "";
  // The bytes must be compared as unsigned: as signed chars, CP932 lead bytes would be negative,
  // fall under 0x20 and be refused.
  for (unsigned char c : a)
    if (c <= 0x20 || c == 0x7F) return {};
  std::string url;
  // The http and https test must come first, because those addresses contain "://" too and would
  // be refused by the next branch. Whatever is returned non-empty therefore starts with one of
  // these two schemes, in any letter case.
  if (strncasecmp(a.c_str(), "http://", 7) == 0 || strncasecmp(a.c_str(), "https://", 8) == 0) url = a;
  else if (a.find("://") != std::string::npos || a.empty()) return {};
  else url = "http://" + a;
  return Cp932ToUtf8(url);
}

// The request is recorded before the queue is looked at, so textRequests also holds the requests
// answered with the default text.
std::string ScriptedDialogs::AskText(const TextEntryRequest& request) {
  textRequests.push_back(request);
  if (texts.empty()) return request.defaultCp932;
  std::string t = texts.front();
  texts.pop_front();
  return t;
}

ChooserResult ScriptedDialogs::AskSavePath(const SavePathRequest& request, std::string& path) {
  saveRequests.push_back(request);
  if (savePaths.empty()) return ChooserResult::Cancelled;
  // path receives the queued string whatever the result is. When the queue is empty, path is left
  // as the caller set it.
  auto [result, p] = savePaths.front();
  savePaths.pop_front();
  path = p;
  return result;
}

// Built on first use, so it does not depend on the order in which static objects are initialised.
ScriptedDialogs& DefaultScriptedDialogs() {
  static ScriptedDialogs dialogs;
  return dialogs;
}
HostDialogs& Dialogs() { return gDialogs ? *gDialogs : DefaultScriptedDialogs(); }
void SetDialogs(HostDialogs* dialogs) { gDialogs = dialogs; }

bool RegisterHostBuiltins() { return RegisterBuiltinTable(kHostBuiltins, std::size(kHostBuiltins)); }

bool RegisterGeneralBuiltins() {
  GetScriptErrorHooks().writeDebugLog = WriteDebugLog;
  bool ok = RegisterMessageBoxBuiltins();
  // The registration call stands left of && so that it runs even after an earlier family has
  // failed. Written the other way round, one failure would skip all later tables; this way ok only
  // collects the outcome.
  ok = RegisterNumberBuiltins() && ok;
  ok = RegisterStringBuiltins() && ok;
  ok = RegisterArrayBuiltins() && ok;
  ok = RegisterTextFileBuiltins() && ok;
  ok = RegisterHostBuiltins() && ok;
  return ok;
}
