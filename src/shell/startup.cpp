// Start-up: run mode, environment file, single instance, crash flag, archive sets, main
// window, subsystems in their order, the screen page and the start-up script; then the
// main loop.
#include <strings.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>

#include "audio/sound_builtins.h"
#include "audio/sound_state.h"
#include "foundation/content.h"
#include "foundation/env.h"
#include "foundation/fastread.h"
#include "foundation/hash.h"
#include "foundation/hub.h"
#include "foundation/msgbox.h"
#include "foundation/registry.h"
#include "foundation/settings.h"
#include "foundation/sjis.h"
#include "foundation/sysutil.h"
#include "foundation/texts.h"
#include "graphics/builtins.h"
#include "graphics/builtins_sprite.h"
#include "graphics/image_cache.h"
#include "graphics/page.h"
#include "graphics/screen.h"
#include "graphics/sprite.h"
#include "platform/clock.h"
#include "platform/instance_lock.h"
#include "platform/platform.h"
#include "platform/system.h"
#include "mahjong/builtins.h"
#include "save/hooks.h"
#include "save/save_data.h"
#include "graphics-capture/frontbuffer_builtins.h"
#include "shell/input.h"
#include "shell/settings_builtins.h"
#include "shell/usersettings.h"
#include "shell/links.h"
#include "shell/desktop.h"
#include "shell/engine_wiring.h"
#include "shell/infodialog.h"
#include "shell/movie.h"
#include "shell/commands.h"
#include "shell/requests.h"
#include "shell/scripted_run.h"
#include "shell/shell.h"
#include "shell/texts.h"
#include "shell/wiring.h"
#include "vm/builtins_general.h"
#include "vm/debugger_link.h"
#include "vm/devtools.h"
#include "vm/dispatcher_builtins.h"
#include "vm/events.h"
#include "vm/interp.h"
#include "vm/object.h"
#include "vm/runmode.h"
#include "vm/services.h"
#include "vm/thread.h"

Page* gScreenPage = nullptr;
int32_t gTopMost = 0;
int32_t gRememberedFullScreen = 0;
char gEditorCommand[260];
char gWatchList[260];

namespace {

constexpr char kEnvFileName[] = "velarn.env";
int32_t gSavedWinPosX = -9999;
int32_t gSavedWinPosY = -9999;

void Call(void (*fn)()) {
  if (fn) fn();
}

int32_t ReadSetting(const char* name, int32_t fallback) {
  return ReadRegInt(GetRegGlobal(), GetRegLocal(), name, fallback);
}

// name12 down to name1, then name. Each result goes to the run mode when asked.
void MountSet(const char* name, int group, bool refreshCache, bool feedRunMode) {
  for (int i = 12; i >= 0; --i) {
    std::string mount = i ? std::string(name) + std::to_string(i) : std::string(name);
    if (refreshCache) RefreshArchiveHddCache(mount.c_str());
    int result = MountArchiveOrFolder(mount.c_str(), group);
    if (feedRunMode) SetRunMode(result);
  }
}

// Development mode holds exactly when one of the update or fastdata names is a folder
// with files.
void DecideRunMode() {
  SetRunMode(-2);
  MountSet("update", 0, false, true);
  MountSet("fastdata", 0, false, true);
  if (GetRunMode() == RUN_MODE_UNDECIDED) SetRunMode(2);
}

std::string ExecutableFolder() {
  char path[4096];
  ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
  if (n <= 0) return {};
  path[n] = '\0';
  std::string s(path);
  size_t slash = s.find_last_of('/');
  if (slash == std::string::npos) return {};
  return slash == 0 ? "/" : s.substr(0, slash);
}

bool IsDevelopment() { return GetRunMode() != RUN_MODE_PRODUCT; }

// The single-instance lock lives as long as the process.
plat::InstanceLock& Instance() {
  static plat::InstanceLock* lock = new plat::InstanceLock;
  return *lock;
}

void KeepSecondInstanceOut() {
  std::string title = Cp932ToUtf8(GetTitleBar());
  plat::InstanceLock& lock = Instance();
  if (lock.Acquire(title)) return;
  // The lock file exists and someone holds it: another instance. Anything else is a
  // lock that cannot be made, which ends the start without a word.
  if (access(lock.Path().c_str(), F_OK) == 0) {
    plat::BoxRequest box;
    box.textUtf8 = Cp932ToUtf8(kMsgAlreadyRunning);
    box.captionUtf8 = title;
    box.icon = plat::BoxIcon::Stop;
    plat::Boxes().Show(box);
  }
  plat::ExitProcess(0);
}

void DetectAbnormalEnd() {
  if (ReadSetting("AbnormalTerminateFlg", 0) != 0 && IsDevelopment()) {
    plat::BoxRequest box;
    box.textUtf8 = Cp932ToUtf8(kMsgAbnormalEnd);
    box.captionUtf8 = Cp932ToUtf8(kMsgAbnormalEndCaption);
    box.buttons = plat::BoxButtons::YesNo;
    box.icon = plat::BoxIcon::Exclamation;
    if (plat::Boxes().Show(box) == plat::IDYES) SetDiscardHddCache(true);
  }
  WriteRegStringFlush(GetRegGlobal(), GetRegLocal(), "AbnormalTerminateFlg", "1");
}

const char* ChooseMenuName() {
  if (GetPiraMenu()) return "VELARN_MAIN_PIRA";
  if (GetEnvInt("RUVMENU", 0)) return "VELARN_MAIN_RUV";
  if (GetEnvInt("QONMENU", 0)) return "VELARN_MAIN_QON";
  if (GetEnvInt("NOCONFIG", 0)) return "VELARN_MAIN_NOCONFIG";
  if (GetEnvInt("USEEXTRASETUP", 0)) return "VELARN_MAIN_EXTRAMENU";
  return "VELARN_MAIN";
}

void ReadStartSettings() {
  LoadRegistrySettings(IsDevelopment());
  ReadRegString(GetRegGlobal(), GetRegLocal(), "WatchList", "", gWatchList, sizeof gWatchList);
  ReadRegString(GetRegGlobal(), GetRegLocal(), "Editor", "none", gEditorCommand, sizeof gEditorCommand);
  // The editors the original platform looked for do not exist here: "none" leaves the
  // command to the fast-read file.
  if (IsDevelopment() && std::strcmp(gEditorCommand, "none") == 0) gEditorCommand[0] = '\0';
  gTopMost = ReadSetting("TOPMOST", 0);
  SetFullScFreq(ReadSetting("FullScFreq", 0));
  SetFullScBits(ReadSetting("FullScBits", 0));
  // Written "0" at once: a crash before the next orderly exit does not restore full screen.
  gRememberedFullScreen = ReadSetting("WinStat", 0);
  WriteRegStringFlush(GetRegGlobal(), GetRegLocal(), "WinStat", "0");
  gSavedWinPosX = ReadSetting("WinPosX", -9999);
  gSavedWinPosY = ReadSetting("WinPosY", -9999);
}

// The remembered place of the window; without a desktop to measure, a position never
// saved still drops the remembered full screen.
void PlaceWindowFromSettings(int32_t width, int32_t height) {
  ShellPartsLink& parts = ShellParts();
  DesktopRect desktop{};
  if (!parts.getDesktopRect || !parts.getDesktopRect(&desktop.left, &desktop.top, &desktop.right, &desktop.bottom)) {
    if (gSavedWinPosX == -9999) gRememberedFullScreen = 0;
    return;
  }
  WindowPlacement place = PlaceMainWindow(desktop, width, height, gSavedWinPosX, gSavedWinPosY);
  if (place.dropFullScreen) gRememberedFullScreen = 0;
  int saveScreenPos = parts.getSaveScreenPos ? parts.getSaveScreenPos() : 0;
  if (saveScreenPos && parts.placeWindow) parts.placeWindow(place.defaultX, place.x, place.y);
}

void DeleteItem(uint32_t id) {
  if (ShellParts().deleteMenuItem) ShellParts().deleteMenuItem(id);
}
void GrayItem(uint32_t id) {
  if (ShellParts().grayMenuItem) ShellParts().grayMenuItem(id);
}
void CheckItem(uint32_t id, int on) {
  if (ShellParts().checkMenuItem) ShellParts().checkMenuItem(id, on);
}

void LeaveFullScreenForBox() { Call(ShellParts().toWindowCallback); }

void PumpMessagesHook() { PumpMessages(); }

// The script machine's services reach the shell's later pieces through their link.
void RefreshMenuThunk() { Call(ShellParts().refreshMenu); }
void SwitchFullScreenThunk(int on) {
  if (ShellParts().switchFullScreen) ShellParts().switchFullScreen(on);
}
// The save data's steps of the script reset go through the links too.
void ResetRequestsThunk() { Call(ShellParts().resetRequests); }
void ResetInputThunk() { Call(ShellParts().resetInput); }
void ResetCentringThunk() { Call(GraphicsSystem().resetScreenCentringOffsets); }
void ResetSoundThunk() { Call(SoundSystem().resetSoundAll); }
void ResetSpritesThunk() { Call(GraphicsSystem().resetSprites); }
void ResetConsoleThunk() { Call(TextSystem().resetConsole); }
void CloseMovieThunk() { Call(ShellParts().closeMovieWindow); }

void InstallSaveHooks() {
  SaveHooks& hooks = GetSaveHooks();
  hooks.resetRequests = ResetRequestsThunk;
  hooks.resetInput = ResetInputThunk;
  hooks.resetScreenCentringOffsets = ResetCentringThunk;
  hooks.resetSoundAll = ResetSoundThunk;
  hooks.resetSprites = ResetSpritesThunk;
  hooks.resetConsole = ResetConsoleThunk;
  hooks.refreshMenu = RefreshMenuThunk;
  hooks.storeSoundState = StoreSoundState;
  hooks.restoreSoundVolumes = RestoreSoundVolumes;
  hooks.restartSavedSound = RestartSavedSound;
  hooks.isConsoleShown = IsMessageWindowShown;
  hooks.closeMovieWindow = CloseMovieThunk;
  hooks.hideMovieWindow = HideMovieWindow;
  hooks.showMovieWindow = ShowMovieWindow;
}

int IsFullScreenThunk() { return ShellParts().getMenuRevealEnabled ? ShellParts().getMenuRevealEnabled() : 0; }

}  // namespace

bool RunStartupScript() {
  Call(SaveData().resetScriptState);
  LoadScriptObject("start");
  CodeAddr init = FindFunction(Crc32String("$init@GLOBAL"));
  if (!init) {
    ShowErrorBox("%s", kMsgNoInitFunction);
    return false;
  }
  gCurrentFrame->pc = init;
  SetEventLock(true);
  RunScriptVM();
  Call(GraphicsSystem().markSpritesPersistent);
  LockAllPages();
  MakeEventsResident();
  SetEventLock(false);
  return true;
}

void PruneMenu() {
  ShellPartsLink& parts = ShellParts();
  char help[128];
  GetEnvString("HELP_FILE", help, sizeof help, "none");
  if (strcasecmp(help, "none") == 0) DeleteItem(40028);
  GetLoadSaveDisable();  // its first reading of 1 grays the save and load items
  if (GetEnvInt("NOSAVEAS", 0) == 1) {
    DeleteItem(40011);
    DeleteItem(40012);
  }
  if (GetEnvInt("QONMENU", 0) == 0 && GetEnvInt("RETLASTSEL_ENABLE", 0) == 0) DeleteItem(40047);
  if (GetEnvInt("FONTSEL", 0) == 0) DeleteItem(40035);
  if (GetEnvInt("VOICESEL", 0) == 0) DeleteItem(40038);
  int32_t joy = GetEnvInt("JOYUSE", 0);
  if (joy == 0) {
    DeleteItem(40039);
  } else if (parts.setJoyUse) {
    parts.setJoyUse(ReadSetting("JoyUse", 0) ? joy : 0);
  }
  if (GetEnvInt("CAPTUREDISABLE", 0) == 1) GrayItem(40007);
  if (GetEnvInt("FNDISABLE", 0) == 1)
    for (uint32_t id : {40014u, 40013u, 40008u, 40030u}) DeleteItem(id);
  int32_t movieAbnormal = ReadSetting("AbnormalMovieTerminateFlg", 0);
  if (movieAbnormal == 0 && ReadSetting("MovieDisableMenu", 0) == 0) {
    DeleteItem(40040);
  } else {
    WriteRegString(GetRegGlobal(), GetRegLocal(), "MovieDisableMenu", "1");
    if (movieAbnormal) CheckItem(40040, 1);
  }
  if (GetEnvInt("WIDEMODEMENU", 0) == 0) DeleteItem(40049);
  if (ReadSetting("WideMode", 0)) CheckItem(40049, 1);
  int32_t fit = ReadSetting("FullScreenFit", 0);
  WriteRegInt(GetRegGlobal(), GetRegLocal(), "FullScreenFit", fit);
  if (parts.setFitToScreen) parts.setFitToScreen(fit);
  if (!IsDevelopment()) DeleteItem(40037);
}

void CheckStoredFullScreenSize() {
  if (ReadSetting("WideMode", 0) != 0) return;
  int32_t game = GetClientHeight();
  int32_t stored = ReadSetting("RegHeight3", 0);
  // As the window-mode layer reads it: 0 stays 0, else at least the game and at most 1200.
  if (stored != 0) stored = std::min(std::max(stored, game), 1200);
  if (stored < game) {
    WriteRegString(GetRegGlobal(), GetRegLocal(), "RegWidth3", "0");
    WriteRegString(GetRegGlobal(), GetRegLocal(), "RegHeight3", "0");
  }
}

WindowPlacement PlaceMainWindow(const DesktopRect& desktop, int32_t width, int32_t height, int32_t savedX,
                                int32_t savedY) {
  WindowPlacement p;
  int64_t w = width, h = height;
  if (savedX < desktop.left - (4 * w) / 5 || savedX > desktop.right - w / 5) {
    p.defaultX = true;
    p.dropFullScreen = true;
  } else {
    p.x = savedX;
  }
  int64_t y = std::max<int64_t>(savedY, desktop.top);
  p.y = static_cast<int32_t>(std::min<int64_t>(y, desktop.bottom - h / 3));
  return p;
}

uint32_t ImageCacheBudget(uint64_t availableBytes) {
  // In 64 bits: machines with more than 4 GiB free would wrap a 32-bit half.
  uint64_t half = (availableBytes ? availableBytes : 1048576u) / 2;
  return static_cast<uint32_t>(std::clamp<uint64_t>(half, 4194304u, 268435456u));
}

int32_t GetEffectiveClientHeight() {
  int32_t h = GetClientHeight();
  return ReadSetting("WideMode", 0) ? h * 3 / 4 : h;
}

bool RegisterEngineBuiltins() {
  bool ok = RegisterVmServiceBuiltins();
  ok = RegisterGeneralBuiltins() && ok;
  ok = RegisterGraphicsBuiltins() && ok;
  ok = RegisterSpriteBuiltins() && ok;
  ok = RegisterSoundBuiltins() && ok;
  ok = RegisterInputBuiltins() && ok;
  ok = RegisterSaveBuiltins() && ok;
  ok = RegisterMahjongBuiltins() && ok;
  ok = RegisterMovieBuiltins() && ok;
  ok = RegisterFrontbufferBuiltins() && ok;
  ok = RegisterSettingsBuiltins() && ok;
  ok = RegisterDevToolBuiltins() && ok;
  ok = RegisterTextTables() && ok;
  return ok;
}

void InstallEngineHooks() {
  static bool installed = false;
  if (installed) return;
  installed = true;
  GetVmHooks().pumpMessages = PumpMessagesHook;
  // Frame pacing, sprite steps and the frozen compositor; sprite queries; the frontbuffer.
  InstallSpriteSystem();
  InstallVmServices();
  VmServiceHooks& services = GetVmServiceHooks();
  services.systemEnd = SystemEndRoad;
  services.refreshMenu = RefreshMenuThunk;
  services.switchFullScreen = SwitchFullScreenThunk;
  services.isFullScreen = IsFullScreenThunk;
  services.skipNextSoundReset = SkipNextSoundReset;
  // Keys, pointer, cursor, click areas and joystick: their hooks and the input links.
  InitInput();
  // The request queue: the interpreter pass, the system-menu built-ins and the input lock.
  InstallRequestQueue();
  // The menu, its commands and the window modes behind the start-up links.
  InstallShellCommands();
  RegisterEngineBuiltins();
  // The user settings behind the settings built-ins, dialogs and sound volumes.
  InitUserSettings();
  // Watch list and editor at an error line; they read the shell's own buffers.
  BindDevToolSettings(gEditorCommand, gWatchList);
  ShellParts().connectDebugger = ConnectDebugger;
  RegisterDesktopServices();
  InstallInfoDialogs();
  InstallSaveHooks();
  // The message window keeps its backlog in the save data's buffer.
  InstallTextSubsystem(GetBacklogBuffer);
  // The links between the subsystems beyond their own install routines.
  WireSubsystems();
}

int WinMain(const char* commandLine) {
  // 1. The random generator from the clock.
  EngineSrand(IsScriptedRun() ? kScriptedRunSeed : static_cast<uint32_t>(time(nullptr)));
  InstallEngineHooks();

  // 2-4. Run mode and the environment file; a second try from the executable's folder.
  DecideRunMode();
  if (!DataFileExists(kEnvFileName)) {
    std::string folder = ExecutableFolder();
    if (!folder.empty() && chdir(folder.c_str()) == 0) {
      ResetMounts();
      DecideRunMode();
    }
    if (!DataFileExists(kEnvFileName)) {
      ShowErrorBox("%s", kMsgStartFilesMissing);
      plat::ExitProcess(-1);
    }
  }
  // 5-6. The key list; the development fast-read file.
  ReadEnvFile(kEnvFileName);
  // A screen size that reads as no pixels is refused, naming the key.
  for (const char* key : {"CLIENT_WIDTH", "CLIENT_HEIGHT"}) {
    if (GetEnvInt(key, 1) > 0) continue;
    char value[128];
    ShowErrorBox(kMsgBadScreenSize, key, GetEnvString(key, value, sizeof value, ""));
    plat::ExitProcess(-1);
  }
  if (IsDevelopment()) LoadFastReadFile();

  // 8-9. One instance; the crash flag.
  KeepSecondInstanceOut();
  RemoveLeftoverTemporaries(time(nullptr));
  DetectAbnormalEnd();

  // 10-11. The remaining archive sets, the audio group last.
  if (IsDevelopment()) ShowBootDialog(0, "NAMECACHE");
  MountSet("scenario", 0, false, false);
  MountSet("data", 0, true, false);
  MountSet("slowdata", 0, true, false);
  MountSet("stream", 1, true, false);
  MountSet("voice", 1, true, false);
  CloseBootDialog();

  // 13-14. The menu, the window handlers in their order.
  ShellPartsLink& parts = ShellParts();
  if (parts.chooseMenu) parts.chooseMenu(ChooseMenuName());
  SetMenuGrayHook(GrayItem);
  int32_t width = GetClientWidth();
  int32_t height = GetClientHeight();
  AddWindowHandler(MainWindowHandler);
  if (GraphicsSystem().setFrontbuffer) GraphicsSystem().setFrontbuffer(nullptr);
  RegisterPageCleanup();
  Call(parts.resetInput);

  // 16-17. Per-user settings.
  ReadStartSettings();

  // 18-19. The main window, at its remembered place.
  WindowHandle window = CreateHubWindow(GetTitleBar(), width, height);
  SetShutdownSignalWindow(window);
  WireMainWindow(window);
  PlaceWindowFromSettings(width, height);

  // 21-23. Menu pruning, glyph caches, sound device, debugger link.
  PruneMenu();
  if (GetLoadSaveDisable() == 0) Call(TextSystem().pregenGlyphCache);
  if (SoundSystem().initSoundDevice) SoundSystem().initSoundDevice();
  if (parts.connectDebugger) parts.connectDebugger(commandLine ? commandLine : "");
  Call(parts.refreshMenu);

  // 24-26. Stored full-screen size, game size; the boxes' hooks; input options.
  CheckStoredFullScreenSize();
  if (parts.applyGameSize) parts.applyGameSize(width, height, IsDevelopment() ? 1 : 0);
  SetLeaveFullscreenHook(LeaveFullScreenForBox);
  SetShutdownHook(ShutdownOnFatal);
  Call(parts.disableIme);
  if (GetEnvInt("ERASEONSPACE", 0) && parts.setSpaceErase) parts.setSpaceErase(1);

  // 27. The editor from the fast-read file's third line.
  if (IsDevelopment() && !gEditorCommand[0]) ReadFastReadLine(3, gEditorCommand, sizeof gEditorCommand);

  // 28. User settings, image-cache budget, the screen page as the frontbuffer.
  Call(parts.loadUserSettings);
  SetImageCacheCapacity(ImageCacheBudget(plat::Sys().AvailablePhysMemory()));
  gScreenPage = CreateClearPage24(width, height, 1);
  if (GraphicsSystem().setFrontbuffer) GraphicsSystem().setFrontbuffer(gScreenPage);

  // 29. The start-up script.
  if (!RunStartupScript()) {
    EndOfWinMainRoad();
    return 0;
  }

  ReportUnsetLinks();
  // 30. The screen mode of the last orderly exit.
  int saveScreenPos = parts.getSaveScreenPos ? parts.getSaveScreenPos() : 0;
  if (GetIgnoreScreenMode() == 0 && saveScreenPos && parts.switchFullScreen)
    parts.switchFullScreen(gRememberedFullScreen);

  RunMainLoop();
  return 0;
}
