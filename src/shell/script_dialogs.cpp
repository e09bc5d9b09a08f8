/*
 * Runs a text prompt and a file chooser bound to one folder as modal dialogs on the platform's
 * dialog host, and adapts them to the interfaces of the script machine and the save data. A
 * request becomes dialog controls, RunModal runs until the dialog calls End, and the caller then
 * reads the answer from the dialog object. Titles arrive as CP932 and are shown as UTF-8; only the
 * text prompt converts its answer back. Both file adapters go through RunFileChooser, and a chosen
 * name has to pass ChooserFileName first.
 */
#include "shell/script_dialogs.h"

#include <strings.h>
#include <sys/stat.h>

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <system_error>
#include <vector>

#include "foundation/hub.h"
#include "foundation/sjis.h"
#include "platform/dialog_host.h"
#include "platform/dialogs.h"
#include "platform/platform.h"

namespace fs = std::filesystem;

namespace {

// ENTER_STRING: a prompt and one edit field; it closes only with its text (Esc and the
// close box keep what was typed).
class TextEntryDialog : public plat::Dialog {
 public:
  explicit TextEntryDialog(const TextEntryRequest& request) {
    name = "ENTER_STRING";
    title = Cp932ToUtf8(request.titleCp932);
    Add(ID_ENTER_PROMPT, plat::ControlKind::Label, Cp932ToUtf8(request.promptCp932));
    Add(ID_ENTER_TEXT, plat::ControlKind::Edit, Cp932ToUtf8(request.defaultCp932));
    Add(1, plat::ControlKind::Button, "OK");
  }
  void OnCommand(int32_t id, int32_t) override {
    if (id == 1 || id == 2) End(1);
  }
  std::string Text() {
    plat::Control* c = Find(ID_ENTER_TEXT);
    return c ? c->text : std::string();
  }
};

// Compares the end of the name without regard to case and wants a dot with at least one character
// before it. For "a.SAV" and "sav", 5 is more than 3 + 1, index 1 is the dot and the tails match;
// ".sav" fails the length test. That test also keeps the unsigned index from wrapping. An empty
// extension accepts every name.
bool HasExtension(const std::string& name, const std::string& extension) {
  if (extension.empty()) return true;
  if (name.size() <= extension.size() + 1 || name[name.size() - extension.size() - 1] != '.') return false;
  return strcasecmp(name.c_str() + name.size() - extension.size(), extension.c_str()) == 0;
}

// The folder's files with the extension, by name: each row its name and its time.
std::vector<std::vector<std::string>> ListFolder(const std::string& folder, const std::string& extension) {
  std::vector<std::vector<std::string>> rows;
  std::error_code ec;
  // The error_code overloads turn a missing or unreadable folder into an empty list instead of an
  // exception. An error midway ends the loop and keeps the rows found so far.
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    // Separate from ec, so an entry whose type cannot be read is skipped without ending the loop.
    std::error_code kind;
    if (!it->is_regular_file(kind)) continue;
    std::string leaf = it->path().filename().string();
    if (!HasExtension(leaf, extension)) continue;
    struct stat st {};
    char when[32] = "";
    // When stat fails the row stays, with an empty time.
    if (::stat(it->path().c_str(), &st) == 0) {
      std::tm t{};
      localtime_r(&st.st_mtime, &t);
      std::strftime(when, sizeof when, "%Y/%m/%d %H:%M", &t);
    }
    rows.push_back({leaf, when});
  }
  // Rows compare by their first string, the name, in byte order: "B.sav" comes before "a.sav".
  std::sort(rows.begin(), rows.end());
  return rows;
}

class FileChooserDialog : public plat::Dialog {
 public:
  explicit FileChooserDialog(const FileChooserRequest& request) : request_(request) {
    name = "FILE_CHOOSER";
    title = request.titleUtf8;
    Add(ID_CHOOSER_FOLDER, plat::ControlKind::Label, request.folder);
    plat::Control& files = Add(ID_CHOOSER_FILES, plat::ControlKind::ListView, "");
    files.columns = {{"ファイル名", 300}, {"更新日時", 160}};
    files.height = 200;
    Add(ID_CHOOSER_NAME, plat::ControlKind::Edit, request.name).width = 460;
    Add(ID_CHOOSER_NOTE, plat::ControlKind::Label, "");
    Add(1, plat::ControlKind::Button, request.save ? "保存" : "開く");
    Add(2, plat::ControlKind::Button, "キャンセル");
  }
  void OnInit() override {
    // The list is a snapshot taken here; Accept asks the disk again, so a file removed meanwhile
    // is noticed.
    if (plat::Control* list = Find(ID_CHOOSER_FILES)) list->rows = ListFolder(request_.folder, request_.extension);
  }
  void OnCommand(int32_t id, int32_t code) override {
    if (id == ID_CHOOSER_FILES && (code == plat::LVN_ITEMCHANGED || code == plat::LVN_ITEMACTIVATE)) {
      // A row picked fills the name; a double click also chooses it.
      plat::Control* list = Find(ID_CHOOSER_FILES);
      plat::Control* name = Find(ID_CHOOSER_NAME);
      // A row value outside the list, such as a negative one, leaves the typed name as it is.
      if (list && name && list->value >= 0 && static_cast<size_t>(list->value) < list->rows.size())
        name->text = list->rows[static_cast<size_t>(list->value)][0];
      if (code == plat::LVN_ITEMACTIVATE) Accept();
    } else if (id == 1) {
      Accept();
    } else if (id == 2) {
      // RunFileChooser takes every result other than 1 as cancelled.
      End(2);
    }
  }
  const std::string& Path() const { return path_; }

 private:
  void Note(const char* text) {
    if (plat::Control* note = Find(ID_CHOOSER_NOTE)) note->text = text;
  }
  // Every early return leaves the dialog open for another try. path_ is set only just before
  // End(1), so a cancelled dialog has an empty path.
  void Accept() {
    plat::Control* typed = Find(ID_CHOOSER_NAME);
    std::string leaf = ChooserFileName(typed ? typed->text : "", request_.extension);
    if (leaf.empty()) return Note("この名前は使えません。");
    std::string path = request_.folder + "/" + leaf;
    std::error_code ec;
    // Gives false on an error and for a directory, so neither can be opened.
    bool exists = fs::is_regular_file(path, ec);
    if (!request_.save && !exists) return Note("ファイルが見つかりません。");
    if (request_.save && exists && request_.confirmOverwrite) {
      plat::BoxRequest box;
      box.owner = GetMainWindow();
      box.textUtf8 = leaf + " は既に存在します。\n上書きしますか?";
      box.captionUtf8 = request_.titleUtf8;
      box.buttons = plat::BoxButtons::YesNo;
      box.icon = plat::BoxIcon::Exclamation;
      if (plat::Boxes().Show(box) != plat::IDYES) return;
    }
    // Comes after the overwrite question, so backing out creates no folder. A failure is not
    // reported here; the path is still returned.
    if (request_.save) fs::create_directories(request_.folder, ec);
    path_ = path;
    End(1);
  }
  FileChooserRequest request_;
  std::string path_;
};

// "a/b.sav" gives "a", "/b.sav" gives "/" and "b.sav" gives ".", so the result is never empty for
// a path with a leaf.
std::string FolderOf(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string LeafOf(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

class PlatformDialogs : public HostDialogs {
 public:
  std::string AskText(const TextEntryRequest& request) override {
    TextEntryDialog dialog(request);
    // The result can be ignored because both commands end the dialog with 1 and the text is kept.
    plat::DialogHosts().RunModal(dialog);
    return TypedToCp932(dialog.Text());
  }
  ChooserResult AskSavePath(const SavePathRequest& request, std::string& path) override {
    FileChooserRequest r;
    r.save = true;
    r.titleUtf8 = Cp932ToUtf8(request.titleCp932);
    r.folder = FolderOf(request.initialPath);
    r.name = LeafOf(request.initialPath);
    r.extension = request.defaultExt;
    r.confirmOverwrite = request.confirmOverwrite;
    return RunFileChooser(r, &path) ? ChooserResult::Chosen : ChooserResult::Cancelled;
  }
};

class PlatformChooser : public SaveFileChooser {
 public:
  // Here folder and name arrive separately and the name is converted from CP932, while AskSavePath
  // splits one path and uses its parts unconverted.
  FileChoice Choose(const SaveFileRequest& request, std::string& path) override {
    FileChooserRequest r;
    r.save = request.save;
    r.titleUtf8 = Cp932ToUtf8(request.titleCp932);
    r.folder = request.initialDir;
    r.name = Cp932ToUtf8(request.proposedName);
    r.extension = request.defaultExt;
    r.confirmOverwrite = request.confirmOverwrite;
    return RunFileChooser(r, &path) ? FileChoice::Chosen : FileChoice::Cancelled;
  }
};

}  // namespace

// Trims, checks and completes a typed name: "save01. " with extension "sav" is cut to "save01" and
// becomes "save01.sav". A name with a dot elsewhere, such as "a.txt", gets nothing added.
std::string ChooserFileName(const std::string& typed, const std::string& extension) {
  std::string name = typed;
  while (!name.empty() && (name.back() == ' ' || name.back() == '.')) name.pop_back();
  while (!name.empty() && name.front() == ' ') name.erase(name.begin());
  if (name.empty() || name == "." || name == "..") return {};
  // The bytes are read as unsigned so that UTF-8 bytes above 0x7F are not taken for negative
  // control codes. Refusing both slashes keeps the result inside the folder.
  for (unsigned char c : name)
    if (c < 0x20 || c == 0x7F || c == '/' || c == '\\') return {};
  if (!extension.empty() && name.find('.') == std::string::npos) name += "." + extension;
  // The limit counts bytes after the extension is added: 252 bytes plus ".sav" make 256 and are
  // refused.
  return name.size() > 255 ? std::string() : name;
}

bool RunFileChooser(const FileChooserRequest& request, std::string* path) {
  FileChooserDialog dialog(request);
  // *path is written only on success, so a cancelled chooser leaves the caller's string alone.
  if (plat::DialogHosts().RunModal(dialog) != 1 || dialog.Path().empty()) return false;
  *path = dialog.Path();
  return true;
}

HostDialogs& PlatformHostDialogs() {
  // Built on first use and shared by later callers; it has no fields, so calls leave nothing
  // behind in it.
  static PlatformDialogs dialogs;
  return dialogs;
}

SaveFileChooser& PlatformSaveFileChooser() {
  static PlatformChooser chooser;
  return chooser;
}
