// What the save data calls in other subsystems. Every hook may stay null: the step is
// then skipped (or gives the neutral answer noted beside it).
#pragma once
#include <cstddef>
#include <cstdint>

constexpr size_t kSoundStateBytes = 1688;

struct SaveHooks {
  // Steps of the script reset owned by the shell, graphics, audio and text.
  void (*resetRequests)() = nullptr;
  void (*resetInput)() = nullptr;
  void (*resetScreenCentringOffsets)() = nullptr;
  void (*resetSoundAll)() = nullptr;
  void (*resetSprites)() = nullptr;
  void (*resetConsole)() = nullptr;
  void (*refreshMenu)() = nullptr;
  // The sound state of a save (kSoundStateBytes); null leaves the bytes as they are.
  void (*storeSoundState)(uint8_t* out) = nullptr;
  void (*restoreSoundVolumes)(const uint8_t* in) = nullptr;
  void (*restartSavedSound)(const uint8_t* in) = nullptr;
  int32_t (*isConsoleShown)() = nullptr;  // null: 0
  // The request words of the shell's request queue.
  int32_t (*getLastRequest)() = nullptr;  // null: 0
  void (*setActiveRequest)(int32_t code) = nullptr;
  void (*setLastRequest)(int32_t code) = nullptr;
  // Movies and the click areas of a script-made save/load menu.
  void (*closeMovieWindow)() = nullptr;
  void (*hideMovieWindow)() = nullptr;
  void (*showMovieWindow)() = nullptr;
  void (*parkClickAreas)() = nullptr;        // the current thread's areas set aside
  void (*restoreClickAreas)() = nullptr;     // areas made meanwhile freed, parked ones back
  void (*freeParkedClickAreas)() = nullptr;  // a load: the parked list is dropped
  // Debugger output (OutputDebugString's stand-in); null: standard error.
  void (*debugOutput)(const char* text) = nullptr;
};
void SetSaveHooks(const SaveHooks& hooks);
SaveHooks& GetSaveHooks();
