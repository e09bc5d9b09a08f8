/*
 * Lets the player pick a save slot from a paged list, or a save file through a replaceable
 * chooser. The script built-in makes a LoadSaveDialog and hands it to the current host, which by
 * default shows it in a LoadSaveWindow. The window passes tab changes and selections to the model,
 * then copies the model's rows, texts and preview into its controls; once it closes, Finish gives
 * the slot that the built-in pushes. The file chooser path is separate and shares only the CP932
 * character scan. Host, chooser, time source and remembered folder are globals here, so they
 * outlast a single call.
 */
#include "save/dialogs.h"

#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "foundation/env.h"
#include "foundation/msgbox.h"
#include "foundation/registry.h"
#include "foundation/sjis.h"
#include "platform/dialog_host.h"
#include "graphics/page.h"
#include "save/atomic_file.h"
#include "save/save_data.h"
#include "save/serialise.h"
#include "save/texts.h"
#include "vm/dispatch.h"

namespace {

// True for the first byte of a two-byte CP932 character. The gap 0xA0 to 0xDF holds the
// single-byte half-width katakana, so those count as one byte.
bool IsLeadByte(uint8_t c) { return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC); }

// Byte offset of the first occurrence of a two-byte character, scanning by characters.
size_t FindDoubleByte(const std::string& text, const char* mark) {
  // Stepping by whole characters keeps a match from starting on a trail byte, where the second
  // half of one character and the first half of the next could look like the mark. A lead byte cut
  // off at the end steps past the size and ends the loop.
  for (size_t k = 0; k < text.size(); k += IsLeadByte(static_cast<uint8_t>(text[k])) ? 2 : 1)
    if (k + 1 < text.size() && text[k] == mark[0] && text[k + 1] == mark[1]) return k;
  return std::string::npos;
}

std::string U(const std::string& cp932) { return Cp932ToUtf8(cp932.c_str()); }

// The LOADSAVE window over the platform's dialog host: the tab control 1048, the slot
// list view 1010 with its five columns, the preview of the selected slot beside the
// prompt 1052 and the statics 1057, 1049 and 1050, OK (1, enabled while a slot can be
// chosen) and Cancel (2). A double click on a row that can be chosen is OK.
class LoadSaveWindow : public plat::Dialog {
 public:
  static constexpr int32_t kPreviewId = 1051;
  // Room kept for the preview before a slot is selected (thumbnails are drawn unscaled).
  static constexpr int32_t kThumbnailWidth = 160, kThumbnailHeight = 120;

  explicit LoadSaveWindow(LoadSaveDialog& model) : m_(model) { name = "LOADSAVE"; }

  // Fill and Sync look the controls up by id and use the result unchecked, so they run only after
  // every Add.
  void OnInit() override {
    title = U(m_.caption);
    plat::Control& tab = Add(1048, plat::ControlKind::Tab, "");
    tab.items = m_.tabs;
    tab.value = m_.currentTab();
    plat::Control& list = Add(1010, plat::ControlKind::ListView, "");
    static const int32_t kWidths[5] = {40, 160, 240, 120, 40};
    for (int k = 0; k < 5; ++k) list.columns.push_back({U(LoadSaveColumnTitle(k)), kWidths[k]});
    // The preview at the left, the prompt and the selected slot's texts at its right.
    plat::Control& left = Add(0, plat::ControlKind::GroupBox, "");
    left.box = 1;
    plat::Control& preview = Add(kPreviewId, plat::ControlKind::Picture, "");
    preview.box = 1;
    preview.width = kThumbnailWidth;
    preview.height = kThumbnailHeight;
    plat::Control& right = Add(0, plat::ControlKind::GroupBox, "");
    right.box = 2;
    right.sameLine = true;
    for (int32_t id : {1052, 1057, 1049, 1050}) Add(id, plat::ControlKind::Label, "").box = 2;
    Find(1052)->text = U(m_.prompt);
    Add(1, plat::ControlKind::Button, U(m_.okLabel));
    Add(2, plat::ControlKind::Button, "\xEF\xBD\xB7\xEF\xBD\xAC\xEF\xBE\x9D\xEF\xBD\xBE\xEF\xBE\x99");  // ｷｬﾝｾﾙ
    Fill();
    Sync();
  }
  void OnTabChange(int32_t id) override {
    if (id != 1048) return;
    // The model changes its base and rows first, then the list is copied from it. Selecting -1
    // drops the old page's choice, so OK is disabled until a row of the new page is picked.
    m_.SelectTab(Value(1048));
    Fill();
    m_.SelectRow(-1);
    Sync();
  }
  void OnCommand(int32_t id, int32_t code) override {
    if (id == 1010 && code == plat::LVN_ITEMCHANGED) {
      m_.SelectRow(Value(1010));
      Sync();
    } else if (id == 1010 && code == plat::LVN_ITEMACTIVATE) {
      // Activation does not select by itself: it relies on the choice made by an earlier item
      // change, so a row that cannot be chosen does nothing here.
      if (m_.Activate()) PostCommand(1);
    } else if (id == 1 && m_.okEnabled()) {
      End(1);
    } else if (id == 2) {
      End(2);
    }
  }
  // A right click ends with the Cancel code, which Run turns into Finish(false).
  void OnRightClick() override { End(2); }

 private:
  void Fill() {
    plat::Control* list = Find(1010);
    list->rows.clear();
    for (const LoadSaveRow& r : m_.rows) list->rows.push_back({U(r.label), U(r.chapter), U(r.comment), U(r.date), r.mark});
    // The old row index means nothing once the rows are replaced, so no row stays selected.
    list->value = -1;
  }
  // Copies the model's state into the controls; it has to follow each SelectRow, since the model
  // does not notify the window.
  void Sync() {
    Find(1057)->text = U(m_.chapterText);
    Find(1049)->text = U(m_.dateText);
    Find(1050)->text = U(m_.commentText);
    Find(1)->enabled = m_.okEnabled();
    plat::PictureData& picture = Find(kPreviewId)->picture;
    const Page* p = m_.preview();
    picture.width = p ? p->width : 0;
    picture.height = p ? p->height : 0;
    picture.bgr.clear();
    // Rows are packed without padding at three bytes a pixel, so a 160 x 120 preview gives 57600
    // bytes. Without a preview the loop does not run and the picture stays 0 x 0.
    for (int32_t y = 0; p && y < p->height; ++y)
      picture.bgr.insert(picture.bgr.end(), PageRow(p, y), PageRow(p, y) + static_cast<size_t>(p->width) * 3);
    ++picture.version;
  }
  LoadSaveDialog& m_;
};

class PlatformHost : public LoadSaveDialogHost {
 public:
  int32_t Run(LoadSaveDialog& dialog) override {
    LoadSaveWindow window(dialog);
    int32_t result = plat::DialogHosts().RunModal(window);
    // Finish runs after every outcome, so the page is remembered on Cancel too; any result other
    // than 1 counts as Cancel.
    return dialog.Finish(result == 1);
  }
};
PlatformHost gPlatformHost;
// Never null, because the setter puts the default back for null. The pointer is not owned, so an
// installed host must outlive its use.
LoadSaveDialogHost* gHost = &gPlatformHost;

class CancellingChooser : public SaveFileChooser {
 public:
  FileChoice Choose(const SaveFileRequest&, std::string&) override { return FileChoice::Cancelled; }
};
CancellingChooser gCancellingChooser;
SaveFileChooser* gChooser = &gCancellingChooser;

std::string gRememberedFolder;
bool (*gTimeSource)(std::tm*) = nullptr;

// The stored value is returned unchecked; the constructor confines it to a real page.
int32_t ReadBase() { return ReadRegInt(GetRegGlobal(), GetRegLocal(), "LOADSAVEDLG_NumBase", 101); }

}  // namespace

void SetLoadSaveDialogHost(LoadSaveDialogHost* host) { gHost = host ? host : &gPlatformHost; }
void SetSaveFileChooser(SaveFileChooser* chooser) { gChooser = chooser ? chooser : &gCancellingChooser; }
// Tells by address whether the default chooser is in place, so a custom chooser counts even if it
// also cancels.
bool HasSaveFileChooser() { return gChooser != &gCancellingChooser; }
void SetSaveDialogTime(bool (*source)(std::tm*)) { gTimeSource = source; }

const char* LoadSaveColumnTitle(int index) {
  static const char* const kTitles[5] = {"No", kColumnChapter, kColumnComment, kColumnDate, "NEW"};
  return index >= 0 && index < 5 ? kTitles[index] : "";
}

void SplitSaveTitle(const std::string& title, std::string* chapter, std::string* comment) {
  // Only the first separator splits; later ones stay in the comment. With the separator at byte 4,
  // the chapter is bytes 0 to 3 and the comment starts at byte 6, because the mark takes two
  // bytes.
  size_t at = FindDoubleByte(title, kTitleSeparator);
  if (at == std::string::npos) {
    chapter->clear();
    *comment = title;
    return;
  }
  *chapter = title.substr(0, at);
  *comment = title.substr(at + 2);
}

// ---- the slot browser ----

LoadSaveDialog::LoadSaveDialog(int32_t mode, int32_t newSlot) : mode_(mode), newSlot_(newSlot) {
  base_ = ReadBase();
  // The last and quick page exists only when loading, so a base of 1101 remembered from a load
  // falls back to page 1 in a save.
  if (base_ > 1100 && mode_ != 1) base_ = 101;
  // A base that names no page (a damaged registry value) opens page 1.
  if (base_ < 101 || base_ > 1101 || base_ % 100 != 1) base_ = 101;
  // The tab order must match the base: tab 0 is base 101, tab 9 is 1001 and the extra load tab 10
  // is 1101.
  for (int k = 1; k <= 10; ++k) tabs.push_back("Page " + std::to_string(k));
  if (mode_ == 1) tabs.push_back("Auto / Quick");
  caption = mode_ == 1 ? kCaptionLoad : kCaptionSave;
  prompt = mode_ == 1 ? kPromptLoad : kPromptSave;
  okLabel = mode_ == 1 ? kOkLoad : kOkSave;
  Fill();
}

LoadSaveDialog::~LoadSaveDialog() { DropPreview(); }

void LoadSaveDialog::Fill() {
  rows.clear();
  auto add = [&](const std::string& label, int32_t slot, const std::string& title, const std::string& date,
                 const char* mark) {
    LoadSaveRow r;
    r.label = label;
    SplitSaveTitle(title, &r.chapter, &r.comment);
    r.date = date;
    r.mark = mark;
    r.slot = slot;
    rows.push_back(std::move(r));
  };
  char label[16];
  if (base_ <= 1099) {
    for (int32_t i = 0; i < 10; ++i) {
      int32_t slot = base_ + i;
      // Turns the slot into the number shown to the player: base 201 with i = 0 gives 20 + 0 - 9 =
      // 11 for slot 201, and base 1001 with i = 9 gives 100 for slot 1010.
      std::snprintf(label, sizeof label, "%3d", base_ / 10 + i - 9);
      add(label, slot, ReadSlotTitle(slot), ReadSlotTime(slot), slot == newSlot_ ? "NEW" : "");
    }
    return;
  }
  add("Auto", SAVE_SLOT_LAST, ReadSlotTitle(-1), ReadSlotTime(-1), "NEW");
  // A spacer row: its slot of -1 makes SelectRow treat it as no selection.
  add("", -1, "", "", "");
  for (int32_t i = 0; i < QUICK_SLOT_COUNT; ++i) {
    int32_t slot = SAVE_SLOT_QUICK_FIRST + i;
    std::snprintf(label, sizeof label, "Q %02d", i + 1);
    std::string date = ReadSlotTime(slot);
    add(label, slot, ReadSlotTitle(slot), date, i == 0 && !date.empty() ? "NEW" : "");
  }
}

void LoadSaveDialog::SelectTab(int32_t index) {
  // An index outside the tabs of this mode is ignored and leaves base and rows as they were.
  int32_t last = mode_ == 1 ? 10 : 9;
  if (index < 0 || index > last) return;
  base_ = index * 100 + 101;
  Fill();
}

// The model owns the preview page. Clearing the pointer lets Finish, SelectRow and the destructor
// each call this without freeing a page twice.
void LoadSaveDialog::DropPreview() {
  if (preview_) FreePage(preview_, 1);
  preview_ = nullptr;
}

// Reads the pixels that follow the save header into a new page. The preview stays null when the
// file is unreadable, short or foreign, has sizes out of range, or no page can be made; the slot
// can still be chosen.
void LoadSaveDialog::LoadSlotThumbnail(int32_t slot) {
  DropPreview();
  std::vector<uint8_t> file;
  if (!ReadWholeFile(SaveSlotPath(slot).c_str(), &file) || file.size() < kSaveHeaderBytes ||
      std::memcmp(file.data(), kSaveMagic, 16) != 0)
    return;
  int64_t w = GetI32(file.data() + kHdrThumbW), h = GetI32(file.data() + kHdrThumbH);
  // The sides are limited before they are multiplied, and in 64 bits, so the size test cannot
  // overflow. A 160 x 120 thumbnail needs 41952 + 57600 = 99552 bytes of file.
  if (w <= 0 || h <= 0 || w > kMaxPageSide || h > kMaxPageSide ||
      static_cast<int64_t>(kSaveHeaderBytes) + w * h * 3 > static_cast<int64_t>(file.size()))
    return;
  preview_ = CreateClearPage24(static_cast<int32_t>(w), static_cast<int32_t>(h), 0);
  if (!preview_) return;
  for (int64_t y = 0; y < h; ++y)
    std::memcpy(PageRow(preview_, static_cast<int32_t>(y)), file.data() + kSaveHeaderBytes + y * w * 3,
                static_cast<size_t>(w) * 3);
}

void LoadSaveDialog::SelectRow(int32_t row) {
  int32_t slot = -1;
  const LoadSaveRow* r = nullptr;
  if (row >= 0 && row < static_cast<int32_t>(rows.size()) && rows[row].slot >= 0) {
    r = &rows[row];
    slot = r->slot;
  }
  selectedSlot_ = slot;
  if (!r) chosenSlot_ = -1;
  // Selecting the shown slot again stops here, so repeated calls do not read the file each time.
  // The earlier choice and OK state stay valid.
  if (slot == lastShownSlot_) return;
  DropPreview();
  okEnabled_ = false;
  if (!r) {
    dateText.clear();
    commentText.clear();
  } else {
    chapterText = r->chapter;
    commentText = r->comment;
    dateText = r->date;
    // Saving may use any slot, even an empty one; loading needs a slot with a date. An undated
    // slot still shows its texts but leaves OK disabled and nothing chosen.
    if (mode_ == 0 || !r->date.empty()) {
      okEnabled_ = true;
      LoadSlotThumbnail(slot);
      chosenSlot_ = slot;
    } else {
      chosenSlot_ = -1;
    }
  }
  lastShownSlot_ = slot;
}

int32_t LoadSaveDialog::Finish(bool ok) {
  if (!ok) chosenSlot_ = -1;
  DropPreview();
  WriteRegInt(GetRegGlobal(), GetRegLocal(), "LOADSAVEDLG_NumBase", base_);
  return chosenSlot_;
}

// ---- the file chooser ----

std::string ProposeSaveName(const char* title, const std::tm& now) {
  std::string cut = title;
  size_t at = FindDoubleByte(cut, kTitleCutMark);
  if (at != std::string::npos) cut.resize(at);
  char yy[8], mo[8], dd[8], hh[8], mi[8];
  // tm_year counts from 1900, so 2024 is 124 and gives "24"; tm_mon counts from 0, hence the + 1
  // below.
  std::snprintf(yy, sizeof yy, "%02d", now.tm_year % 100);
  std::snprintf(mo, sizeof mo, "%02d", now.tm_mon + 1);
  std::snprintf(dd, sizeof dd, "%02d", now.tm_mday);
  std::snprintf(hh, sizeof hh, "%02d", now.tm_hour);
  std::snprintf(mi, sizeof mi, "%02d", now.tm_min);
  std::vector<char> name(cut.size() + 128);
  std::snprintf(name.data(), name.size(), kProposedNameFormat, cut.c_str(), yy, mo, dd, hh, mi);
  std::string raw = name.data(), out;
  for (size_t k = 0; k < raw.size(); ++k) {
    uint8_t c = static_cast<uint8_t>(raw[k]);
    // Two-byte characters are copied whole, because a trail byte can have the value of an ASCII
    // character such as the backslash and would otherwise be replaced, breaking the character.
    if (IsLeadByte(c) && k + 1 < raw.size()) {
      out += raw.substr(k, 2);
      ++k;
      continue;
    }
    const char* wide = nullptr;
    for (const FullWidthForm& f : kFullWidthForms)
      if (f.ascii == raw[k]) wide = f.cp932;
    if (wide) out += wide;
    else out += raw[k];
  }
  return out;
}

void ResetSaveLoadFileDialog() { gRememberedFolder.clear(); }

int SaveLoadFileDialog(char* outPath, int save, const char* title) {
  if (gRememberedFolder.empty()) {
    char cwd[4096];
    // Only the first call, or the first after a reset, starts at savedata under the working
    // directory; if that directory cannot be read, the path is relative.
    gRememberedFolder = std::string(getcwd(cwd, sizeof cwd) ? cwd : ".") + "/savedata";
  }
  SaveFileRequest request;
  request.save = save != 0;
  request.titleCp932 = save ? kChooserTitleSave : kChooserTitleLoad;
  request.filterName = kChooserFilter;
  request.pattern = "*.sav";
  request.defaultExt = "sav";
  request.initialDir = gRememberedFolder;
  request.confirmOverwrite = save != 0;
  if (save) {
    std::tm now{};
    // The clock is used when no source is installed and also when the source returns false.
    if (!gTimeSource || !gTimeSource(&now)) {
      std::time_t t = std::time(nullptr);
      localtime_r(&t, &now);
    }
    request.proposedName = ProposeSaveName(title ? title : "", now);
  }
  std::string path;
  FileChoice choice = gChooser->Choose(request, path);
  // Runs after every outcome, before any error box or return.
  if (GetSaveHooks().resetInput) GetSaveHooks().resetInput();
  if (choice == FileChoice::Failed) {
    ShowErrorBox("%s", kMsgChooserError);
    return 1;
  }
  if (choice != FileChoice::Chosen) return 1;
  // The longest accepted path is 191 bytes, which with its terminator fits the caller's 260-byte
  // buffer. A refused path leaves both outPath and the remembered folder unchanged.
  if (path.size() >= 192) {
    ShowErrorBox("%s", kMsgFileNameTooLong);
    return 1;
  }
  size_t slash = path.rfind('/');
  // Keeps the root's own slash: "/a.sav" remembers "/", while "/home/a.sav" remembers "/home".
  if (slash != std::string::npos) gRememberedFolder = path.substr(0, slash == 0 ? 1 : slash);
  std::memcpy(outPath, path.c_str(), path.size() + 1);
  return 0;
}

// ---- the built-in ----

namespace {

int32_t BiLoadSaveSelectDialog(int32_t) {
  // Script argument 1 is the mode and argument 2 the slot to mark as new. The model lives only for
  // this call, so the host must be done with it when Run returns; the script gets the slot or -1.
  LoadSaveDialog dialog(BuiltinArgInt(1), BuiltinArgInt(2));
  PushInt(gHost->Run(dialog));
  return BUILTIN_DONE;
}

const BuiltinEntry kDialogBuiltins[] = {
    {0x9AF10167, "loadsave_select_dialog", BiLoadSaveSelectDialog, nullptr},
};

}  // namespace

// The count is written by hand and must grow with the table.
bool RegisterSaveDialogBuiltins() { return RegisterBuiltinTable(kDialogBuiltins, 1); }
