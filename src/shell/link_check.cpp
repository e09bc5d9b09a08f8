/*
 * Gathers a named flag for each link that start-up has to fill, then reduces the list to those
 * still null. EngineLinkFields reads the live records block by block, and each block ties the
 * record's size to a literal count at compile time. UnsetEngineLinks drops the names that
 * DeliberatelyEmptyLinks excuses. The flags show the records at the moment of the call, so the
 * answer is meaningful only once start-up has finished wiring.
 */
#include "shell/link_check.h"

#include <algorithm>

#include "audio/sound_builtins.h"
#include "audio/sound_reports.h"
#include "graphics/screen.h"
#include "save/dialogs.h"
#include "save/hooks.h"
#include "shell/commands.h"
#include "shell/config_dialog.h"
#include "shell/infodialog.h"
#include "shell/input.h"
#include "shell/links.h"
#include "shell/movie.h"
#include "shell/requests.h"
#include "shell/shell.h"
#include "shell/usersettings.h"
#include "vm/builtins_general.h"
#include "vm/devtools.h"
#include "vm/error.h"
#include "vm/interp.h"
#include "vm/runmode.h"
#include "vm/services.h"

namespace {

// A record whose fields are all routines: its size says how many there are.
template <typename Record>
constexpr size_t FieldCount() {
  // Relies on function pointers having one size whatever their signature: six routines of 8 bytes
  // give 48 / 8 = 6. A field of another kind would be counted by the space it takes, so the
  // records must hold routines alone.
  return sizeof(Record) / sizeof(void (*)());
}

}  // namespace

// SET: must be filled by start-up. DEFAULTED: the owner answers soundly when it is null,
// so it is listed only to keep the count.
#define SET(field) out.push_back({std::string(record) + "." #field, r.field != nullptr})
// Adds no entry, so a null here is not reported; the discarded read still names the field, and
// renaming or removing it breaks the build.
#define DEFAULTED(field) (void)r.field
// Checks the record's field count and names the record and its instance for SET.
#define RECORD(Type, n, instance)                                                    \
  static_assert(FieldCount<Type>() == (n), #Type " gained a field: list it here"); \
  const Type& r = (instance);                                                       \
  const char* record = #Type

// Each block needs its own braces because RECORD declares r and record, which SET reads by those
// names. The assertion compares only the record's size with the number and does not count the
// lines below it, so a new field needs both a higher number and its own SET or DEFAULTED line.
std::vector<LinkField> EngineLinkFields() {
  std::vector<LinkField> out;

  {
    // Twenty fields give eighteen entries, as computeScriptTime and sleepMs are DEFAULTED.
    RECORD(VmHooks, 20, GetVmHooks());
    DEFAULTED(computeScriptTime);
    SET(isFrameDue);
    SET(updateSprites);
    SET(trackMenuReveal);
    SET(pollJoystick);
    SET(pumpMessages);
    SET(getSpriteFreezeCount);
    SET(checkRequestCancel);
    SET(dispatchSystemRequest);
    SET(snapshotInput);
    SET(takeKeyPress);
    SET(shouldSkip);
    SET(isSkippingToChoice);
    SET(updateWatchList);
    SET(releaseCapsLockClaim);
    SET(debuggerLineHook);
    SET(text);
    SET(message);
    SET(textCtrl);
    DEFAULTED(sleepMs);
  }
  {
    RECORD(VmServiceHooks, 18, GetVmServiceHooks());
    // VmHooks has a takeKeyPress too; the record name in front keeps the two entries apart.
    SET(takeKeyPress);
    SET(isKeyDown);
    SET(isCapsLockOn);
    SET(forceCapsLock);
    SET(pulseSkipButton);
    SET(isCtrlHeld);
    SET(lockInput);
    SET(unlockInput);
    SET(setVirtualPointer);
    SET(warpPointer);
    SET(isCursorVisible);
    SET(restoreCursor);
    SET(hideCursor);
    SET(switchFullScreen);
    SET(isFullScreen);
    SET(refreshMenu);
    SET(skipNextSoundReset);
    SET(systemEnd);
  }
  {
    RECORD(ScriptErrorHooks, 6, GetScriptErrorHooks());
    SET(updateWatchList);
    SET(autoOpenErrorLine);
    SET(openEditorAtLine);
    SET(skipModeOff);
    SET(writeDebugLog);
    SET(observe);
  }
  {
    RECORD(GeneralBuiltinHooks, 6, GetGeneralBuiltinHooks());
    SET(updateScreen);
    SET(armRepeatGuard);
    SET(acceptDroppedFiles);
    SET(resetInput);
    SET(setImeOpen);
    SET(openSettingsDialog);
  }
  {
    RECORD(SoundBuiltinHooks, 1, GetSoundBuiltinHooks());
    SET(execVoiceControlCode);
  }
  {
    RECORD(SaveHooks, 21, GetSaveHooks());
    SET(resetRequests);
    SET(resetInput);
    SET(resetScreenCentringOffsets);
    SET(resetSoundAll);
    SET(resetSprites);
    SET(resetConsole);
    SET(refreshMenu);
    SET(storeSoundState);
    SET(restoreSoundVolumes);
    SET(restartSavedSound);
    SET(isConsoleShown);
    SET(getLastRequest);
    SET(setActiveRequest);
    SET(setLastRequest);
    SET(closeMovieWindow);
    SET(hideMovieWindow);
    SET(showMovieWindow);
    SET(parkClickAreas);
    SET(restoreClickAreas);
    SET(freeParkedClickAreas);
    SET(debugOutput);
  }
  {
    RECORD(ScreenShellLink, 7, ScreenShell());
    SET(getFitOffsetX);
    SET(getFitOffsetY);
    SET(setGameSize);
    SET(moveWindowToCorner);
    SET(updateMenuBarHeight);
    SET(bestDisplayWidth);
    SET(bestDisplayHeight);
  }
  {
    RECORD(MovieHooks, 2, GetMovieHooks());
    SET(setMoviePlaying);
    SET(invalidateMainWindow);
  }
  {
    RECORD(InputLink, 1, InputLinks());
    SET(getLastRequest);
  }
  {
    RECORD(SettingsSoundHooks, 4, GetSettingsSoundHooks());
    SET(applyMusicVolume);
    SET(applySoundVolume);
    SET(applyVoiceVolume);
    SET(applySoundSwitches);
  }
  {
    RECORD(SaveDataLink, 6, SaveData());
    // ResetLinks already fills this record with the save subsystem's routines, so an entry here is
    // false only if something later clears it.
    SET(resetScriptState);
    SET(loadSaveFile);
    SET(getSavedConsoleFlag);
    SET(writeSystemFile);
    SET(freeThumbnail);
    SET(freeSaveTable);
  }
  {
    RECORD(TextLink, 4, TextSystem());
    SET(writeGlyphCache);
    SET(removeFont);
    SET(pregenGlyphCache);
    SET(resetConsole);
  }
  {
    RECORD(SoundLink, 3, SoundSystem());
    SET(resetSoundAll);
    SET(restartSavedSound);
    SET(initSoundDevice);
  }
  {
    RECORD(GraphicsLink, 5, GraphicsSystem());
    SET(releaseSpriteAll);
    SET(resetSprites);
    SET(markSpritesPersistent);
    SET(setFrontbuffer);
    SET(resetScreenCentringOffsets);
  }
  {
    RECORD(ShellPartsLink, 25, ShellParts());
    // ResetLinks leaves this whole record null, so these 25 entries stay false until the shell's
    // pieces put their routines in.
    SET(chooseMenu);
    SET(deleteMenuItem);
    SET(grayMenuItem);
    SET(checkMenuItem);
    SET(setJoyUse);
    SET(setFitToScreen);
    SET(refreshMenu);
    SET(getMenuRevealEnabled);
    SET(setMenuRevealEnabled);
    SET(switchFullScreen);
    SET(toWindowCallback);
    SET(applyGameSize);
    SET(getWindowPosition);
    SET(getDesktopRect);
    SET(placeWindow);
    SET(getSaveScreenPos);
    SET(resetInput);
    SET(setSpaceErase);
    SET(closeMovieWindow);
    SET(resetRequests);
    SET(mayRequest);
    SET(queueRequest);
    SET(loadUserSettings);
    SET(connectDebugger);
    SET(disableIme);
  }
  {
    RECORD(ScreenModeOps, 15, GetScreenModeOps());
    SET(isFullScreen);
    SET(getTopMost);
    SET(setTopMost);
    SET(getScreenAspectClass);
    SET(getFullScWideMode);
    SET(getRegWidth);
    SET(getRegHeight);
    SET(requestScreenMode);
    SET(setWideModeIndex);
    SET(setFullScreenWidth);
    SET(setFullScreenHeight);
    SET(setGameSize);
    SET(setFullScreenFormat);
    SET(updateMenuBarHeight);
    SET(enumDisplayMode);
  }
  {
    RECORD(InfoDialogStats, 5, GetInfoDialogStats());
    SET(spriteCount);
    SET(pageCount);
    SET(dirtyMapCount);
    SET(cacheBudgetMiB);
    SET(cacheHitPercent);
  }
  {
    RECORD(CommandCalls, 7, GetCommandCalls());
    SET(saveScreenCapture);
    SET(showAboutBox);
    SET(showScreenOptions);
    SET(showUserSupport);
    SET(openHelpFile);
    SET(openEditor);
    SET(runScriptCompiler);
  }
  {
    RECORD(RequestCalls, 3, GetRequestCalls());
    SET(raiseEvent);
    SET(writeSaveFile);
    SET(quickSave);
  }
  {
    RECORD(ShutdownCalls, 6, GetShutdownCalls());
    // The exit roads call these six without testing for null, so an empty one would otherwise show
    // up only when the game closes.
    SET(saveSettingsOnExit);
    SET(execOut);
    SET(releaseScriptObjects);
    SET(doKatazuke);
    SET(postQuit);
    SET(exitProcess);
  }

  // Single links set through their own setters.
  out.push_back({"SetDialogs", &Dialogs() != &DefaultScriptedDialogs()});
  // These setters have no record whose size could be asserted, so a new one has to be added here
  // by hand.
  out.push_back({"SetSaveFileChooser", HasSaveFileChooser()});
  out.push_back({"SetSoundReportNotify", HasSoundReportNotify()});
  out.push_back({"SetScreenOptionModeSource", HasScreenOptionModeSource()});
  // The status bar exists in development mode only.
  if (GetRunMode() == RUN_MODE_DEVELOPMENT) out.push_back({"SetStatusBarSink", GetStatusBarSink() != nullptr});

  AddTextLinkFields(out);
  return out;
}

#undef SET
#undef DEFAULTED
#undef RECORD

// A name must match the text SET builds, which is the type given to RECORD, a dot and the field,
// or the gap is reported as unset. The list is built on the first call and callers may keep the
// reference.
const std::vector<std::string>& DeliberatelyEmptyLinks() {
  static const std::vector<std::string> names = {
      // Watches every error report; only tests observe them.
      "ScriptErrorHooks.observe",
      // The debugger's output goes to standard error when no debugger window takes it.
      "SaveHooks.debugOutput",
      // Set when a debugger attaches ("/DEBUG:" on the command line).
      "VmHooks.debuggerLineHook",
  };
  return names;
}

std::vector<std::string> UnsetEngineLinks() {
  std::vector<std::string> unset;
  const std::vector<std::string>& gaps = DeliberatelyEmptyLinks();
  // With debuggerLineHook null, the entry "VmHooks.debuggerLineHook" is found among the gaps and
  // dropped; with isFrameDue null, "VmHooks.isFrameDue" is not found and goes into the result. A
  // listed gap that has been filled is passed over by its flag, before the search.
  for (const LinkField& f : EngineLinkFields())
    if (!f.set && std::find(gaps.begin(), gaps.end(), f.name) == gaps.end()) unset.push_back(f.name);
  return unset;
}
