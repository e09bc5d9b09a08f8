/*
 * Keeps one editable copy of a menu resource and answers lookups and edits on it by command id.
 * ChooseMainMenu replaces the copy; the gray, check and query calls all go through FindMenuItem, a
 * depth-first search from the bar. Edits change only the model, so nothing reaches the screen
 * until DrawMainMenuBar converts the tree to platform entries and hands them to the main window.
 */
#include "shell/menu.h"

#include <cstring>

#include "foundation/hub.h"
#include "platform/platform.h"

namespace {

MenuModel gMenu;

MenuItem* FindIn(std::vector<MenuItem>& items, uint32_t id) {
  for (MenuItem& item : items) {
    // Separators and popups share id 0, so 0 never matches; popups are only searched through.
    if (item.id == id && !item.separator && id != 0) return &item;
    if (MenuItem* found = FindIn(item.items, id)) return found;
  }
  return nullptr;
}

bool DeleteIn(std::vector<MenuItem>& items, uint32_t id) {
  for (auto it = items.begin(); it != items.end(); ++it) {
    if (it->id == id && !it->separator) {
      // Erasing invalidates the iterator, so the search must end here. Of duplicate ids only the
      // first goes.
      items.erase(it);
      return true;
    }
    if (DeleteIn(it->items, id)) return true;
  }
  return false;
}

std::vector<plat::MenuEntry> ToEntries(const std::vector<MenuItem>& items) {
  std::vector<plat::MenuEntry> out;
  out.reserve(items.size());
  for (const MenuItem& i : items) {
    plat::MenuEntry e;
    e.id = i.id;
    e.label = i.label;
    e.separator = i.separator;
    e.help = i.help;
    e.checked = i.checked;
    e.grayed = i.grayed;
    e.items = ToEntries(i.items);
    out.push_back(std::move(e));
  }
  return out;
}

}  // namespace

const MenuModel* FindMenuResourceTable(const char* name);

const MenuModel* FindMenuResource(const char* name) { return name ? FindMenuResourceTable(name) : nullptr; }

void ChooseMainMenu(const char* name) {
  const MenuModel* resource = FindMenuResource(name);
  // Discards earlier checks, grays and deletions; pointers from FindMenuItem no longer hold.
  gMenu = resource ? *resource : MenuModel{};
}

MenuModel& GetMainMenu() { return gMenu; }

MenuItem* FindMenuItem(uint32_t id) { return id ? FindIn(gMenu.bar, id) : nullptr; }

bool DeleteMenuItem(uint32_t id) { return id && DeleteIn(gMenu.bar, id); }

bool GrayMenuItem(uint32_t id, bool gray) {
  MenuItem* item = FindMenuItem(id);
  if (!item) return false;
  item->grayed = gray;
  return true;
}

bool CheckMenuItem(uint32_t id, bool checked) {
  MenuItem* item = FindMenuItem(id);
  if (!item) return false;
  item->checked = checked;
  return true;
}

bool HasMenuItem(uint32_t id) { return FindMenuItem(id) != nullptr; }
bool IsMenuItemChecked(uint32_t id) {
  MenuItem* item = FindMenuItem(id);
  return item && item->checked;
}
bool IsMenuItemGrayed(uint32_t id) {
  MenuItem* item = FindMenuItem(id);
  return item && item->grayed;
}

// The window draws the bar from the model as it is now.
void DrawMainMenuBar() {
  ++gMenu.redraws;
  if (WindowHandle window = GetMainWindow()) plat::Windows().SetMenuBar(window, ToEntries(gMenu.bar));
}
