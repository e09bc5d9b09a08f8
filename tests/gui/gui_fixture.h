// The GUI suite's fixture: an X server (Xvfb) with a small window manager (openbox) for
// one test, the real velarn binary in it, synthetic input through xdotool (XTest), and
// what a player would see read back: screen pixels, the window manager's properties of
// the window, the settings store and the debug log. See README.md beside this file.
#pragma once
#include <gtest/gtest.h>
#include <poll.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "shell/shell_fixture.h"

// Xlib's own headers stay in the .cpp: their macros clash with GoogleTest's names.
struct _XDisplay;

namespace guitest {

using namespace shelltest;
using Window = unsigned long;  // an X window id

struct Rgb {
  int r = 0, g = 0, b = 0;
  bool operator==(const Rgb&) const = default;
  // Each channel within tol of the other's.
  bool Near(const Rgb& o, int tol = 8) const {
    return std::abs(r - o.r) <= tol && std::abs(g - o.g) <= tol && std::abs(b - o.b) <= tol;
  }
};
inline std::ostream& operator<<(std::ostream& os, const Rgb& c) {
  return os << "rgb(" << c.r << "," << c.g << "," << c.b << ")";
}
// A script colour 0x00BBGGRR as the screen shows it.
inline Rgb FromScriptColour(uint32_t c) { return Rgb{int(c & 0xFF), int((c >> 8) & 0xFF), int((c >> 16) & 0xFF)}; }

struct Rect {
  int x = 0, y = 0, w = 0, h = 0;
  bool operator==(const Rect&) const = default;
};
inline std::ostream& operator<<(std::ostream& os, const Rect& r) {
  return os << "(" << r.x << "," << r.y << " " << r.w << "x" << r.h << ")";
}

// The whole screen as it was when grabbed.
class Screenshot {
 public:
  int width = 0, height = 0;
  std::vector<Rgb> pixels;
  Rgb At(int x, int y) const {
    if (x < 0 || y < 0 || x >= width || y >= height) return Rgb{-1, -1, -1};
    return pixels[static_cast<size_t>(y) * width + x];
  }
  // The first pixel (rows top to bottom) of the colour inside the rectangle; false if none.
  bool Find(const Rgb& colour, const Rect& in, int* x, int* y, int tol = 8) const {
    for (int yy = std::max(in.y, 0); yy < std::min(in.y + in.h, height); ++yy)
      for (int xx = std::max(in.x, 0); xx < std::min(in.x + in.w, width); ++xx)
        if (At(xx, yy).Near(colour, tol)) {
          *x = xx;
          *y = yy;
          return true;
        }
    return false;
  }
  // Binary PPM, for looking at a failure (convert it to PNG to view it).
  void SavePpm(const std::string& path) const {
    std::string out = "P6\n" + std::to_string(width) + " " + std::to_string(height) + "\n255\n";
    for (const Rgb& p : pixels) {
      out += static_cast<char>(p.r);
      out += static_cast<char>(p.g);
      out += static_cast<char>(p.b);
    }
    WriteFile(path, out);
  }
};

// Saves the screenshot beside the test's other outputs and returns its path.
std::string Keep(const Screenshot& shot, const std::string& name);

// Polls until the condition holds; false after the timeout.
inline bool WaitUntil(const std::function<bool()>& ready, int timeoutMs = 10000, int stepMs = 50) {
  for (int waited = 0;; waited += stepMs) {
    if (ready()) return true;
    if (waited >= timeoutMs) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(stepMs));
  }
}

// A child process with its own environment; killed and reaped with the object.
class Child {
 public:
  // outFd becomes the child's descriptor 3; standard output and error go to the files.
  Child(const std::vector<std::string>& argv, const std::vector<std::string>& env, int outFd = -1,
        const std::string& errPath = "/dev/null", const std::string& outPath = "/dev/null");
  ~Child();
  pid_t Pid() const { return pid_; }
  bool Running();
  // The exit code (128 + the signal after a signal); -1 when it did not end in time.
  int Wait(int timeoutMs);

 private:
  pid_t pid_ = -1;
  int exitCode_ = -1;
};

// One X server and its window manager, for the life of the object.
class XSession {
 public:
  XSession(int width = 1600, int height = 1000);
  ~XSession();
  // False with a reason when the server or the window manager did not come up.
  bool Ok() const { return dpy_ != nullptr && wmUp_; }
  const std::string& Why() const { return why_; }
  // True when the X server program is not installed at all (the suite skips then).
  static bool XvfbMissing();
  const std::string& DisplayName() const { return display_; }
  _XDisplay* Dpy() { return dpy_; }
  int Width() const { return width_; }
  int Height() const { return height_; }
  // The environment of a program shown on this server.
  std::vector<std::string> Env() const;

  // The managed top-level window with exactly this title (UTF-8), other than `except`
  // (a box or dialog bearing the main window's title); 0 after the timeout.
  Window FindWindow(const std::string& title, int timeoutMs = 15000, Window except = 0);
  std::string Title(Window w);
  // The atom names of the window's _NET_WM_STATE (e.g. "_NET_WM_STATE_ABOVE").
  std::vector<std::string> WmState(Window w);
  bool HasState(Window w, const std::string& atom);
  // The client area in root coordinates.
  Rect ClientRect(Window w);
  // The outer frame the window manager drew around it, in root coordinates.
  Rect FrameRect(Window w);
  Screenshot Grab();
  // Runs xdotool with the arguments on this server; true when it succeeded.
  bool Xdo(const std::vector<std::string>& args);
  // Moves the pointer there and waits until it is.
  bool MoveTo(int x, int y);
  // Moves the pointer and clicks the button (1 left, 3 right).
  bool Click(int x, int y, int button = 1);
  // Moves the pointer there and double-clicks: two clicks 40 ms apart in one go.
  bool DoubleClick(int x, int y, int button = 1);
  // Gives the keyboard to the window and waits until the X server's input focus is on it
  // (or inside it); false after the timeout.
  bool Focus(Window w, int timeoutMs = 20000);
  // The window holding the X input focus (0 for none).
  Window FocusedWindow();
  // Presses the keys; with a window, once it holds the keyboard (Focus).
  bool Key(const std::string& keys, Window to = 0);
  // True when the pointer's present cursor has a pixel that is not fully transparent.
  bool CursorShown();
  // Turns the keyboard's auto-repeat on or off for the whole server.
  void KeyRepeat(bool on);
  // Where the pointer is on the screen.
  bool Pointer(int* x, int* y);
  // Asks the window manager to close the window, as its close button does.
  void Close(Window w);
  // Asks the window manager to maximise the window, as its maximise button does.
  void Maximise(Window w);
  // True when the window manager offers the action (e.g. "_NET_WM_ACTION_MAXIMIZE_HORZ").
  bool Allows(Window w, const std::string& action);

 private:
  unsigned long Intern(const char* name);
  // Sends the window manager a client message about the window (at most five words).
  void AskWindowManager(Window w, const char* message, std::initializer_list<long> data);
  std::vector<unsigned long> Cardinals(Window w, const char* property, unsigned long type);

  int width_, height_;
  std::string display_, why_, home_;
  std::unique_ptr<Child> server_, wm_;
  _XDisplay* dpy_ = nullptr;
  bool wmUp_ = false;
};

// A game folder in development form (fastdata/ with the environment file and start.vlo)
// and a velarn process that plays it in a window on the session.
class GuiGame {
 public:
  GuiGame(const std::string& env, const std::string& startSource);
  const std::string& Folder() const { return game_; }
  const std::string& Home() const { return home_.Path(); }
  std::string ConfigRoot() const { return home_ / "config"; }
  // A setting stored before (or after) a run, as the engine reads it.
  void StoreSetting(const std::string& name, const std::string& value);
  std::string Setting(const std::string& name) const { return StoredSetting(ConfigRoot(), name); }
  std::vector<std::string> Log() const { return LogLines(game_ + "/debugout.log"); }
  bool WaitForLog(const std::string& line, int timeoutMs = 15000) const;
  // Before another run of the same game: the debug log keeps what earlier runs wrote.
  void ClearLog() { std::filesystem::remove(game_ + "/debugout.log"); }

 private:
  TempDir home_;
  std::string game_;
};

class GuiVelarn {
 public:
  // extraEnv entries override the session's (e.g. "SDL_AUDIODRIVER=disk").
  GuiVelarn(XSession& x, const GuiGame& game, std::vector<std::string> extraEnv = {});
  // The main window once the window manager shows it (0 after the timeout).
  Window MainWindow(const std::string& title, int timeoutMs = 15000);
  bool Running() { return child_ && child_->Running(); }
  int Wait(int timeoutMs = 15000);
  std::string Stderr() const { return ReadFile(errPath_); }
  // How often standard error holds the text.
  int Count(const std::string& text) const;
  // Processor time the process has used so far (user and system), in ms; -1 when unknown.
  int64_t CpuMs() const;

 private:
  XSession& x_;
  std::string errPath_;
  std::unique_ptr<Child> child_;
};

// The environment of this process without the variables named.
std::vector<std::string> EnvWithout(const std::vector<std::string>& names);

// Base of every GUI test: a fresh session per test; skipped only without Xvfb.
class GuiTest : public ::testing::Test {
 protected:
  void SetUp() override;
  XSession& X() { return *x_; }
  std::unique_ptr<XSession> x_;
};

// The start of a game whose only thread waits forever after `setup` ran (assembler
// text, run at the start of .entry).
std::string ForeverStart(const std::string& setup, const std::string& init = "");

// A known 640 x 480 picture, shown by a sprite: a dark grey field with 64 x 64 blocks
// of red, green, blue and yellow in the four corners and magenta in the middle.
struct KnownPicture {
  static constexpr int kWidth = 640, kHeight = 480, kBlock = 64;
  static constexpr uint32_t kField = 0x00404040, kRed = 0x000000FF, kGreen = 0x0000FF00, kBlue = 0x00FF0000,
                            kYellow = 0x0000FFFF, kMagenta = 0x00FF00FF;
  // Assembler text that builds and shows it.
  static std::string Setup();
  // Game-picture points and the colour each must show: the middle of every block and
  // two points of the field.
  struct Probe {
    int x, y;
    uint32_t colour;
  };
  static std::vector<Probe> Probes();
};
// Waits until the known picture shows in the window; its top-left corner on the screen.
bool FindKnownPicture(XSession& x, Window w, int* px, int* py, int timeoutMs = 15000);
// A game that shows the known picture and then runs `program` (assembler text; the
// `functions` follow the entry), started in a window after `settings` were stored.
struct PictureRun {
  PictureRun(XSession& x, const std::string& title, const std::string& program = "",
             const std::string& functions = "", const std::vector<std::pair<std::string, std::string>>& settings = {},
             const std::string& init = "");
  // Waits for the window and the picture on screen; px, py then hold its top-left corner.
  // False with the reason in `why` (and velarn's standard error).
  bool Shown();
  std::string why;
  XSession& x;
  GuiGame game;
  std::unique_ptr<GuiVelarn> velarn;
  Window window = 0;
  int px = 0, py = 0;
};

// The environment file of a 640 x 480 game titled `title`, plus `more` lines.
std::string GameEnv(const std::string& title, const std::string& more = "");

}  // namespace guitest
