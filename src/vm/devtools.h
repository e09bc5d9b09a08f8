// Development-mode helpers for the script author: the script compiler for a dropped
// source, the external editor at a script line, the status-bar watch list and the text
// report of the current message. Nothing here acts in product mode.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Installs UpdateWatchList and OpenEditorAtLine in the interpreter's and the error
// reporter's hooks (only those fields change). True.
bool RegisterDevToolBuiltins();

// The editor command template ("%fn%", "%line%") and the watch list, 260-byte buffers.
// Start-up binds its own buffers so that edits there are seen here; null: our own.
void BindDevToolSettings(char* editorCommand, char* watchList);
char* GetEditorCommand();
char* GetWatchList();

// Starts programs with an argv vector and a working folder (empty: unchanged); never a shell.
class DevToolLauncher {
 public:
  virtual ~DevToolLauncher() = default;
  virtual bool Spawn(const std::vector<std::string>& argv, const std::string& workingFolder) = 0;
};
class RecordingDevToolLauncher : public DevToolLauncher {
 public:
  struct Call {
    std::vector<std::string> argv;
    std::string workingFolder;
  };
  bool Spawn(const std::vector<std::string>& argv, const std::string& workingFolder) override {
    calls.push_back({argv, workingFolder});
    return true;
  }
  std::vector<Call> calls;
};
void SetDevToolLauncher(DevToolLauncher* launcher);  // null: posix_spawn

// The template split into words at blanks (double quotes group and are dropped), then
// the first "%fn%" replaced by the source path and the first "%line%" by the number,
// each inside its one word.
std::vector<std::string> BuildEditorArgv(const char* commandTemplate, const std::string& sourcePath, int32_t line);
// Opens the editor at a line of the source of a script object (development mode).
void OpenEditorAtLine(const char* objectName, int32_t line);
// Starts the script compiler on the dropped source: nonzero when started. The source
// must be an existing file below the working folder.
int RunScriptCompiler();

// The text report of the current message (8,191 bytes at most).
void SetEditorPosition(const char* scriptName, int32_t line);
void ResetTextReport();
void AppendTextReport(const char* text);
const char* GetTextReport();  // empty before the first reset

// The status bar's simple-mode text; no sink means there is no status bar.
using StatusBarSink = void (*)(const char* cp932);
void SetStatusBarSink(StatusBarSink sink);
StatusBarSink GetStatusBarSink();
// The watch list's text for the eternal and global variables named in list.
std::string FormatWatchList(const char* list);
// Refreshes the status bar, at most once per 10 ms.
void UpdateWatchList();
