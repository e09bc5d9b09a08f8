// The development debug log: one line per entry, appended and closed each time so that
// entries survive a crash and another program may read the file meanwhile.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "foundation/fastread.h"
#include "foundation/msgbox.h"
#include "platform/files.h"
#include "vm/builtins_general.h"
#include "vm/runmode.h"

namespace {

LocalTimeSource gTimeSource = nullptr;

constexpr char kLogName[] = "debugout.log";

}  // namespace

void SetLocalTimeSource(LocalTimeSource source) { gTimeSource = source; }

bool GetLocalTime(std::tm* out);  // shared with strdate$ / strtime$
bool GetLocalTime(std::tm* out) {
  if (gTimeSource) return gTimeSource(out);
  std::time_t now = std::time(nullptr);
  return localtime_r(&now, out) != nullptr;
}

std::string FormatDebugLogLine(const std::tm& when, const char* text) {
  char prefix[32];
  std::snprintf(prefix, sizeof prefix, "%02d%02d%02d_%02d%02d ", when.tm_year % 100, (when.tm_mon + 1) % 100,
                when.tm_mday % 100, when.tm_hour % 100, when.tm_min % 100);
  std::string line = prefix;
  // The log is a text file of the original platform: every line break is CR LF on disk.
  for (const char* p = text; *p; ++p) {
    if (*p == '\n') line += '\r';
    line += *p;
  }
  line += "\r\n";
  return line;
}

void WriteDebugLog(const char* text) {
  if (GetRunMode() != RUN_MODE_DEVELOPMENT) return;
  std::tm when{};
  if (!GetLocalTime(&when)) return;
  std::string line = FormatDebugLogLine(when, text ? text : "");
  // Opened at its own name only: a link planted there never receives the text.
  int fd = plat::OpenLogForAppend(MakeSaveDataPath(kLogName));
  if (fd < 0) return;  // a log that cannot be opened loses the entry silently
  for (size_t done = 0; done < line.size();) {
    ssize_t n = ::write(fd, line.data() + done, line.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  ::close(fd);
}

void OpenDebugLog() {
  CallLeaveFullscreenHook();
  std::string path = MakeSaveDataPath(kLogName);
  if (path.empty() || path[0] != '/') path = "./" + path;  // never read as an option
  Launcher().Spawn({"xdg-open", path});
}
