// The dialogs scripts open through the engine: the text entry of `dialog_input$` and the
// file chooser of save-as, load-by-name, `file_write_open` and the screen capture, each
// a dialog on the platform's dialog host (Dear ImGui in a window, the scripted host in
// headless runs and tests).
#pragma once
#include <cstdint>
#include <string>

#include "save/dialogs.h"
#include "vm/builtins_general.h"

enum : int32_t {
  ID_ENTER_PROMPT = 1000,
  ID_ENTER_TEXT = 1001,
  ID_CHOOSER_FOLDER = 1100,
  ID_CHOOSER_FILES = 1101,
  ID_CHOOSER_NAME = 1102,
  ID_CHOOSER_NOTE = 1103,
};

// The chooser lists the files of one folder with the extension and takes a name typed or
// picked there: the chosen file always lies in that folder.
struct FileChooserRequest {
  bool save = true;
  std::string titleUtf8;
  std::string folder;     // a path of this system
  std::string name;       // proposed (UTF-8)
  std::string extension;  // without the dot; added to a name that has none
  bool confirmOverwrite = true;
};
// True with the chosen path; false when the player cancelled.
bool RunFileChooser(const FileChooserRequest& request, std::string* path);
// The file name a typed name stands for: one path component, the extension added when
// the name has none; empty when it cannot name a file of the folder.
std::string ChooserFileName(const std::string& typed, const std::string& extension);

// The production dialogs of the script machine and the save data.
HostDialogs& PlatformHostDialogs();
SaveFileChooser& PlatformSaveFileChooser();
