// The general-purpose built-ins: message boxes and the debug log, numbers, strings,
// arrays, text files, registry values, variables by name, mounts and host services.
// Each family registers its own table; start-up calls RegisterGeneralBuiltins().
#pragma once
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <deque>
#include <string>
#include <vector>

bool RegisterMessageBoxBuiltins();
bool RegisterNumberBuiltins();
bool RegisterStringBuiltins();
bool RegisterArrayBuiltins();
bool RegisterTextFileBuiltins();
bool RegisterHostBuiltins();
// All of the above; also installs WriteDebugLog as the error reporter's log writer.
bool RegisterGeneralBuiltins();

// ---- argument formatter shared by the boxes and debugout ----
constexpr size_t kFormatBufferBytes = 512;
// Formats arguments 1..argc of the running built-in, each followed by one blank, into
// out (at most 511 bytes of text).
void FormatArgs(char* out, int32_t argc);

// ---- debug log (development mode only) ----
void WriteDebugLog(const char* text);
// The line as it goes to the file: "YYMMDD_HHMM text" and CR LF, line breaks inside the
// text written as CR LF too.
std::string FormatDebugLogLine(const std::tm& when, const char* text);
// Opens the log with the desktop's handler (the error-log menu command).
void OpenDebugLog();

// ---- local time used by the log, strdate$ and strtime$ (tests install a fixed one) ----
using LocalTimeSource = bool (*)(std::tm* out);
void SetLocalTimeSource(LocalTimeSource source);  // null: the system's local time

// ---- services of other subsystems the built-ins call; each may stay null ----
struct GeneralBuiltinHooks {
  void (*updateScreen)() = nullptr;                         // compositor catches up before a box
  void (*armRepeatGuard)(int32_t mask, int32_t count) = nullptr;
  void (*acceptDroppedFiles)(bool accept) = nullptr;
  void (*resetInput)() = nullptr;                           // after the save-path dialog
  void (*setImeOpen)(bool open) = nullptr;
  // 0 volume, 1 speed; false when the dialog does not exist yet.
  bool (*openSettingsDialog)(int32_t which) = nullptr;
};
void SetGeneralBuiltinHooks(const GeneralBuiltinHooks& hooks);
GeneralBuiltinHooks& GetGeneralBuiltinHooks();

// The drop mode a script set with set_drop_mode (the main window reads it).
int32_t GetDropMode();

// ---- launcher: opens URLs and files with the desktop's handler, never through a shell ----
class HostLauncher {
 public:
  virtual ~HostLauncher() = default;
  // argv[0] is the program, looked up in PATH; false when it could not be started.
  virtual bool Spawn(const std::vector<std::string>& argv) = 0;
};
// posix_spawnp of xdg-open with the one argument.
class SpawnLauncher : public HostLauncher {
 public:
  bool Spawn(const std::vector<std::string>& argv) override;
};
class RecordingLauncher : public HostLauncher {
 public:
  bool Spawn(const std::vector<std::string>& argv) override {
    calls.push_back(argv);
    return true;
  }
  std::vector<std::vector<std::string>> calls;
};
HostLauncher& Launcher();
void SetLauncher(HostLauncher* launcher);  // null restores SpawnLauncher
// The URL open_url passes on for a script's address: "http://" + address unless it
// already names http or https; empty when refused (another scheme, blanks or controls).
std::string MakeOpenUrl(const char* address);

// ---- text entry and the save-path chooser ----
struct TextEntryRequest {
  std::string titleCp932;
  std::string promptCp932;
  std::string defaultCp932;
};
struct SavePathRequest {
  std::string titleCp932;      // "テキストの保存"
  std::string filter;          // "TXT Files (*.TXT)" / "*.txt"
  std::string defaultExt;      // "txt"
  std::string initialPath;     // a path of this system
  bool confirmOverwrite = true;
};
enum class ChooserResult { Chosen, Cancelled, Failed };
class HostDialogs {
 public:
  virtual ~HostDialogs() = default;
  // Modal; closes only with OK, so it always gives a text.
  virtual std::string AskText(const TextEntryRequest& request) = 0;
  virtual ChooserResult AskSavePath(const SavePathRequest& request, std::string& path) = 0;
};
// Answers from a script: texts (the default text when none is left) and save paths
// (Cancelled when none is left), recording each request.
class ScriptedDialogs : public HostDialogs {
 public:
  std::string AskText(const TextEntryRequest& request) override;
  ChooserResult AskSavePath(const SavePathRequest& request, std::string& path) override;
  std::deque<std::string> texts;
  std::deque<std::pair<ChooserResult, std::string>> savePaths;
  std::vector<TextEntryRequest> textRequests;
  std::vector<SavePathRequest> saveRequests;
};
HostDialogs& Dialogs();
void SetDialogs(HostDialogs* dialogs);  // null restores the built-in scripted host
ScriptedDialogs& DefaultScriptedDialogs();

// ---- text-file handles ----
size_t OpenTextFileCount();
// A read handle over the bytes as file_open makes it over a content file (fuzzing).
int32_t OpenTextFileFromBytes(const char* data, size_t size);
// Closes every handle a script left open; files being written are completed as
// file_close would (the exit path calls it, like the C runtime's flush at exit).
void CloseAllTextFiles();

// ---- CP932 text helpers behind the string built-ins ----
size_t SjisLength(const char* text);
// Byte offset of character index (clamped to the end).
size_t SjisOffset(const char* text, size_t length, int64_t index);
// Bytes that keep at most max bytes without splitting a double-byte character.
size_t SjisCut(const char* text, size_t length, size_t max);
// The C runtime's atoi, clamped to the int range instead of overflowing.
int32_t ScriptAtoi(const char* text);
