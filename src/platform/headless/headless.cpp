/*
 * Stands in for windows, message boxes and system queries when there is no display. Window events
 * are only logged, and boxes are answered at once from a script or by a default, then recorded.
 * System queries return an override when one is set and otherwise ask the machine. The accessors
 * at the end give one shared instance of each class, so a test and the code it runs see the same
 * script, records and overrides.
 */
#include "platform/headless/headless.h"

#include <sys/statfs.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <thread>

namespace plat {

void HeadlessWindows::OnCreate(WindowHandle handle, WindowRec& rec) {
  if (logToStderr) std::fprintf(stderr, "[window %u] created %dx%d title \"%s\"\n", handle, rec.width, rec.height, rec.title.c_str());
}

void HeadlessWindows::OnTitle(WindowHandle handle, const std::string& title) {
  if (logToStderr) std::fprintf(stderr, "[window %u] title \"%s\"\n", handle, title.c_str());
}

void HeadlessWindows::OnSize(WindowHandle handle, int width, int height) {
  if (logToStderr) std::fprintf(stderr, "[window %u] size %dx%d\n", handle, width, height);
}

void HeadlessWindows::OnStatusText(WindowHandle handle, const std::string& text) {
  if (logToStderr) std::fprintf(stderr, "[window %u] status \"%s\"\n", handle, text.c_str());
}

namespace {

const char* ButtonName(int id) {
  switch (id) {
    case IDOK: return "OK";
    case IDCANCEL: return "Cancel";
    case IDRETRY: return "Retry";
    case IDYES: return "Yes";
    case IDNO: return "No";
  }
  return "?";
}

// The answer when no usable script entry exists: the affirmative button of each set.
int FirstButton(BoxButtons buttons) {
  switch (buttons) {
    case BoxButtons::RetryCancel: return IDRETRY;
    case BoxButtons::YesNo: return IDYES;
    default: return IDOK;  // OK and OK/Cancel
  }
}

// Keeps a scripted answer from being one that the box has no button for.
bool Offers(BoxButtons buttons, int id) {
  switch (buttons) {
    case BoxButtons::Ok: return id == IDOK;
    case BoxButtons::RetryCancel: return id == IDRETRY || id == IDCANCEL;
    case BoxButtons::YesNo: return id == IDYES || id == IDNO;
    case BoxButtons::OkCancel: return id == IDOK || id == IDCANCEL;
  }
  return false;
}

}  // namespace

int HeadlessBoxes::Show(const BoxRequest& request) {
  int answer = FirstButton(request.buttons);
  if (!script_.empty()) {
    int scripted = script_.front();
    // The entry is used up even when it does not fit: a scripted IDYES on an OK/Cancel box is
    // dropped and the box answers IDOK.
    script_.pop_front();
    if (Offers(request.buttons, scripted)) answer = scripted;
  }
  // Keeps a caller that retries forever from hanging the run. With retryLimit 3, the same text
  // gets IDRETRY three times and IDCANCEL the fourth; a different text starts the count again.
  if (request.buttons == BoxButtons::RetryCancel && retryLimit > 0) {
    if (request.textUtf8 != retryText_) {
      retryText_ = request.textUtf8;
      retries_ = 0;
    }
    if (answer == IDRETRY && ++retries_ > retryLimit) answer = IDCANCEL;
  } else {
    // A box of another kind in between also restarts the count.
    retryText_.clear();
    retries_ = 0;
  }
  // The answer is already fixed here, so a script set by the callback takes effect from the next
  // box. The record is added after the callback returns.
  if (whileOpen) whileOpen(request);
  // The transcript is bounded so that a long run cannot grow it without end; boxes beyond the
  // limit are only counted.
  if (transcript.size() < kTranscriptLimit) transcript.push_back(BoxRecord{request, answer});
  else ++boxesNotKept;
  if (writeToStderr)
    std::fprintf(stderr, "[box] caption \"%s\" text \"%s\" -> %s\n", request.captionUtf8.c_str(), request.textUtf8.c_str(),
                 ButtonName(answer));
  return answer;
}

bool HeadlessBoxes::ShowNotice(WindowHandle, const std::string& titleUtf8, const std::string& textUtf8) {
  noticeOpen_ = true;
  notices.push_back("open: " + titleUtf8 + " / " + textUtf8);
  if (writeToStderr) std::fprintf(stderr, "[notice] \"%s\" \"%s\"\n", titleUtf8.c_str(), textUtf8.c_str());
  return true;
}

void HeadlessBoxes::CloseNotice() {
  // Closing with no notice open leaves no record, so each "close" follows an "open".
  if (!noticeOpen_) return;
  noticeOpen_ = false;
  notices.push_back("close");
}

// Replaces whatever was left of an earlier script.
void HeadlessBoxes::Script(std::vector<int> answers) { script_.assign(answers.begin(), answers.end()); }

bool HeadlessSystem::GetClipboardText(std::string& utf8) {
  // The text is copied even when the result is false, so callers must go by the result.
  utf8 = clipboard;
  return hasClipboard;
}

bool HeadlessSystem::SetClipboardText(const std::string& utf8) {
  clipboard = utf8;
  hasClipboard = true;
  return true;
}

// Finds the line by its start and turns its kB into bytes: "MemAvailable:   2048 kB" gives
// 2097152. A missing line or one without a number gives 0.
uint64_t ParseMemAvailable(const std::string& meminfo) {
  std::istringstream in(meminfo);
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("MemAvailable:", 0) != 0) continue;
    const char* p = line.c_str() + 13;
    while (*p == ' ' || *p == '\t') ++p;
    if (*p < '0' || *p > '9') return 0;
    uint64_t kb = 0;
    for (; *p >= '0' && *p <= '9'; ++p) {
      if (kb > (UINT64_MAX / 10240)) return UINT64_MAX;  // absurd, but no overflow
      kb = kb * 10 + static_cast<uint64_t>(*p - '0');
    }
    return kb * 1024;
  }
  return 0;
}

uint64_t HeadlessSystem::AvailablePhysMemory() {
  // Zero is a valid override; only a negative value reads the real figure, which is 0 when
  // /proc/meminfo cannot be opened.
  if (memoryOverride >= 0) return static_cast<uint64_t>(memoryOverride);
  std::ifstream in("/proc/meminfo");
  if (!in) return 0;
  std::stringstream text;
  text << in.rdbuf();
  return ParseMemAvailable(text.str());
}

uint32_t HeadlessSystem::ProcessorCount() {
  if (processorOverride >= 0) return static_cast<uint32_t>(processorOverride);
  // The standard library may return 0 here when it cannot tell, so callers must allow for that.
  return std::thread::hardware_concurrency();
}

bool HeadlessSystem::IsFixedDisk(const std::string& path) {
  if (fixedDiskOverride >= 0) return fixedDiskOverride != 0;
  struct statfs fs{};
  // A path that cannot be queried counts as fixed, as does any file system type not listed below.
  if (statfs(path.c_str(), &fs) != 0) return true;
  switch (static_cast<unsigned long>(fs.f_type)) {
    case 0x9660:      // iso9660
    case 0x15013346:  // udf
    case 0x6969:      // nfs
    case 0xFF534D42:  // cifs
    case 0xFE534D42:  // smb2
    case 0x517B:      // smb
    case 0x65735546:  // fuse
    case 0x4d44:      // vfat (usually a removable stick)
    case 0x2011BAB0:  // exfat
      return false;
  }
  return true;
}

HeadlessWindows& HeadlessWindowSystem() {
  static HeadlessWindows windows;
  return windows;
}
HeadlessBoxes& HeadlessMessageBoxes() {
  static HeadlessBoxes boxes;
  return boxes;
}
HeadlessSystem& HeadlessSys() {
  static HeadlessSystem system;
  return system;
}

}  // namespace plat
