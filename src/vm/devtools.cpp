// Development-mode helpers: compiler and editor launches, watch list, text report.
#include "vm/devtools.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <thread>

#include "foundation/content.h"
#include "foundation/env.h"
#include "foundation/msgbox.h"
#include "foundation/settings.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/spawn.h"
#include "vm/error.h"
#include "vm/interp.h"
#include "vm/runmode.h"
#include "vm/variables.h"


namespace {

constexpr size_t kSettingBytes = 260;
constexpr size_t kReportBytes = 8192;
constexpr size_t kWatchTextBytes = 512;

char gOwnEditorCommand[kSettingBytes];
char gOwnWatchList[kSettingBytes];
// The buffers in use. BindDevToolSettings can point them at the caller's storage, and they are
// never null.
char* gEditorCommandBuf = gOwnEditorCommand;
char* gWatchListBuf = gOwnWatchList;

char gEditorScriptName[kSettingBytes];
int32_t gEditorLine = 0;
char* gDevClipboardText = nullptr;  // allocated on first use
size_t gDevClipboardLength = 0;

StatusBarSink gStatusBar = nullptr;
uint32_t gLastWatchUpdate = 0;
bool gWatchUpdated = false;

class SpawnDevToolLauncher : public DevToolLauncher {
 public:
  bool Spawn(const std::vector<std::string>& argv, const std::string& workingFolder) override {
    return plat::SpawnDetached(argv, workingFolder);
  }
};
SpawnDevToolLauncher gSpawnLauncher;
// Null means gSpawnLauncher, which starts real processes.
DevToolLauncher* gLauncher = nullptr;
DevToolLauncher& Launch() { return gLauncher ? *gLauncher : gSpawnLauncher; }

bool IsDevelopment() { return GetRunMode() == RUN_MODE_DEVELOPMENT; }

// Cuts by bytes to size - 1 and terminates the result; a size of 0 writes nothing.
void CopyCut(char* out, size_t size, const std::string& text) {
  if (!size) return;
  const size_t n = std::min(text.size(), size - 1);
  std::memcpy(out, text.data(), n);
  out[n] = '\0';
}

// Replaces one occurrence, in the first word that has it; later ones stay as they are.
bool ReplaceFirst(std::vector<std::string>& words, const char* placeholder, const std::string& value) {
  for (std::string& w : words) {
    const size_t at = w.find(placeholder);
    if (at != std::string::npos) {
      w.replace(at, std::strlen(placeholder), value);
      return true;
    }
  }
  return false;
}

bool IsReadable(const std::string& path) {
  FILE* f = plat::OpenRegularStream(path.c_str());
  if (!f) return false;
  std::fclose(f);
  return true;
}

// Folder separators of engine names and of this system both count.
size_t LastSeparator(const std::string& path) { return path.find_last_of("/\\"); }

}  // namespace

bool RegisterDevToolBuiltins() {
  ScriptErrorHooks& errors = GetScriptErrorHooks();
  errors.updateWatchList = UpdateWatchList;
  errors.openEditorAtLine = OpenEditorAtLine;
  // A hook that is already installed wins over the setting.
  if (!errors.autoOpenErrorLine) errors.autoOpenErrorLine = [] { return GetAutoOpenErrorLine() != 0; };
  GetVmHooks().updateWatchList = UpdateWatchList;
  return true;
}

// Only the pointers are kept, so the caller's buffers must outlive their use here. Null goes back
// to the module's own buffer.
void BindDevToolSettings(char* editorCommand, char* watchList) {
  gEditorCommandBuf = editorCommand ? editorCommand : gOwnEditorCommand;
  gWatchListBuf = watchList ? watchList : gOwnWatchList;
}
char* GetEditorCommand() { return gEditorCommandBuf; }
char* GetWatchList() { return gWatchListBuf; }

void SetDevToolLauncher(DevToolLauncher* launcher) { gLauncher = launcher; }

std::vector<std::string> BuildEditorArgv(const char* commandTemplate, const std::string& sourcePath, int32_t line) {
  std::vector<std::string> words;
  std::string word;
  bool inWord = false, quoted = false;
  for (const char* p = commandTemplate; *p; ++p) {
    if (*p == '"') {
      quoted = !quoted;
      // A quote alone opens a word, so "" yields an empty argument.
      inWord = true;
    } else if (*p == ' ' && !quoted) {
      if (inWord) words.push_back(word);
      word.clear();
      inWord = false;
    } else {
      word += *p;
      inWord = true;
    }
  }
  if (inWord) words.push_back(word);
  ReplaceFirst(words, "%fn%", sourcePath);
  ReplaceFirst(words, "%line%", std::to_string(line));
  return words;
}

void OpenEditorAtLine(const char* objectName, int32_t line) {
  if (!IsDevelopment() || !gEditorCommandBuf[0] || !objectName) return;
  std::string base = objectName;
  if (size_t s = LastSeparator(base); s != std::string::npos) base.erase(0, s + 1);
  if (size_t dot = base.rfind('.'); dot != std::string::npos) base.erase(dot);
  CallLeaveFullscreenHook();

  std::string source;
  // The source is searched for only when the command asks for it; if the object file is not found
  // then, no editor starts.
  if (std::strstr(gEditorCommandBuf, "%fn%")) {
    char found[260];
    const std::string objectFile = base + ".vlo";
    if (!ResolveDataFilePath(objectFile.c_str(), found)) return;
    // The sources lie in the parent of the folder that holds the object.
    std::string path = found;
    const size_t fileSep = LastSeparator(path);
    std::string folder = fileSep == std::string::npos ? std::string() : path.substr(0, fileSep);
    std::string stem = fileSep == std::string::npos ? path : path.substr(fileSep + 1);
    if (size_t dot = stem.rfind('.'); dot != std::string::npos) stem.erase(dot);
    const size_t parentSep = LastSeparator(folder);
    // For /game/obj/main.vlo the parent is /game/, and the source /game/main.txt or else
    // /game/main.vls. For obj/main.vlo the parent is empty, which means the working folder.
    const std::string parent = parentSep == std::string::npos ? std::string() : folder.substr(0, parentSep + 1);
    source = parent + stem + ".txt";
    if (!IsReadable(source)) source = parent + stem + ".vls";
  }
  Launch().Spawn(BuildEditorArgv(gEditorCommandBuf, source, line), "");
}

// Returns 1 when the compiler was started, which says nothing about its result, and 0 in every
// other case.
int RunScriptCompiler() {
  if (!IsDevelopment()) return 0;
  namespace fs = std::filesystem;
  const char* dropped = GetDroppedFileName();
  if (!dropped || !dropped[0]) return 0;
  // The dropped file must be an existing file below the working folder.
  std::error_code ec;
  const fs::path root = fs::weakly_canonical(fs::current_path(ec), ec);
  if (ec) return 0;
  const fs::path source = fs::weakly_canonical(fs::path(dropped), ec);
  if (ec || !fs::is_regular_file(source, ec)) return 0;
  // Both paths are canonical by now, so links and ".." parts are resolved before the comparison.
  // An empty result or a leading ".." means the file is not below the root.
  auto rel = source.lexically_relative(root);
  if (rel.empty() || *rel.begin() == "..") return 0;
  const std::string folder = source.parent_path().string();
  std::vector<std::string> argv = {folder + "/VelarnCompile.exe", "/f", "/t", "/d", "/txt", "/s" + source.string()};
  return Launch().Spawn(argv, folder) ? 1 : 0;
}

void SetEditorPosition(const char* scriptName, int32_t line) {
  CopyCut(gEditorScriptName, sizeof gEditorScriptName, scriptName ? scriptName : "");
  gEditorLine = line;
}

void ResetTextReport() {
  if (!IsDevelopment()) return;
  if (!gDevClipboardText) {
    gDevClipboardText = static_cast<char*>(std::calloc(kReportBytes, 1));
    if (!gDevClipboardText) return;
  }
  const int n = std::snprintf(gDevClipboardText, kReportBytes, "%s.vls(%d)\n", gEditorScriptName, gEditorLine);
  // snprintf returns the length it wanted to write, so it is limited to what the buffer can hold.
  gDevClipboardLength = n < 0 ? 0 : std::min(static_cast<size_t>(n), kReportBytes - 1);
}

void AppendTextReport(const char* text) {
  if (!IsDevelopment() || !text) return;
  if (!gDevClipboardText) {  // allocated on first use, empty
    gDevClipboardText = static_cast<char*>(std::calloc(kReportBytes, 1));
    if (!gDevClipboardText) return;
    gDevClipboardLength = 0;
  }
  const size_t len = std::strlen(text);
  // Text that no longer fits whole is not appended.
  if (gDevClipboardLength + len > kReportBytes - 1) return;
  std::memcpy(gDevClipboardText + gDevClipboardLength, text, len + 1);
  gDevClipboardLength += len;
}

const char* GetTextReport() { return gDevClipboardText ? gDevClipboardText : ""; }

StatusBarSink GetStatusBarSink() { return gStatusBar; }

void SetStatusBarSink(StatusBarSink sink) {
  gStatusBar = sink;
  // Lets the next UpdateWatchList reach the new sink at once, without the pause between updates.
  gWatchUpdated = false;
}

std::string FormatWatchList(const char* list) {
  std::string out;
  std::string rest = list ? list : "";
  size_t start = 0;
  while (start <= rest.size()) {
    size_t end = rest.find(' ', start);
    if (end == std::string::npos) end = rest.size();
    const std::string name = rest.substr(start, end - start);
    start = end + 1;
    if (name.empty() || (name[0] != '@' && name[0] != '#')) continue;
    const ScriptValue* v = FindSharedVariable(VariableNameHash(name.c_str()));
    char piece[kWatchTextBytes];
    if (v && v->type == VT_INT)
      std::snprintf(piece, sizeof piece, "%d ", v->i);
    else if (v && v->type == VT_FLOAT)
      std::snprintf(piece, sizeof piece, "%e ", static_cast<double>(v->f));
    else if (v && v->type == VT_STRING)
      std::snprintf(piece, sizeof piece, "\"%s\" ", v->str ? v->str->text : "");
    else
      std::snprintf(piece, sizeof piece, "??? ");
    out += piece;
    // The whole text is cut to 511 bytes, and the names after that point are not looked up.
    if (out.size() >= kWatchTextBytes - 1) {
      out.resize(kWatchTextBytes - 1);
      break;
    }
  }
  return out;
}

void UpdateWatchList() {
  if (!gStatusBar || !gWatchListBuf) return;
  const uint32_t now = TimeGetTime();
  // The unsigned difference stays right when the clock wraps: from 0xFFFFFFFE to 5 it is 7, still
  // under 10, so the update is skipped. The flag lets the first call through whatever the clock
  // says.
  if (gWatchUpdated && now - gLastWatchUpdate < 10) return;
  gWatchUpdated = true;
  gLastWatchUpdate = now;
  gStatusBar(FormatWatchList(gWatchListBuf).c_str());
}
