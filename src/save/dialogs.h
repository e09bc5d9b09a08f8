// The two ready-made save/load interfaces: the slot browser (ten pages of ten numbered
// slots and, when loading, the last and quick slots) as a model that a dialog host
// shows, and the save-as / load-by-name file chooser with its proposed name.
#pragma once
#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

struct Page;

struct LoadSaveRow {
  std::string label;    // "No" column
  std::string chapter;  // title before the first separator
  std::string comment;  // title after it (all of it when there is none)
  std::string date;
  std::string mark;     // "NEW" or empty
  int32_t slot = -1;    // -1: the empty row of the last and quick page
};

// The slot browser's state. A host shows the texts, tabs and rows, forwards the
// player's tab changes, selections and activations, and ends with Finish.
class LoadSaveDialog {
 public:
  LoadSaveDialog(int32_t mode, int32_t newSlot);  // mode 1 load, 0 save
  ~LoadSaveDialog();
  LoadSaveDialog(const LoadSaveDialog&) = delete;
  LoadSaveDialog& operator=(const LoadSaveDialog&) = delete;

  // Tab change: the base becomes index x 100 + 101 and the list is filled again.
  void SelectTab(int32_t index);
  // The selection step (run on the dialog's 20 ms timer): row index or -1.
  void SelectRow(int32_t row);
  // A double click: true when a slot is chosen (the host then ends with OK).
  bool Activate() const { return chosenSlot_ >= 0; }
  // OK or Cancel: writes the base to the registry, drops the preview; the chosen slot
  // or -1.
  int32_t Finish(bool ok);

  int32_t mode() const { return mode_; }
  int32_t base() const { return base_; }
  int32_t currentTab() const { return base_ / 100 - 1; }
  int32_t chosenSlot() const { return chosenSlot_; }
  bool okEnabled() const { return okEnabled_; }
  const Page* preview() const { return preview_; }

  std::string caption, prompt, okLabel;
  std::vector<std::string> tabs;
  std::vector<LoadSaveRow> rows;
  std::string chapterText, dateText, commentText;  // statics 1057, 1049, 1050

 private:
  void Fill();
  void LoadSlotThumbnail(int32_t slot);
  void DropPreview();
  int32_t mode_, newSlot_, base_;
  int32_t selectedSlot_ = -1, lastShownSlot_ = -1, chosenSlot_ = -1;
  bool okEnabled_ = false;
  Page* preview_ = nullptr;
};

// Column headers (CP932): No, chapter, comment, date, NEW.
const char* LoadSaveColumnTitle(int index);
// The title split at its first separator (character by character).
void SplitSaveTitle(const std::string& title, std::string* chapter, std::string* comment);

// Shows the slot browser modally and returns Finish's result.
class LoadSaveDialogHost {
 public:
  virtual ~LoadSaveDialogHost() = default;
  virtual int32_t Run(LoadSaveDialog& dialog) = 0;
};
// Null restores the default host: the LOADSAVE window on the platform's dialog host.
void SetLoadSaveDialogHost(LoadSaveDialogHost* host);

// ---- the file chooser ----
enum class FileChoice { Chosen, Cancelled, Failed };
struct SaveFileRequest {
  bool save = true;
  std::string titleCp932;
  std::string filterName;  // "ゲームデータ (*.sav)"
  std::string pattern;     // "*.sav"
  std::string defaultExt;  // "sav"
  std::string initialDir;  // a path of this system
  std::string proposedName;
  bool confirmOverwrite = true;
};
class SaveFileChooser {
 public:
  virtual ~SaveFileChooser() = default;
  virtual FileChoice Choose(const SaveFileRequest& request, std::string& path) = 0;
};
// Null restores the default chooser, which cancels.
void SetSaveFileChooser(SaveFileChooser* chooser);
bool HasSaveFileChooser();  // false while the default one cancels

// The proposed save name: title cut at its first "㊥", then the date and time, with
// the characters no file name can hold in their full-width forms.
std::string ProposeSaveName(const char* title, const std::tm& now);
// 0 when a path was chosen (copied to outPath, 260 bytes), else 1.
int SaveLoadFileDialog(char* outPath, int save, const char* title);
// Forgets the remembered folder (tests).
void ResetSaveLoadFileDialog();
// Local time for the proposed name (tests install a fixed one; null: the clock).
void SetSaveDialogTime(bool (*source)(std::tm* out));
