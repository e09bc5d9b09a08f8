#include "platform/sdl/dialog_host_imgui.h"

#include <string>

#include "platform/sdl/sdl_internal.h"

#if VELARN_HAVE_IMGUI
#include "imgui.h"
#include "imgui_impl_sdl.h"
#include "imgui_impl_sdlrenderer.h"
#endif

namespace plat::sdl {
namespace {

#if VELARN_HAVE_IMGUI

// One action of the player, applied after the frame has been built.
struct Action {
  enum Kind { None, Press, Click, Track, Select, Tab, RightClick } kind = None;
  int page = -1;  // -1: the dialog itself
  int32_t id = 0;
  int32_t value = 0;
};

void DrawControls(Dialog& d, int page, Action& action) {
  for (Control& c : d.controls) {
    if (!c.visible || c.kind == ControlKind::Button || c.kind == ControlKind::Tab) continue;
    std::string tag = "##" + std::to_string(page) + "_" + std::to_string(c.id) + "_" +
                      std::to_string(&c - d.controls.data());
    switch (c.kind) {
      case ControlKind::CheckBox: {
        bool on = c.value != 0;
        if (ImGui::Checkbox((c.text + tag).c_str(), &on)) action = {Action::Click, page, c.id, 0};
        break;
      }
      case ControlKind::Radio:
        if (ImGui::RadioButton((c.text + tag).c_str(), c.value != 0) && !c.value) action = {Action::Click, page, c.id, 0};
        break;
      case ControlKind::Trackbar: {
        int v = c.value;
        if (!c.text.empty()) ImGui::TextUnformatted(c.text.c_str());
        ImGui::SetNextItemWidth(360);
        if (ImGui::SliderInt(tag.c_str(), &v, c.rangeMin, c.rangeMax, "")) action = {Action::Track, page, c.id, v};
        break;
      }
      case ControlKind::ComboBox: {
        const char* preview = c.value >= 0 && c.value < static_cast<int32_t>(c.items.size())
                                  ? c.items[static_cast<size_t>(c.value)].c_str()
                                  : "";
        ImGui::SetNextItemWidth(360);
        if (ImGui::BeginCombo(tag.c_str(), preview)) {
          for (size_t i = 0; i < c.items.size(); ++i)
            if (ImGui::Selectable(c.items[i].c_str(), static_cast<int32_t>(i) == c.value))
              action = {Action::Select, page, c.id, static_cast<int32_t>(i)};
          ImGui::EndCombo();
        }
        break;
      }
      case ControlKind::Label:
        if (!c.text.empty()) ImGui::TextUnformatted(c.text.c_str());
        break;
      default: break;
    }
  }
}

void Apply(Dialog& dialog, const Action& a) {
  DialogSession root(dialog);
  DialogSession s = a.page < 0 ? root : root.Page(static_cast<size_t>(a.page));
  switch (a.kind) {
    case Action::Press: s.Press(a.id); break;
    case Action::Click: s.Click(a.id); break;
    case Action::Track: s.SetTrackbar(a.id, a.value); break;
    case Action::Select: s.Select(a.id, a.value); break;
    case Action::Tab: root.SelectTab(a.id, a.value); break;
    case Action::RightClick: root.RightClick(); break;
    default: break;
  }
}

void DrawFrame(Dialog& d, SDL_Renderer* renderer, int w, int h, int32_t& shownTab, Action& action) {
  ImGui_ImplSDLRenderer_NewFrame();
  ImGui_ImplSDL2_NewFrame();
  ImGui::NewFrame();
  ImGui::SetNextWindowPos(ImVec2(0, 0));
  ImGui::SetNextWindowSize(ImVec2(static_cast<float>(w), static_cast<float>(h)));
  ImGui::Begin("###velarn-dialog", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
  for (Control& c : d.controls) {
    if (c.kind != ControlKind::Tab) continue;
    if (ImGui::BeginTabBar(("##tab" + std::to_string(c.id)).c_str())) {
      // The model's tab is pushed to ImGui when it changed; clicks on a tab report it.
      bool push = c.value != shownTab;
      shownTab = c.value;
      for (size_t i = 0; i < c.items.size(); ++i) {
        const auto index = static_cast<int32_t>(i);
        ImGuiTabItemFlags flags = push && index == c.value ? ImGuiTabItemFlags_SetSelected : 0;
        bool open = ImGui::BeginTabItem(c.items[i].c_str(), nullptr, flags);
        if (ImGui::IsItemClicked() && index != c.value) action = {Action::Tab, -1, c.id, index};
        if (open) ImGui::EndTabItem();
      }
      ImGui::EndTabBar();
    }
  }
  DrawControls(d, -1, action);
  for (size_t k = 0; k < d.pages.size(); ++k)
    if (d.pages[k]->shown) DrawControls(*d.pages[k], static_cast<int>(k), action);
  ImGui::Separator();
  bool first = true;
  for (Control& c : d.controls) {
    if (c.kind != ControlKind::Button || !c.visible) continue;
    if (!first) ImGui::SameLine();
    first = false;
    if (ImGui::Button((c.text + "##b" + std::to_string(c.id)).c_str(), ImVec2(100, 0)))
      action = {Action::Press, -1, c.id, 0};
  }
  if (ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape))) action = {Action::Press, -1, 2, 0};
  if (ImGui::IsMouseClicked(ImGuiMouseButton_Right)) action = {Action::RightClick, -1, 0, 0};
  ImGui::End();
  ImGui::Render();
  SDL_SetRenderDrawColor(renderer, 236, 236, 236, 255);
  SDL_RenderClear(renderer);
  ImGui_ImplSDLRenderer_RenderDrawData(ImGui::GetDrawData());
  SDL_RenderPresent(renderer);
}

#endif  // VELARN_HAVE_IMGUI

class Host : public DialogHost {
 public:
  int32_t RunModal(Dialog& dialog) override {
    dialog.ended = false;
    dialog.posted.clear();
#if VELARN_HAVE_IMGUI
    const int w = 560, h = 520;
    SDL_Window* window = SDL_CreateWindow(dialog.title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, w, h,
                                          SDL_WINDOW_SHOWN);
    SDL_Renderer* renderer = window ? SDL_CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE) : nullptr;
    if (!renderer) {
      if (window) SDL_DestroyWindow(window);
      return 2;  // the dialog cannot be made: no change
    }
    ImGuiContext* previous = ImGui::GetCurrentContext();
    ImGuiContext* context = ImGui::CreateContext();
    ImGui::SetCurrentContext(context);
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;
    std::string font = JapaneseFontPath();
    if (!font.empty()) io.Fonts->AddFontFromFileTTF(font.c_str(), 17.0f, nullptr, io.Fonts->GetGlyphRangesJapanese());
    else io.Fonts->AddFontDefault();
    ImGui::StyleColorsLight();
    ImGui_ImplSDL2_InitForSDLRenderer(window);
    ImGui_ImplSDLRenderer_Init(renderer);

    dialog.OnInit();
    while (!dialog.ended && !dialog.posted.empty()) {  // what the initialisation posted
      int32_t id = dialog.posted.front();
      dialog.posted.pop_front();
      dialog.OnCommand(id, BN_CLICKED);
    }
    int32_t shownTab = -2;
    while (!dialog.ended) {
      SDL_Event e;
      while (SDL_PollEvent(&e)) {
        if (e.type == SDL_WINDOWEVENT && e.window.event == SDL_WINDOWEVENT_CLOSE &&
            e.window.windowID == SDL_GetWindowID(window))
          dialog.OnCommand(2, BN_CLICKED);
        bool ours = true;
        if (e.type == SDL_KEYDOWN || e.type == SDL_KEYUP) ours = e.key.windowID == SDL_GetWindowID(window);
        if (e.type == SDL_MOUSEBUTTONDOWN || e.type == SDL_MOUSEBUTTONUP)
          ours = e.button.windowID == SDL_GetWindowID(window);
        if (ours) ImGui_ImplSDL2_ProcessEvent(&e);
      }
      if (dialog.ended) break;
      Action action;
      DrawFrame(dialog, renderer, w, h, shownTab, action);
      if (action.kind != Action::None) Apply(dialog, action);
      if (!dialog.ended) {
        DispatchQueuedForModal();
        ImGui::SetCurrentContext(context);
        SDL_Delay(10);
      }
    }
    ImGui_ImplSDLRenderer_Shutdown();
    ImGui_ImplSDL2_Shutdown();
    ImGui::DestroyContext(context);
    ImGui::SetCurrentContext(previous);
    SDL_DestroyRenderer(renderer);
    SDL_DestroyWindow(window);
    return dialog.endResult;
#else
    dialog.OnInit();
    dialog.OnCommand(2, BN_CLICKED);
    if (!dialog.ended) dialog.End(2);
    return dialog.endResult;
#endif
  }
};

}  // namespace

DialogHost& ImGuiDialogHost() {
  static Host host;
  return host;
}

}  // namespace plat::sdl
