/*
 * Owns the five link tables and fills four of them with subsystem routines during static
 * initialization, leaving the shell's own table null. Callers get mutable references, so replacing
 * a routine is a plain assignment that later calls through the table see. ResetLinks overwrites
 * the contents in place, and references already held stay valid.
 */
#include "shell/links.h"

#include "audio/sound_device.h"
#include "audio/sound_state.h"
#include "graphics/screen.h"
#include "graphics/sprite.h"
#include "save/save_data.h"
#include "shell/wiring.h"

namespace {

SaveDataLink gSaveData;
TextLink gText;
SoundLink gSound;
GraphicsLink gGraphics;
ShellPartsLink gShellParts;

// These wrappers fit the fields' type, with no arguments and no result, whatever the wrapped
// function's signature.
void LoadPreparedSave() { LoadSaveFile(); }
void WriteSystemFileStep() { WriteSystemFile(); }
void RestartSoundOfLoadedSave() { RestartSavedSound(); }

SaveDataLink DefaultSaveData() {
  SaveDataLink l;
  l.resetScriptState = ResetScriptState;
  l.loadSaveFile = LoadPreparedSave;
  l.getSavedConsoleFlag = GetSavedConsoleFlag;
  l.writeSystemFile = WriteSystemFileStep;
  l.freeThumbnail = FreeThumbnail;
  l.freeSaveTable = FreeSaveTable;
  return l;
}

SoundLink DefaultSound() {
  SoundLink l;
  l.resetSoundAll = ResetSoundAll;
  l.restartSavedSound = RestartSoundOfLoadedSave;
  l.initSoundDevice = InitDirectSound;
  return l;
}

GraphicsLink DefaultGraphics() {
  GraphicsLink l;
  l.releaseSpriteAll = ReleaseSpriteAll;
  l.resetSprites = ResetSprites;
  l.markSpritesPersistent = MarkSpritesPersistent;
  l.setFrontbuffer = SetFrontbuffer;
  l.resetScreenCentringOffsets = ResetScreenCentringOffsets;
  return l;
}

struct Defaults {
  // Runs before main, so links must not be set from another file's static initializer: this could
  // overwrite them.
  Defaults() { ResetLinks(); }
} gDefaults;

}  // namespace

SaveDataLink& SaveData() { return gSaveData; }
TextLink& TextSystem() { return gText; }
SoundLink& SoundSystem() { return gSound; }
GraphicsLink& GraphicsSystem() { return gGraphics; }
ShellPartsLink& ShellParts() { return gShellParts; }

void ResetLinks() {
  gSaveData = DefaultSaveData();
  gText = DefaultTextLink();
  gSound = DefaultSound();
  gGraphics = DefaultGraphics();
  // Drops whatever start-up or a test had put in, so the shell's pieces must be wired again
  // afterwards.
  gShellParts = ShellPartsLink{};
}
