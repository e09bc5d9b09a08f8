// Scripted input for headless runs: a text of clicks, keys, waits and checkpoints played
// against the virtual clock, so that a whole game can be played the same way every time.
//
//   # comment                 wait MS           (let MS milliseconds of game time pass)
//   move X Y                  click X Y         rclick X Y     (game coordinates)
//   key NAME|VK               (enter escape space up down left right pgup pgdn f1..f12,
//                              a letter or digit, or a decimal virtual-key code)
//   shot FILE                 the last presented frame as a binary PPM (P6)
//   say TEXT                  "input: <ms> TEXT" on standard error
//   quit                      closes the main window (as the close box does)
//   command ID                a menu command (WM_COMMAND with the item id)
//   dialog ACT; ACT ...       what the player does in the next dialog that opens:
//                             press ID, click ID, check ID 0|1, trackbar ID POS,
//                             select ID INDEX, tab ID INDEX, type ID TEXT (an edit
//                             field's new text, to the end of the action), page K
//                             (later actions on page K of a tabbed dialog); a dialog
//                             left open is cancelled
#pragma once
#include <atomic>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "platform/clock.h"
#include "platform/dialog_host.h"
#include "platform/window.h"

namespace plat {

struct DialogAction {
  std::string verb;
  int32_t id = 0;
  int32_t value = 0;
  std::string text;  // type
};

struct InputAction {
  enum Kind { Post, Shot, Say, Quit, Dialog } kind = Post;
  uint32_t message = 0;  // Post
  uintptr_t wParam = 0;
  intptr_t lParam = 0;
  std::string text;  // Shot: file; Say: text
  std::vector<DialogAction> dialog;
};

class InputScript {
 public:
  // False with "line N: what" in *error when a line is not understood.
  bool Parse(const std::string& text, std::string* error);
  // The actions due at virtual time now (ms since the script started), in order.
  std::vector<InputAction> Due(uint64_t now);
  bool Finished() const { return next_ >= steps_.size(); }
  // Game time the whole script takes.
  uint64_t Length() const { return steps_.empty() ? 0 : steps_.back().at; }

 private:
  struct Step {
    uint64_t at;
    InputAction action;
  };
  std::vector<Step> steps_;
  size_t next_ = 0;
};

// Virtual-key code of a key name of the script ("enter", "f2", "a", "27"); 0 unknown.
uint32_t KeyCodeOfName(const std::string& name);

// A clock that only moves when the main thread sleeps (at least 1 ms per sleep), so a
// run takes the same game time however fast the machine is. Sleeps of other threads
// pass real time without moving it.
class VirtualClock : public Clock {
 public:
  VirtualClock() : main_(std::this_thread::get_id()) {}
  uint32_t NowMs() override { return static_cast<uint32_t>(now_.load()); }
  void SleepMs(uint32_t ms) override;
  uint64_t Elapsed() const { return now_.load() - kStart; }

 private:
  static constexpr uint64_t kStart = 1000;
  std::atomic<uint64_t> now_{kStart};
  std::thread::id main_;
};

// Queues the actions as the script of the next dialog the headless host runs.
void QueueDialogActions(const std::vector<DialogAction>& actions);

// Writes 24-bit B,G,R rows as a binary PPM; false when the file cannot be written.
bool WritePpm(const std::string& path, const std::vector<uint8_t>& bgr, int width, int height);

}  // namespace plat
