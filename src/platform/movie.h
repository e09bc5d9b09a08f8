// Movie player: one movie shown in a rectangle of the game picture. The engine opens a
// file, places the picture, sets the volume, plays (once, repeating, or up to a time) and
// polls the mode text. Positions and times are milliseconds.
#pragma once
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/sound.h"

namespace plat {

// A movie file the engine has opened: players read it through this descriptor and never
// open the file again by its name, so the file played is the file that was checked.
// Owns the descriptor; the name is for messages and logs only.
class MovieFile {
 public:
  MovieFile() = default;
  MovieFile(int fd, std::string name) : fd_(fd), name_(std::move(name)) {}
  ~MovieFile() { Close(); }
  MovieFile(MovieFile&& o) noexcept : fd_(o.fd_), name_(std::move(o.name_)) { o.fd_ = -1; }
  MovieFile& operator=(MovieFile&& o) noexcept;
  MovieFile(const MovieFile&) = delete;
  MovieFile& operator=(const MovieFile&) = delete;
  explicit operator bool() const { return fd_ >= 0; }
  int Fd() const { return fd_; }
  const std::string& Name() const { return name_; }
  void Close();

 private:
  int fd_ = -1;
  std::string name_;
};

// One decoded picture as B,G,R rows, top row first, at the size given by Place.
struct MoviePicture {
  const uint8_t* bgr = nullptr;
  int32_t width = 0, height = 0, stride = 0;
  int32_t timeMs = 0;    // its place in the movie
  uint64_t serial = 0;   // counts the pictures shown since the movie was opened
};

// Where a movie's sound goes: a looping ring on the engine's sound device. Every call may
// come from the player's own thread.
class MovieAudioOut {
 public:
  virtual ~MovieAudioOut() = default;
  // A ring of `bytes` bytes of silence, playing, in the device's format (written to
  // *format); false when there is no device.
  virtual bool Open(uint32_t bytes, PcmFormat* format) = 0;
  // The bytes played since Open; false once the ring is gone (the device was released).
  virtual bool Played(uint64_t* bytes) = 0;
  // Writes at a ring offset, wrapping at its end.
  virtual bool Write(uint32_t offset, const void* data, uint32_t bytes) = 0;
  virtual void Pause(bool paused) = 0;
  virtual void SetVolume(int32_t perMille) = 0;
  virtual void Close() = 0;
};

// What the engine gives a player before it opens a file: its sound output (a factory,
// since the ring is made anew after the device was released) and a notice, called from
// the player's thread whenever a new picture is due or the movie ends.
struct MovieOutputs {
  std::function<std::unique_ptr<MovieAudioOut>()> audio;
  std::function<void()> notify;
};

class MoviePlayer {
 public:
  virtual ~MoviePlayer() = default;
  // Takes the file over; false when it is no movie the player can show.
  virtual bool Open(MovieFile file) = 0;
  // The rectangle of the game picture the movie fills; pictures come at its size.
  virtual void Place(int32_t x, int32_t y, int32_t w, int32_t h) = 0;
  virtual void SetVolume(int32_t perMille) = 0;
  virtual void SetRepeat(bool on) = 0;
  virtual void Play() = 0;              // from the current position to the end
  virtual void PlayTo(int32_t ms) = 0;  // from the current position up to ms
  virtual void Stop() = 0;
  virtual void Seek(int32_t ms) = 0;
  virtual int32_t Position() = 0;
  // "playing", "stopped" or "not ready" (nothing open).
  virtual std::string Mode() = 0;
  virtual void SetOutputs(MovieOutputs outputs) {}
  // Main thread: the picture due now when it differs from the one taken last; it stays
  // valid until the next call. Players that draw nothing answer false.
  virtual bool TakePicture(MoviePicture* out) { return false; }
  // Runs what the player's own thread would do up to the present time; only for players
  // started while MoviePlayersDriven is set.
  virtual void Step() {}
};

// Runs on a virtual clock (scripted runs) step players from the engine's idle time
// rather than on threads of their own, so that a run is the same every time.
void SetMoviePlayersDriven(bool on);
bool MoviePlayersDriven();

using MoviePlayerFactory = std::unique_ptr<MoviePlayer> (*)();
// A backend installs its factory; without one the headless fake player is made.
void SetMoviePlayerFactory(MoviePlayerFactory factory);
std::unique_ptr<MoviePlayer> CreateMoviePlayer();

// The headless fake: every regular file opens as a movie of the configured duration, and
// time runs on the platform clock.
struct FakeMovieConfig {
  int32_t defaultDurationMs = 1000;
  std::map<std::string, int32_t> durations;  // by the file's name
  bool failOpen = false;
  // What the players did, in order ("open movie/a.mpg", "volume 500", "play", ...).
  std::vector<std::string> log;
};
FakeMovieConfig& FakeMovies();
std::unique_ptr<MoviePlayer> CreateFakeMoviePlayer();

}  // namespace plat
