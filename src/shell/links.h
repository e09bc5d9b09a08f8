// What start-up, the main loop and the teardown call in the other subsystems. Each link
// is a small table of routines named for the subsystem that owns them; a null routine
// does nothing (or gives the neutral answer noted beside it). The defaults call the
// subsystems that exist; the shell's later pieces fill the rest, and tests replace any.
#pragma once
#include <cstdint>

struct Page;

// Save data: the script reset, the system file, the save snapshot and thumbnails.
struct SaveDataLink {
  // Puts the script side back to a fresh state; the first call reads the system file.
  void (*resetScriptState)() = nullptr;
  // Loads the prepared save into the global table and thread 0.
  void (*loadSaveFile)() = nullptr;
  int32_t (*getSavedConsoleFlag)() = nullptr;  // null: 0
  void (*writeSystemFile)() = nullptr;
  void (*freeThumbnail)() = nullptr;
  // 0 save_global, 1 save_threadglobal, 2 save_local.
  void (*freeSaveTable)(int which) = nullptr;
};

// Text: glyph caches, added fonts and the message window.
struct TextLink {
  void (*writeGlyphCache)() = nullptr;
  void (*removeFont)() = nullptr;
  void (*pregenGlyphCache)() = nullptr;  // both font key sets
  void (*resetConsole)() = nullptr;
};

// Sound: the reset of every stream and the sound of a loaded save.
struct SoundLink {
  void (*resetSoundAll)() = nullptr;  // default: the audio subsystem's reset
  // The saved music and sounds of a loaded save (save data hands over its header block).
  void (*restartSavedSound)() = nullptr;
  int (*initSoundDevice)() = nullptr;  // default: the audio device layer
};

// Graphics: sprites and screen presentation (defaults: the sprite list and the screen).
struct GraphicsLink {
  void (*releaseSpriteAll)() = nullptr;
  void (*resetSprites)() = nullptr;
  void (*markSpritesPersistent)() = nullptr;
  void (*setFrontbuffer)(Page* page) = nullptr;
  void (*resetScreenCentringOffsets)() = nullptr;
};

// The shell's own later pieces: menus, window modes, input, movies, requests, settings
// dialogs, the debugger link and the desktop.
struct ShellPartsLink {
  // Menus: items addressed by command id; a missing item is no error.
  void (*chooseMenu)(const char* menuName) = nullptr;
  void (*deleteMenuItem)(uint32_t commandId) = nullptr;
  void (*grayMenuItem)(uint32_t commandId) = nullptr;
  void (*checkMenuItem)(uint32_t commandId, int checked) = nullptr;
  void (*setJoyUse)(int32_t mode) = nullptr;
  void (*setFitToScreen)(int32_t fit) = nullptr;
  void (*refreshMenu)() = nullptr;
  int (*getMenuRevealEnabled)() = nullptr;  // null: 0 (windowed)
  void (*setMenuRevealEnabled)(int enabled) = nullptr;
  // Window and full-screen modes.
  void (*switchFullScreen)(int on) = nullptr;
  void (*toWindowCallback)() = nullptr;  // the message boxes' leave-full-screen hook
  void (*applyGameSize)(int32_t width, int32_t height, int statusBar) = nullptr;
  // Outer left and top of the main window; false when unknown (nothing is written).
  bool (*getWindowPosition)(int32_t* x, int32_t* y) = nullptr;
  // The desktop (left, top, right, bottom); false when unknown.
  bool (*getDesktopRect)(int32_t* left, int32_t* top, int32_t* right, int32_t* bottom) = nullptr;
  // Moves the new main window to its remembered place (defaultX: the system's choice).
  void (*placeWindow)(bool defaultX, int32_t x, int32_t y) = nullptr;
  int (*getSaveScreenPos)() = nullptr;  // null: 0
  // Input.
  void (*resetInput)() = nullptr;
  void (*setSpaceErase)(int on) = nullptr;
  // Movies.
  void (*closeMovieWindow)() = nullptr;
  // Request queue.
  void (*resetRequests)() = nullptr;
  int (*mayRequest)(int32_t code) = nullptr;  // null: 0
  void (*queueRequest)(int32_t code) = nullptr;
  // User settings.
  void (*loadUserSettings)() = nullptr;
  // Debugger link (the command line as given).
  void (*connectDebugger)(const char* commandLine) = nullptr;
  // Desktop.
  void (*disableIme)() = nullptr;
};

SaveDataLink& SaveData();
TextLink& TextSystem();
SoundLink& SoundSystem();
GraphicsLink& GraphicsSystem();
ShellPartsLink& ShellParts();
// Every link back to its defaults.
void ResetLinks();

constexpr int32_t REQ_EXIT = 95;
