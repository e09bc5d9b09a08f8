// The save built-ins: slots, loads, thumbnails, the seen-name set, the save flags and
// the brackets of a script-made save/load menu.
#include <cstdio>
#include <cstring>
#include <ctime>

#include "foundation/fastread.h"
#include "graphics/dirty.h"
#include "graphics/frontbuffer_link.h"
#include "graphics/kernels.h"
#include "graphics/page.h"
#include "platform/files.h"
#include "save/atomic_file.h"
#include "save/dialogs.h"
#include "save/save_data.h"
#include "save/serialise.h"
#include "save/texts.h"
#include "vm/dispatch.h"
#include "vm/error.h"
#include "vm/interp.h"

namespace {

Page* ArgPage(int32_t i) { return PageFromHandle(static_cast<uint32_t>(BuiltinArgInt(i))); }

void Call(void (*fn)()) {
  if (fn) fn();
}

// The script's result travels on the VM stack; the C++ return value is only the call's status.
int32_t Done(int32_t value) {
  PushInt(value);
  return BUILTIN_DONE;
}

int32_t DoneString(const std::string& text) {
  PushStringBytes(text.data(), text.size());
  return BUILTIN_DONE;
}

bool CanOpen(const char* path) {
  std::FILE* f = plat::OpenRegularStream(path);
  if (!f) return false;
  std::fclose(f);
  return true;
}

// A file shorter than 16 bytes fails at the read, before any comparison.
bool HasSaveMagic(const char* path) {
  std::FILE* f = plat::OpenRegularStream(path);
  if (!f) return false;
  char magic[16];
  bool ok = std::fread(magic, 1, 16, f) == 16 && std::memcmp(magic, kSaveMagic, 16) == 0;
  std::fclose(f);
  return ok;
}

// Either hook may be unset, in which case its word is skipped.
void SetRequestWords(int32_t active, int32_t last) {
  SaveHooks& h = GetSaveHooks();
  if (h.setActiveRequest) h.setActiveRequest(active);
  if (h.setLastRequest) h.setLastRequest(last);
}

// Draws a w x h B, G, R picture at (x, y) of page; false when nothing was drawn.
bool DrawThumbnail(const uint8_t* pixels, int32_t w, int32_t h, Page* page, int32_t x, int32_t y) {
  if (!pixels || w <= 0 || h <= 0 || !page) return false;
  // The packed rows are copied into a temporary 24-bit page so that the page clipping and copying
  // routines can be used. It is freed whether or not anything was drawn.
  Page* temp = CreateClearPage24(w, h, 0);
  if (!temp) return false;
  for (int32_t row = 0; row < h; ++row)
    std::memcpy(PageRow(temp, row), pixels + static_cast<size_t>(row) * w * 3, static_cast<size_t>(w) * 3);
  PageRect s{0, 0, w, h}, d{x, y, w, h};
  // Both rectangles are clipped together, so cutting the target also moves the source; a nonzero
  // result means nothing is left to draw.
  bool drawn = ClipRectPair(temp, &s, page, &d) == 0;
  if (drawn) {
    CopyPageRect(temp, &s, page, &d);
    MarkPageDirty(page, &d);
  }
  FreePage(temp, 1);
  return drawn;
}

// ---- slots ----

int32_t BiDoSave(int32_t) {
  if (gSaveEnabled) {
    int32_t slot = BuiltinArgInt(1);
    // After a load, the first do_save call is skipped if it aims at the last slot (or a negative
    // one), so the state just loaded is not written straight back. Other slots are written
    // regardless.
    bool last = slot < 0 || slot == SAVE_SLOT_LAST;
    if (!last || !gAfterLoad) WriteSaveFile(SaveSlotPath(slot).c_str());
  }
  gAfterLoad = 0;  // every call, whether it wrote or skipped
  return Done(0);
}

// Nothing is loaded here: PrepareLoadPath records the path and switches the VM to VM_LOAD. When it
// fails the script gets -1, and the flags, request words and hooks are left alone.
int32_t BiDoLoad(int32_t) {
  if (!PrepareLoadPath(SaveSlotPath(BuiltinArgInt(1)).c_str())) return Done(-1);
  gSaveEnabled = gSavePointActive = 1;
  SetRequestWords(0, 0);
  Call(GetSaveHooks().freeParkedClickAreas);
  Call(GetSaveHooks().closeMovieWindow);
  return Done(0);
}

int32_t BiDeleteSave(int32_t) {
  char name[64];
  // Slot 7 becomes velarn_0007.sav. The script gets -1 whether or not a file was removed.
  std::snprintf(name, sizeof name, "savedata\\velarn_%04d.sav", BuiltinArgInt(1));
  std::remove(MakeSaveDataPath(name));
  return Done(-1);
}

int32_t BiGetSaveInfo(int32_t) { return DoneString(ReadSlotTitle(BuiltinArgInt(1))); }
int32_t BiGetSaveTime(int32_t) { return DoneString(ReadSlotTime(BuiltinArgInt(1))); }

// ---- thumbnails ----

int32_t BiCaptureThumbnail(int32_t argc) {
  // The third argument names a page; without it the current front buffer is captured. With no page
  // the call does nothing and still gives 0.
  Page* page = argc >= 3 ? ArgPage(3) : CurrentFrontbuffer();
  if (page && (argc < 3 || PageFromHandle(page->handle))) CaptureThumbnail(page, BuiltinArgInt(1), BuiltinArgInt(2));
  return Done(0);
}

int32_t BiCopyThumbnail(int32_t) {
  Page* page = ArgPage(2);
  std::vector<uint8_t> file;
  // The size is tested before the magic and the header fields are read, so a short file never
  // leads to a read past its end.
  if (!page || !ReadWholeFile(SaveSlotPath(BuiltinArgInt(1)).c_str(), &file) || file.size() < kSaveHeaderBytes ||
      std::memcmp(file.data(), kSaveMagic, 16) != 0)
    return Done(-1);
  // Widened to 64 bits so that w * h * 3 cannot overflow within the side limit. A 160 x 120
  // picture needs 57600 bytes after the header, and a file with fewer gives -1.
  int64_t w = GetI32(file.data() + kHdrThumbW), h = GetI32(file.data() + kHdrThumbH);
  if (w <= 0 || h <= 0 || w > kMaxPageSide || h > kMaxPageSide ||
      static_cast<int64_t>(kSaveHeaderBytes) + w * h * 3 > static_cast<int64_t>(file.size()))
    return Done(-1);
  bool drawn = DrawThumbnail(file.data() + kSaveHeaderBytes, static_cast<int32_t>(w), static_cast<int32_t>(h), page,
                             BuiltinArgInt(3), BuiltinArgInt(4));
  return Done(drawn ? 0 : -1);
}

int32_t BiCopyCurrentThumbnail(int32_t) {
  int32_t w, h;
  const uint8_t* pixels = GetThumbnail(&w, &h);
  return Done(DrawThumbnail(pixels, w, h, ArgPage(1), BuiltinArgInt(2), BuiltinArgInt(3)) ? 0 : -1);
}

// Reduces a rectangle of one 24-bit page into a rectangle of another. A missing or 8-bit page
// raises a script error; empty or oversized rectangles are ignored. All these cases push 0.
int32_t BiMakeThumbnail(int32_t) {
  Page* src = ArgPage(1);
  Page* dst = ArgPage(6);
  if (!src || !dst) {
    ScriptError("%s", kMsgThumbNoPage);
    return Done(0);
  }
  if (src->is8bit || dst->is8bit) {
    ScriptError("%s", kMsgThumbOnly24);
    return Done(0);
  }
  int32_t sx = BuiltinArgInt(2), sy = BuiltinArgInt(3), sw = BuiltinArgInt(4), sh = BuiltinArgInt(5);
  int32_t dx = BuiltinArgInt(7), dy = BuiltinArgInt(8), dw = BuiltinArgInt(9), dh = BuiltinArgInt(10);
  if (dw <= 0 || dh <= 0 || sw <= 0 || sh <= 0 || int64_t{dw} * dh > kMaxPageBytes) return Done(0);
  std::vector<uint8_t> out(static_cast<size_t>(dw) * static_cast<size_t>(dh) * 3);
  // The full target size is reduced into a private buffer before clipping, so a thumbnail partly
  // off the page keeps its scale, and source and destination may be the same page.
  ReduceThumbnail(src, sx, sy, sw, sh, out.data(), dw * 3, dw, dh);
  // Only the part of the result that lies on the destination page is drawn.
  PageRect d{dx, dy, dw, dh};
  // After clipping, d.x - dx and d.y - dy count the columns and rows cut from the left and top: dx
  // = -10 clipped to 0 starts reading at column 10 of the buffer.
  if (ClipRect(dst, &d) != 0) return Done(0);
  for (int32_t y = 0; y < d.h; ++y)
    std::memcpy(PageRow(dst, d.y + y) + 3 * static_cast<int64_t>(d.x),
                out.data() + (static_cast<size_t>(d.y - dy + y) * dw + (d.x - dx)) * 3, static_cast<size_t>(d.w) * 3);
  MarkPageDirty(dst, &d);
  // Alpha is zeroed only under the pixels drawn; the rest of the alpha page keeps its values.
  if (dst->alphaPage) {
    PageRect a = d;
    FillPageRect(dst->alphaPage, &a, 0);
  }
  return Done(0);
}

// ---- the title and the time ----

int32_t BiGetCurrentTime(int32_t) {
  std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  char text[64];
  // tm_mon counts from 0 and tm_year from 1900, so month 2 of year 124 prints as 03 and 24.
  std::snprintf(text, sizeof text, "%02d/%02d/%02d %02d:%02d:%02d", tm.tm_mon + 1, tm.tm_mday, tm.tm_year % 100,
                tm.tm_hour, tm.tm_min, tm.tm_sec);
  return DoneString(text);
}

int32_t BiGetCurrentInfo(int32_t) {
  const char* title = reinterpret_cast<const char*>(GetSaveHeader() + kHdrTitle);
  // The length is bounded by the field, so a title that fills it without a terminator is still
  // read correctly.
  return DoneString(std::string(title, strnlen(title, kSaveTitleBytes)));
}

int32_t BiDoExtSave(int32_t) {
  char path[260] = {};
  char title[kSaveTitleBytes];
  // The dialog gets a terminated copy, so the header's own title stays as it is. If the dialog
  // returns nonzero, nothing is written and gAfterLoad keeps its value.
  std::memcpy(title, GetSaveHeader() + kHdrTitle, sizeof title);
  title[sizeof title - 1] = 0;
  if (SaveLoadFileDialog(path, 1, title) != 0) return Done(-1);
  WriteSaveFile(path);
  gAfterLoad = 0;
  return Done(0);
}

int32_t BiDoExtLoad(int32_t) {
  char path[260] = {};
  if (SaveLoadFileDialog(path, 0, "") != 0) return Done(-1);
  std::memcpy(gLoadPath, path, sizeof path);
  // The path is already in gLoadPath here, but the VM state and gAfterLoad change only once the
  // magic matches. Unlike do_load, this leaves the save flags and request words alone.
  if (!HasSaveMagic(gLoadPath)) return Done(-1);
  SetVMState(VM_LOAD);
  gAfterLoad = 1;
  return Done(0);
}

// ---- the seen-name set ----

// Names are cut to 259 bytes before the entry is formed.
std::string SeenArg() { return std::string(BuiltinArgString(1)).substr(0, 259); }
int32_t BiSetView(int32_t) { return Done(AddSeenName(SeenArg().c_str())); }
int32_t BiIsView(int32_t) { return Done(IsSeenName(SeenArg().c_str()) ? 1 : 0); }

// ---- a script-made save/load menu ----

int32_t BiEnterLoadSaveMenu(int32_t) {
  SaveHooks& h = GetSaveHooks();
  // Read before SetRequestWords clears it: a last request of 3 becomes the active one, while 0 or
  // an unset hook makes 9999 active.
  int32_t last = h.getLastRequest ? h.getLastRequest() : 0;
  SetRequestWords(last ? last : 9999, 0);
  Call(h.hideMovieWindow);
  Call(h.parkClickAreas);
  return Done(0);
}

// Brings back the movie window and the click areas that enter_loadsave_menu hid and parked. Both
// request words end at 0; the last request is not put back.
int32_t BiLeaveLoadSaveMenu(int32_t) {
  SaveHooks& h = GetSaveHooks();
  if (h.setActiveRequest) h.setActiveRequest(0);
  Call(h.showMovieWindow);
  if (h.setLastRequest) h.setLastRequest(0);
  Call(h.restoreClickAreas);
  return Done(0);
}

// ---- flags ----

int32_t BiSaveDisable(int32_t) {
  // The old value is returned so that a script can tell whether it has to enable again. This flag
  // stops snapshots at save_point, while do_save tests only gSaveEnabled.
  int32_t previous = gSavePointActive;
  gSavePointActive = 0;
  return Done(previous);
}
int32_t BiSaveEnable(int32_t) {
  gSavePointActive = 1;
  return Done(0);
}
int32_t BiSaveMenuDisable(int32_t) {
  int32_t previous = gSaveEnabled;
  gSaveEnabled = 0;
  // Called after the flag is stored, so a menu rebuilt by the hook sees the new value.
  Call(GetSaveHooks().refreshMenu);
  return Done(previous);
}
int32_t BiSaveMenuEnable(int32_t) {
  gSaveEnabled = 1;
  Call(GetSaveHooks().refreshMenu);
  return Done(0);
}
int32_t BiIsSaveMenuDisable(int32_t) { return Done(gSaveEnabled == 0 ? 1 : 0); }

// ---- the save point (a direct handler) ----

int32_t BiSavePoint(int32_t argc, int32_t discard) {
  // The height below the arguments: 12 entries with one argument give 11. It must be taken before
  // the result is pushed, since TrimStack needs it to tell arguments and result from what lies
  // beneath.
  int32_t mark = GetStackHeight() - argc;
  if (argc >= 1) {
    uint8_t* title = GetSaveHeader() + kHdrTitle;
    // Clearing the whole field removes the tail of a longer old title, and copying one byte less
    // than its size keeps the last byte 0.
    std::memset(title, 0, kSaveTitleBytes);
    std::strncpy(reinterpret_cast<char*>(title), BuiltinArgString(1), kSaveTitleBytes - 1);
  }
  // The title is set first so that a snapshot can include it; it changes even when either flag
  // holds the snapshot back.
  if (gSavePointActive && gSaveEnabled) TakeSaveSnapshot();
  PushInt(0);
  TrimStack(mark, GetStackHeight(), discard != 0);
  return BUILTIN_DONE;
}

// Each entry fills one of its two handler fields and leaves the other null. Only save_point uses
// the second form, which receives the discard flag and trims the stack itself.
const BuiltinEntry kSaveBuiltins[] = {
    {0xF8004993, "save_point", nullptr, BiSavePoint},
    {0x89018DD1, "do_save", BiDoSave, nullptr},
    {0x3A3CA0F1, "do_load", BiDoLoad, nullptr},
    {0x168EFCB7, "delete_save", BiDeleteSave, nullptr},
    {0x65075141, "get_save_info$", BiGetSaveInfo, nullptr},
    {0xA549E852, "get_save_time$", BiGetSaveTime, nullptr},
    {0x9143DC9E, "capture_thumbnail", BiCaptureThumbnail, nullptr},
    {0x78A6A112, "copy_thumbnail", BiCopyThumbnail, nullptr},
    {0x89CE8C53, "copy_current_thumbnail", BiCopyCurrentThumbnail, nullptr},
    {0xE91B0504, "make_thumbnail", BiMakeThumbnail, nullptr},
    {0x8CD709F9, "get_current_time$", BiGetCurrentTime, nullptr},
    {0x4C99B0EA, "get_current_info$", BiGetCurrentInfo, nullptr},
    {0x8F874E29, "do_extsave", BiDoExtSave, nullptr},
    {0x3CBA6309, "do_extload", BiDoExtLoad, nullptr},
    {0xEB5CC468, "set_view", BiSetView, nullptr},
    {0x99A5DE25, "is_view", BiIsView, nullptr},
    {0xC438BA98, "enter_loadsave_menu", BiEnterLoadSaveMenu, nullptr},
    {0x3378635D, "leave_loadsave_menu", BiLeaveLoadSaveMenu, nullptr},
    {0x7C3B36C5, "save_disable", BiSaveDisable, nullptr},
    {0x1BB47604, "save_enable", BiSaveEnable, nullptr},
    {0x44B5C4ED, "save_menu_disable", BiSaveMenuDisable, nullptr},
    {0x4D849AA6, "save_menu_enable", BiSaveMenuEnable, nullptr},
    {0x4FFAB7C4, "is_save_menu_disable", BiIsSaveMenuDisable, nullptr},
};

}  // namespace

bool PrepareLoadPath(const char* path) {
  size_t length = std::strlen(path);
  // The length must leave room for the terminator, since length + 1 bytes are copied. The copy
  // matters because do_load passes the text of a temporary string.
  if (!CanOpen(path) || length >= sizeof gLoadPath) return false;
  std::memcpy(gLoadPath, path, length + 1);
  SetVMState(VM_LOAD);
  gAfterLoad = 1;
  return true;
}

bool RegisterSaveDialogBuiltins();
bool RegisterSaveBuiltins() {
  bool ok = RegisterBuiltinTable(kSaveBuiltins, sizeof kSaveBuiltins / sizeof kSaveBuiltins[0]);
  // The dialog table is registered first in the expression, so a failure of the first table does
  // not skip it.
  return RegisterSaveDialogBuiltins() && ok;
}

void ResetSaveFileStateForTests();
// Returns the process-wide save state to a known start between tests. The variable table is freed
// only if it has records, and -1 lifts any write limit a test left behind.
void ResetSaveDataForTests() {
  ResetSaveFileStateForTests();
  FreeThumbnail();
  std::memset(GetSystemBlock(), 0, kSystemBlockBytes);
  if (gEternalVars.records) FreeVarTable(&gEternalVars);
  SetSaveWriteFailureAfter(-1);
  ResetSaveLoadFileDialog();
}
