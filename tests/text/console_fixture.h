// The message window under test: events recorded, a page and an area set, the fake
// font at 20 pixels (full-width characters advance 20, ASCII 10 in the layout).
#pragma once
#include "text/console.h"
#include "text_fixture.h"
#include "vm/skip.h"

struct Event {
  uint32_t hash;
  std::vector<int32_t> ints;
  std::vector<std::string> strings;
  size_t drawsBefore;  // fake draws made when the event was raised
};

class ConsoleTest : public TextTest {
 protected:
  void SetUp() override {
    TextTest::SetUp();
    events_.clear();
    fakeForEvents_ = &fake_;
    SetConsoleEventObserver(Observe);
    page_ = CreateClearPage24(640, 480, 0);
    SetArea(10, 20, 100, 300);
    Call("console_font", {Str{FontTemplate().face}, 20});
    gConsoleShown = 1;
    events_.clear();
    std::memset(BacklogBuffer(), 0, kBacklogBytes);
  }
  void TearDown() override {
    gSkipToChoice = 0;
    TextTest::TearDown();
  }
  void SetArea(int32_t x, int32_t y, int32_t w, int32_t h) {
    Call("console_set", {static_cast<int32_t>(page_->handle), x, y, w, h});
  }
  static void Observe(uint32_t hash, const EventArg* args, int32_t argc) {
    Event e{hash, {}, {}, fakeForEvents_->draws.size()};
    for (int32_t k = 0; k < argc; ++k) {
      if (args[k].isString) e.strings.push_back(args[k].s);
      else e.ints.push_back(args[k].i);
    }
    events_.push_back(e);
  }
  static std::vector<uint32_t> Hashes() {
    std::vector<uint32_t> out;
    for (const Event& e : events_) out.push_back(e.hash);
    return out;
  }
  // Runs MESSAGE until nothing is pending (bounded); the lines drawn, as CP932 text.
  std::vector<std::string> Show(const std::string& text, int maxPasses = 100) {
    AppendMessageText(text.c_str(), static_cast<int32_t>(text.size() + 1));
    return RunMessage(maxPasses);
  }
  std::vector<std::string> RunMessage(int maxPasses = 100) {
    std::vector<std::string> lines;
    size_t from = events_.size();
    for (int k = 0; k < maxPasses && MessageStep(); ++k) {
    }
    size_t drawn = 0;
    for (size_t k = from; k < events_.size(); ++k) {
      if (events_[k].hash != EVENT_CONSOLE_DRAWN) continue;
      std::string line;
      for (size_t d = drawn; d < events_[k].drawsBefore; ++d) {
        const uint32_t code = fake_.draws[d].code;
        line += static_cast<char>(code & 0xFF);
        if (code > 0xFF) line += static_cast<char>(code >> 8);
      }
      drawn = events_[k].drawsBefore;
      lines.push_back(line);
    }
    return lines;
  }
  // The backlog's entries, oldest first, each as its string (control entries with '\').
  static std::vector<std::string> BacklogEntries() {
    std::vector<std::string> out;
    const uint8_t* b = BacklogBuffer();
    int32_t e = kBacklogBytes;
    while (e > 2) {
      const int32_t L = b[e - 2] | (b[e - 1] << 8);
      if (L == 0 || L > e) break;
      e -= L;
      out.insert(out.begin(), std::string(reinterpret_cast<const char*>(b + e)));
    }
    return out;
  }

  Page* page_ = nullptr;
  static inline std::vector<Event> events_;
  static inline FakeFontEngine* fakeForEvents_ = nullptr;
};
