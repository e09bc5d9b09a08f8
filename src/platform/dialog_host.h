// Modal dialogs over a control model: a dialog is a set of controls addressed by id
// (buttons, check boxes, radio buttons, trackbars, drop-down lists, labels, edit fields,
// links, group boxes, list views, pictures, a tab control), a procedure that reacts to
// the control notifications, and child pages for tabbed dialogs. The host shows it and turns the player's actions into notifications;
// the headless host runs a script of actions instead. Texts are UTF-8, as everywhere
// in the platform layer.
#pragma once
#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <vector>

namespace plat {

enum class ControlKind { Button, CheckBox, Radio, Trackbar, ComboBox, Label, Tab, Edit, Link, GroupBox, ListView, Picture };

// Notification codes passed with a command.
enum : int32_t { BN_CLICKED = 0, CBN_SELCHANGE = 1, LVN_ITEMCHANGED = 2, LVN_ITEMACTIVATE = 3, EN_CHANGE = 4 };

// A list view column: its header and width in pixels.
struct ListColumn {
  std::string title;
  int32_t width = 80;
};

// Pixels a picture control shows: B, G, R, rows top first, width * 3 bytes apart.
struct PictureData {
  int32_t width = 0, height = 0;
  std::vector<uint8_t> bgr;
  uint32_t version = 0;  // bumped on every change, so a host knows to upload it again
};

struct Control {
  int32_t id = 0;
  ControlKind kind = ControlKind::Label;
  std::string text;                // caption
  bool visible = true;
  int32_t value = 0;               // check state, trackbar position, list selection (-1 none), tab index
  int32_t rangeMin = 0, rangeMax = 0;
  int32_t group = 0;               // radio buttons of one group share a non-zero group
  std::vector<std::string> items;  // drop-down list entries and tab captions
  // Layout: the host lays controls out in their order, each on a line of its own unless
  // sameLine; controls whose box names a group box are drawn inside its frame.
  bool enabled = true;  // a disabled control is drawn greyed and takes no action
  bool sameLine = false;
  bool centered = false;  // a label whose lines are centred
  int32_t box = 0;      // a group box's own number, or the number of the box a control is in
  int32_t width = 0, height = 0;  // size in pixels for edits, lists and pictures (0: natural)
  std::string lowLabel, highLabel;         // a trackbar's captions under its two ends
  std::vector<ListColumn> columns;         // a list view's columns
  std::vector<std::vector<std::string>> rows;  // a list view's rows, one text per column
  PictureData picture;
};

class Dialog {
 public:
  virtual ~Dialog() = default;
  std::string name;   // template name
  std::string title;
  std::vector<Control> controls;
  std::vector<Dialog*> pages;  // child pages of a tabbed dialog (shown one at a time)
  bool shown = true;           // a page: whether it is the visible one

  Control& Add(int32_t id, ControlKind kind, std::string text, int32_t group = 0);
  Control* Find(int32_t id);
  void Remove(int32_t id);  // the control disappears (reads as absent)
  bool Has(int32_t id) { return Find(id) != nullptr; }
  int32_t Value(int32_t id);  // 0 for a missing control
  void SetValue(int32_t id, int32_t value);
  void SetRange(int32_t id, int32_t low, int32_t high);
  // Checks one radio and clears the others of its group.
  void CheckRadio(int32_t id);
  // The item text of a list's selection ("" when none).
  std::string SelectedText(int32_t id);

  // Ends the modal run with the given result (a page: closes the page).
  void End(int32_t result) {
    ended = true;
    endResult = result;
  }
  // A command delivered after the current notification returns (PostMessage).
  void PostCommand(int32_t id) { posted.push_back(id); }

  // The procedure.
  virtual void OnInit() {}
  virtual void OnCommand(int32_t id, int32_t code) { (void)id, (void)code; }
  virtual void OnScroll(int32_t id) { (void)id; }
  virtual void OnTabChange(int32_t id) { (void)id; }
  virtual void OnRightClick() {}
  virtual void OnPaint() {}

  bool ended = false;
  int32_t endResult = 0;
  std::deque<int32_t> posted;
};

// What the player does, as the host delivers it: each call sets the control and sends
// the notification to the dialog that owns the control, then delivers posted commands.
class DialogSession {
 public:
  explicit DialogSession(Dialog& dialog) : dialog_(dialog) {}
  Dialog& dialog() { return dialog_; }
  // Page k of a tabbed dialog (its controls are addressed through it).
  DialogSession Page(size_t k) { return DialogSession(*dialog_.pages.at(k), &dialog_); }

  void Press(int32_t id);                 // a button
  void SetCheck(int32_t id, bool on);     // a check box (clicked when it changes)
  void Click(int32_t id);                 // a check box or radio clicked once
  void SetTrackbar(int32_t id, int32_t position);
  void Select(int32_t id, int32_t index);  // a drop-down list entry or a list view row
  void Activate(int32_t id, int32_t row);  // a list view row double-clicked
  void SetText(int32_t id, const std::string& text);  // an edit field's new content
  void SelectTab(int32_t id, int32_t index);
  void RightClick();
  bool ended() const { return Root().ended; }

 private:
  DialogSession(Dialog& dialog, Dialog* root) : dialog_(dialog), root_(root) {}
  Dialog& Root() const { return root_ ? *root_ : dialog_; }
  void Deliver();
  Dialog& dialog_;
  Dialog* root_ = nullptr;
};

class DialogHost {
 public:
  virtual ~DialogHost() = default;
  // Runs the dialog modally: OnInit, then the player's actions until it ends. Returns
  // the result it ended with.
  virtual int32_t RunModal(Dialog& dialog) = 0;
};

// The headless host: each run takes the next script (a function over the session) from
// the queue; when the script leaves the dialog open, or there is none, the dialog gets
// the cancel command (2), so a run never blocks. Every run is recorded.
class ScriptedDialogHost : public DialogHost {
 public:
  using Script = std::function<void(DialogSession&)>;
  int32_t RunModal(Dialog& dialog) override;
  std::deque<Script> scripts;
  std::vector<std::string> opened;  // template names, in order
};

DialogHost& DialogHosts();
void SetDialogHost(DialogHost* host);  // null restores the headless host
ScriptedDialogHost& HeadlessDialogHost();

}  // namespace plat
