// Settings that start-up loads from the settings store into globals, and the names the
// main loop and the window keep (next script, dropped file).
#pragma once
#include <cstdint>

// Reads every value below under GetRegGlobal()/GetRegLocal(), limiting each to its range.
// FastVoicePlay stays 0 outside development mode.
void LoadRegistrySettings(bool developmentMode);

int32_t GetNanido();  // 0..4
void SetNanido(int32_t value);
int32_t GetGameSpeed();  // 0..3
void SetGameSpeed(int32_t value);
int32_t GetLogNoVoice();
int32_t GetLogNoPic();
int32_t GetReprotNoVoice();
int32_t GetReprotNoPic();
int32_t GetAutoOpenErrorLine();
int32_t GetFastVoicePlay();
void SetDevelopmentSwitches(int32_t logNoVoice, int32_t logNoPic, int32_t reprotNoVoice, int32_t reprotNoPic,
                            int32_t autoOpenErrorLine, int32_t fastVoicePlay);
int32_t GetFullScFreq();
void SetFullScFreq(int32_t hz);
int32_t GetFullScBits();
void SetFullScBits(int32_t bits);

// Stores up to 259 bytes; returns the bytes copied including the NUL.
int32_t SetNextScriptName(const char* name);
const char* GetNextScriptName();  // empty when none
void ClearNextScriptName();

char* GetDroppedFileName();  // empty when none
void SetDroppedFileName(const char* name);
void ClearDroppedFileName();
