// Movie player: one movie shown in a rectangle of the main window. The engine opens a
// file, places the picture, sets the volume, plays (once, repeating, or up to a time) and
// polls the mode text. Positions and times are milliseconds.
#pragma once
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace plat {

class MoviePlayer {
 public:
  virtual ~MoviePlayer() = default;
  // The path is a plain file on disk; false when it cannot be opened as a movie.
  virtual bool Open(const std::string& path) = 0;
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
};

using MoviePlayerFactory = std::unique_ptr<MoviePlayer> (*)();
// A backend installs its factory; without one the headless fake player is made.
void SetMoviePlayerFactory(MoviePlayerFactory factory);
std::unique_ptr<MoviePlayer> CreateMoviePlayer();

// The headless fake: every file that exists opens as a movie of the configured duration,
// and time runs on the platform clock.
struct FakeMovieConfig {
  int32_t defaultDurationMs = 1000;
  std::map<std::string, int32_t> durations;  // by path as opened
  bool failOpen = false;
  // What the players did, in order ("open movie/a.mpg", "volume 500", "play", ...).
  std::vector<std::string> log;
};
FakeMovieConfig& FakeMovies();
std::unique_ptr<MoviePlayer> CreateFakeMoviePlayer();

}  // namespace plat
