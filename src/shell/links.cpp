#include "shell/links.h"

#include "audio/sound_device.h"
#include "audio/sound_state.h"
#include "graphics/screen.h"
#include "graphics/sprite.h"
#include "vm/calls.h"
#include "vm/events.h"
#include "vm/readmark_file.h"
#include "vm/skip.h"
#include "vm/thread.h"
#include "vm/variables.h"

namespace {

SaveDataLink gSaveData;
TextLink gText;
SoundLink gSound;
GraphicsLink gGraphics;
ShellPartsLink gShellParts;

void Call(void (*fn)()) {
  if (fn) fn();
}

SaveDataLink DefaultSaveData() {
  SaveDataLink l;
  l.resetScriptState = ResetScriptStateWithWhatExists;
  return l;
}

SoundLink DefaultSound() {
  SoundLink l;
  l.resetSoundAll = ResetSoundAll;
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
  gText = TextLink{};
  gSound = DefaultSound();
  gGraphics = DefaultGraphics();
  gShellParts = ShellPartsLink{};
}

void ResetScriptStateWithWhatExists() {
  Call(gShellParts.resetRequests);
  LoadReadMarks();
  Call(gShellParts.resetInput);
  Call(gGraphics.resetScreenCentringOffsets);
  ClearSkipFlags();
  Call(gSound.resetSoundAll);
  Call(gGraphics.resetSprites);
  ReleaseEvents();
  Call(gText.resetConsole);
  ResetRuntimeState();
  // The system file is not read yet: the eternal table starts empty the first time.
  if (!gEternalVars.records) InitVarTable(&gEternalVars, 1024);
  if (!gGlobalVars.records) InitVarTable(&gGlobalVars, 1024);
  else ClearVarTable(&gGlobalVars);
  FreeAllScriptThreads();
  SelectScriptThread(NewScriptThread(0));
  Call(gShellParts.refreshMenu);
}
