/*
 * Keeps settings in file-local globals that LoadRegistrySettings fills from the store; the getters
 * then read memory alone. The setters change memory too and write nothing back, so a later load
 * replaces what they set. The two name buffers have no stored counterpart and start empty, since
 * static storage is zeroed.
 */
#include "foundation/settings.h"

#include <algorithm>
#include <cstring>

#include "foundation/env.h"
#include "foundation/registry.h"

namespace {

int32_t gNanido = 0;
int32_t gGameSpeed = 1;
int32_t gLogNoVoice = 1;
int32_t gLogNoPic = 1;
int32_t gReprotNoVoice = 0;
int32_t gReprotNoPic = 0;
int32_t gAutoOpenErrorLine = 1;
int32_t gFastVoicePlay = 0;
int32_t gFullScFreq = 0;
int32_t gFullScBits = 0;
char gNextScriptName[260];
char gDroppedFileName[260];

int32_t Read(const char* name, int32_t def) { return ReadRegInt(GetRegGlobal(), GetRegLocal(), name, def); }

// A null source counts as empty. The result includes the NUL: "a.txt" returns 6, null returns 1,
// and a 300-byte name is cut to 259 bytes and returns 260.
int32_t CopyName(char (&dst)[260], const char* src) {
  size_t n = std::min(std::strlen(src ? src : ""), sizeof dst - 1);
  std::memcpy(dst, src ? src : "", n);
  dst[n] = '\0';
  return static_cast<int32_t>(n + 1);
}

}  // namespace

void LoadRegistrySettings(bool developmentMode) {
  // Uses the same bounds as SetNanido, so the value is within 0..4 by either route: a stored 9
  // becomes 4 and a stored -1 becomes 0.
  gNanido = std::clamp(Read("NANIDO", 0), 0, 4);
  gGameSpeed = std::clamp(Read("GameSpeed", 1), 0, 3);
  gLogNoVoice = Read("LogNoVoice", 1);
  gLogNoPic = Read("LogNoPic", 1);
  gReprotNoVoice = Read("ReprotNoVoice", 0);
  gReprotNoPic = Read("ReprotNoPic", 0);
  gAutoOpenErrorLine = Read("AutoOpenErrorLine", 1);
  // Outside development mode the store is not asked, so a value left there has no effect.
  // SetDevelopmentSwitches can still change it afterwards.
  gFastVoicePlay = developmentMode ? Read("FastVoicePlay", 0) : 0;
  gFullScFreq = Read("FullScFreq", 0);
  gFullScBits = Read("FullScBits", 0);
}

int32_t GetNanido() { return gNanido; }
void SetNanido(int32_t value) { gNanido = std::clamp(value, 0, 4); }
int32_t GetGameSpeed() { return gGameSpeed; }
void SetGameSpeed(int32_t value) { gGameSpeed = std::clamp(value, 0, 3); }
int32_t GetLogNoVoice() { return gLogNoVoice; }
int32_t GetLogNoPic() { return gLogNoPic; }
int32_t GetReprotNoVoice() { return gReprotNoVoice; }
int32_t GetReprotNoPic() { return gReprotNoPic; }
int32_t GetAutoOpenErrorLine() { return gAutoOpenErrorLine; }
int32_t GetFastVoicePlay() { return gFastVoicePlay; }
void SetDevelopmentSwitches(int32_t logNoVoice, int32_t logNoPic, int32_t reprotNoVoice, int32_t reprotNoPic,
                            int32_t autoOpenErrorLine, int32_t fastVoicePlay) {
  gLogNoVoice = logNoVoice;
  gLogNoPic = logNoPic;
  gReprotNoVoice = reprotNoVoice;
  gReprotNoPic = reprotNoPic;
  gAutoOpenErrorLine = autoOpenErrorLine;
  gFastVoicePlay = fastVoicePlay;
}
int32_t GetFullScFreq() { return gFullScFreq; }
void SetFullScFreq(int32_t hz) { gFullScFreq = hz; }
int32_t GetFullScBits() { return gFullScBits; }
void SetFullScBits(int32_t bits) { gFullScBits = bits; }

int32_t SetNextScriptName(const char* name) { return CopyName(gNextScriptName, name); }
const char* GetNextScriptName() { return gNextScriptName; }
void ClearNextScriptName() { gNextScriptName[0] = '\0'; }

// Hands out the buffer itself, so the text behind the pointer changes with the next set or clear.
char* GetDroppedFileName() { return gDroppedFileName; }
void SetDroppedFileName(const char* name) { CopyName(gDroppedFileName, name); }
void ClearDroppedFileName() { gDroppedFileName[0] = '\0'; }
