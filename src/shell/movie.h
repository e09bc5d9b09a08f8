// Movie playback: the one movie window over a rectangle of the game screen, the movie
// built-ins, and the registry guard against movies that end the process while starting.
// The player's pictures are drawn into the screen page at the movie rectangle, so they
// scale with the window like the rest of the game picture; its sound plays on the
// engine's sound device.
#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include "graphics/page.h"
#include "platform/movie.h"

// Posted by the player's thread (at most one waiting at a time) when a picture is due.
constexpr uint32_t WM_APP_MOVIE_PICTURE = 0x9010;

constexpr const char* kMovieGuardValue = "AbnormalMovieTerminateFlg";

struct MovieHooks {
  // The window-mode layer's movie-active flag (losing focus keeps full screen while set).
  void (*setMoviePlaying)(int on) = nullptr;
  // Invalidates the whole main window (erasing); null: nothing.
  void (*invalidateMainWindow)() = nullptr;
};
MovieHooks& GetMovieHooks();

// The file is the one OpenMovieFile opened; a window that exists already ignores it.
void PlayMovieWindow(plat::MovieFile file, int32_t x, int32_t y, int32_t w, int32_t h);
void PlayMovieRange(plat::MovieFile file, int32_t x, int32_t y, int32_t w, int32_t h, int32_t fromMs, int32_t toMs);
void PlayMovieLoop(plat::MovieFile file, int32_t x, int32_t y, int32_t w, int32_t h);
// 1 when a window existed and was destroyed, else 0.
int32_t CloseMovieWindow();
int32_t IsMovieWindowPlaying();
bool MovieWindowExists();
void PlaceMovieWindow();
void HideMovieWindow();
void ShowMovieWindow();
void SetMovieVolumeOnce(int32_t volume);
// The movie rectangle in window coordinates, which the screen painter leaves alone;
// false when there is no movie window.
bool ValidateMovieRect(int32_t* left, int32_t* top, int32_t* right, int32_t* bottom);

// Observed state (tests, the menu).
struct MovieWindowState {
  int32_t movie_x, movie_y, movie_w, movie_h;
  int32_t hide_count;
  int32_t next_volume;
  int32_t movie_active;  // the last value given to the movie-active flag
};
MovieWindowState GetMovieWindowState();
// The open movie window's player, or null.
plat::MoviePlayer* CurrentMoviePlayer();
void ResetMovieModule();  // closes the window and restores the initial state

// Draws the player's newest picture into the screen page and repaints that part; what
// the picture message does. Nothing while the movie is hidden.
void UpdateMoviePicture();
// Runs a driven player (virtual clock) up to the present time.
void StepMoviePlayer();
// Copies a picture into a 24-bit page with its top left at (x, y), clipped to the page;
// false for an 8-bit page.
bool DrawMoviePicture(Page* page, int32_t x, int32_t y, const plat::MoviePicture& picture);
// The engine's sound device as a movie's sound output.
std::unique_ptr<plat::MovieAudioOut> CreateMovieAudioOut();

// Opens a script's movie name beneath the game folder: unchanged, then inside "movie\";
// an empty file when neither opens. Its name is the path on disk.
plat::MovieFile OpenMovieFile(const char* name);
// The path on disk OpenMovieFile would open; "" when none.
std::string FindMovieFile(const char* name);

// movie_play, movie_play_repeat, movie_play_range, movie_stop, movie_stat, movie_volume,
// movie_wait; also fills the shell link closeMovieWindow.
bool RegisterMovieBuiltins();
