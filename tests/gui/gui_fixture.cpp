/*
 * Runs a private X display for a test and drives the engine in it as a player would. XSession
 * starts the server, learns its display number, connects to it and only then starts the window
 * manager; a step that fails leaves its reason in why_. GuiGame writes the game folder and its
 * settings, which must be there before GuiVelarn launches the binary, and PictureRun puts these
 * steps in order. The programs run on their own, so results are polled with WaitUntil from pixels,
 * window properties, the debug log and standard error.
 */
#include "gui/gui_fixture.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xfixes.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <sstream>

#include "shell/shell.h"

namespace guitest {

namespace {

std::vector<std::string> InheritedEnv(const std::vector<std::string>& drop) {
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    std::string v = *e;
    bool dropped = false;
    // The name is compared together with its "=", so dropping HOME leaves a variable such as
    // HOMEPAGE alone.
    for (const std::string& d : drop) dropped = dropped || v.rfind(d + "=", 0) == 0;
    if (!dropped) env.push_back(v);
  }
  return env;
}

// Later entries replace earlier ones of the same name.
std::vector<std::string> Merge(std::vector<std::string> base, const std::vector<std::string>& over) {
  for (const std::string& o : over) {
    std::string name = o.substr(0, o.find('='));
    // The erase also reaches entries pushed by earlier rounds, so a name given twice in `over`
    // ends up once, with its last value.
    std::erase_if(base, [&](const std::string& v) { return v.rfind(name + "=", 0) == 0; });
    base.push_back(o);
  }
  return base;
}

// A window can vanish between listing it and reading it; such requests just fail.
int IgnoreXErrors(Display*, XErrorEvent*) { return 0; }

bool OnPath(const std::string& program) {
  const char* path = std::getenv("PATH");
  std::string dirs = path ? path : "/usr/bin:/bin";
  size_t start = 0;
  // With "/usr/bin:/bin" the rounds start at 0 and 9; the next start, 14, is past the size of 13
  // and ends the loop.
  while (start <= dirs.size()) {
    size_t end = dirs.find(':', start);
    if (end == std::string::npos) end = dirs.size();
    std::string candidate = dirs.substr(start, end - start) + "/" + program;
    if (access(candidate.c_str(), X_OK) == 0) return true;
    start = end + 1;
  }
  return false;
}

}  // namespace

std::vector<std::string> EnvWithout(const std::vector<std::string>& names) { return InheritedEnv(names); }

Child::Child(const std::vector<std::string>& argv, const std::vector<std::string>& env, int outFd,
             const std::string& errPath, const std::string& outPath) {
  // posix_spawn takes arrays of writable char pointers ending in null. The copies own that text
  // and must outlive the spawn call, since av and ev only point into them.
  std::vector<std::string> a = argv, e = env;
  std::vector<char*> av, ev;
  for (std::string& s : a) av.push_back(s.data());
  av.push_back(nullptr);
  for (std::string& s : e) ev.push_back(s.data());
  ev.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The child carries out these actions in the order they were added. Appending lets several runs
  // share one log, as the xdotool calls do.
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
  posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
  if (outFd >= 0) posix_spawn_file_actions_adddup2(&actions, outFd, 3);
  // The program is looked up on PATH. After a failed start pid_ is -1, so Running is false and
  // Wait returns -1 at once.
  if (posix_spawnp(&pid_, av[0], &actions, nullptr, av.data(), ev.data()) != 0) pid_ = -1;
  posix_spawn_file_actions_destroy(&actions);
}

Child::~Child() {
  // pid_ is -1 once the child was reaped or never started, and kill with -1 would signal every
  // process the user may reach.
  if (pid_ <= 0) return;
  kill(pid_, SIGTERM);
  // Three seconds to end on SIGTERM, then SIGKILL, which can't be ignored; the blocking waitpid
  // after it leaves no zombie.
  if (Wait(3000) == -1 && pid_ > 0) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
}

// Polls without blocking and reaps the child when it has ended, so this call is also what records
// exitCode_ for Wait.
bool Child::Running() {
  if (pid_ <= 0) return false;
  int status = 0;
  pid_t r = waitpid(pid_, &status, WNOHANG);
  if (r == pid_) {
    // Once reaped, the id may be given to another process, so it is forgotten here and can't be
    // signalled or waited for again.
    pid_ = -1;
    // A child ended by SIGTERM (15) reports 143, as a shell would.
    exitCode_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return false;
  }
  return r == 0;
}

int Child::Wait(int timeoutMs) {
  // The check comes before the sleep, so a timeout of 0 still looks once. An already reaped child
  // gives its stored code again.
  for (int waited = 0; waited <= timeoutMs; waited += 10) {
    if (!Running()) return exitCode_;
    usleep(10000);
  }
  return -1;
}

std::string Keep(const Screenshot& shot, const std::string& name) {
  const ::testing::TestInfo* t = ::testing::UnitTest::GetInstance()->current_test_info();
  // The running test's name goes into the file name so that tests using the same label don't
  // overwrite each other; outside a test that part is left out.
  std::string path = ::testing::TempDir() + "velarn-gui-" + (t ? std::string(t->name()) + "-" : "") + name + ".ppm";
  shot.SavePpm(path);
  return path;
}

bool XSession::XvfbMissing() { return !OnPath("Xvfb"); }

XSession::XSession(int width, int height) : width_(width), height_(height) {
  char pattern[] = "/tmp/velarn-x-XXXXXX";
  // mkdtemp replaces the X's in the array itself, so pattern holds the real directory name
  // afterwards.
  if (mkdtemp(pattern)) home_ = pattern;
  int fds[2];
  if (pipe(fds) != 0) {
    why_ = "no pipe";
    return;
  }
  // -displayfd: the server picks a free display number and writes it to descriptor 3.
  server_ = std::make_unique<Child>(
      std::vector<std::string>{"Xvfb", "-displayfd", "3", "-screen", "0",
                               std::to_string(width) + "x" + std::to_string(height) + "x24", "-nolisten", "tcp",
                               "-noreset"},
      InheritedEnv({}), fds[1], home_ + "/xvfb.log");
  // The parent's copy of the write end must go: while it is open, a server that dies early would
  // not end the pipe, and the loop below would sit out its timeout.
  close(fds[1]);
  std::string number;
  pollfd p{fds[0], POLLIN, 0};
  // The ten seconds apply to each byte, not to the whole number. A newline ends the number; end of
  // file or a read error stops the loop too.
  while (poll(&p, 1, 10000) > 0) {
    char c;
    if (read(fds[0], &c, 1) != 1 || c == '\n') break;
    number += c;
  }
  close(fds[0]);
  if (number.empty()) {
    why_ = "Xvfb did not start: " + ReadFile(home_ + "/xvfb.log");
    return;
  }
  display_ = ":" + number;
  // Xlib's default handler ends the process on any protocol error, which would take the whole test
  // run down. The handler is set for the process, not for one connection.
  XSetErrorHandler(IgnoreXErrors);
  dpy_ = XOpenDisplay(display_.c_str());
  if (!dpy_) {
    why_ = "cannot connect to Xvfb at " + display_;
    return;
  }
  wm_ = std::make_unique<Child>(std::vector<std::string>{"openbox", "--sm-disable"}, Env(), -1, home_ + "/wm.log");
  // A window manager announces itself with this root property. Waiting for it matters because
  // FindWindow, Close and Maximise all depend on a running manager.
  wmUp_ = WaitUntil([&] {
    return !Cardinals(DefaultRootWindow(dpy_), "_NET_SUPPORTING_WM_CHECK", XA_WINDOW).empty();
  });
  if (!wmUp_) why_ = "the window manager (openbox) did not come up: " + ReadFile(home_ + "/wm.log");
}

XSession::~XSession() {
  // The connection closes before the server stops, because Xlib ends the process when it finds its
  // connection broken. The directory goes last, as the children keep their logs in it.
  if (dpy_) XCloseDisplay(dpy_);
  wm_.reset();
  server_.reset();
  std::error_code ec;
  if (!home_.empty()) fs::remove_all(home_, ec);
}

std::vector<std::string> XSession::Env() const {
  // Without these two the program can't pick the desktop's Wayland session or its X credentials
  // instead of this server. HOME and the cache move into the session's directory, away from the
  // user's own files.
  return Merge(InheritedEnv({"WAYLAND_DISPLAY", "XAUTHORITY"}),
               {"DISPLAY=" + display_, "HOME=" + home_, "XDG_CACHE_HOME=" + home_ + "/cache"});
}

// False means the atom is created if it doesn't exist yet, so a name nobody has used still gives a
// valid atom that simply matches nothing.
unsigned long XSession::Intern(const char* name) { return XInternAtom(dpy_, name, False); }

// Reads a list property of 32-bit items, at most 1024 of them. A missing property, another type or
// a vanished window gives an empty list.
std::vector<unsigned long> XSession::Cardinals(Window w, const char* property, unsigned long type) {
  std::vector<unsigned long> out;
  Atom actual;
  int format;
  unsigned long count, after;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(dpy_, w, Intern(property), 0, 1024, False, type, &actual, &format, &count, &after, &data) ==
          Success &&
      data && format == 32) {
    // Xlib hands out format 32 items as C longs, 8 bytes each on 64-bit Linux, so reading them as
    // uint32_t would give wrong values.
    auto* values = reinterpret_cast<unsigned long*>(data);
    out.assign(values, values + count);
  }
  if (data) XFree(data);
  return out;
}

std::string XSession::Title(Window w) {
  Atom actual;
  int format;
  unsigned long count, after;
  unsigned char* data = nullptr;
  std::string title;
  // The length limit counts 32-bit units, so up to 4096 bytes of title are read. A window without
  // this property has an empty title.
  if (XGetWindowProperty(dpy_, w, Intern("_NET_WM_NAME"), 0, 1024, False, Intern("UTF8_STRING"), &actual, &format,
                         &count, &after, &data) == Success &&
      data)
    title.assign(reinterpret_cast<char*>(data), count);
  if (data) XFree(data);
  return title;
}

Window XSession::FindWindow(const std::string& title, int timeoutMs, Window except) {
  Window found = 0;
  WaitUntil(
      [&] {
        XSync(dpy_, False);
        // The manager's own list is used rather than the root's children, since those may be
        // frames wrapped around the client windows.
        for (unsigned long w : Cardinals(DefaultRootWindow(dpy_), "_NET_CLIENT_LIST", XA_WINDOW)) {
          XWindowAttributes a{};
          // A listed window may not be mapped yet; only a viewable one has pixels to grab and can
          // take the focus.
          if (w != except && Title(w) == title && XGetWindowAttributes(dpy_, w, &a) && a.map_state == IsViewable) {
            found = w;
            return true;
          }
        }
        return false;
      },
      timeoutMs);
  return found;
}

std::vector<std::string> XSession::WmState(Window w) {
  std::vector<std::string> names;
  XSync(dpy_, False);
  for (unsigned long atom : Cardinals(w, "_NET_WM_STATE", XA_ATOM)) {
    char* name = XGetAtomName(dpy_, atom);
    if (name) names.push_back(name);
    XFree(name);
  }
  return names;
}

bool XSession::HasState(Window w, const std::string& atom) {
  std::vector<std::string> s = WmState(w);
  return std::find(s.begin(), s.end(), atom) != s.end();
}

Rect XSession::ClientRect(Window w) {
  XWindowAttributes a{};
  // A window that has gone gives an all-zero rectangle, in which Screenshot::Find matches nothing.
  if (!XGetWindowAttributes(dpy_, w, &a)) return {};
  int x = 0, y = 0;
  Window child;
  // The x and y among the attributes are relative to the parent, often the manager's frame, so the
  // client's origin is translated to the root instead.
  XTranslateCoordinates(dpy_, w, DefaultRootWindow(dpy_), 0, 0, &x, &y, &child);
  return Rect{x, y, a.width, a.height};
}

Rect XSession::FrameRect(Window w) {
  Rect c = ClientRect(w);
  std::vector<unsigned long> e = Cardinals(w, "_NET_FRAME_EXTENTS", XA_CARDINAL);
  if (e.size() != 4) return c;
  // The property's order is left, right, top, bottom. Extents 1, 1, 20, 5 around a client at
  // (100,50 640x480) give a frame of (99,30 642x505).
  int l = static_cast<int>(e[0]), r = static_cast<int>(e[1]), t = static_cast<int>(e[2]), b = static_cast<int>(e[3]);
  return Rect{c.x - l, c.y - t, c.w + l + r, c.h + t + b};
}

Screenshot XSession::Grab() {
  Screenshot s;
  XSync(dpy_, False);
  XImage* image = XGetImage(dpy_, DefaultRootWindow(dpy_), 0, 0, width_, height_, AllPlanes, ZPixmap);
  // An empty screenshot answers At with -1 in each channel, which equals no real colour, so a
  // polling caller just tries again.
  if (!image) return s;
  s.width = width_;
  s.height = height_;
  s.pixels.resize(static_cast<size_t>(width_) * height_);
  // In this common layout the bytes of a pixel lie in memory as blue, green, red, unused. Reading
  // them directly spares an XGetPixel call for each of the 1.6 million pixels of a 1600 x 1000
  // screen.
  const bool direct = image->bits_per_pixel == 32 && image->red_mask == 0xFF0000 && image->green_mask == 0xFF00 &&
                      image->blue_mask == 0xFF && image->byte_order == LSBFirst;
  for (int y = 0; y < height_; ++y) {
    // Rows are found by bytes_per_line, as the server may pad them beyond the width.
    const auto* row = reinterpret_cast<const uint8_t*>(image->data) + static_cast<size_t>(y) * image->bytes_per_line;
    for (int x = 0; x < width_; ++x) {
      Rgb& out = s.pixels[static_cast<size_t>(y) * width_ + x];
      if (direct) {
        out = Rgb{row[4 * x + 2], row[4 * x + 1], row[4 * x]};
      } else {
        unsigned long p = XGetPixel(image, x, y);
        out = Rgb{int((p & image->red_mask) >> 16), int((p & image->green_mask) >> 8), int(p & image->blue_mask)};
      }
    }
  }
  XDestroyImage(image);
  return s;
}

bool XSession::Xdo(const std::vector<std::string>& args) {
  std::vector<std::string> argv{"xdotool"};
  argv.insert(argv.end(), args.begin(), args.end());
  Child c(argv, Env(), -1, home_ + "/xdotool.log");
  // A non-zero exit, a failed start and a run of over ten seconds all count as failure; in the
  // last case Child's destructor stops the process.
  return c.Wait(10000) == 0;
}

bool XSession::MoveTo(int x, int y) {
  // Not xdotool's --sync: it waits for a motion that never comes when the pointer is there.
  int px = -1, py = -1;
  // The arrival is checked over this object's own connection. A point off the screen is never
  // reached, so it gives false after the timeout.
  return Xdo({"mousemove", std::to_string(x), std::to_string(y)}) &&
         WaitUntil([&] { return Pointer(&px, &py) && px == x && py == y; });
}

bool XSession::Click(int x, int y, int button) { return MoveTo(x, y) && Xdo({"click", std::to_string(button)}); }

bool XSession::DoubleClick(int x, int y, int button) {
  // Both clicks come from one xdotool run, so the start-up time of a second process can't stretch
  // the gap between them.
  return MoveTo(x, y) && Xdo({"click", "--repeat", "2", "--delay", "40", std::to_string(button)});
}

Window XSession::FocusedWindow() {
  ::Window focus = 0;
  int revert = 0;
  XGetInputFocus(dpy_, &focus, &revert);
  // PointerRoot is a mode in which the keyboard follows the pointer, not a window id, so it is
  // reported as no window.
  return focus == PointerRoot ? 0 : focus;
}

bool XSession::Focus(Window w, int timeoutMs) {
  auto inside = [&](::Window focus) {
    // The focus may sit on a child of the window; walk up to the root.
    for (int depth = 0; focus != 0 && depth < 16; ++depth) {
      if (focus == w) return true;
      ::Window root = 0, parent = 0, *children = nullptr;
      unsigned int count = 0;
      if (!XQueryTree(dpy_, focus, &root, &parent, &children, &count)) return false;
      if (children) XFree(children);
      // A parent equal to the root means the top was reached without meeting w.
      if (parent == root) return false;
      focus = parent;
    }
    return false;
  };
  // A window that already has the focus is left alone. Otherwise activation is only a request to
  // the manager, so it is repeated each round. WaitUntil counts just its 100 ms sleeps, so slow
  // xdotool runs make the real wait longer than timeoutMs.
  return WaitUntil(
      [&] {
        if (inside(FocusedWindow())) return true;
        Xdo({"windowactivate", "--sync", std::to_string(w)});
        XSync(dpy_, False);
        return inside(FocusedWindow());
      },
      timeoutMs, 100);
}

bool XSession::Key(const std::string& keys, Window to) {
  // Without a target the keys go to whatever holds the focus; with one, nothing is pressed unless
  // Focus succeeded. Modifiers held down are lifted for the keystroke so they don't change its
  // meaning.
  return (to == 0 || Focus(to)) && Xdo({"key", "--clearmodifiers", keys});
}

bool XSession::CursorShown() {
  // Each element is an unsigned long holding a 32-bit ARGB pixel; alpha is the top byte. A cursor
  // hidden by way of an empty image has 0 there throughout.
  XFixesCursorImage* image = XFixesGetCursorImage(dpy_);
  if (!image) return false;
  bool shown = false;
  for (size_t i = 0; i < size_t{image->width} * image->height && !shown; ++i)
    shown = ((image->pixels[i] >> 24) & 0xFF) != 0;
  XFree(image);
  return shown;
}

void XSession::KeyRepeat(bool on) {
  if (on) XAutoRepeatOn(dpy_);
  else XAutoRepeatOff(dpy_);
  // Waits until the server has handled the change, so keys sent next through xdotool's separate
  // connection already meet it.
  XSync(dpy_, False);
}

bool XSession::Pointer(int* x, int* y) {
  Window root, child;
  int wx, wy;
  unsigned int mask;
  return XQueryPointer(dpy_, DefaultRootWindow(dpy_), &root, &child, x, y, &wx, &wy, &mask);
}

void XSession::AskWindowManager(Window w, const char* message, std::initializer_list<long> data) {
  // Zeroed first, so words of the message that the caller doesn't give are sent as 0.
  XEvent e{};
  e.xclient.type = ClientMessage;
  e.xclient.window = w;
  e.xclient.message_type = Intern(message);
  e.xclient.format = 32;
  int k = 0;
  for (long v : data) e.xclient.data.l[k++] = v;
  // Such requests go to the root window with these masks because the manager listens there for
  // them. The flush only sends the message, so callers must poll for its effect.
  XSendEvent(dpy_, DefaultRootWindow(dpy_), False, SubstructureRedirectMask | SubstructureNotifyMask, &e);
  XFlush(dpy_);
}

// Source 2: a pager or a tool asks, as a user's click does.
void XSession::Close(Window w) { AskWindowManager(w, "_NET_CLOSE_WINDOW", {CurrentTime, 2}); }

void XSession::Maximise(Window w) {
  // Both directions travel in one message, so the window goes to full size in one step. The
  // closing 2 is the request's source, as in Close.
  AskWindowManager(w, "_NET_WM_STATE",
                   {1 /* add */, static_cast<long>(Intern("_NET_WM_STATE_MAXIMIZED_VERT")),
                    static_cast<long>(Intern("_NET_WM_STATE_MAXIMIZED_HORZ")), 2});
}

bool XSession::Allows(Window w, const std::string& action) {
  XSync(dpy_, False);
  unsigned long want = Intern(action.c_str());
  for (unsigned long atom : Cardinals(w, "_NET_WM_ALLOWED_ACTIONS", XA_ATOM))
    if (atom == want) return true;
  return false;
}

// game_ is built from home_, so home_ has to stay declared before it in the class.
GuiGame::GuiGame(const std::string& env, const std::string& startSource) : game_(home_ / "game") {
  // Every table the engine registers, so that sources name any built-in.
  static bool tables = (InstallEngineHooks(), true);
  (void)tables;
  WriteFile(game_ + "/fastdata/velarn.env", env);
  AssembleTo(game_ + "/fastdata/start.vlo", startSource);
}

void GuiGame::StoreSetting(const std::string& name, const std::string& value) {
  // The same directory reaches the engine as XDG_CONFIG_HOME in GuiVelarn. A failed assertion here
  // only leaves this function; the caller goes on with the test marked failed.
  plat::SettingsStore store(ConfigRoot() + "/velarn");
  ASSERT_TRUE(store.Write("VELARN_SYSTEM", "VELARN_RUNTIME", name, plat::SettingsValue{true, value}, false));
}

bool GuiGame::WaitForLog(const std::string& line, int timeoutMs) const {
  return WaitUntil(
      [&] {
        // The log is read afresh each round and the line must match in full. Lines of an earlier
        // run count too, unless ClearLog came between.
        std::vector<std::string> lines = Log();
        return std::find(lines.begin(), lines.end(), line) != lines.end();
      },
      timeoutMs);
}

GuiVelarn::GuiVelarn(XSession& x, const GuiGame& game, std::vector<std::string> extraEnv)
    : x_(x), errPath_(game.Home() + "/velarn-stderr.txt") {
  fs::create_directories(game.Home() + "/config");
  fs::create_directories(game.Home() + "/runtime");
  // Sound goes to SDL's silent driver unless a test asks for another; leak reports of the
  // X and font libraries would only hide the engine's own in the headless suites.
  std::vector<std::string> env = Merge(x.Env(), {"XDG_CONFIG_HOME=" + game.Home() + "/config",
                                                 "XDG_RUNTIME_DIR=" + game.Home() + "/runtime",
                                                 "SDL_AUDIODRIVER=dummy", "ASAN_OPTIONS=detect_leaks=0"});
  // Merged last so that a test's entries win over both the session's and the defaults above.
  env = Merge(env, extraEnv);
  child_ = std::make_unique<Child>(std::vector<std::string>{VELARN_BINARY, game.Folder()}, env, -1, errPath_);
}

Window GuiVelarn::MainWindow(const std::string& title, int timeoutMs) { return x_.FindWindow(title, timeoutMs); }

int GuiVelarn::Wait(int timeoutMs) { return child_ ? child_->Wait(timeoutMs) : -1; }

int GuiVelarn::Count(const std::string& text) const {
  std::string err = Stderr();
  int n = 0;
  // Occurrences don't overlap: "aa" is found twice in "aaaa". The text needs at least one
  // character, since the search moves on by its length.
  for (size_t at = err.find(text); at != std::string::npos; at = err.find(text, at + text.size())) ++n;
  return n;
}

void GuiTest::SetUp() {
  // A missing Xvfb skips the test, while a server or manager that fails to come up fails it;
  // either way the test body doesn't run.
  if (XSession::XvfbMissing()) GTEST_SKIP() << "Xvfb is not installed (scripts/deps.sh installs it): GUI test skipped";
  x_ = std::make_unique<XSession>();
  ASSERT_TRUE(x_->Ok()) << x_->Why();
}

std::string ForeverStart(const std::string& setup, const std::string& init) {
  // Both fragments are pasted in as they are, so each must end with a newline. Text appended after
  // the result follows an endless loop and is never run by falling through, which is why
  // PictureRun can add its functions there.
  return ".function $init@GLOBAL\n" + init + "  RETURN\n.entry\n" + setup +
         "forever:\n  PUSH_INT 100\n  CALL_BUILTIN_DISCARD wait 1\n  JUMP forever\n";
}

namespace {
std::string Fill(const char* page, int x, int y, int w, int h, uint32_t colour) {
  char text[256];
  // Arguments are pushed last first, so the page ends on top of the stack; the 6 is how many the
  // call takes.
  std::snprintf(text, sizeof text,
                "  PUSH_INT %u\n  PUSH_INT %d\n  PUSH_INT %d\n  PUSH_INT %d\n  PUSH_INT %d\n  PUSH_VAR %s\n"
                "  CALL_BUILTIN_DISCARD grp_boxfill 6\n",
                colour, h, w, y, x, page);
  return text;
}
}  // namespace

std::string KnownPicture::Setup() {
  const int b = kBlock, w = kWidth, h = kHeight;
  std::string s = "  PUSH_INT 480\n  PUSH_INT 640\n  CALL_BUILTIN page_create 2\n  ASSIGN_INT_POP @picture:int\n";
  // The field is painted first because the blocks go over it. The middle block starts at ((640 -
  // 64) / 2, (480 - 64) / 2), which is (288, 208).
  s += Fill("@picture:int", 0, 0, w, h, kField);
  s += Fill("@picture:int", 0, 0, b, b, kRed);
  s += Fill("@picture:int", w - b, 0, b, b, kGreen);
  s += Fill("@picture:int", 0, h - b, b, b, kBlue);
  s += Fill("@picture:int", w - b, h - b, b, b, kYellow);
  s += Fill("@picture:int", (w - b) / 2, (h - b) / 2, b, b, kMagenta);
  s += "  PUSH_VAR @picture:int\n  CALL_BUILTIN sprite_create 1\n  ASSIGN_INT_POP @pictureSprite:int\n";
  s += "  PUSH_INT 0\n  PUSH_INT 0\n  PUSH_VAR @pictureSprite:int\n  CALL_BUILTIN_DISCARD sprite_move 3\n";
  // Logged only after the sprite is placed; PictureRun::Shown waits for exactly this line before
  // it looks at the screen.
  s += "  PUSH_STRING \"picture shown\"\n  CALL_BUILTIN_DISCARD debugout 1\n";
  return s;
}

std::vector<KnownPicture::Probe> KnownPicture::Probes() {
  const int b = kBlock, w = kWidth, h = kHeight;
  // Block middles such as (32, 32) lie 32 pixels from an edge, so smoothing while scaling doesn't
  // tint them. The field points (160, 240) and (320, 120) are clear of all five blocks.
  return {{b / 2, b / 2, kRed},         {w - b / 2, b / 2, kGreen},   {b / 2, h - b / 2, kBlue},
          {w - b / 2, h - b / 2, kYellow}, {w / 2, h / 2, kMagenta},     {w / 4, h / 2, kField},
          {w / 2, h / 4, kField}};
}

bool FindKnownPicture(XSession& x, Window w, int* px, int* py, int timeoutMs) {
  return WaitUntil(
      [&] { return x.Grab().Find(FromScriptColour(KnownPicture::kRed), x.ClientRect(w), px, py, 4); }, timeoutMs);
}

PictureRun::PictureRun(XSession& session, const std::string& title, const std::string& program,
                       const std::string& functions, const std::vector<std::pair<std::string, std::string>>& settings,
                       const std::string& init)
    : x(session), game(GameEnv(title), ForeverStart(KnownPicture::Setup() + program, init) + functions) {
  // Settings are stored before the process starts so that it finds them at start-up. The window is
  // then looked up by the same title that GameEnv wrote; it stays 0 if none appears.
  for (const auto& [name, value] : settings) game.StoreSetting(name, value);
  velarn = std::make_unique<GuiVelarn>(x, game);
  window = velarn->MainWindow(title);
}

bool PictureRun::Shown() {
  // The checks follow the order of start-up, so `why` names the first stage that was not reached;
  // a later check isn't tried once one has failed.
  if (window == 0) why = "no window";
  else if (!game.WaitForLog("picture shown")) why = "the game did not get to its picture";
  else if (!FindKnownPicture(x, window, &px, &py))
    why = "no picture in the window at " + ::testing::PrintToString(x.ClientRect(window)) + ", screen in " +
          Keep(x.Grab(), "shown");
  else return true;
  why += "\n" + velarn->Stderr();
  return false;
}

std::string GameEnv(const std::string& title, const std::string& more) {
  // The client size equals KnownPicture's, so at normal scale the picture exactly fills the
  // window.
  return "TITLEBAR " + title + "\nCLIENT_WIDTH 640\nCLIENT_HEIGHT 480\n" + more;
}

}  // namespace guitest

int64_t guitest::GuiVelarn::CpuMs() const {
  if (!child_) return -1;
  std::string stat = ReadFile("/proc/" + std::to_string(child_->Pid()) + "/stat");
  size_t close = stat.rfind(')');  // the command name may hold blanks
  if (close == std::string::npos) return -1;
  // Skips the bracket and the blank after it: "12 (a b) S 1" leaves "S 1", with the state as the
  // first field read.
  std::istringstream in(stat.substr(close + 2));
  std::string field;
  long long utime = 0, stime = 0;
  // Fields from the state (3rd) on: utime is the 14th, stime the 15th.
  for (int k = 3; k <= 15 && in >> field; ++k) {
    if (k == 14) utime = std::atoll(field.c_str());
    if (k == 15) stime = std::atoll(field.c_str());
  }
  // The kernel counts in clock ticks: at 100 ticks a second, 200 user and 50 system ticks make
  // 2500 ms.
  return (utime + stime) * 1000 / sysconf(_SC_CLK_TCK);
}
