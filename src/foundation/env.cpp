/*
 * Loads key/value settings from text files into one in-memory list and serves them as numbers or
 * strings. ReadEnvFile fetches the bytes, ReadEnvText cuts them into lines, and ParseLine appends
 * one entry per usable line. The named getters look a key up on first use and then keep the
 * result, defaults included. Files therefore have to be read before the first getter call, or
 * ResetEnvCaches called afterwards, for new values to show.
 */
#include "foundation/env.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/content.h"
#include "foundation/sjis.h"
#include "foundation/texts.h"

namespace {

constexpr int kMaxLines = 400;
constexpr size_t kLineBuffer = 512;  // each read takes at most 511 bytes
constexpr size_t kValueReach = 99;   // the value must begin this close to the key

struct EnvEntry {
  std::string key;
  std::string value;
};
std::vector<EnvEntry> gEnvList;
bool gExitRegistered = false;
MenuGrayHook gMenuGrayHook = nullptr;

// Returns the first match, so when a key is repeated, in one file or across several, the earliest
// entry read wins.
const EnvEntry* Find(const char* key) {
  for (const EnvEntry& e : gEnvList)
    if (e.key == key) return &e;
  return nullptr;
}

void ParseLine(char (&buf)[kLineBuffer]) {
  if (std::memcmp(buf, "[EOF]", 5) == 0) return;  // handled by the caller
  auto first = static_cast<uint8_t>(buf[0]);
  if (first <= 0x20 || first == '/') return;
  // Blanks and the line end become NULs, which splits the line into C strings. The cast keeps
  // bytes from 0x80 up, as in Shift-JIS text, from comparing as negative and being wiped too.
  for (char& c : buf)
    if (static_cast<uint8_t>(c) <= 0x20) c = '\0';
  size_t keyLen = std::strlen(buf);
  size_t start = 0;
  // For "MUSICVOL", two tabs and "650", keyLen is 8, indexes 8 and 9 are NUL, and the value starts
  // at 10. It ends at the next blank; a key with no value in reach is dropped.
  for (size_t i = keyLen + 1; i <= keyLen + kValueReach && i < kLineBuffer; ++i) {
    if (buf[i] != '\0') {
      start = i;
      break;
    }
  }
  if (start == 0) return;
  std::string value(buf + start);  // buf[511] is always NUL
  for (size_t i = 0; i < value.size(); ++i) {
    // A Shift-JIS trail byte can equal '|' (0x7C), so it is skipped with its lead byte. Elsewhere
    // '|' stands for a space, which a value cannot hold directly: "My|Game" is stored as "My
    // Game".
    if (IsSjisLead(static_cast<uint8_t>(value[i])) && i + 1 < value.size()) ++i;
    else if (value[i] == '|') value[i] = ' ';
  }
  gEnvList.push_back(EnvEntry{std::string(buf, keyLen), std::move(value)});
}

}  // namespace

void ReadEnvText(const char* data, size_t size) {
  size_t pos = 0;
  for (int line = 0; line < kMaxLines && pos < size; ++line) {
    char buf[kLineBuffer] = {};
    size_t n = 0;
    // A line longer than 511 bytes is not discarded: its remainder is parsed as the next line and
    // counts towards kMaxLines.
    while (n < kLineBuffer - 1 && pos < size) {
      char c = data[pos++];
      // Text mode: a CR LF pair reads as one line end.
      if (c == '\r' && pos < size && data[pos] == '\n') c = data[pos++];
      buf[n++] = c;
      if (c == '\n') break;
    }
    if (std::memcmp(buf, "[EOF]", 5) == 0) break;
    ParseLine(buf);
  }
}

int ReadEnvFile(const char* fileName) {
  // Reading several files adds to the same list, but the exit handler is registered just once.
  if (!gExitRegistered) {
    std::atexit(FreeEnvList);
    gExitRegistered = true;
  }
  int64_t size = 0;
  FILE* f = FfopenSized(fileName, "rt", &size);
  if (!f) return -1;
  // Never read past the file (or its archive member); nothing beyond 400 full reads counts
  // (a read of 511 characters may take twice the bytes when every one is a CR LF).
  size_t want = static_cast<size_t>(std::min<int64_t>(size, static_cast<int64_t>(kMaxLines) * (kLineBuffer - 1) * 2));
  std::vector<char> bytes(want);
  size_t got = want ? std::fread(bytes.data(), 1, want, f) : 0;
  std::fclose(f);
  ReadEnvText(bytes.data(), got);
  return 0;
}

// Values already held by an IntKey or StringKey survive this; only later lookups fall back to
// their defaults.
void FreeEnvList() {
  gEnvList.clear();
  gEnvList.shrink_to_fit();
}

// The default applies only when the key is absent. A value that does not start with a number gives
// 0 through atoi.
int32_t GetEnvInt(const char* key, int32_t defaultValue) {
  const EnvEntry* e = Find(key);
  return e ? std::atoi(e->value.c_str()) : defaultValue;
}

char* GetEnvString(const char* key, char* buffer, size_t length, const char* defaultValue) {
  if (!buffer || length == 0) return buffer;
  std::memset(buffer, 0, length);
  const EnvEntry* e = Find(key);
  const char* src = e ? e->value.c_str() : (defaultValue ? defaultValue : "");
  // Keeps one byte for the terminator left by the memset: "title" with length 4 gives "tit".
  size_t n = std::min(std::strlen(src), length - 1);
  std::memcpy(buffer, src, n);
  return buffer;
}

// ---- kept keys -----------------------------------------------------------------------

namespace {

struct IntKey {
  const char* key;
  int32_t defaultValue;
  // Marks the cache as empty, so it should be a number the setting does not use. INDENTOFFSET has
  // -999, which lets -1 be kept as a real offset.
  int32_t notRead;
  std::atomic<int32_t> value;
  int32_t Get() {
    int32_t v = value.load(std::memory_order_relaxed);
    if (v == notRead) {
      v = GetEnvInt(key, defaultValue);
      value.store(v, std::memory_order_relaxed);
    }
    return v;
  }
  void Reset() { value.store(notRead, std::memory_order_relaxed); }
};

struct StringKey {
  const char* key;
  const char* defaultValue;
  char value[128];
  char* Get() {
    // An empty string means not read yet, so an empty result is looked up again on each call.
    // Longer values are cut to 127 bytes.
    if (!value[0]) GetEnvString(key, value, sizeof value, defaultValue);
    return value;
  }
  void Reset() { value[0] = '\0'; }
};

// Each row gives the getter suffix, the key in the file, the default and the not-read mark. The
// list is expanded three times, for the variable, its getter and its reset, so a new setting needs
// only a new row.
#define VELARN_INT_KEYS(X)                         \
  X(ClientWidth, "CLIENT_WIDTH", 640, 0)           \
  X(ClientHeight, "CLIENT_HEIGHT", 480, 0)         \
  X(SpaceIndent, "SPACEINDENT", 1, -1)             \
  X(IndentOffset, "INDENTOFFSET", 0, -999)         \
  X(NamePopup, "NAMEPOPUP", 1, -1)                 \
  X(PiraMenu, "PIRAMENU", 0, -1)                   \
  X(KinsokuType, "KINSOKU_TYPE", 0, -1)            \
  X(EffectSpeed, "EFFECTSPEED", 1000, -1)          \
  X(MojiSpeed, "MOJISPEED", 1000, -1)              \
  X(AutoSpeed, "AUTOSPEED", 1000, -1)              \
  X(MusicVol, "MUSICVOL", 650, -1)                 \
  X(VoiceVol, "VOICEVOL", 1000, -1)                \
  X(SoundVol, "SOUNDVOL", 650, -1)                 \
  X(IsTalkMale, "ISTALKMALE", 1, -1)               \
  X(IsTalkFemale, "ISTALKFEMALE", 1, -1)           \
  X(IsPlayMusic, "ISPLAYMUSIC", 1, -1)             \
  X(IsPlaySound, "ISPLAYSOUND", 1, -1)             \
  X(GenderFree, "GENDERFREE", 0, -1)               \
  X(VoiceSkipDef, "VOICESKIPDEF", 0, -1)           \
  X(NoUpdateOnWait0, "NOUPDATEONWAIT0", 0, -1)     \
  X(IsVoiceContinue, "ISVOICECONTINUE", 0, -1)     \
  X(IsVoicePanning, "ISVOICEPANNING", 0, -1)       \
  X(CtrlKeyDef, "CTRLKEYDEF", 0, -1)               \
  X(FontCacheSmart, "FONTCACHESMART", 0, -1)       \
  X(IgnoreScreenMode, "IGNORESCREENMODE", 0, -1)   \
  X(DetectWideMonitor, "DETECTWIDEMONITOR", 1, -1) \
  X(LoadSaveDisableKey, "LOADSAVEDISABLE", 0, -1)

#define VELARN_DEFINE_INT_KEY(fn, key, def, notRead) IntKey g##fn{key, def, notRead, {notRead}};
VELARN_INT_KEYS(VELARN_DEFINE_INT_KEY)

StringKey gRegGlobal{"REG_GLOBAL", "VELARN_SYSTEM", {}};
StringKey gRegLocal{"REG_LOCAL", "VELARN_RUNTIME", {}};
StringKey gTitleBar{"TITLEBAR", kEnvDefaultTitleBar, {}};
StringKey gAltGender{"ALTGENDER", "-", {}};

}  // namespace

#define VELARN_DEFINE_INT_GETTER(fn, key, def, notRead) \
  int32_t Get##fn() { return g##fn.Get(); }
VELARN_INT_KEYS(VELARN_DEFINE_INT_GETTER)

char* GetRegGlobal() { return gRegGlobal.Get(); }
char* GetRegLocal() { return gRegLocal.Get(); }
char* GetTitleBar() { return gTitleBar.Get(); }

// Null when the key is missing or set to "-".
char* GetAltGender() {
  char* v = gAltGender.Get();
  return std::strcmp(v, "-") == 0 ? nullptr : v;
}

int32_t GetLoadSaveDisable() {
  // Has to be sampled before Get, which overwrites the mark. The hook thus runs for the four ids
  // only on the read that fills the cache; an earlier GetLoadSaveDisableKey call would use that
  // read up.
  bool firstRead = gLoadSaveDisableKey.value.load(std::memory_order_relaxed) == gLoadSaveDisableKey.notRead;
  int32_t v = gLoadSaveDisableKey.Get();
  if (firstRead && v == 1 && gMenuGrayHook) {
    for (uint32_t id : {40009u, 40011u, 40010u, 40012u}) gMenuGrayHook(id);
  }
  return v;
}

// Set this before the first GetLoadSaveDisable call; a later hook is not called until
// ResetEnvCaches makes the key unread again.
void SetMenuGrayHook(MenuGrayHook hook) { gMenuGrayHook = hook; }

// Clears the kept values but not gEnvList, so the next getter calls search the current list again.
void ResetEnvCaches() {
#define VELARN_RESET_INT_KEY(fn, key, def, notRead) g##fn.Reset();
  VELARN_INT_KEYS(VELARN_RESET_INT_KEY)
  gRegGlobal.Reset();
  gRegLocal.Reset();
  gTitleBar.Reset();
  gAltGender.Reset();
}
