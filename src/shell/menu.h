// The main window's menu: items addressed by command id, built from one of the menu
// resources and kept as a model (labels, check marks, grayed states) that the backend
// draws. Labels are UTF-8, as the window's own texts are.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

struct MenuItem {
  uint32_t id = 0;  // 0 for separators and popups
  std::string label;
  bool separator = false;
  bool help = false;  // right-aligned popup of the menu bar
  bool checked = false;
  bool grayed = false;
  std::vector<MenuItem> items;  // a popup's entries
  bool IsPopup() const { return !separator && id == 0; }
};

struct MenuModel {
  std::string name;
  std::vector<MenuItem> bar;
  uint32_t redraws = 0;  // times the menu bar was redrawn
};

// The menu resource of that name; null for an unknown name.
const MenuModel* FindMenuResource(const char* name);
// The window's menu becomes a fresh copy of the resource (empty for an unknown name).
void ChooseMainMenu(const char* name);
MenuModel& GetMainMenu();

// Null when no item has the id.
MenuItem* FindMenuItem(uint32_t id);
// A missing item is no error: each returns false and changes nothing.
bool DeleteMenuItem(uint32_t id);
bool GrayMenuItem(uint32_t id, bool gray);
bool CheckMenuItem(uint32_t id, bool checked);
bool HasMenuItem(uint32_t id);
bool IsMenuItemChecked(uint32_t id);
bool IsMenuItemGrayed(uint32_t id);
void DrawMainMenuBar();
