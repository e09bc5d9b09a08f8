// The headless backend: an in-memory window system whose queue tests inject into,
// message boxes answered from a script (first button by default) with a transcript on
// stderr, and an in-memory clipboard.
#pragma once
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <vector>
#include "platform/dialogs.h"
#include "platform/system.h"
#include "platform/window.h"

namespace plat {

// The window table and queue shared by both backends.
class QueueWindowSystem : public WindowSystem {
 public:
  WindowHandle CreateMainWindow(const WindowDesc& desc) override;
  void DestroyWindow(WindowHandle window) override;
  bool IsWindow(WindowHandle window) override;
  void SetTitle(WindowHandle window, const std::string& utf8) override;
  std::string GetTitle(WindowHandle window) override;
  void BringToFront(WindowHandle window) override {}
  void Post(WindowHandle window, uint32_t message, uintptr_t wParam, intptr_t lParam) override;
  void PostQuit(int exitCode) override;
  intptr_t Send(WindowHandle window, uint32_t message, uintptr_t wParam, intptr_t lParam) override;
  bool Peek(Message& out) override;
  void Translate(const Message& msg) override;
  intptr_t Dispatch(const Message& msg) override;
  intptr_t DefaultProc(WindowHandle window, uint32_t message, uintptr_t wParam, intptr_t lParam) override;
  void SetClientSize(WindowHandle window, int width, int height) override;
  void GetClientSize(WindowHandle window, int* width, int* height) override;
  void SetPosition(WindowHandle window, int x, int y) override;
  void GetPosition(WindowHandle window, int* x, int* y) override;
  void SetFullscreen(WindowHandle window, bool on) override;
  bool IsFullscreen(WindowHandle window) override;
  void SetTopmost(WindowHandle window, bool on) override;
  void DesktopSize(int* width, int* height) override;
  bool DisplayBounds(WindowHandle window, int* left, int* top, int* right, int* bottom) override;
  bool EnumDisplayMode(WindowHandle window, int index, DisplayModeInfo* mode) override;
  void ShowCursor(bool show) override { cursorShown = show; }
  void SetStatusText(WindowHandle window, const std::string& utf8) override;
  std::string GetStatusText(WindowHandle window) override;
  void AcceptDroppedFiles(WindowHandle window, bool accept) override;
  bool AcceptsDroppedFiles(WindowHandle window) override;
  void SetMenuBar(WindowHandle window, const std::vector<MenuEntry>& bar) override;
  void ShowMenuBar(WindowHandle window, bool shown) override;
  int MenuBarHeight(WindowHandle window) override;
  void SetFullscreenArea(WindowHandle window, int width, int height, bool smooth) override;
  void RestoreWindow(WindowHandle) override {}
  void WarpPointer(WindowHandle window, int x, int y) override;
  void ConfinePointer(WindowHandle window, const int* rect) override;
  void SetTextInput(WindowHandle, bool on) override { textInput = on; }
  size_t Pending();
  // What the window was last given (tests).
  std::vector<MenuEntry> MenuBarOf(WindowHandle window);
  bool MenuBarShown(WindowHandle window);

  // The headless desktop (one display at 0, 0), its modes (empty: the desktop size at
  // 32 bits), and the cursor state last asked for.
  int desktopWidth = 1920, desktopHeight = 1080;
  std::vector<DisplayModeInfo> displayModes;
  int menuBarHeight = 0;  // what MenuBarHeight answers for a window with a bar
  // The pointer as last warped, its confinement (empty: free), the input method's state.
  int pointerX = 0, pointerY = 0, warps = 0;
  std::vector<int> confinement;
  bool textInput = false;
  bool cursorShown = true;

 protected:
  struct WindowRec {
    std::string title;
    WindowProc proc = nullptr;
    int width = 0, height = 0;
    int x = 0, y = 0;
    bool fullscreen = false, topmost = false, acceptsDrops = false;
    std::string statusText;
    std::vector<MenuEntry> menu;
    bool menuShown = true;
    int areaWidth = 0, areaHeight = 0;
    int savedX = 0, savedY = 0, savedWidth = 0, savedHeight = 0;
  };
  WindowRec* Find(WindowHandle window);
  virtual void OnCreate(WindowHandle, WindowRec&) {}
  virtual void OnDestroy(WindowHandle) {}
  virtual void OnTitle(WindowHandle, const std::string&) {}
  virtual void OnStatusText(WindowHandle, const std::string&) {}
  virtual void OnSize(WindowHandle, int, int) {}
  WindowProc ProcOf(WindowHandle window);

  std::mutex queueLock_;
  std::deque<Message> queue_;
  std::map<WindowHandle, WindowRec> windows_;
  WindowHandle nextHandle_ = 1;
};

class HeadlessWindows : public QueueWindowSystem {
 public:
  // Window creation and titles go to stderr when set (the --headless run).
  bool logToStderr = false;

 protected:
  void OnCreate(WindowHandle handle, WindowRec& rec) override;
  void OnTitle(WindowHandle handle, const std::string& title) override;
  void OnStatusText(WindowHandle handle, const std::string& text) override;
  void OnSize(WindowHandle handle, int width, int height) override;
};

struct BoxRecord {
  BoxRequest request;
  int answer;
};

class HeadlessBoxes : public MessageBoxes {
 public:
  int Show(const BoxRequest& request) override;
  bool ShowNotice(WindowHandle owner, const std::string& titleUtf8, const std::string& textUtf8) override;
  void CloseNotice() override;
  // Answers for the next boxes, in order; when the script runs out, the first button.
  void Script(std::vector<int> answers);
  // The first boxes of the run; later ones are only counted, so a box that repeats for
  // ever does not hold every copy in memory.
  static constexpr size_t kTranscriptLimit = 4096;
  std::vector<BoxRecord> transcript;
  size_t boxesNotKept = 0;
  std::vector<std::string> notices;  // "open: title / text" and "close"
  bool writeToStderr = true;
  // Runs while each box is "open" (the modal loop), e.g. to check what it sees.
  void (*whileOpen)(const BoxRequest&) = nullptr;
  // When not 0: a Retry/Cancel box shown again with the same text after this many Retry
  // answers in a row is answered Cancel (an unattended run takes the cancel road).
  int retryLimit = 0;

 private:
  std::deque<int> script_;
  bool noticeOpen_ = false;
  std::string retryText_;
  int retries_ = 0;
};

class HeadlessSystem : public System {
 public:
  bool GetClipboardText(std::string& utf8) override;
  bool SetClipboardText(const std::string& utf8) override;
  uint64_t AvailablePhysMemory() override;
  uint32_t ProcessorCount() override;
  bool IsFixedDisk(const std::string& path) override;

  std::string clipboard;
  bool hasClipboard = false;
  // Overrides for tests; negative / empty means "ask the machine".
  int64_t memoryOverride = -1;
  int64_t processorOverride = -1;
  int fixedDiskOverride = -1;  // 0 or 1
};

HeadlessWindows& HeadlessWindowSystem();
HeadlessBoxes& HeadlessMessageBoxes();
HeadlessSystem& HeadlessSys();

}  // namespace plat
