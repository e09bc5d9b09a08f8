// Slot numbers to file names, slot titles and times, and quick-slot rotation.
#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <ctime>

#include "foundation/env.h"
#include "foundation/fastread.h"
#include "foundation/registry.h"
#include "platform/files.h"
#include "save/save_data.h"

namespace {

// The index of the latest quick save, 0 when the registry has none.
int32_t QuickNum() { return ReadRegInt(GetRegGlobal(), GetRegLocal(), "QuickNum", 0); }

std::string QuickPath(int64_t k) {
  char name[64];
  std::snprintf(name, sizeof name, "savedata\\velarn_quick%d.sav", static_cast<int>(k));
  return MakeSaveDataPath(name);
}

// The first bytes of a slot file when it opens, has them all and starts with the magic.
bool ReadSlotStart(int32_t slot, uint8_t* out, size_t size) {
  std::FILE* f = plat::OpenRegularStream(SaveSlotPath(slot).c_str());
  if (!f) return false;
  // size must be at least 16, as the comparison reads that many bytes once the read has succeeded.
  bool ok = std::fread(out, 1, size, f) == size && std::memcmp(out, kSaveMagic, 16) == 0;
  std::fclose(f);
  return ok;
}

}  // namespace

std::string SaveSlotPath(int32_t n) {
  if (n < 0 || n == SAVE_SLOT_LAST) return MakeSaveDataPath("savedata\\velarn_last.sav");
  if (n <= 9999) {
    char name[64];
    std::snprintf(name, sizeof name, "savedata\\velarn_%04d.sav", n);
    return MakeSaveDataPath(name);
  }
  // A number one higher names the quick save one step older. With QuickNum 4 the sum is 4 for n =
  // 10011 and 3 for n = 10012; a negative remainder is moved up into range.
  int64_t k = (int64_t{QuickNum()} - n + 10011) % QUICK_SLOT_COUNT;
  if (k < 0) k += QUICK_SLOT_COUNT;
  return QuickPath(k);
}

std::string ReadSlotTitle(int32_t slot) {
  uint8_t head[kHdrTitle + kSaveTitleBytes];
  if (!ReadSlotStart(slot, head, sizeof head)) return "";
  // Ends a title that fills its whole field.
  head[sizeof head - 1] = 0;
  return reinterpret_cast<const char*>(head + kHdrTitle);
}

// The time is the file's modification time, in local time; the file itself is read only for its
// magic.
std::string ReadSlotTime(int32_t slot) {
  uint8_t magic[16];
  if (!ReadSlotStart(slot, magic, sizeof magic)) return "";
  struct stat st;
  if (::stat(SaveSlotPath(slot).c_str(), &st) != 0) return "";
  std::tm tm{};
  time_t t = st.st_mtime;
  localtime_r(&t, &tm);
  char text[64];
  std::snprintf(text, sizeof text, "%02d/%02d/%02d %02d:%02d:%02d", tm.tm_year % 100, tm.tm_mon + 1, tm.tm_mday,
                tm.tm_hour, tm.tm_min, tm.tm_sec);
  return text;
}

bool QuickSave() {
  // Adding the count and taking the remainder again brings even a negative registry value into
  // range. The last index is followed by 0, so the oldest file is overwritten.
  int64_t next = ((int64_t{QuickNum()} + 1) % QUICK_SLOT_COUNT + QUICK_SLOT_COUNT) % QUICK_SLOT_COUNT;
  bool ok = WriteSaveFile(QuickPath(next).c_str());
  // QuickNum moves only after a successful write, so QuickLoadPath keeps naming the previous quick
  // save after a failure.
  if (ok) WriteRegInt(GetRegGlobal(), GetRegLocal(), "QuickNum", static_cast<int32_t>(next));
  gAfterLoad = 0;
  return ok;
}

std::string QuickLoadPath() {
  int64_t k = (int64_t{QuickNum()} % QUICK_SLOT_COUNT + QUICK_SLOT_COUNT) % QUICK_SLOT_COUNT;
  return QuickPath(k);
}
