// The headless movie player: a movie is a duration on the platform clock.
#include <atomic>
#include <cstdio>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/clock.h"
#include "platform/movie.h"

namespace plat {
namespace {

// Null means that CreateMoviePlayer makes the fake player.
MoviePlayerFactory gFactory = nullptr;
std::atomic<bool> gDriven{false};

// No timer runs while a movie plays. position_ is where playback began and startedAt_ when, and
// Position and Mode work out the present state from the clock each time they are asked.
class FakeMoviePlayer : public MoviePlayer {
 public:
  bool Open(MovieFile file) override {
    Log("open " + file.Name());
    struct stat st;
    // The file must be a regular one, but its content is not read; the length comes from the name,
    // or from the default when the name is not listed.
    if (FakeMovies().failOpen || !file || fstat(file.Fd(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    auto it = FakeMovies().durations.find(file.Name());
    duration_ = it != FakeMovies().durations.end() ? it->second : FakeMovies().defaultDurationMs;
    open_ = true;
    position_ = 0;
    playing_ = false;
    return true;
  }
  void Place(int32_t x, int32_t y, int32_t w, int32_t h) override {
    Log("place " + std::to_string(x) + "," + std::to_string(y) + " " + std::to_string(w) + "x" + std::to_string(h));
  }
  void SetVolume(int32_t perMille) override { Log("volume " + std::to_string(perMille)); }
  void SetRepeat(bool on) override {
    repeat_ = on;
    Log(on ? "repeat on" : "repeat off");
  }
  void Play() override { Start(duration_, "play"); }
  void PlayTo(int32_t ms) override { Start(ms, "playto " + std::to_string(ms)); }
  void Stop() override {
    Log("stop");
    // Position has to be read before playing_ is cleared, since a stopped player just returns the
    // old position_.
    position_ = Position();
    playing_ = false;
  }
  void Seek(int32_t ms) override {
    Log("seek " + std::to_string(ms));
    if (!open_) return;
    // Clamps to the movie's length. Seeking also stops playback, so a Play must follow to go on.
    position_ = ms < 0 ? 0 : (ms > duration_ ? duration_ : ms);
    playing_ = false;
  }
  int32_t Position() override {
    if (!open_ || !playing_) return position_;
    // The unsigned 32-bit difference stays right when the clock wraps: started at 0xFFFFFFF0 and
    // now at 0x10 gives 32 ms.
    int64_t now = position_ + static_cast<int64_t>(static_cast<uint32_t>(TimeGetTime() - startedAt_));
    // Only a run to the very end repeats: with a duration of 1000, a count of 2300 gives 300. A
    // PlayTo that ends earlier holds at end_ even with repeat on.
    if (repeat_ && duration_ > 0 && end_ == duration_) return static_cast<int32_t>(now % duration_);
    return static_cast<int32_t>(now < end_ ? now : end_);
  }
  std::string Mode() override {
    if (!open_) return "not ready";
    if (!playing_) return "stopped";
    if (repeat_ && end_ == duration_) return "playing";
    // playing_ stays true after a movie runs out, so the end has to be found from the clock here.
    int64_t now = position_ + static_cast<int64_t>(static_cast<uint32_t>(TimeGetTime() - startedAt_));
    return now < end_ ? "playing" : "stopped";
  }

 private:
  void Log(const std::string& what) { FakeMovies().log.push_back(what); }
  void Start(int32_t end, const std::string& what) {
    Log(what);
    if (!open_) return;
    // Fixes the current place before startedAt_ is overwritten; without it a second Play would
    // jump back to where the first one began.
    if (playing_) position_ = Position();
    if (!repeat_ && position_ >= duration_) position_ = 0;  // a finished movie plays again
    end_ = end > duration_ ? duration_ : end;
    startedAt_ = TimeGetTime();
    playing_ = true;
  }
  bool open_ = false;
  bool playing_ = false;
  bool repeat_ = false;
  int32_t duration_ = 0;
  int32_t position_ = 0;
  int32_t end_ = 0;
  uint32_t startedAt_ = 0;
};

}  // namespace

MovieFile& MovieFile::operator=(MovieFile&& o) noexcept {
  if (this != &o) {
    // Releases the descriptor held so far before taking the other's. Setting the source to -1
    // leaves one owner, so the descriptor is not closed twice.
    Close();
    fd_ = o.fd_;
    name_ = std::move(o.name_);
    o.fd_ = -1;
  }
  return *this;
}

void MovieFile::Close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

// One configuration serves all fake players, so their calls land in a single log in the order
// made.
FakeMovieConfig& FakeMovies() {
  static FakeMovieConfig config;
  return config;
}

std::unique_ptr<MoviePlayer> CreateFakeMoviePlayer() { return std::make_unique<FakeMoviePlayer>(); }

void SetMoviePlayersDriven(bool on) { gDriven = on; }
bool MoviePlayersDriven() { return gDriven; }

void SetMoviePlayerFactory(MoviePlayerFactory factory) { gFactory = factory; }

std::unique_ptr<MoviePlayer> CreateMoviePlayer() { return gFactory ? gFactory() : CreateFakeMoviePlayer(); }

}  // namespace plat
