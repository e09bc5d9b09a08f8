// The environment file: key/value lines read once at start-up.
#pragma once
#include <cstddef>
#include <cstdint>

int ReadEnvFile(const char* fileName);
void FreeEnvList();
int32_t GetEnvInt(const char* key, int32_t defaultValue);
char* GetEnvString(const char* key, char* buffer, size_t length, const char* defaultValue);

// The reader over bytes already in memory (what ReadEnvFile does with the file's bytes).
void ReadEnvText(const char* data, size_t size);

// Keys read on first use and kept (the default of each is the one of its key).
char* GetRegGlobal();   // REG_GLOBAL, "VELARN_SYSTEM"
char* GetRegLocal();    // REG_LOCAL, "VELARN_RUNTIME"
char* GetTitleBar();    // TITLEBAR
int32_t GetClientWidth();
int32_t GetClientHeight();
int32_t GetSpaceIndent();
int32_t GetIndentOffset();
int32_t GetNamePopup();
int32_t GetPiraMenu();
int32_t GetKinsokuType();
int32_t GetEffectSpeed();
int32_t GetMojiSpeed();
int32_t GetAutoSpeed();
int32_t GetMusicVol();
int32_t GetVoiceVol();
int32_t GetSoundVol();
int32_t GetIsTalkMale();
int32_t GetIsTalkFemale();
int32_t GetIsPlayMusic();
int32_t GetIsPlaySound();
int32_t GetGenderFree();
// Null when the value is "-" (also the default).
char* GetAltGender();
int32_t GetVoiceSkipDef();
int32_t GetNoUpdateOnWait0();
int32_t GetIsVoiceContinue();
int32_t GetIsVoicePanning();
int32_t GetCtrlKeyDef();
// The read that finds 1 grays the save and load commands (40009, 40011, 40010, 40012)
// through the menu hook.
int32_t GetLoadSaveDisable();
int32_t GetFontCacheSmart();
int32_t GetIgnoreScreenMode();
int32_t GetDetectWideMonitor();

// How the main window's menu grays a command; set by whoever owns the menu.
using MenuGrayHook = void (*)(uint32_t commandId);
void SetMenuGrayHook(MenuGrayHook hook);
// Forgets the kept values (tests).
void ResetEnvCaches();
