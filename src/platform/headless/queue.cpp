/*
 * Simulates windows as records in a map, with one message queue for all of them. Post appends to
 * the queue, Peek removes from its front, and Dispatch passes the message to the window's
 * procedure through Send. Only the queue is behind queueLock_; the window table is used without
 * it, so Post may come from another thread while the other window calls belong on one. Derived
 * backends follow changes through the On... hooks.
 */
#include "platform/headless/headless.h"

namespace plat {

// Handles count up from 1 and are not reused, so an old handle cannot come to mean a newer window,
// and 0 stays free for "no window". The record is filled before WM_CREATE is delivered, so the
// procedure can already query its window.
WindowHandle QueueWindowSystem::CreateMainWindow(const WindowDesc& desc) {
  WindowHandle handle = nextHandle_++;
  WindowRec& rec = windows_[handle];
  rec.title = desc.titleUtf8;
  rec.proc = desc.proc;
  rec.width = desc.width;
  rec.height = desc.height;
  OnCreate(handle, rec);
  if (rec.proc) rec.proc(handle, WM_CREATE, 0, 0);
  return handle;
}

void QueueWindowSystem::DestroyWindow(WindowHandle window) {
  if (!windows_.count(window)) return;
  // The procedure gets WM_DESTROY while the record still exists and can read its size or title.
  // Messages still queued for the window afterwards do no harm: Send finds no procedure and
  // returns 0.
  Send(window, WM_DESTROY, 0, 0);
  OnDestroy(window);
  windows_.erase(window);
}

bool QueueWindowSystem::IsWindow(WindowHandle window) { return window != 0 && windows_.count(window) != 0; }

void QueueWindowSystem::SetTitle(WindowHandle window, const std::string& utf8) {
  auto it = windows_.find(window);
  if (it == windows_.end()) return;
  it->second.title = utf8;
  // The hook runs even when the title is unchanged, unlike the one for the status text.
  OnTitle(window, utf8);
}

std::string QueueWindowSystem::GetTitle(WindowHandle window) {
  auto it = windows_.find(window);
  return it == windows_.end() ? std::string() : it->second.title;
}

void QueueWindowSystem::Post(WindowHandle window, uint32_t message, uintptr_t wParam, intptr_t lParam) {
  std::lock_guard<std::mutex> lock(queueLock_);
  queue_.push_back(Message{window, message, wParam, lParam});
}

void QueueWindowSystem::PostQuit(int exitCode) {
  // Quitting is an ordinary queued message, so everything posted earlier is seen first. It has
  // window 0, which Dispatch ignores, so the message loop must look for WM_QUIT itself. The cast
  // through intptr_t keeps a negative exit code intact when it is cast back.
  Post(0, WM_QUIT, static_cast<uintptr_t>(static_cast<intptr_t>(exitCode)), 0);
}

WindowProc QueueWindowSystem::ProcOf(WindowHandle window) {
  auto it = windows_.find(window);
  return it == windows_.end() ? nullptr : it->second.proc;
}

// Calls the procedure at once on the caller's thread, ahead of anything still queued.
intptr_t QueueWindowSystem::Send(WindowHandle window, uint32_t message, uintptr_t wParam, intptr_t lParam) {
  WindowProc proc = ProcOf(window);
  if (!proc) return 0;
  return proc(window, message, wParam, lParam);
}

// Does not wait: an empty queue returns false and leaves out as it was.
bool QueueWindowSystem::Peek(Message& out) {
  std::lock_guard<std::mutex> lock(queueLock_);
  if (queue_.empty()) return false;
  out = queue_.front();
  queue_.pop_front();
  return true;
}

size_t QueueWindowSystem::Pending() {
  std::lock_guard<std::mutex> lock(queueLock_);
  return queue_.size();
}

void QueueWindowSystem::Translate(const Message& msg) {
  if (msg.message != WM_KEYDOWN) return;
  uintptr_t vk = msg.wParam;
  uintptr_t ch = 0;
  // Letter key codes are the capitals, and adding 32 makes them lower case: 65 becomes 97. The
  // shift state is not consulted.
  if (vk >= 'A' && vk <= 'Z') ch = vk + 32;
  else if ((vk >= '0' && vk <= '9') || vk == 0x20 || vk == 0x0D || vk == 0x1B || vk == 0x08 || vk == 0x09) ch = vk;
  // The character goes to the back of the queue, behind messages already waiting, and not straight
  // to the window.
  if (ch) Post(msg.window, WM_CHAR, ch, msg.lParam);
}

intptr_t QueueWindowSystem::Dispatch(const Message& msg) {
  if (msg.window == 0) return 0;
  return Send(msg.window, msg.message, msg.wParam, msg.lParam);
}

intptr_t QueueWindowSystem::DefaultProc(WindowHandle window, uint32_t message, uintptr_t, intptr_t) {
  // A procedure that wants to stay open on WM_CLOSE must handle it and not pass it on to here.
  if (message == WM_CLOSE) DestroyWindow(window);
  return 0;
}

// The pointer stays good while other windows come and go, because map entries do not move; it ends
// with its own window's record.
QueueWindowSystem::WindowRec* QueueWindowSystem::Find(WindowHandle window) {
  auto it = windows_.find(window);
  return it == windows_.end() ? nullptr : &it->second;
}

void QueueWindowSystem::SetClientSize(WindowHandle window, int width, int height) {
  WindowRec* rec = Find(window);
  if (!rec || width <= 0 || height <= 0) return;
  const bool changed = rec->width != width || rec->height != height;
  rec->width = width;
  rec->height = height;
  if (changed) OnSize(window, width, height);
  // WM_SIZE is posted even when the size is the same, while the hook above runs only on a change.
  // Width is in the low half and height in the high half: 640 by 480 gives 0x01E00280.
  Post(window, WM_SIZE, 0, static_cast<intptr_t>((width & 0xFFFF) | ((height & 0xFFFF) << 16)));
}

void QueueWindowSystem::GetClientSize(WindowHandle window, int* width, int* height) {
  WindowRec* rec = Find(window);
  *width = rec ? rec->width : 0;
  *height = rec ? rec->height : 0;
}

void QueueWindowSystem::SetPosition(WindowHandle window, int x, int y) {
  if (WindowRec* rec = Find(window)) {
    rec->x = x;
    rec->y = y;
  }
}

void QueueWindowSystem::GetPosition(WindowHandle window, int* x, int* y) {
  WindowRec* rec = Find(window);
  *x = rec ? rec->x : 0;
  *y = rec ? rec->y : 0;
}

void QueueWindowSystem::SetFullscreen(WindowHandle window, bool on) {
  WindowRec* rec = Find(window);
  // Asking twice for the same state must do nothing: a second switch to fullscreen would overwrite
  // the saved window place with the fullscreen one.
  if (!rec || rec->fullscreen == on) return;
  if (on) {
    rec->savedX = rec->x, rec->savedY = rec->y, rec->savedWidth = rec->width, rec->savedHeight = rec->height;
    int w = rec->areaWidth, h = rec->areaHeight;
    // Without a usable area from SetFullscreenArea, the window takes the whole desktop.
    if (w <= 0 || h <= 0) DesktopSize(&w, &h);
    rec->fullscreen = true;
    rec->x = rec->y = 0;
    SetClientSize(window, w, h);
  } else {
    rec->fullscreen = false;
    rec->x = rec->savedX, rec->y = rec->savedY;
    SetClientSize(window, rec->savedWidth, rec->savedHeight);
  }
}

bool QueueWindowSystem::IsFullscreen(WindowHandle window) {
  WindowRec* rec = Find(window);
  return rec && rec->fullscreen;
}

void QueueWindowSystem::SetTopmost(WindowHandle window, bool on) {
  if (WindowRec* rec = Find(window)) rec->topmost = on;
}

void QueueWindowSystem::DesktopSize(int* width, int* height) {
  *width = desktopWidth;
  *height = desktopHeight;
}

bool QueueWindowSystem::DisplayBounds(WindowHandle, int* left, int* top, int* right, int* bottom) {
  *left = *top = 0;
  DesktopSize(right, bottom);
  return true;
}

bool QueueWindowSystem::EnumDisplayMode(WindowHandle, int index, DisplayModeInfo* mode) {
  if (displayModes.empty()) {
    // With no modes listed, the desktop is the single mode at index 0, so a caller counting up
    // until false stops after one.
    if (index != 0) return false;
    *mode = DisplayModeInfo{desktopWidth, desktopHeight, 32, 60};
    return true;
  }
  if (index < 0 || static_cast<size_t>(index) >= displayModes.size()) return false;
  *mode = displayModes[static_cast<size_t>(index)];
  return true;
}


void QueueWindowSystem::SetStatusText(WindowHandle window, const std::string& utf8) {
  WindowRec* rec = Find(window);
  // An unchanged text returns early, so a caller may set it every frame without running the hook
  // each time.
  if (!rec || rec->statusText == utf8) return;
  rec->statusText = utf8;
  OnStatusText(window, utf8);
}

std::string QueueWindowSystem::GetStatusText(WindowHandle window) {
  WindowRec* rec = Find(window);
  return rec ? rec->statusText : std::string();
}

void QueueWindowSystem::AcceptDroppedFiles(WindowHandle window, bool accept) {
  if (WindowRec* rec = Find(window)) rec->acceptsDrops = accept;
}

bool QueueWindowSystem::AcceptsDroppedFiles(WindowHandle window) {
  WindowRec* rec = Find(window);
  return rec && rec->acceptsDrops;
}

void QueueWindowSystem::SetMenuBar(WindowHandle window, const std::vector<MenuEntry>& bar) {
  if (WindowRec* rec = Find(window)) rec->menu = bar;
}

void QueueWindowSystem::ShowMenuBar(WindowHandle window, bool shown) {
  if (WindowRec* rec = Find(window)) rec->menuShown = shown;
}

int QueueWindowSystem::MenuBarHeight(WindowHandle window) {
  WindowRec* rec = Find(window);
  return rec && !rec->menu.empty() ? menuBarHeight : 0;
}

void QueueWindowSystem::SetFullscreenArea(WindowHandle window, int width, int height, bool) {
  if (WindowRec* rec = Find(window)) {
    // Stored for the next switch to fullscreen; a window that is already fullscreen keeps its
    // size.
    rec->areaWidth = width;
    rec->areaHeight = height;
  }
}

std::vector<MenuEntry> QueueWindowSystem::MenuBarOf(WindowHandle window) {
  WindowRec* rec = Find(window);
  return rec ? rec->menu : std::vector<MenuEntry>{};
}

bool QueueWindowSystem::MenuBarShown(WindowHandle window) {
  WindowRec* rec = Find(window);
  return rec && rec->menuShown;
}

void QueueWindowSystem::WarpPointer(WindowHandle, int x, int y) {
  pointerX = x;
  pointerY = y;
  ++warps;
}

void QueueWindowSystem::ConfinePointer(WindowHandle, const int* rect) {
  // rect must point to four ints, which are copied, so the caller's array need not outlive the
  // call. Null frees the pointer.
  confinement = rect ? std::vector<int>(rect, rect + 4) : std::vector<int>{};
}

}  // namespace plat
