// Window handles and the message numbers the engine uses, as its own constants.
#pragma once
#include <cstdint>

using WindowHandle = uint32_t;  // 0 = no window

enum : uint32_t {
  WM_NULL = 0x0000,
  WM_CREATE = 0x0001,
  WM_DESTROY = 0x0002,
  WM_SIZE = 0x0005,
  WM_ACTIVATE = 0x0006,
  WM_SETFOCUS = 0x0007,
  WM_KILLFOCUS = 0x0008,
  WM_PAINT = 0x000F,
  WM_CLOSE = 0x0010,
  WM_QUIT = 0x0012,
  WM_ACTIVATEAPP = 0x001C,
  WM_WINDOWPOSCHANGED = 0x0047,
  WM_COPYDATA = 0x004A,
  WM_KEYDOWN = 0x0100,
  WM_KEYUP = 0x0101,
  WM_CHAR = 0x0102,
  WM_SYSKEYDOWN = 0x0104,
  WM_SYSKEYUP = 0x0105,
  WM_COMMAND = 0x0111,
  WM_SYSCOMMAND = 0x0112,
  WM_TIMER = 0x0113,
  WM_INITMENU = 0x0116,
  WM_MENUSELECT = 0x011F,
  WM_MOUSEMOVE = 0x0200,
  WM_LBUTTONDOWN = 0x0201,
  WM_LBUTTONUP = 0x0202,
  WM_LBUTTONDBLCLK = 0x0203,
  WM_RBUTTONDOWN = 0x0204,
  WM_RBUTTONUP = 0x0205,
  WM_RBUTTONDBLCLK = 0x0206,
  WM_MBUTTONDOWN = 0x0207,
  WM_MBUTTONUP = 0x0208,
  WM_MBUTTONDBLCLK = 0x0209,
  WM_MOUSEWHEEL = 0x020A,
  WM_DROPFILES = 0x0233,
  WM_MOUSELEAVE = 0x02A3,
  WM_USER = 0x0400,
  WM_APP_COMPILED = 0x9002,
  WM_APP_FORGET_DROP = 0x9003,
  WM_APP_STARTUP = 0x9005,
  WM_APP_SHUTDOWN = 0xA00B,
};

#include <string>
#include <vector>

namespace plat {

using WindowProc = intptr_t (*)(WindowHandle window, uint32_t message, uintptr_t wParam, intptr_t lParam);

struct Message {
  WindowHandle window = 0;
  uint32_t message = 0;
  uintptr_t wParam = 0;
  intptr_t lParam = 0;
};

struct DisplayModeInfo {
  int width = 0, height = 0;
  int bitsPerPixel = 0;
  int refreshRate = 0;  // Hz; 0 when the display does not say
};

// WM_WINDOWPOSCHANGED carries in wParam what became of the window.
enum : uintptr_t { kWindowPlaced = 0, kWindowMinimised = 1, kWindowMaximised = 2 };

// One entry of a menu bar: a command (id), a separator or a popup with entries.
struct MenuEntry {
  uint32_t id = 0;    // the command id of WM_COMMAND; 0 for popups and separators
  std::string label;  // UTF-8; "&" marks the mnemonic, a tab comes before the key hint
  bool separator = false;
  bool help = false;  // the right-aligned popup of the bar
  bool checked = false;
  bool grayed = false;
  std::vector<MenuEntry> items;  // a popup's entries
};

struct WindowDesc {
  std::string titleUtf8;
  int width = 640;
  int height = 480;
  WindowProc proc = nullptr;  // the window procedure every dispatched or sent message reaches
};

// Windows and their one message queue. Post may be called from any thread; everything
// else belongs to the main thread. Send calls the window procedure directly, so it nests.
class WindowSystem {
 public:
  virtual ~WindowSystem() = default;
  virtual WindowHandle CreateMainWindow(const WindowDesc& desc) = 0;
  // Sends WM_DESTROY to the window procedure, then forgets the window.
  virtual void DestroyWindow(WindowHandle window) = 0;
  virtual bool IsWindow(WindowHandle window) = 0;
  virtual void SetTitle(WindowHandle window, const std::string& utf8) = 0;
  virtual std::string GetTitle(WindowHandle window) = 0;
  virtual void BringToFront(WindowHandle window) = 0;

  virtual void Post(WindowHandle window, uint32_t message, uintptr_t wParam, intptr_t lParam) = 0;
  virtual void PostQuit(int exitCode) = 0;
  virtual intptr_t Send(WindowHandle window, uint32_t message, uintptr_t wParam, intptr_t lParam) = 0;
  // Takes the next waiting message without blocking; false when none is waiting.
  virtual bool Peek(Message& out) = 0;
  // Key presses produce character messages.
  virtual void Translate(const Message& msg) = 0;
  virtual intptr_t Dispatch(const Message& msg) = 0;
  // Default processing: WM_CLOSE destroys the window; everything else gives 0.
  virtual intptr_t DefaultProc(WindowHandle window, uint32_t message, uintptr_t wParam, intptr_t lParam) = 0;

  // Placement, for the window and screen modes. Sizes are of the client area; a
  // position is the outer top-left corner of the window's frame on the desktop.
  virtual void SetClientSize(WindowHandle window, int width, int height) = 0;
  virtual void GetClientSize(WindowHandle window, int* width, int* height) = 0;
  virtual void SetPosition(WindowHandle window, int x, int y) = 0;
  virtual void GetPosition(WindowHandle window, int* x, int* y) = 0;
  // The bounds (right and bottom exclusive) of the display the window is on, or of the
  // first display for window 0; false when unknown.
  virtual bool DisplayBounds(WindowHandle window, int* left, int* top, int* right, int* bottom) = 0;
  // The modes of that display, index 0, 1, ...; false past the last.
  virtual bool EnumDisplayMode(WindowHandle window, int index, DisplayModeInfo* mode) = 0;
  // Full screen is the desktop-sized window; leaving it restores the previous placement.
  virtual void SetFullscreen(WindowHandle window, bool on) = 0;
  virtual bool IsFullscreen(WindowHandle window) = 0;
  virtual void SetTopmost(WindowHandle window, bool on) = 0;
  virtual void DesktopSize(int* width, int* height) = 0;
  virtual void ShowCursor(bool show) = 0;

  // The development status bar's text (empty: none shown).
  virtual void SetStatusText(WindowHandle window, const std::string& utf8) = 0;
  virtual std::string GetStatusText(WindowHandle window) = 0;
  // The window's menu bar (empty: none). Opening it posts WM_INITMENU, then WM_MENUSELECT
  // with the popup's flags (not 0xFFFF) in the high word of wParam; choosing an item posts
  // WM_COMMAND with the id; closing it posts WM_MENUSELECT with 0xFFFF in the high word of
  // wParam and lParam 0. Windowed, the bar lies above the client area.
  virtual void SetMenuBar(WindowHandle window, const std::vector<MenuEntry>& bar) = 0;
  // In full screen the bar is drawn over the picture only while shown.
  virtual void ShowMenuBar(WindowHandle window, bool shown) = 0;
  // Its height in client units (0 without a bar).
  virtual int MenuBarHeight(WindowHandle window) = 0;
  // While in full screen the client area is width x height (the display mode the engine
  // chose), scaled to the display and centred with its proportions kept: smoothly to fill it,
  // or by the largest whole factor (sharp) when smooth is false.
  virtual void SetFullscreenArea(WindowHandle window, int width, int height, bool smooth) = 0;
  // Takes a minimised or maximised window back to its normal size.
  virtual void RestoreWindow(WindowHandle window) = 0;
  // Moves the system pointer to a client point.
  virtual void WarpPointer(WindowHandle window, int x, int y) = 0;
  // Keeps the pointer inside the client rectangle {left, top, right, bottom} (inclusive);
  // null lets it go.
  virtual void ConfinePointer(WindowHandle window, const int* rect) = 0;
  // Whether the input method may compose text for the window (off outside text fields).
  virtual void SetTextInput(WindowHandle window, bool on) = 0;
  // Whether dropped files reach the window as WM_DROPFILES.
  virtual void AcceptDroppedFiles(WindowHandle window, bool accept) = 0;
  virtual bool AcceptsDroppedFiles(WindowHandle window) = 0;
};

}  // namespace plat
