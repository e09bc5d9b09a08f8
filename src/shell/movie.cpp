// The movie window and the movie built-ins. The window is a platform movie player placed
// over a rectangle of the game screen; the engine only starts it and polls its mode.
#include "shell/movie.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <atomic>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "audio/sound_device.h"
#include "audio/sound_state.h"
#include "foundation/content.h"
#include "foundation/env.h"
#include "foundation/hub.h"
#include "foundation/registry.h"
#include "graphics/dirty.h"
#include "graphics/screen.h"
#include "platform/movie.h"
#include "platform/platform.h"
#include "shell/input.h"
#include "shell/links.h"
#include "shell/winmode.h"
#include "vm/dispatch.h"
#include "vm/error.h"
#include "vm/interp.h"
#include "vm/skip.h"
#include "vm/thread.h"

namespace {

// movie_play : ムービーファイル[%s]が存在しません
constexpr char kMsgMovieMissing[] =
    "movie_play : \203\200\201[\203r\201[\203t\203@\203C\203\213[%s]\202\252\221\266\215\335\202\265\202\334\202\271\202\361";

// State of the one movie window. The rectangle is kept apart from the player, since hiding,
// drawing and the window mapping all work from it.
struct MovieModule {
  std::unique_ptr<plat::MoviePlayer> window;
  int32_t x = 0, y = 0, w = 0, h = 0;
  // The movie shows at 0. Hides and shows are counted even while no window exists.
  int32_t hideCount = 0;
  int32_t nextVolume = 1000;
  int32_t active = 0;
};
MovieModule gMovie;
MovieHooks gHooks;
// A picture message waits in the queue.
std::atomic<bool> gPicturePosted{false};

// What the pictures covered of the screen page, put back when the movie closes or hides.
struct Underlay {
  uint32_t page = 0;  // the frontbuffer's handle when it was taken; 0 none
  PageRect rect{};
  std::vector<uint8_t> pixels;
};
Underlay gUnderlay;

// The caller passes a rectangle already clipped to a 24-bit page. Rows are packed without the
// page's stride: a width of 320 takes 960 bytes per row.
void SaveUnderlay(Page* page, const PageRect& r) {
  gUnderlay.page = page->handle;
  gUnderlay.rect = r;
  gUnderlay.pixels.resize(static_cast<size_t>(r.w) * 3 * r.h);
  for (int32_t row = 0; row < r.h; ++row)
    std::memcpy(gUnderlay.pixels.data() + static_cast<size_t>(row) * r.w * 3,
                page->bits + static_cast<int64_t>(r.y + row) * page->stride + static_cast<int64_t>(r.x) * 3,
                static_cast<size_t>(r.w) * 3);
}

void RestoreUnderlay() {
  if (!gUnderlay.page) return;
  Page* page = GetFrontbuffer();
  const PageRect r = gUnderlay.rect;
  // The pixels belong to the page they were taken from. If the frontbuffer has since been
  // replaced, or no longer holds the rectangle, they are dropped instead of written.
  if (page && page->handle == gUnderlay.page && !page->is8bit && r.x + r.w <= page->width && r.y + r.h <= page->height) {
    for (int32_t row = 0; row < r.h; ++row)
      std::memcpy(page->bits + static_cast<int64_t>(r.y + row) * page->stride + static_cast<int64_t>(r.x) * 3,
                  gUnderlay.pixels.data() + static_cast<size_t>(row) * r.w * 3, static_cast<size_t>(r.w) * 3);
    // Sprites that changed under the movie are drawn again over what it covered.
    MarkPageDirty(page, &r);
    InvalidateGameRect(&r);
  }
  // Sets page back to 0, so a second restore does nothing and the next picture saves afresh.
  gUnderlay = Underlay{};
}

int32_t MovieWindowHandler(WindowHandle, uint32_t message, uintptr_t, intptr_t) {
  if (message != WM_APP_MOVIE_PICTURE) return 0;
  // Cleared before drawing, so that a picture falling due during the draw posts a new message.
  gPicturePosted = false;
  UpdateMoviePicture();
  return 1;
}

// Unlike CloseMovieWindow, this leaves the screen page alone and only frees the saved pixels.
void CloseAtExit() {
  // Exit handlers and static destructors may already have run for the window system.
  gMovie.window.reset();
  gUnderlay = Underlay{};
}

plat::MovieOutputs MakeOutputs() {
  plat::MovieOutputs out;
  out.audio = CreateMovieAudioOut;
  WindowHandle main = GetMainWindow();
  // Runs on the player's thread, so it touches nothing of the module but the atomic flag and uses
  // the window handle captured above. The exchange lets only the first of several due pictures
  // post.
  out.notify = [main] {
    if (!gPicturePosted.exchange(true)) plat::Windows().Post(main, WM_APP_MOVIE_PICTURE, 0, 0);
  };
  return out;
}

void SetMoviePlayingFlag(int on) {
  gMovie.active = on;
  if (gHooks.setMoviePlaying) gHooks.setMoviePlaying(on);
}

void InvalidateMain() {
  if (gHooks.invalidateMainWindow) gHooks.invalidateMainWindow();
}

void StoreRect(int32_t x, int32_t y, int32_t w, int32_t h) {
  gMovie.x = x;
  gMovie.y = y;
  gMovie.w = w;
  gMovie.h = h;
}

void WindowRect(int32_t* left, int32_t* top, int32_t* right, int32_t* bottom) {
  *left = GameToWindowX(gMovie.x);
  *top = GameToWindowY(gMovie.y);
  // In 64 bits: a script's width can be anything.
  *right = GameToWindowX(static_cast<int32_t>(static_cast<int64_t>(gMovie.x) + gMovie.w));
  *bottom = GameToWindowY(static_cast<int32_t>(static_cast<int64_t>(gMovie.y) + gMovie.h));
}

// Creates the window and opens the movie in it; false (the window stays) when the file
// does not open.
bool CreateAndOpen(plat::MovieFile file) {
  // The initializer runs once, at the first movie, so the handler is registered a single time.
  // Registered after gMovie was constructed, it runs before gMovie's destructor.
  static bool exitHandler = std::atexit(CloseAtExit) == 0;
  (void)exitHandler;
  gMovie.window = plat::CreateMoviePlayer();
  if (!gMovie.window) return false;
  gMovie.window->SetOutputs(MakeOutputs());
  if (!gMovie.window->Open(std::move(file))) return false;
  // Reads the stored rectangle, so callers must call StoreRect before CreateAndOpen.
  PlaceMovieWindow();
  gMovie.window->SetVolume(gMovie.nextVolume);
  return true;
}

bool SameIgnoringAsciiCase(const std::string& a, const char* b) {
  size_t n = strlen(b);
  if (a.size() != n) return false;
  for (size_t i = 0; i < n; ++i) {
    // Unsigned, because tolower does not accept negative values other than EOF. Only bytes below
    // 0x80 are folded: "OP.mpg" equals "op.MPG", but higher bytes must be identical.
    unsigned char x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
    if (x != y && !(x < 0x80 && y < 0x80 && tolower(x) == tolower(y))) return false;
  }
  return true;
}

// The on-disk path of an engine name ('\\' separators, matched without regard to the case
// of ASCII letters as the original file system did); "" when a component is missing.
std::string HostPath(const std::string& engineName) {
  // Grows one component at a time with the spelling found on disk. For "movie\OP.mpg", where the
  // disk has movie/op.mpg, "movie" is taken as it stands, the folder scan finds "op.mpg", and the
  // result is "movie/op.mpg".
  std::string path;
  size_t start = 0;
  while (start <= engineName.size()) {
    size_t end = engineName.find_first_of("\\/", start);
    if (end == std::string::npos) end = engineName.size();
    std::string part = engineName.substr(start, end - start);
    start = end + 1;
    // Doubled, leading and trailing separators give empty parts. Skipping them also means a
    // leading separator never makes the path absolute.
    if (part.empty() || part == ".") continue;
    std::string exact = path.empty() ? part : path + "/" + part;
    struct stat st;
    // The exact spelling goes first: it saves a folder scan and wins over entries that differ only
    // in case.
    if (stat(exact.c_str(), &st) == 0) {
      path = exact;
      continue;
    }
    DIR* dir = opendir(path.empty() ? "." : path.c_str());
    if (!dir) return "";
    std::string found;
    while (dirent* e = readdir(dir)) {
      if (SameIgnoringAsciiCase(part, e->d_name)) {
        found = e->d_name;
        break;
      }
    }
    closedir(dir);
    if (found.empty()) return "";
    path = path.empty() ? found : path + "/" + found;
  }
  return path;
}

plat::MovieFile OpenForReading(const std::string& name) {
  if (name.empty() || !IsConfinedName(name.c_str())) return {};
  std::string path = HostPath(name);
  // Opened beneath the game folder: a movie never comes from outside it through a link.
  FILE* f = path.empty() ? nullptr : OpenContentPath(path.c_str());
  if (!f) return {};
  // The duplicate outlives the fclose below, and its close-on-exec flag keeps it out of programs
  // started later.
  int fd = fcntl(fileno(f), F_DUPFD_CLOEXEC, 0);
  fclose(f);
  return fd < 0 ? plat::MovieFile{} : plat::MovieFile(fd, path);
}

int32_t GuardSet() { return ReadRegInt(GetRegGlobal(), GetRegLocal(), kMovieGuardValue, 0); }
void GuardWrite(const char* v) { WriteRegStringFlush(GetRegGlobal(), GetRegLocal(), kMovieGuardValue, v); }

void PumpTwice() {
  PumpMessages();
  PumpMessages();
}

// Ends a built-in that has nothing to report: it still pushes one result, 0.
int32_t Done() {
  PushInt(0);
  return BUILTIN_DONE;
}

// Argument numbers start at 1, so i is present when the count is at least i.
int32_t IntArgOr(int32_t i, int32_t dflt) { return BuiltinArgc() >= i ? BuiltinArgInt(i) : dflt; }

enum class PlayKind { Once, Repeat, Range };

int32_t PlayBuiltin(PlayKind kind) {
  // The guard is 1 while a movie is being started. If it is still set on entry, an earlier start
  // did not reach its end, and the built-in returns 0 without touching the file.
  if (GuardSet() != 0) return Done();
  GuardWrite("1");
  std::string name = BuiltinArgString(1);
  // Number of the stop-audio argument, with x, y, w and h after it. The range form has its two
  // times at 2 and 3, so there it is 4 and the rectangle takes 5 to 8.
  int32_t first = 2;
  int32_t fromMs = 0, toMs = 0;
  if (kind == PlayKind::Range) {
    fromMs = BuiltinArgInt(2);
    toMs = BuiltinArgInt(3);
    first = 4;
  }
  int32_t stopAudio = IntArgOr(first, 1);
  int32_t x = IntArgOr(first + 1, 0), y = IntArgOr(first + 2, 0);
  int32_t w = IntArgOr(first + 3, GetClientWidth()), h = IntArgOr(first + 4, GetClientHeight());
  // A range is never skipped. The other kinds skip only when the frame has decideJump set and
  // ShouldSkip agrees; the file is then not even looked for.
  bool skipped = kind != PlayKind::Range && gCurrentFrame && gCurrentFrame->decideJump != 0 && ShouldSkip();
  if (!skipped) {
    // The player reads this descriptor: the file checked is the file played.
    plat::MovieFile file = OpenMovieFile(name.c_str());
    if (!file) {
      ScriptError(kMsgMovieMissing, name.substr(0, 259).c_str());
    } else {
      // Must come before the player opens its sound: a later release would start a new device
      // generation and end the movie's own ring.
      if (stopAudio) {
        if (SoundSystem().resetSoundAll) SoundSystem().resetSoundAll();
        else ResetSoundAll();
        ReleaseDirectSound();
      }
      SetMoviePlayingFlag(1);
      PumpTwice();
      if (kind == PlayKind::Once) PlayMovieWindow(std::move(file), x, y, w, h);
      else if (kind == PlayKind::Repeat) PlayMovieLoop(std::move(file), x, y, w, h);
      else PlayMovieRange(std::move(file), x, y, w, h, fromMs, toMs);
      PumpTwice();
    }
  }
  // The guard covers only the start; the movie plays on after the built-in returns.
  GuardWrite("0");
  return Done();
}

int32_t BuiltinMoviePlay(int32_t) { return PlayBuiltin(PlayKind::Once); }
int32_t BuiltinMoviePlayRepeat(int32_t) { return PlayBuiltin(PlayKind::Repeat); }
int32_t BuiltinMoviePlayRange(int32_t) { return PlayBuiltin(PlayKind::Range); }

int32_t BuiltinMovieStop(int32_t) {
  CloseMovieWindow();
  PumpMessages();
  // Lowered last, so messages handled by the pump still find the movie flagged as active.
  SetMoviePlayingFlag(0);
  return Done();
}

int32_t BuiltinMovieStat(int32_t) {
  PushInt(IsMovieWindowPlaying());
  return BUILTIN_DONE;
}

int32_t BuiltinMovieVolume(int32_t) {
  SetMovieVolumeOnce(BuiltinArgInt(1));
  return Done();
}

// Polls by returning BUILTIN_RETRY until the movie stops playing or, if argument 1 is nonzero (the
// default), a key is pressed. It ends only the wait; the window stays until something closes it.
int32_t BuiltinMovieWait(int32_t) {
  int32_t skippable = IntArgOr(1, 1);
  ScriptThread* t = gCurrentThread;
  CallFrame* f = gCurrentFrame;
  if (IsMovieWindowPlaying()) {
    bool pressed = t && (t->decideKey || t->cancelKey || t->skipKey);
    if (!skippable || !pressed) {
      // Puts the next poll 10 units of script time ahead.
      if (f) f->waitUntil = GetScriptTime() + 10;
      return BUILTIN_RETRY;
    }
  }
  TakeKeyPress(33);
  TakeKeyPress(34);
  // Uses up the presses, so the key that ended the wait does not act again on what follows.
  if (t) t->decideKey = t->cancelKey = t->skipKey = 0;
  if (f) f->waitUntil = 0;
  return Done();
}

const BuiltinEntry kMovieBuiltins[] = {
    {0xA79731A2, "movie_play", BuiltinMoviePlay, nullptr},
    {0xD14A4D9C, "movie_play_repeat", BuiltinMoviePlayRepeat, nullptr},
    {0x18423EAA, "movie_play_range", BuiltinMoviePlayRange, nullptr},
    {0x221C2CC2, "movie_stop", BuiltinMovieStop, nullptr},
    {0xD6C3BBAC, "movie_stat", BuiltinMovieStat, nullptr},
    {0xE3605CFA, "movie_volume", BuiltinMovieVolume, nullptr},
    {0xF63CB36C, "movie_wait", BuiltinMovieWait, nullptr},
};

}  // namespace

MovieHooks& GetMovieHooks() { return gHooks; }

plat::MovieFile OpenMovieFile(const char* name) {
  std::string n = name ? name : "";
  if (n.size() > 259) return {};  // the path buffer holds 259 bytes
  if (plat::MovieFile f = OpenForReading(n)) return f;
  std::string inFolder = "movie\\" + n;
  // The prefix takes 6 bytes, so a name of 253 still fits while one of 254 to 259 is tried only as
  // given.
  if (inFolder.size() > 259) return {};
  return OpenForReading(inFolder);
}

// Goes through the real open, so a path is returned only for a file that could be opened at that
// moment.
std::string FindMovieFile(const char* name) { return OpenMovieFile(name).Name(); }

void PlayMovieWindow(plat::MovieFile file, int32_t x, int32_t y, int32_t w, int32_t h) {
  if (!gMovie.window) {
    StoreRect(x, y, w, h);
    // A new window starts visible, whatever was counted while there was none.
    gMovie.hideCount = 0;
    if (!CreateAndOpen(std::move(file))) return;
  }
  gMovie.window->Play();
  // A volume set by movie_volume holds for one start only.
  gMovie.nextVolume = 1000;
}

void PlayMovieRange(plat::MovieFile file, int32_t x, int32_t y, int32_t w, int32_t h, int32_t fromMs, int32_t toMs) {
  // An existing window keeps its file and rectangle, so repeated calls can play different
  // stretches of one movie.
  if (!gMovie.window) {
    StoreRect(x, y, w, h);
    if (!CreateAndOpen(std::move(file))) return;
  }
  gMovie.window->Stop();
  gMovie.window->Seek(fromMs);
  gMovie.window->PlayTo(toMs);
  gMovie.nextVolume = 1000;
}

void PlayMovieLoop(plat::MovieFile file, int32_t x, int32_t y, int32_t w, int32_t h) {
  // Always starts with a new window, so unlike the other two it takes the new file and rectangle
  // even while a movie is open.
  CloseMovieWindow();
  StoreRect(x, y, w, h);
  if (!CreateAndOpen(std::move(file))) return;
  gMovie.window->SetRepeat(true);
  gMovie.window->Play();
  gMovie.nextVolume = 1000;
}

int32_t CloseMovieWindow() {
  if (!gMovie.window) return 0;
  gMovie.window.reset();
  // Runs after the player is gone; the restored area is then repainted.
  RestoreUnderlay();
  return 1;
}

void StepMoviePlayer() {
  if (gMovie.window) gMovie.window->Step();
}

void UpdateMoviePicture() {
  // A picture message posted before a close or hide can still arrive, and is dropped here.
  if (!gMovie.window || gMovie.hideCount > 0) return;
  Page* page = GetFrontbuffer();
  plat::MoviePicture picture;
  if (!page || page->is8bit || !gMovie.window->TakePicture(&picture)) return;
  // A picture made for another placement (while hidden) is not shown.
  if (picture.width != gMovie.w || picture.height != gMovie.h) return;
  // Clips to the page in 64 bits, as x + w may not fit in 32. With x -20 and w 320 on a page 640
  // wide, l is 0 and r is 300, leaving 300 columns.
  const int64_t l = std::max<int64_t>(gMovie.x, 0), t = std::max<int64_t>(gMovie.y, 0);
  const int64_t r = std::min<int64_t>(static_cast<int64_t>(gMovie.x) + gMovie.w, page->width);
  const int64_t b = std::min<int64_t>(static_cast<int64_t>(gMovie.y) + gMovie.h, page->height);
  if (l >= r || t >= b) return;
  const PageRect rect{static_cast<int32_t>(l), static_cast<int32_t>(t), static_cast<int32_t>(r - l), static_cast<int32_t>(b - t)};
  // Saved once per page, before the first picture goes on; saving again later would store movie
  // pixels as background. After a page change the old copy is dropped first.
  if (gUnderlay.page != page->handle) {
    RestoreUnderlay();
    SaveUnderlay(page, rect);
  }
  // Takes the unclipped corner, because it clips by itself and needs the offset into the picture.
  DrawMoviePicture(page, gMovie.x, gMovie.y, picture);
  InvalidateGameRect(&rect);
}

bool MovieWindowExists() { return gMovie.window != nullptr; }

int32_t IsMovieWindowPlaying() {
  if (!gMovie.window) return 0;
  std::string mode = gMovie.window->Mode().substr(0, 63);
  // Any other mode counts as not playing, even though the window still exists.
  return mode == "playing" ? 1 : 0;
}

// The player draws into the game picture, so its place is the movie rectangle in game
// coordinates; the screen's scaling takes it to the window.
void PlaceMovieWindow() {
  if (!gMovie.window) return;
  gMovie.window->Place(gMovie.x, gMovie.y, gMovie.w, gMovie.h);
  InvalidateMain();
  UpdateMoviePicture();
}

void HideMovieWindow() {
  // Only the first of nested hides acts; the others just raise the count.
  if (++gMovie.hideCount != 1 || !gMovie.window) return;
  // Moves the stored rectangle away, so ValidateMovieRect no longer reports the old place: an x of
  // 100 becomes -4900. ShowMovieWindow must add the same 5000 back.
  gMovie.x -= 5000;
  gMovie.window->Place(-100, -100, 50, 50);
  RestoreUnderlay();
  InvalidateMain();
}

void ShowMovieWindow() {
  // Acts only when the count returns to 0: after two hides, the first show leaves it at 1 and the
  // movie hidden.
  if (--gMovie.hideCount != 0 || !gMovie.window) return;
  gMovie.x += 5000;
  PlaceMovieWindow();
}

// Only stored: an open movie keeps its volume, and CreateAndOpen applies this to the next one.
void SetMovieVolumeOnce(int32_t volume) { gMovie.nextVolume = volume; }

bool ValidateMovieRect(int32_t* left, int32_t* top, int32_t* right, int32_t* bottom) {
  if (!gMovie.window) return false;
  WindowRect(left, top, right, bottom);
  return true;
}

MovieWindowState GetMovieWindowState() {
  return {gMovie.x, gMovie.y, gMovie.w, gMovie.h, gMovie.hideCount, gMovie.nextVolume, gMovie.active};
}

// The module keeps ownership, so the pointer dangles once the window is closed.
plat::MoviePlayer* CurrentMoviePlayer() { return gMovie.window.get(); }

void ResetMovieModule() {
  // Comes first, while the saved pixels are still there to be put back. The hooks are not reset.
  CloseMovieWindow();
  gMovie = MovieModule{};
  gUnderlay = Underlay{};
  gPicturePosted = false;
}

bool RegisterMovieBuiltins() {
  AddWindowHandler(MovieWindowHandler);
  // A hook installed before registration is kept.
  if (!gHooks.setMoviePlaying) gHooks.setMoviePlaying = [](int on) { SetMoviePlaying(on); };
  ShellParts().closeMovieWindow = [] { CloseMovieWindow(); };
  return RegisterBuiltinTable(kMovieBuiltins, sizeof(kMovieBuiltins) / sizeof(kMovieBuiltins[0]));
}
