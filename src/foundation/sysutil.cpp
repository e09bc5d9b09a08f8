/*
 * Wraps platform services and keeps three pieces of state: the append mark, the processor count
 * and whether the notice is open. SetClipboardText sets the mark and AppendClipboardText uses it
 * up, so of two appends in a row the second replaces the clipboard.
 */
#include "foundation/sysutil.h"

#include <cstring>
#include <string>

#include "foundation/hub.h"
#include "foundation/sjis.h"
#include "foundation/texts.h"
#include "platform/platform.h"

namespace {

constexpr size_t kClipboardLimit = 4096;

bool gClipboardMark = false;
int gProcessorCount = 0;  // 0 = not asked yet
bool gBootDialogOpen = false;

}  // namespace

int SetClipboardText(const char* cp932) {
  bool ok = plat::Sys().SetClipboardText(Cp932ToUtf8(cp932));
  gClipboardMark = true;
  return ok ? 0 : -1;
}

int AppendClipboardText(const char* cp932) {
  std::string text = cp932;
  if (gClipboardMark) {
    std::string currentUtf8;
    std::string current;
    if (plat::Sys().GetClipboardText(currentUtf8)) current = Utf8ToCp932(currentUtf8);
    if (current.size() > kClipboardLimit - 1) current.resize(kClipboardLimit - 1);
    // Text that does not fit drops the old content instead of being cut: 4,000 bytes plus 95 are
    // joined, 4,000 plus 96 leave the new text alone.
    if (current.size() + text.size() >= kClipboardLimit) {
      if (text.size() > kClipboardLimit - 1) text.resize(kClipboardLimit - 1);
    } else {
      text = current + text;
    }
  }
  gClipboardMark = false;
  return plat::Sys().SetClipboardText(Cp932ToUtf8(text)) ? 0 : -1;
}

uint32_t GetAvailablePhysMemory() {
  uint64_t bytes = plat::Sys().AvailablePhysMemory();
  if (bytes == 0) return 1048576u;
  // Plenty of memory must not read as none: clamp to the largest value.
  if (bytes >= 0xFFFFFFFFull) return 0xFFFFFFFFu;
  return static_cast<uint32_t>(bytes);
}

int IsWindowsNt() { return 1; }
int IsWindowsNt6OrLater() { return 1; }

int HasMmx() {
#if defined(__x86_64__) || defined(__i386__)
  static const int mmx = __builtin_cpu_supports("mmx") ? 1 : 0;
  return mmx;
#else
  return 0;
#endif
}

int GetProcessorCount() {
  if (gProcessorCount == 0) {
    uint32_t n = plat::Sys().ProcessorCount();
    // An unknown count is stored as 1, which also keeps 0 free to mean not asked yet.
    gProcessorCount = n == 0 ? 1 : static_cast<int>(n);
  }
  return gProcessorCount;
}

void ResetSystemCaches() {
  gProcessorCount = 0;
  gClipboardMark = false;
}

int ShowBootDialog(WindowHandle owner, const char* templateName) {
  // This comes before the name check, so an unknown template name also closes an open notice.
  if (gBootDialogOpen) CloseBootDialog();
  if (!templateName || std::strcmp(templateName, "NAMECACHE") != 0) return -1;
  if (!plat::Boxes().ShowNotice(owner, kMsgBootTitle, Cp932ToUtf8(kMsgBootText))) return -1;
  gBootDialogOpen = true;
  PumpMessages();
  return 0;
}

int CloseBootDialog() {
  if (!gBootDialogOpen) return 1;
  plat::Boxes().CloseNotice();
  // Cleared before the messages are pumped, so a close requested during the pump finds nothing
  // open and returns 1.
  gBootDialogOpen = false;
  PumpMessages();
  return 0;
}
