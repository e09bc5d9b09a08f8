// The main window's menu bar drawn with Dear ImGui over the top of the window: popups
// with check marks, grayed items and the key hints of the menu resources. Each window
// has a context of its own, so that its input never mixes with a box's.
#include <algorithm>
#include <map>

#include "platform/sdl/sdl_internal.h"

#if VELARN_HAVE_IMGUI
#include "imgui.h"
#include "imgui_impl_sdl.h"
#include "imgui_impl_sdlrenderer.h"
#endif

namespace plat::sdl {

void SplitMenuLabel(const std::string& text, std::string* label, std::string* hint) {
  size_t tab = text.find('\t');
  std::string shown = text.substr(0, tab);
  *hint = tab == std::string::npos ? std::string() : text.substr(tab + 1);
  label->clear();
  for (size_t i = 0; i < shown.size(); ++i) {
    if (shown[i] == '&' && i + 1 < shown.size()) ++i;  // "&&" keeps one '&'
    label->push_back(shown[i]);
  }
}

#if VELARN_HAVE_IMGUI

namespace {

constexpr float kFontPixels = 13.0f;

struct MenuContext {
  ImGuiContext* context = nullptr;
  SDL_Renderer* renderer = nullptr;
  bool open = false;
  bool wantsMouse = false;
};
std::map<WindowHandle, MenuContext> gMenus;

// Makes the window's context current, creating it on first use.
MenuContext& Use(WindowHandle window, SDL_Window* sdlWindow, SDL_Renderer* renderer) {
  MenuContext& m = gMenus[window];
  if (!m.context) {
    ImGuiContext* previous = ImGui::GetCurrentContext();
    m.context = CreateImGuiContext(sdlWindow, renderer, kFontPixels);
    // The engine owns the pointer's shape and visibility.
    ImGui::GetIO().ConfigFlags |= ImGuiConfigFlags_NoMouseCursorChange;
    ImGuiStyle& style = ImGui::GetStyle();
    style.FramePadding.y = (kMenuBarPixels - (JapaneseFontPath().empty() ? 13.0f : kFontPixels)) / 2;
    style.DisplaySafeAreaPadding = ImVec2(0, 0);
    m.renderer = renderer;
    if (previous) ImGui::SetCurrentContext(previous);
  }
  ImGui::SetCurrentContext(m.context);
  return m;
}

std::string Tag(const MenuEntry& e, size_t index) {
  std::string label, hint;
  SplitMenuLabel(e.label, &label, &hint);
  return label + "##" + std::to_string(e.id) + "_" + std::to_string(index);
}

void Entries(const std::vector<MenuEntry>& items, MenuOutcome& out) {
  for (size_t i = 0; i < items.size(); ++i) {
    const MenuEntry& e = items[i];
    if (e.separator) {
      ImGui::Separator();
      continue;
    }
    std::string label, hint;
    SplitMenuLabel(e.label, &label, &hint);
    if (e.id == 0) {
      if (ImGui::BeginMenu(Tag(e, i).c_str(), !e.grayed)) {
        Entries(e.items, out);
        ImGui::EndMenu();
      }
    } else if (ImGui::MenuItem(Tag(e, i).c_str(), hint.empty() ? nullptr : hint.c_str(), e.checked, !e.grayed)) {
      out.command = e.id;
    }
  }
}

// The width the titles of these entries take in the bar.
float TitlesWidth(const std::vector<MenuEntry>& entries) {
  float width = 0;
  for (const MenuEntry& e : entries) {
    std::string label, hint;
    SplitMenuLabel(e.label, &label, &hint);
    width += ImGui::CalcTextSize(label.c_str()).x + ImGui::GetStyle().ItemSpacing.x * 2;
  }
  return width;
}

}  // namespace

void MenuProcessEvent(WindowHandle window, SDL_Window* sdlWindow, SDL_Renderer* renderer, const SDL_Event& e) {
  ImGuiContext* previous = ImGui::GetCurrentContext();
  Use(window, sdlWindow, renderer);
  ImGui_ImplSDL2_ProcessEvent(&e);
  ImGui::SetCurrentContext(previous);
}

bool MenuIsOpen(WindowHandle window) {
  auto it = gMenus.find(window);
  return it != gMenus.end() && it->second.open;
}

bool MenuWantsMouse(WindowHandle window) {
  auto it = gMenus.find(window);
  return it != gMenus.end() && (it->second.wantsMouse || it->second.open);
}

MenuOutcome DrawMenuBar(WindowHandle window, SDL_Window* sdlWindow, SDL_Renderer* renderer,
                        const std::vector<MenuEntry>& bar) {
  MenuOutcome out;
  ImGuiContext* previous = ImGui::GetCurrentContext();
  MenuContext& m = Use(window, sdlWindow, renderer);
  ImGui_ImplSDLRenderer_NewFrame();
  ImGui_ImplSDL2_NewFrame();
  ImGui::NewFrame();
  if (ImGui::BeginMainMenuBar()) {
    std::vector<MenuEntry> left, right;
    for (const MenuEntry& e : bar) (e.help ? right : left).push_back(e);
    // A bar wider than the window is drawn smaller rather than cut off.
    // The spacing between titles stays; only the text shrinks.
    const float padding = ImGui::GetStyle().WindowPadding.x;
    ImGui::SetWindowFontScale(1.0f);
    const float spacing = ImGui::GetStyle().ItemSpacing.x * 2 * static_cast<float>(bar.size()) + 2 * padding;
    const float text = TitlesWidth(bar) - ImGui::GetStyle().ItemSpacing.x * 2 * static_cast<float>(bar.size());
    const float room = ImGui::GetWindowWidth() - spacing - 4;
    if (text > room && text > 0) ImGui::SetWindowFontScale(std::max(0.6f, room / text));
    Entries(left, out);
    if (!right.empty()) {
      // The help popup sits at the right end of the bar.
      float x = ImGui::GetWindowWidth() - TitlesWidth(right) - padding;
      if (x > ImGui::GetCursorPosX()) ImGui::SetCursorPosX(x);
      Entries(right, out);
    }
    ImGui::EndMainMenuBar();
  }
  bool open = ImGui::IsPopupOpen("", ImGuiPopupFlags_AnyPopupId | ImGuiPopupFlags_AnyPopupLevel);
  out.opened = open && !m.open;
  out.closed = !open && m.open;
  m.open = open;
  m.wantsMouse = ImGui::GetIO().WantCaptureMouse;
  ImGui::Render();
  ImGui_ImplSDLRenderer_RenderDrawData(ImGui::GetDrawData());
  ImGui::SetCurrentContext(previous);
  return out;
}

void ForgetMenu(WindowHandle window) {
  auto it = gMenus.find(window);
  if (it == gMenus.end()) return;
  DestroyImGuiContext(it->second.context);
  gMenus.erase(it);
}

#else

void MenuProcessEvent(WindowHandle, SDL_Window*, SDL_Renderer*, const SDL_Event&) {}
bool MenuIsOpen(WindowHandle) { return false; }
bool MenuWantsMouse(WindowHandle) { return false; }
MenuOutcome DrawMenuBar(WindowHandle, SDL_Window*, SDL_Renderer*, const std::vector<MenuEntry>&) { return {}; }
void ForgetMenu(WindowHandle) {}

#endif

}  // namespace plat::sdl
