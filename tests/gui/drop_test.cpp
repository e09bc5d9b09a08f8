// Files dropped on the real window: a drag source speaking XDND, as a file manager does,
// drops names on velarn's window; the script reads them with get_dropped_file.
#include "gui/gui_fixture.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <string>
#include <vector>

namespace guitest {
namespace {

// A "file://" address of a path, bytes outside the unreserved set written as %XX.
std::string FileUri(const std::string& path) {
  std::string uri = "file://";
  for (unsigned char c : path) {
    if (std::isalnum(c) || c == '/' || c == '-' || c == '_' || c == '.' || c == '~') {
      uri += static_cast<char>(c);
    } else {
      char esc[4];
      std::snprintf(esc, sizeof esc, "%%%02X", c);
      uri += esc;
    }
  }
  return uri;
}

// One drag and drop of a file list (text/uri-list) over the target window, on a display
// connection of its own: enter, position, status, drop, the selection handed over, finished.
class XdndSource {
 public:
  explicit XdndSource(const std::string& display) : dpy_(XOpenDisplay(display.c_str())) {
    if (!dpy_) return;
    source_ = XCreateSimpleWindow(dpy_, DefaultRootWindow(dpy_), 0, 0, 1, 1, 0, 0, 0);
  }
  ~XdndSource() {
    if (!dpy_) return;
    XDestroyWindow(dpy_, source_);
    XCloseDisplay(dpy_);
  }

  // Drops the paths at the root point (x, y) on the window; false with the reason in `why`.
  bool Drop(Window target, int x, int y, const std::vector<std::string>& paths, std::string* why) {
    if (!dpy_) return Fail(why, "no display connection");
    Atom type;
    int format;
    unsigned long count, after;
    unsigned char* data = nullptr;
    long version = -1;
    if (XGetWindowProperty(dpy_, target, A("XdndAware"), 0, 1, False, XA_ATOM, &type, &format, &count, &after,
                           &data) == Success &&
        data && count == 1)
      version = static_cast<long>(*reinterpret_cast<unsigned long*>(data));
    if (data) XFree(data);
    if (version < 3) return Fail(why, "the window does not take drops (XdndAware " + std::to_string(version) + ")");
    version = std::min(version, 5L);
    list_.clear();
    for (const std::string& p : paths) list_ += FileUri(p) + "\r\n";

    XSetSelectionOwner(dpy_, A("XdndSelection"), source_, CurrentTime);
    Send(target, "XdndEnter", {static_cast<long>(source_), version << 24, static_cast<long>(A("text/uri-list")), 0, 0});
    Send(target, "XdndPosition",
         {static_cast<long>(source_), 0, (static_cast<long>(x) << 16) | y, CurrentTime,
          static_cast<long>(A("XdndActionCopy"))});
    XEvent status;
    if (!WaitFor(target, "XdndStatus", &status)) {
      Send(target, "XdndLeave", {static_cast<long>(source_), 0, 0, 0, 0});
      return Fail(why, "no XdndStatus from the window");
    }
    if (!(status.xclient.data.l[1] & 1)) {
      Send(target, "XdndLeave", {static_cast<long>(source_), 0, 0, 0, 0});
      return Fail(why, "the window refused the file list");
    }
    Send(target, "XdndDrop", {static_cast<long>(source_), 0, CurrentTime, 0, 0});
    XEvent finished;
    if (!WaitFor(target, "XdndFinished", &finished)) return Fail(why, "no XdndFinished from the window");
    return true;
  }

 private:
  Atom A(const char* name) { return XInternAtom(dpy_, name, False); }  // Xlib keeps them
  static bool Fail(std::string* why, const std::string& what) {
    *why = what;
    return false;
  }
  void Send(Window target, const char* message, const std::vector<long>& l) {
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.display = dpy_;
    e.xclient.window = target;
    e.xclient.message_type = A(message);
    e.xclient.format = 32;
    for (size_t i = 0; i < 5; ++i) e.xclient.data.l[i] = l[i];
    XSendEvent(dpy_, target, False, NoEventMask, &e);
    XFlush(dpy_);
  }
  // Answers requests for the selection while it waits for the window's message.
  bool WaitFor(Window target, const char* message, XEvent* out) {
    return WaitUntil(
        [&] {
          while (XPending(dpy_)) {
            XEvent e;
            XNextEvent(dpy_, &e);
            if (e.type == SelectionRequest) Answer(e.xselectionrequest);
            else if (e.type == ClientMessage && e.xclient.message_type == A(message) &&
                     static_cast<Window>(e.xclient.data.l[0]) == target) {
              *out = e;
              return true;
            }
          }
          return false;
        },
        10000, 10);
  }
  void Answer(const XSelectionRequestEvent& r) {
    XEvent reply{};
    reply.xselection.type = SelectionNotify;
    reply.xselection.display = dpy_;
    reply.xselection.requestor = r.requestor;
    reply.xselection.selection = r.selection;
    reply.xselection.target = r.target;
    reply.xselection.time = r.time;
    reply.xselection.property = None;
    if (r.selection == A("XdndSelection") && r.target == A("text/uri-list")) {
      XChangeProperty(dpy_, r.requestor, r.property, r.target, 8, PropModeReplace,
                      reinterpret_cast<const unsigned char*>(list_.data()), static_cast<int>(list_.size()));
      reply.xselection.property = r.property;
    } else if (r.selection == A("XdndSelection") && r.target == A("TARGETS")) {
      Atom offered = A("text/uri-list");
      XChangeProperty(dpy_, r.requestor, r.property, XA_ATOM, 32, PropModeReplace,
                      reinterpret_cast<const unsigned char*>(&offered), 1);
      reply.xselection.property = r.property;
    }
    XSendEvent(dpy_, r.requestor, False, NoEventMask, &reply);
    XFlush(dpy_);
  }

  Display* dpy_ = nullptr;
  Window source_ = 0;
  std::string list_;
};

// Logs what get_dropped_file holds after the first click (nothing accepted drops before),
// then takes drops and logs every new name.
const char* kDrops = R"(
  PUSH_STRING ""
  ASSIGN_STRING_POP @last:string
  PUSH_STRING "ready"
  CALL_BUILTIN_DISCARD debugout 1
  CALL_BUILTIN_DISCARD wait_click 0
  PUSH_STRING "before: "
  CALL_BUILTIN get_dropped_file 0
  ADD_STRING
  CALL_BUILTIN_DISCARD debugout 1
  PUSH_INT 1
  CALL_BUILTIN_DISCARD set_drop_mode 1
  PUSH_STRING "drops on"
  CALL_BUILTIN_DISCARD debugout 1
poll:
  CALL_BUILTIN get_dropped_file 0
  PUSH_VAR @last:string
  NE_STRING
  JUMP_IF_FALSE idle
  CALL_BUILTIN get_dropped_file 0
  ASSIGN_STRING_POP @last:string
  PUSH_STRING "dropped "
  PUSH_VAR @last:string
  ADD_STRING
  CALL_BUILTIN_DISCARD debugout 1
idle:
  PUSH_INT 16
  CALL_BUILTIN_DISCARD wait 1
  JUMP poll
)";

TEST_F(GuiTest, DroppedFilesReachTheScriptInCp932OnlyWhileItTakesThem) {
  PictureRun run(X(), "GuiDrop", kDrops);
  ASSERT_TRUE(run.Shown()) << run.why;
  GuiGame& game = run.game;
  ASSERT_TRUE(game.WaitForLog("ready")) << run.velarn->Stderr();
  const std::string folder = game.Folder();
  const std::string early = folder + "/early.txt", script = folder + "/台本 一.txt", snowman = folder + "/雪☃.txt",
                    plain = folder + "/notes.txt";
  for (const std::string& f : {early, script, snowman, plain}) WriteFile(f, "text\n");
  const int x = run.px + 320, y = run.py + 240;
  XdndSource source(X().DisplayName());
  std::string why;

  // Not taken yet: the drop reaches nobody. The click after it comes later in the same
  // queue, so the script reads the name once the drop was handled.
  ASSERT_TRUE(source.Drop(run.window, x, y, {early}, &why)) << why;
  ASSERT_TRUE(X().Click(x, y));
  ASSERT_TRUE(game.WaitForLog("drops on")) << ::testing::PrintToString(game.Log()) << run.velarn->Stderr();

  // Taken: the first name of the list, as CP932.
  ASSERT_TRUE(source.Drop(run.window, x, y, {script, plain}, &why)) << why;
  ASSERT_TRUE(game.WaitForLog("dropped " + Cp932(script.c_str()))) << ::testing::PrintToString(game.Log());
  // A name CP932 cannot write is not taken (and said so); the next drop is.
  ASSERT_TRUE(source.Drop(run.window, x, y, {snowman}, &why)) << why;
  ASSERT_TRUE(source.Drop(run.window, x, y, {plain}, &why)) << why;
  ASSERT_TRUE(game.WaitForLog("dropped " + plain)) << ::testing::PrintToString(game.Log());

  std::vector<std::string> log = game.Log();
  auto at = std::find(log.begin(), log.end(), "ready");
  ASSERT_NE(at, log.end());
  EXPECT_EQ(std::vector<std::string>(at, log.end()),
            (std::vector<std::string>{"ready", "before:", "drops on", "dropped " + Cp932(script.c_str()),
                                      "dropped " + plain}));
  EXPECT_EQ(run.velarn->Count("dropped file not taken"), 1) << run.velarn->Stderr();
}

}  // namespace
}  // namespace guitest
