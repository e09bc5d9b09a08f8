/*
 * Keeps a dialog's controls as plain data and turns player actions into calls of the dialog's
 * handlers. A session action on a control looks it up by id and is ignored if the control is
 * missing or the root dialog has ended. The control is changed before its handler runs, so the
 * handler reads the new state; Deliver then runs the commands waiting in the root's queue. For a
 * child page, the handler called is the page's own, while the ended flag and the queue are the
 * root's.
 */
#include "platform/dialog_host.h"

namespace plat {

// The returned reference points into the controls vector, so a later Add or Remove can invalidate
// it.
Control& Dialog::Add(int32_t id, ControlKind kind, std::string text, int32_t group) {
  Control c;
  c.id = id;
  c.kind = kind;
  c.text = std::move(text);
  c.group = group;
  // Lists start with nothing selected; 0 would mean the first entry.
  if (kind == ControlKind::ComboBox || kind == ControlKind::ListView) c.value = -1;
  controls.push_back(std::move(c));
  return controls.back();
}

Control* Dialog::Find(int32_t id) {
  for (Control& c : controls)
    if (c.id == id) return &c;
  return nullptr;
}

void Dialog::Remove(int32_t id) {
  for (size_t i = 0; i < controls.size(); ++i)
    if (controls[i].id == id) {
      controls.erase(controls.begin() + static_cast<std::ptrdiff_t>(i));
      return;
    }
}

int32_t Dialog::Value(int32_t id) {
  Control* c = Find(id);
  return c ? c->value : 0;
}

void Dialog::SetValue(int32_t id, int32_t value) {
  Control* c = Find(id);
  if (!c) return;
  if (c->kind == ControlKind::Trackbar) {
    if (value < c->rangeMin) value = c->rangeMin;
    if (value > c->rangeMax) value = c->rangeMax;
  }
  // An index outside the list becomes "no selection": with 3 items, 2 is kept and 3 turns into -1.
  // Entries must therefore be filled in before one is selected.
  if (c->kind == ControlKind::ComboBox && (value < -1 || value >= static_cast<int32_t>(c->items.size()))) value = -1;
  if (c->kind == ControlKind::ListView && (value < -1 || value >= static_cast<int32_t>(c->rows.size()))) value = -1;
  c->value = value;
}

void Dialog::SetRange(int32_t id, int32_t low, int32_t high) {
  Control* c = Find(id);
  if (!c) return;
  c->rangeMin = low;
  c->rangeMax = high;
  // Storing the value again clamps a trackbar to its new ends: 80 becomes 50 when the range
  // shrinks to 0-50.
  SetValue(id, c->value);
}

void Dialog::CheckRadio(int32_t id) {
  Control* c = Find(id);
  if (!c) return;
  for (Control& other : controls)
    if (other.kind == ControlKind::Radio && other.group == c->group) other.value = 0;
  // Set after the loop, which clears the chosen radio along with its group.
  c->value = 1;
}

std::string Dialog::SelectedText(int32_t id) {
  Control* c = Find(id);
  if (!c || c->value < 0 || c->value >= static_cast<int32_t>(c->items.size())) return {};
  return c->items[static_cast<size_t>(c->value)];
}

void DialogSession::Deliver() {
  Dialog& root = Root();
  // Both conditions are tested again after each command, since a handler may post another one or
  // end the dialog.
  while (!root.ended && !root.posted.empty()) {
    int32_t id = root.posted.front();
    root.posted.pop_front();
    root.OnCommand(id, BN_CLICKED);
  }
  if (root.ended) root.posted.clear();
}

void DialogSession::Press(int32_t id) {
  Control* c = dialog_.Find(id);
  if (Root().ended || !c || !c->enabled) return;
  dialog_.OnCommand(id, BN_CLICKED);
  Deliver();
}

void DialogSession::Click(int32_t id) {
  Control* c = dialog_.Find(id);
  if (Root().ended || !c || !c->visible || !c->enabled) return;
  if (c->kind == ControlKind::Radio) dialog_.CheckRadio(id);
  else if (c->kind == ControlKind::CheckBox) c->value = c->value ? 0 : 1;
  dialog_.OnCommand(id, BN_CLICKED);
  Deliver();
}

void DialogSession::SetCheck(int32_t id, bool on) {
  Control* c = dialog_.Find(id);
  // Going through Click keeps its visibility and enabled checks, and the handler stays silent when
  // the state already matches.
  if (c && (c->value != 0) != on) Click(id);
}

void DialogSession::SetTrackbar(int32_t id, int32_t position) {
  Control* c = dialog_.Find(id);
  if (Root().ended || !c || c->kind != ControlKind::Trackbar) return;
  dialog_.SetValue(id, position);
  dialog_.OnScroll(id);
  Deliver();
}

void DialogSession::Select(int32_t id, int32_t index) {
  Control* c = dialog_.Find(id);
  if (Root().ended || !c || (c->kind != ControlKind::ComboBox && c->kind != ControlKind::ListView)) return;
  dialog_.SetValue(id, index);
  dialog_.OnCommand(id, c->kind == ControlKind::ListView ? LVN_ITEMCHANGED : CBN_SELCHANGE);
  Deliver();
}

void DialogSession::Activate(int32_t id, int32_t row) {
  Control* c = dialog_.Find(id);
  if (Root().ended || !c || c->kind != ControlKind::ListView) return;
  if (c->value != row) {
    dialog_.SetValue(id, row);
    dialog_.OnCommand(id, LVN_ITEMCHANGED);
    // The handler may have added or removed controls and so moved the vector's elements, which
    // makes the earlier pointer unusable.
    c = dialog_.Find(id);
    if (Root().ended || !c) return;
  }
  // A row outside the list was stored as -1, so it changes the selection but activates nothing.
  if (c->value < 0) return;
  dialog_.OnCommand(id, LVN_ITEMACTIVATE);
  Deliver();
}

void DialogSession::SetText(int32_t id, const std::string& text) {
  Control* c = dialog_.Find(id);
  if (Root().ended || !c || c->kind != ControlKind::Edit || !c->enabled) return;
  c->text = text;
  dialog_.OnCommand(id, EN_CHANGE);
  Deliver();
}

void DialogSession::SelectTab(int32_t id, int32_t index) {
  Control* c = dialog_.Find(id);
  if (Root().ended || !c || c->kind != ControlKind::Tab) return;
  // Checked here because SetValue puts no bounds on a tab index; a bad index leaves the current
  // tab in place.
  if (index < 0 || index >= static_cast<int32_t>(c->items.size())) return;
  c->value = index;
  dialog_.OnTabChange(id);
  Deliver();
}

void DialogSession::RightClick() {
  if (Root().ended) return;
  Root().OnRightClick();
  Deliver();
}

}  // namespace plat
