#include "platform/sdl/sdl_backend.h"

#include <fontconfig/fontconfig.h>
#include <iconv.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <cmath>
#include <deque>
#include <map>
#include <vector>

#include "platform/cp932.h"
#include "platform/headless/headless.h"
#include "platform/platform.h"
#if VELARN_HAVE_FFMPEG
#include "platform/ffmpeg/movie_ffmpeg.h"
#endif
#include "platform/sdl/sdl_internal.h"

namespace plat::sdl {
namespace {

Painter gPainter = nullptr;

// UTF-8 as CP932 bytes; false (with what was converted before it) when a character has
// no CP932 form or the text is no UTF-8.
bool Utf8ToCp932Whole(const char* utf8, std::string* out) {
  out->clear();
  iconv_t cd = iconv_open("CP932", "UTF-8");
  if (cd == reinterpret_cast<iconv_t>(-1)) return false;
  char* src = const_cast<char*>(utf8);
  size_t left = std::strlen(utf8);
  char buf[64];
  bool whole = true;
  while (left > 0) {
    char* dst = buf;
    size_t room = sizeof buf;
    size_t r = iconv(cd, &src, &left, &dst, &room);
    out->append(buf, static_cast<size_t>(dst - buf));
    if (r == static_cast<size_t>(-1) && errno != E2BIG) {
      whole = false;
      break;
    }
  }
  iconv_close(cd);
  return whole;
}

intptr_t PackXY(int x, int y) {
  return static_cast<intptr_t>((static_cast<uint32_t>(x) & 0xFFFF) | ((static_cast<uint32_t>(y) & 0xFFFF) << 16));
}

uintptr_t MouseKeyFlags() {
  uint32_t buttons = SDL_GetMouseState(nullptr, nullptr);
  SDL_Keymod mod = SDL_GetModState();
  uintptr_t flags = 0;
  if (buttons & SDL_BUTTON_LMASK) flags |= 0x01;
  if (buttons & SDL_BUTTON_RMASK) flags |= 0x02;
  if (mod & KMOD_SHIFT) flags |= 0x04;
  if (mod & KMOD_CTRL) flags |= 0x08;
  if (buttons & SDL_BUTTON_MMASK) flags |= 0x10;
  return flags;
}

}  // namespace

class SdlWindows : public QueueWindowSystem {
 public:
  void BringToFront(WindowHandle window) override {
    if (SDL_Window* w = WindowOf(window)) SDL_RaiseWindow(w);
  }
  bool Peek(Message& out) override {
    SDL_Event e;
    while (SDL_PollEvent(&e)) Translate(e);
    RefreshMenus();
    return QueueWindowSystem::Peek(out);
  }
  // SDL text input already gives character messages.
  void Translate(const Message&) override {}

  // Placement goes to SDL; SDL's own window events report the changes as WM_SIZE. The
  // menu bar lies above the client area, so the window is that much higher.
  void SetClientSize(WindowHandle window, int width, int height) override {
    SdlRec* r = Rec(window);
    if (!r || width <= 0 || height <= 0) return;
    r->clientWidth = width;
    r->clientHeight = height;
    if (!IsFullscreen(window)) SDL_SetWindowSize(r->window, width, height + BarHeight(*r));
  }
  void GetClientSize(WindowHandle window, int* width, int* height) override {
    ClientLayout l = Layout(window);
    *width = l.width;
    *height = l.height;
  }
  // SDL places the client area; the engine's positions are of the frame.
  void SetPosition(WindowHandle window, int x, int y) override {
    SDL_Window* w = Window(window);
    if (!w) return;
    int top = 0, left = 0;
    if (SDL_GetWindowBordersSize(w, &top, &left, nullptr, nullptr) != 0) top = left = 0;
    SDL_SetWindowPosition(w, x + left, y + top);
  }
  void GetPosition(WindowHandle window, int* x, int* y) override {
    *x = *y = 0;
    SDL_Window* w = Window(window);
    if (!w) return;
    SDL_GetWindowPosition(w, x, y);
    int top = 0, left = 0;
    if (SDL_GetWindowBordersSize(w, &top, &left, nullptr, nullptr) == 0) {
      *x -= left;
      *y -= top;
    }
  }
  bool DisplayBounds(WindowHandle window, int* left, int* top, int* right, int* bottom) override {
    SDL_Rect r{};
    if (SDL_GetDisplayBounds(DisplayOf(window), &r) != 0) return false;
    *left = r.x;
    *top = r.y;
    *right = r.x + r.w;
    *bottom = r.y + r.h;
    return true;
  }
  bool EnumDisplayMode(WindowHandle window, int index, DisplayModeInfo* mode) override {
    SDL_DisplayMode m{};
    if (index < 0 || SDL_GetDisplayMode(DisplayOf(window), index, &m) != 0) return false;
    *mode = DisplayModeInfo{m.w, m.h, static_cast<int>(SDL_BITSPERPIXEL(m.format)), m.refresh_rate};
    return true;
  }
  void SetFullscreen(WindowHandle window, bool on) override {
    SdlRec* r = Rec(window);
    if (!r) return;
    bool was = IsFullscreen(window);
    if (on && !was) SDL_GetWindowPosition(r->window, &r->windowedX, &r->windowedY);
    SDL_SetWindowFullscreen(r->window, on ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
    // Back in a window, the window again holds the client size and the bar, where it was.
    if (!on && was) {
      if (r->clientWidth > 0) SDL_SetWindowSize(r->window, r->clientWidth, r->clientHeight + BarHeight(*r));
      // The window manager puts the frame back in its own time; the place is checked
      // again until it has settled.
      r->settleUntil = SDL_GetTicks() + 1500;
    }
    r->menuDirty = true;
  }
  bool IsFullscreen(WindowHandle window) override {
    SDL_Window* w = Window(window);
    return w && (SDL_GetWindowFlags(w) & SDL_WINDOW_FULLSCREEN_DESKTOP) == SDL_WINDOW_FULLSCREEN_DESKTOP;
  }
  void SetTopmost(WindowHandle window, bool on) override {
    if (SDL_Window* w = Window(window)) SDL_SetWindowAlwaysOnTop(w, on ? SDL_TRUE : SDL_FALSE);
  }
  void DesktopSize(int* width, int* height) override {
    SDL_DisplayMode mode{};
    if (SDL_GetDesktopDisplayMode(0, &mode) == 0) {
      *width = mode.w;
      *height = mode.h;
    } else {
      QueueWindowSystem::DesktopSize(width, height);
    }
  }
  void ShowCursor(bool show) override {
    cursorHidden_ = !show;
    ApplyCursor();
  }

  void SetMenuBar(WindowHandle window, const std::vector<MenuEntry>& bar) override {
    QueueWindowSystem::SetMenuBar(window, bar);
    SdlRec* r = Rec(window);
    if (!r) return;
    bool had = !r->menu.empty();
    r->menu = bar;
    r->menuDirty = true;
    if (had != !bar.empty() && !IsFullscreen(window) && r->clientWidth > 0)
      SDL_SetWindowSize(r->window, r->clientWidth, r->clientHeight + BarHeight(*r));
  }
  void ShowMenuBar(WindowHandle window, bool shown) override {
    QueueWindowSystem::ShowMenuBar(window, shown);
    if (SdlRec* r = Rec(window); r && r->menuShown != shown) {
      r->menuShown = shown;
      r->menuDirty = true;
    }
  }
  int MenuBarHeight(WindowHandle window) override {
    SdlRec* r = Rec(window);
    if (!r || r->menu.empty()) return 0;
    ClientLayout l = Layout(window);
    return static_cast<int>(std::ceil(kMenuBarPixels / l.scale));
  }
  void SetFullscreenArea(WindowHandle window, int width, int height, bool smooth) override {
    if (SdlRec* r = Rec(window)) {
      r->areaWidth = width;
      r->areaHeight = height;
      r->areaSmooth = smooth;
    }
  }
  void RestoreWindow(WindowHandle window) override {
    if (SDL_Window* w = Window(window)) SDL_RestoreWindow(w);
  }
  void WarpPointer(WindowHandle window, int x, int y) override {
    SDL_Window* w = Window(window);
    if (!w) return;
    ClientLayout l = Layout(window);
    SDL_WarpMouseInWindow(w, static_cast<int>(l.x + (x + 0.5) * l.scale), static_cast<int>(l.y + (y + 0.5) * l.scale));
  }
  void ConfinePointer(WindowHandle window, const int* rect) override {
    SDL_Window* w = Window(window);
    if (!w) return;
    if (!rect) {
      SDL_SetWindowMouseRect(w, nullptr);
      return;
    }
    ClientLayout l = Layout(window);
    int left = static_cast<int>(l.x + rect[0] * l.scale), top = static_cast<int>(l.y + rect[1] * l.scale);
    int right = static_cast<int>(l.x + (rect[2] + 1) * l.scale), bottom = static_cast<int>(l.y + (rect[3] + 1) * l.scale);
    SDL_Rect r{left, top, std::max(1, right - left), std::max(1, bottom - top)};
    SDL_SetWindowMouseRect(w, &r);
  }
  void SetTextInput(WindowHandle, bool on) override {
    if (on) SDL_StartTextInput();
    else SDL_StopTextInput();
  }

  // Where the client area lies in the window's pixels (see sdl_internal.h).
  ClientLayout Layout(WindowHandle window) {
    ClientLayout l;
    SdlRec* r = Rec(window);
    if (!r) return l;
    int ww = 0, wh = 0;
    if (!r->renderer || SDL_GetRendererOutputSize(r->renderer, &ww, &wh) != 0) SDL_GetWindowSize(r->window, &ww, &wh);
    if (IsFullscreen(window)) {
      if (r->areaWidth <= 0 || r->areaHeight <= 0) {
        l.width = ww;
        l.height = wh;
        return l;
      }
      return FitArea(ww, wh, r->areaWidth, r->areaHeight, r->areaSmooth);
    }
    l.y = BarHeight(*r);
    l.width = ww;
    l.height = std::max(0, wh - static_cast<int>(l.y));
    return l;
  }
  bool MenuVisible(WindowHandle window) {
    SdlRec* r = Rec(window);
    return r && !r->menu.empty() && (r->menuShown || !IsFullscreen(window));
  }
  // The picture, the bar, presented at once.
  void RepaintNow(WindowHandle h);
  void NoteCommandChosen(WindowHandle window) {
    if (SdlRec* r = Rec(window)) r->commandChosen = r->menuDirty = true;
  }
  const std::vector<MenuEntry>* MenuOf(WindowHandle window) {
    SdlRec* r = Rec(window);
    return r ? &r->menu : nullptr;
  }

  size_t DispatchQueuedForModal() {
    std::vector<Message> kept, run;
    Message m;
    while (QueueWindowSystem::Peek(m)) {
      bool input = m.message == WM_QUIT || m.message == WM_CLOSE || (m.message >= WM_KEYDOWN && m.message <= 0x0109) ||
                   (m.message >= WM_MOUSEMOVE && m.message <= WM_MOUSEWHEEL) || m.message == WM_MOUSELEAVE ||
                   m.message == WM_COMMAND || m.message == WM_INITMENU || m.message == WM_DROPFILES;
      (input ? kept : run).push_back(m);
    }
    for (const Message& r : run) Dispatch(r);
    for (const Message& k : kept) Post(k.window, k.message, k.wParam, k.lParam);
    return run.size();
  }

  int DisplayOf(WindowHandle h) {
    SDL_Window* w = Window(h);
    int index = w ? SDL_GetWindowDisplayIndex(w) : 0;
    return index < 0 ? 0 : index;
  }
  SDL_Window* Window(WindowHandle h) {
    SdlRec* r = Rec(h);
    return r ? r->window : nullptr;
  }
  SDL_Renderer* Renderer(WindowHandle h) {
    SdlRec* r = Rec(h);
    return r ? r->renderer : nullptr;
  }
  WindowHandle HandleOf(uint32_t sdlId) {
    for (auto& [h, rec] : sdl_)
      if (SDL_GetWindowID(rec.window) == sdlId) return h;
    return 0;
  }

  // A window point in client coordinates; false over the menu bar or outside the client
  // area of a window (full screen clamps to the area instead).
  bool ToClient(WindowHandle h, int x, int y, int* cx, int* cy) {
    ClientLayout l = Layout(h);
    *cx = static_cast<int>(std::floor((x - l.x) / l.scale));
    *cy = static_cast<int>(std::floor((y - l.y) / l.scale));
    if (IsFullscreen(h)) {
      *cx = std::clamp(*cx, 0, std::max(l.width - 1, 0));
      *cy = std::clamp(*cy, 0, std::max(l.height - 1, 0));
      return true;
    }
    return *cy >= 0;
  }

  // One SDL event as window messages; events of windows that are not ours (a box's own
  // window) are dropped.
  void Translate(const SDL_Event& e) {
    switch (e.type) {
      case SDL_QUIT:
        // SDL follows the last window's close event with this one: one click, one close.
        // Signals are the engine's own (they never reach SDL's handlers).
        break;
      case SDL_WINDOWEVENT: {
        WindowHandle h = HandleOf(e.window.windowID);
        if (!h) break;
        MenuEvent(h, e);
        switch (e.window.event) {
          case SDL_WINDOWEVENT_CLOSE: Post(h, WM_CLOSE, 0, 0); break;
          case SDL_WINDOWEVENT_EXPOSED:
            Rec(h)->menuDirty = true;
            Post(h, WM_PAINT, 0, 0);
            break;
          case SDL_WINDOWEVENT_SIZE_CHANGED: {
            ClientLayout l = Layout(h);
            Post(h, WM_SIZE, 0, PackXY(l.width, l.height));
            Post(h, WM_WINDOWPOSCHANGED, kWindowPlaced, 0);
            Post(h, WM_PAINT, 0, 0);
            break;
          }
          case SDL_WINDOWEVENT_MOVED: Post(h, WM_WINDOWPOSCHANGED, kWindowPlaced, 0); break;
          case SDL_WINDOWEVENT_MINIMIZED: Post(h, WM_WINDOWPOSCHANGED, kWindowMinimised, 0); break;
          case SDL_WINDOWEVENT_MAXIMIZED: Post(h, WM_WINDOWPOSCHANGED, kWindowMaximised, 0); break;
          case SDL_WINDOWEVENT_FOCUS_GAINED:
            Post(h, WM_ACTIVATEAPP, 1, 0);
            Post(h, WM_SETFOCUS, 0, 0);
            break;
          case SDL_WINDOWEVENT_FOCUS_LOST:
            Post(h, WM_ACTIVATEAPP, 0, 0);
            Post(h, WM_KILLFOCUS, 0, 0);
            break;
          case SDL_WINDOWEVENT_LEAVE:
            Rec(h)->pointerInClient = false;
            Post(h, WM_MOUSELEAVE, 0, 0);
            break;
        }
        break;
      }
      case SDL_KEYDOWN:
      case SDL_KEYUP: {
        WindowHandle h = HandleOf(e.key.windowID);
        if (!h) break;
        // Keys work an open menu, not the game.
        if (MenuEvent(h, e) && MenuIsOpen(h)) break;
        bool numLock = (SDL_GetModState() & KMOD_NUM) != 0;
        uint32_t vk = KeyToVk(e.key.keysym.sym, numLock);
        if (!vk) break;
        bool down = e.type == SDL_KEYDOWN;
        bool alt = (e.key.keysym.mod & KMOD_ALT) != 0;
        uint32_t msg = down ? (alt ? WM_SYSKEYDOWN : WM_KEYDOWN) : (alt ? WM_SYSKEYUP : WM_KEYUP);
        intptr_t l = 1 | (static_cast<intptr_t>(e.key.keysym.scancode & 0xFF) << 16);
        if (e.key.repeat || !down) l |= intptr_t{1} << 30;
        if (!down) l |= intptr_t{1} << 31;
        Post(h, msg, vk, l);
        break;
      }
      case SDL_TEXTINPUT: {
        WindowHandle h = HandleOf(e.text.windowID);
        if (!h) break;
        // As CP932 bytes; a character CP932 cannot write is left out, the rest still arrives.
        for (unsigned char c : TypedToCp932(e.text.text)) Post(h, WM_CHAR, c, 1);
        break;
      }
      case SDL_MOUSEMOTION: {
        WindowHandle h = HandleOf(e.motion.windowID);
        if (!h) break;
        int x = 0, y = 0;
        const bool inClient = ToClient(h, e.motion.x, e.motion.y, &x, &y);
        // The menu bar lies outside the client area: moving onto it leaves the game's area.
        SdlRec* r = Rec(h);
        if (!inClient && !buttonsHeld_ && r->pointerInClient) Post(h, WM_MOUSELEAVE, 0, 0);
        r->pointerInClient = inClient;
        const bool menuWants = MenuEvent(h, e) && MenuWantsMouse(h);
        cursorOverMenu_ = !buttonsHeld_ && (menuWants || !inClient);
        ApplyCursor();
        if (menuWants && !buttonsHeld_) break;
        if (inClient || buttonsHeld_) Post(h, WM_MOUSEMOVE, MouseKeyFlags(), PackXY(x, y));
        break;
      }
      case SDL_MOUSEBUTTONDOWN:
      case SDL_MOUSEBUTTONUP: {
        WindowHandle h = HandleOf(e.button.windowID);
        if (!h) break;
        bool down = e.type == SDL_MOUSEBUTTONDOWN;
        bool menu = MenuEvent(h, e) && MenuWantsMouse(h);
        int x = 0, y = 0;
        bool inClient = ToClient(h, e.button.x, e.button.y, &x, &y);
        uint32_t bit = 1u << (e.button.button & 31);
        // A press over the menu or outside the client area is not the game's; its release
        // goes where the press went.
        if (down && (menu || !inClient)) break;
        if (!down && !(buttonsHeld_ & bit)) break;
        buttonsHeld_ = down ? buttonsHeld_ | bit : buttonsHeld_ & ~bit;
        // Every second click of a quick run of clicks is a double click, as the system's are.
        bool dbl = down && e.button.clicks >= 2 && e.button.clicks % 2 == 0;
        uint32_t msg = 0;
        if (e.button.button == SDL_BUTTON_LEFT) msg = down ? (dbl ? WM_LBUTTONDBLCLK : WM_LBUTTONDOWN) : WM_LBUTTONUP;
        else if (e.button.button == SDL_BUTTON_RIGHT) msg = down ? (dbl ? WM_RBUTTONDBLCLK : WM_RBUTTONDOWN) : WM_RBUTTONUP;
        else if (e.button.button == SDL_BUTTON_MIDDLE) msg = down ? (dbl ? WM_MBUTTONDBLCLK : WM_MBUTTONDOWN) : WM_MBUTTONUP;
        if (msg) Post(h, msg, MouseKeyFlags(), PackXY(x, y));
        break;
      }
      case SDL_MOUSEWHEEL: {
        WindowHandle h = HandleOf(e.wheel.windowID);
        if (!h) break;
        if (MenuEvent(h, e) && MenuWantsMouse(h)) break;
        if (e.wheel.y == 0) break;
        int x = 0, y = 0;
        SDL_GetGlobalMouseState(&x, &y);
        auto delta = static_cast<uint16_t>(static_cast<int16_t>(e.wheel.y * 120));
        Post(h, WM_MOUSEWHEEL, (static_cast<uintptr_t>(delta) << 16) | MouseKeyFlags(), PackXY(x, y));
        break;
      }
      case SDL_DROPBEGIN:
      case SDL_DROPCOMPLETE:
        dropTaken_ = false;
        break;
      case SDL_DROPFILE: {
        WindowHandle h = HandleOf(e.drop.windowID);
        if (!h && sdl_.size() == 1) h = sdl_.begin()->first;
        std::string name;
        // A drop of several files hands the window its first one only.
        const bool first = !dropTaken_;
        dropTaken_ = true;
        if (first && h && e.drop.file && AcceptsDroppedFiles(h)) {
          if (Utf8ToCp932Whole(e.drop.file, &name)) {
            // The name (CP932) stays alive while its message waits in the queue.
            dropped_.push_back(std::move(name));
            if (dropped_.size() > 16) dropped_.pop_front();
            Post(h, WM_DROPFILES, 0, reinterpret_cast<intptr_t>(dropped_.back().c_str()));
          } else {
            // A cut or substituted name would name another file: the drop is not taken.
            std::fprintf(stderr, "velarn: dropped file not taken, its name has characters CP932 cannot write: %s\n",
                         e.drop.file);
          }
        }
        SDL_free(e.drop.file);
        break;
      }
    }
  }

 protected:
  void OnCreate(WindowHandle handle, WindowRec& rec) override {
    SdlRec s;
    // Resizable only so that the window manager offers maximise, which goes to full
    // screen; any other size a window is given is put back to the game size.
    s.window = SDL_CreateWindow(rec.title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, rec.width,
                                rec.height, SDL_WINDOW_SHOWN | SDL_WINDOW_RESIZABLE);
    if (!s.window) {
      std::fprintf(stderr, "SDL_CreateWindow: %s\n", SDL_GetError());
      return;
    }
    s.clientWidth = rec.width;
    s.clientHeight = rec.height;
    s.renderer = SDL_CreateRenderer(s.window, -1, SDL_RENDERER_PRESENTVSYNC);
    if (!s.renderer) s.renderer = SDL_CreateRenderer(s.window, -1, SDL_RENDERER_SOFTWARE);
    if (s.renderer) {
      SDL_SetRenderDrawColor(s.renderer, 0, 0, 0, 255);
      SDL_RenderClear(s.renderer);
      SDL_RenderPresent(s.renderer);
    }
    // The game window takes no composed text; text fields start it while they are open.
    SDL_StopTextInput();
    SDL_EventState(SDL_DROPFILE, SDL_ENABLE);
    sdl_[handle] = s;
  }
  void OnDestroy(WindowHandle handle) override {
    auto it = sdl_.find(handle);
    if (it == sdl_.end()) return;
    ForgetPresented(handle);
    ForgetMenu(handle);
    ReleaseImGuiFor(it->second.renderer);
    if (it->second.renderer) SDL_DestroyRenderer(it->second.renderer);
    SDL_DestroyWindow(it->second.window);
    sdl_.erase(it);
  }
  void OnTitle(WindowHandle handle, const std::string& title) override {
    if (SDL_Window* w = Window(handle)) SDL_SetWindowTitle(w, title.c_str());
  }
  // A new status text is shown with the next picture.
  void OnStatusText(WindowHandle handle, const std::string&) override { Post(handle, WM_PAINT, 0, 0); }

 private:
  struct SdlRec {
    SDL_Window* window = nullptr;
    SDL_Renderer* renderer = nullptr;
    int clientWidth = 0, clientHeight = 0;  // the windowed client size asked for
    int windowedX = 0, windowedY = 0;       // where the window was before full screen
    uint32_t settleUntil = 0;               // until then the window is held at that place
    bool commandChosen = false;             // the last bar frame chose an item
    std::vector<MenuEntry> menu;
    bool menuShown = true;  // in full screen: revealed
    bool menuDirty = false;
    uint32_t menuDrawnAt = 0;
    int areaWidth = 0, areaHeight = 0;
    bool areaSmooth = false;
    bool pointerInClient = false;  // the last motion was over the client area
  };
  SdlRec* Rec(WindowHandle h) {
    auto it = sdl_.find(h);
    return it == sdl_.end() ? nullptr : &it->second;
  }
  int BarHeight(const SdlRec& r) { return r.menu.empty() ? 0 : kMenuBarPixels; }
  // The menu sees the window's input; true when the bar is on screen.
  bool MenuEvent(WindowHandle h, const SDL_Event& e) {
    if (!MenuVisible(h)) return false;
    SdlRec* r = Rec(h);
    MenuProcessEvent(h, r->window, r->renderer, e);
    r->menuDirty = true;
    return true;
  }
  // Redraws the bars that need it (hover, an open popup, input), about 60 times a second.
  void RefreshMenus() {
    uint32_t now = SDL_GetTicks();
    for (auto& [h, r] : sdl_) {
      if (r.settleUntil && static_cast<int32_t>(r.settleUntil - now) > 0 && !IsFullscreen(h)) {
        int x = 0, y = 0;
        SDL_GetWindowPosition(r.window, &x, &y);
        if (x != r.windowedX || y != r.windowedY) SDL_SetWindowPosition(r.window, r.windowedX, r.windowedY);
      } else {
        r.settleUntil = 0;
      }
      if (!MenuVisible(h) && !r.menuDirty) continue;
      bool live = r.menuDirty || MenuIsOpen(h) || MenuWantsMouse(h);
      if (!live || now - r.menuDrawnAt < 16) continue;
      r.menuDirty = false;
      r.menuDrawnAt = now;
      RepaintNow(h);
      // A chosen item closed its popup; show that before the command (a dialog, say) runs.
      if (r.commandChosen) {
        r.commandChosen = false;
        RepaintNow(h);
      }
    }
  }
  std::map<WindowHandle, SdlRec> sdl_;
  std::deque<std::string> dropped_;
  bool dropTaken_ = false;  // the present drop's first file was seen
  uint32_t buttonsHeld_ = 0;
  bool cursorHidden_ = false;    // the game hid the cursor
  bool cursorOverMenu_ = false;  // the pointer is over the menu bar or an open menu
  // A cursor the game hid shows over the menus, which are not the game's area; a box's
  // own drawing shows it too, so every motion puts the game's choice back.
  void ApplyCursor() {
    const int want = cursorHidden_ && !cursorOverMenu_ ? SDL_DISABLE : SDL_ENABLE;
    if (SDL_ShowCursor(SDL_QUERY) != want) SDL_ShowCursor(want);
  }
};

class SdlSystem : public HeadlessSystem {
 public:
  bool GetClipboardText(std::string& utf8) override {
    if (!SDL_HasClipboardText()) return false;
    char* text = SDL_GetClipboardText();
    utf8 = text ? text : "";
    SDL_free(text);
    return true;
  }
  bool SetClipboardText(const std::string& utf8) override { return SDL_SetClipboardText(utf8.c_str()) == 0; }
};

namespace {
SdlWindows* gWindows = nullptr;
}

void SdlWindows::RepaintNow(WindowHandle h) {
  SDL_Renderer* renderer = Renderer(h);
  if (!renderer) return;
  SDL_SetRenderDrawColor(renderer, 0, 0, 0, 255);
  SDL_RenderClear(renderer);
  if (gPainter) gPainter(h, renderer);
  DrawChrome(h, renderer);
  SDL_RenderPresent(renderer);
}

bool Install(std::string* error) {
  // The second click of a double click lands within 2 pixels of the first, as on the
  // system the games were made for (SDL allows 32).
  SDL_SetHint(SDL_HINT_MOUSE_DOUBLE_CLICK_RADIUS, "2");
  if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) {
    if (error) *error = SDL_GetError();
    return false;
  }
  // SDL falls back to drivers that show nothing; a game run there would play unseen.
  const char* driver = SDL_GetCurrentVideoDriver();
  if (!driver || std::strcmp(driver, "offscreen") == 0 || std::strcmp(driver, "dummy") == 0) {
    if (error) {
      bool named = std::getenv("DISPLAY") || std::getenv("WAYLAND_DISPLAY");
      *error = named ? "no X11 or Wayland display answered" : "neither DISPLAY nor WAYLAND_DISPLAY is set";
    }
    SDL_Quit();
    return false;
  }
  static SdlWindows windows;
  static SdlSystem system;
  gWindows = &windows;
  SetWindows(&windows);
  SetSystem(&system);
  SetBoxes(&SdlMessageBoxes());
  InstallPresenter();
#if VELARN_HAVE_FFMPEG
  SetMoviePlayerFactory(CreateFfmpegMoviePlayer);
#endif
  return true;
}

SDL_Window* WindowOf(WindowHandle window) { return gWindows ? gWindows->Window(window) : nullptr; }
SDL_Renderer* RendererOf(WindowHandle window) { return gWindows ? gWindows->Renderer(window) : nullptr; }
void SetPainter(Painter painter) { gPainter = painter; }
Painter CurrentPainter() { return gPainter; }
WindowHandle HandleOfSdlWindow(uint32_t sdlId) { return gWindows ? gWindows->HandleOf(sdlId) : 0; }
size_t DispatchQueuedForModal() { return gWindows ? gWindows->DispatchQueuedForModal() : 0; }
void RepaintWindow(WindowHandle window) {
  if (!gWindows) return;
  gWindows->RepaintNow(window);
  gWindows->Post(window, WM_PAINT, 0, 0);
}

ClientLayout FitArea(int windowWidth, int windowHeight, int width, int height, bool smooth) {
  ClientLayout l;
  double k = std::min(static_cast<double>(windowWidth) / width, static_cast<double>(windowHeight) / height);
  if (!smooth && k >= 1) k = std::floor(k);
  l.scale = k > 0 ? k : 1;
  l.smooth = smooth || k < 1;
  l.width = width;
  l.height = height;
  // The margin that rounding leaves at a filled edge is 0, not -1.
  l.x = std::floor((windowWidth - width * l.scale) / 2 + 1e-6);
  l.y = std::floor((windowHeight - height * l.scale) / 2 + 1e-6);
  return l;
}

ClientLayout LayoutOf(WindowHandle window) { return gWindows ? gWindows->Layout(window) : ClientLayout{}; }

void DrawChrome(WindowHandle window, SDL_Renderer* renderer) {
  if (!gWindows || InModal() || !gWindows->MenuVisible(window)) return;
  MenuOutcome out = DrawMenuBar(window, WindowOf(window), renderer, *gWindows->MenuOf(window));
  if (out.opened) {
    gWindows->Post(window, WM_INITMENU, 0, 0);
    // The highlighted popup title: flags MF_POPUP | MF_HILITE | MF_MOUSESELECT, never the
    // 0xFFFF of a closed menu; handlers that pause while a menu is open go by this.
    gWindows->Post(window, WM_MENUSELECT, uintptr_t{0x8090} << 16, 0);
  }
  if (out.command) {
    gWindows->NoteCommandChosen(window);
    gWindows->Post(window, WM_COMMAND, out.command, 0);
  }
  if (out.closed) gWindows->Post(window, WM_MENUSELECT, uintptr_t{0xFFFF} << 16, 0);
}

namespace {
int gModalDepth = 0;
}
void EnterModal() { ++gModalDepth; }
void LeaveModal() {
  if (gModalDepth > 0) --gModalDepth;
}
bool InModal() { return gModalDepth > 0; }

std::string JapaneseFontPath() {
  static const std::string path = [] {
    std::string found;
    if (!FcInit()) return found;
    for (const char* pattern : {"IPAPGothic:lang=ja", "IPAGothic:lang=ja", ":lang=ja"}) {
      FcPattern* pat = FcNameParse(reinterpret_cast<const FcChar8*>(pattern));
      FcConfigSubstitute(nullptr, pat, FcMatchPattern);
      FcDefaultSubstitute(pat);
      FcResult result;
      FcPattern* match = FcFontMatch(nullptr, pat, &result);
      FcChar8* file = nullptr;
      FcLangSet* langs = nullptr;
      bool japanese = false;
      if (match && FcPatternGetLangSet(match, FC_LANG, 0, &langs) == FcResultMatch)
        japanese = FcLangSetHasLang(langs, reinterpret_cast<const FcChar8*>("ja")) == FcLangEqual;
      if (match && japanese && FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch)
        found = reinterpret_cast<const char*>(file);
      if (match) FcPatternDestroy(match);
      FcPatternDestroy(pat);
      if (!found.empty()) break;
    }
    return found;
  }();
  return path;
}

}  // namespace plat::sdl
