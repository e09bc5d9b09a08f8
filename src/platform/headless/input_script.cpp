/*
 * Turns a text script into timed input actions and gives headless runs a clock, a way to answer
 * dialogs and a frame writer. Parse walks the text with a running time offset and fills steps_,
 * and Due hands the steps out as the caller's time passes them. A dialog action is only carried in
 * its step; QueueDialogActions turns it into a callback that the dialog host runs later.
 * VirtualClock moves when the thread that built it sleeps, so script times are game times and not
 * real ones.
 */
#include "platform/headless/input_script.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <sstream>

#include "platform/files.h"

namespace plat {

namespace {

// Packs a point as mouse messages carry it, x in the low 16 bits and y in the high 16: (10, 20)
// gives 0x0014000A.
intptr_t PointParam(int x, int y) {
  return static_cast<intptr_t>((static_cast<uint32_t>(y & 0xFFFF) << 16) | static_cast<uint32_t>(x & 0xFFFF));
}

// Takes one whole word and succeeds only when strtoll used up all of it, so "12x" is refused and
// not read as 12.
bool ReadInt(std::istringstream& in, long long* v) {
  std::string word;
  if (!(in >> word)) return false;
  char* end = nullptr;
  *v = std::strtoll(word.c_str(), &end, 10);
  return end && *end == '\0';
}

}  // namespace

uint32_t KeyCodeOfName(const std::string& raw) {
  std::string name;
  for (char c : raw) name += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  static const struct {
    const char* name;
    uint32_t vk;
  } kNames[] = {{"enter", 13},  {"return", 13}, {"escape", 27}, {"esc", 27},  {"space", 32},  {"pgup", 33},
                {"pgdn", 34},   {"end", 35},    {"home", 36},   {"left", 37}, {"up", 38},     {"right", 39},
                {"down", 40},   {"tab", 9},     {"ctrl", 17},   {"shift", 16}, {"backspace", 8}, {"delete", 46}};
  for (const auto& k : kNames)
    if (name == k.name) return k.vk;
  // "f2" gives 111 + 2 = 113. "f13" fails the range test, matches nothing below and ends as 0.
  if (name.size() >= 2 && name[0] == 'f' && name[1] >= '1' && name[1] <= '9') {
    int n = std::atoi(name.c_str() + 1);
    if (n >= 1 && n <= 12) return static_cast<uint32_t>(111 + n);
  }
  if (name.size() == 1 && name[0] >= 'a' && name[0] <= 'z') return static_cast<uint32_t>(name[0] - 'a' + 'A');
  // A lone digit is the key with that digit, so "5" gives 53 and not code 5. This test has to stay
  // ahead of the decimal one below, where "05" does give code 5.
  if (name.size() == 1 && name[0] >= '0' && name[0] <= '9') return static_cast<uint32_t>(name[0]);
  char* end = nullptr;
  long v = std::strtol(name.c_str(), &end, 10);
  if (!name.empty() && end && *end == '\0' && v > 0 && v < 256) return static_cast<uint32_t>(v);
  return 0;
}

// The offset at only ever grows, so steps_ stays sorted by time, which Due and Length rely on. A
// false result leaves the steps of the lines before the bad one in place.
bool InputScript::Parse(const std::string& text, std::string* error) {
  steps_.clear();
  next_ = 0;
  std::istringstream lines(text);
  std::string line;
  uint64_t at = 0;
  int number = 0;
  // Captures number by reference, so the message names the line being read at the moment of
  // failure. error may be null.
  auto fail = [&](const char* what) {
    if (error) *error = "line " + std::to_string(number) + ": " + what;
    return false;
  };
  // The pointer rests a moment before the press, as a player's does (click areas see
  // the pointer enter first); a press and its release are a frame apart.
  constexpr uint64_t kRestMs = 50;
  constexpr uint64_t kHoldMs = 20;
  while (std::getline(lines, line)) {
    ++number;
    // The comment sign cuts the line wherever it stands, so say and type texts cannot contain it.
    // Blank lines are skipped but still counted.
    if (size_t hash = line.find('#'); hash != std::string::npos) line.resize(hash);
    std::istringstream in(line);
    std::string word;
    if (!(in >> word)) continue;
    InputAction a;
    if (word == "wait") {
      long long ms;
      if (!ReadInt(in, &ms) || ms < 0) return fail("wait needs milliseconds");
      // A wait adds no step of its own; it only shifts those that follow.
      at += static_cast<uint64_t>(ms);
    } else if (word == "move" || word == "click" || word == "rclick") {
      long long x, y;
      // The upper limit keeps both coordinates positive when a receiver reads the packed halves as
      // signed 16-bit values.
      if (!ReadInt(in, &x) || !ReadInt(in, &y) || x < 0 || y < 0 || x > 32767 || y > 32767)
        return fail("needs x and y");
      intptr_t p = PointParam(static_cast<int>(x), static_cast<int>(y));
      steps_.push_back({at, {InputAction::Post, WM_MOUSEMOVE, 0, p, {}}});
      if (word != "move") {
        bool left = word == "click";
        // wParam names the button held, 1 for left and 2 for right, and is 0 on release. A click
        // at offset 100 moves at 100, presses at 150 and releases at 170, where the next line
        // begins.
        steps_.push_back({at + kRestMs, {InputAction::Post, left ? WM_LBUTTONDOWN : WM_RBUTTONDOWN, left ? 1u : 2u, p, {}}});
        steps_.push_back({at + kRestMs + kHoldMs, {InputAction::Post, left ? WM_LBUTTONUP : WM_RBUTTONUP, 0, p, {}}});
        at += kRestMs + kHoldMs;
      }
    } else if (word == "key") {
      std::string name;
      if (!(in >> name)) return fail("key needs a name");
      uint32_t vk = KeyCodeOfName(name);
      if (!vk) return fail("unknown key");
      steps_.push_back({at, {InputAction::Post, WM_KEYDOWN, vk, 1, {}}});
      // The release carries a repeat count of 1 with bits 30 and 31 set, which is how Windows
      // marks a key that was down and is now going up.
      steps_.push_back({at + kHoldMs, {InputAction::Post, WM_KEYUP, vk, static_cast<intptr_t>(0xC0000001u), {}}});
      at += kHoldMs;
    } else if (word == "shot" || word == "say") {
      std::string rest;
      std::getline(in, rest);
      size_t b = rest.find_first_not_of(" \t");
      // Only the ends are trimmed, so spaces inside the text survive. The carriage return is
      // dropped too, for scripts with CRLF line ends.
      rest = b == std::string::npos ? "" : rest.substr(b);
      while (!rest.empty() && (rest.back() == ' ' || rest.back() == '\t' || rest.back() == '\r')) rest.pop_back();
      if (word == "shot" && rest.empty()) return fail("shot needs a file");
      a.kind = word == "shot" ? InputAction::Shot : InputAction::Say;
      a.text = rest;
      steps_.push_back({at, a});
    } else if (word == "command") {
      long long id;
      // A menu command's id travels in the low 16 bits of wParam, and the high half must stay 0,
      // hence the limit.
      if (!ReadInt(in, &id) || id <= 0 || id > 0xFFFF) return fail("command needs a menu id");
      steps_.push_back({at, {InputAction::Post, WM_COMMAND, static_cast<uintptr_t>(id), 0, {}}});
    } else if (word == "dialog") {
      std::string rest;
      std::getline(in, rest);
      a.kind = InputAction::Dialog;
      std::istringstream acts(rest);
      std::string act;
      // Semicolons separate the actions, so a typed text cannot contain one. Empty pieces, as
      // after a trailing semicolon, are passed over.
      while (std::getline(acts, act, ';')) {
        std::istringstream words(act);
        DialogAction d;
        if (!(words >> d.verb)) continue;
        const bool two = d.verb == "check" || d.verb == "trackbar" || d.verb == "select" || d.verb == "tab";
        // type counts as taking one number; its text is the rest of the piece and may be empty.
        const bool one = d.verb == "press" || d.verb == "click" || d.verb == "page" || d.verb == "type";
        long long id = 0, value = 0;
        if ((!one && !two) || !ReadInt(words, &id) || (two && !ReadInt(words, &value)))
          return fail("dialog actions: press|click|page N, check|trackbar|select|tab ID N, type ID TEXT");
        if (d.verb == "type") {
          std::getline(words, d.text);
          size_t b = d.text.find_first_not_of(" \t");
          d.text = b == std::string::npos ? "" : d.text.substr(b);
          while (!d.text.empty() && (d.text.back() == ' ' || d.text.back() == '\r')) d.text.pop_back();
        }
        d.id = static_cast<int32_t>(id);
        d.value = static_cast<int32_t>(value);
        a.dialog.push_back(d);
      }
      if (a.dialog.empty()) return fail("dialog needs actions");
      steps_.push_back({at, a});
    } else if (word == "quit") {
      a.kind = InputAction::Quit;
      steps_.push_back({at, a});
    } else {
      return fail("unknown command");
    }
  }
  return true;
}

// Hands each step out once, since next_ only moves forward. With steps at 0, 50 and 70, Due(60)
// returns the first two and Due(70) the third.
std::vector<InputAction> InputScript::Due(uint64_t now) {
  std::vector<InputAction> out;
  while (next_ < steps_.size() && steps_[next_].at <= now) out.push_back(steps_[next_++].action);
  return out;
}

void QueueDialogActions(const std::vector<DialogAction>& actions) {
  // The lambda holds its own copy of the actions, because it runs when a dialog opens, after this
  // call has returned.
  HeadlessDialogHost().scripts.push_back([actions](DialogSession& root) {
    int page = -1;
    for (const DialogAction& d : actions) {
      // An earlier action may have ended the dialog; the remaining ones are then dropped.
      if (root.ended()) return;
      if (d.verb == "page") {
        // A page number outside the dialog ends the whole script, so later actions do not land on
        // the wrong page.
        if (d.id < 0 || static_cast<size_t>(d.id) >= root.dialog().pages.size()) return;
        page = d.id;
        continue;
      }
      DialogSession s = page < 0 ? root : root.Page(static_cast<size_t>(page));
      if (d.verb == "press") s.Press(d.id);
      else if (d.verb == "click") s.Click(d.id);
      else if (d.verb == "check") s.SetCheck(d.id, d.value != 0);
      else if (d.verb == "trackbar") s.SetTrackbar(d.id, d.value);
      else if (d.verb == "select") s.Select(d.id, d.value);
      else if (d.verb == "tab") s.SelectTab(d.id, d.value);
      else if (d.verb == "type") s.SetText(d.id, d.text);
    }
  });
}

// The clock must be built on the main thread, as the constructor records which thread moves it. A
// sleep of 0 counts as 1 ms, so a loop that polls with zero sleeps still sees time pass.
void VirtualClock::SleepMs(uint32_t ms) {
  if (std::this_thread::get_id() == main_) {
    now_ += ms ? ms : 1;
    return;
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(ms ? ms : 1));
}

bool WritePpm(const std::string& path, const std::vector<uint8_t>& bgr, int width, int height) {
  // Rows are taken as tightly packed, width * 3 bytes each with no padding. The size test keeps
  // the loop below inside bgr; extra bytes are ignored.
  if (width <= 0 || height <= 0 || bgr.size() < static_cast<size_t>(width) * height * 3) return false;
  char head[64];
  int n = std::snprintf(head, sizeof head, "P6\n%d %d\n255\n", width, height);
  std::vector<uint8_t> rgb(static_cast<size_t>(width) * height * 3);
  for (size_t k = 0; k < rgb.size(); k += 3) {
    rgb[k] = bgr[k + 2];
    rgb[k + 1] = bgr[k + 1];
    rgb[k + 2] = bgr[k];
  }
  const FileChunk chunks[2] = {{head, static_cast<size_t>(n)}, {rgb.data(), rgb.size()}};
  return WriteFileAtomically(path.c_str(), chunks, 2, false);
}

}  // namespace plat
