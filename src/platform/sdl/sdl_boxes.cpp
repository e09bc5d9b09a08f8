// Message boxes drawn with Dear ImGui in a Japanese font: inside the owner window when
// it exists, else in a small window of their own.
#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "platform/sdl/sdl_internal.h"

#if VELARN_HAVE_IMGUI
#include "imgui.h"
#include "imgui_impl_sdl.h"
#include "imgui_impl_sdlrenderer.h"
#endif

namespace plat::sdl {
namespace {

// The label points at a string literal, so a Button stays valid when copied out of the list that
// ButtonsOf returns.
struct Button {
  const char* label;
  int id;
};

// The order carries meaning: MnemonicAnswer and Fallback tie Enter to the first entry and Esc to
// the last. RetryCancel therefore gives IDRETRY on Enter and IDCANCEL on Esc.
std::vector<Button> ButtonsOf(BoxButtons buttons) {
  switch (buttons) {
    case BoxButtons::RetryCancel: return {{"再試行(R)", IDRETRY}, {"キャンセル", IDCANCEL}};
    case BoxButtons::YesNo: return {{"はい(Y)", IDYES}, {"いいえ(N)", IDNO}};
    case BoxButtons::OkCancel: return {{"OK", IDOK}, {"キャンセル", IDCANCEL}};
    // The list is never empty, which front() and back() rely on. A lone OK is both first and last,
    // so Enter and Esc give the same answer.
    default: return {{"OK", IDOK}};
  }
}

// The letter of a button's "(Y)", "(N)" or "(R)" answers the box; Enter is the first
// button, Esc the last. Taken from the key events: a tap can begin and end between two
// frames, where the toolkit's key state would never show it.
int MnemonicAnswer(BoxButtons buttons, SDL_Keycode key) {
  if (buttons == BoxButtons::YesNo && key == SDLK_y) return IDYES;
  if (buttons == BoxButtons::YesNo && key == SDLK_n) return IDNO;
  if (buttons == BoxButtons::RetryCancel && key == SDLK_r) return IDRETRY;
  if (key == SDLK_RETURN || key == SDLK_KP_ENTER) return ButtonsOf(buttons).front().id;
  if (key == SDLK_ESCAPE) return ButtonsOf(buttons).back().id;
  // Zero means no answer yet and keeps the loop in Show running, so no button may have the id 0.
  return 0;
}

#if VELARN_HAVE_IMGUI

struct Host {
  ImGuiContext* context = nullptr;
  SDL_Window* window = nullptr;
};
// Keyed by renderer. An entry has to be dropped before its renderer is destroyed: the ImGui
// backend frees its textures through that renderer, and a new renderer at the same address would
// otherwise find the old context.
std::map<SDL_Renderer*, Host> gHosts;

// The ImGui context that draws into this renderer, made on first use.
ImGuiContext* HostFor(SDL_Window* window, SDL_Renderer* renderer) {
  auto it = gHosts.find(renderer);
  if (it != gHosts.end()) {
    ImGui::SetCurrentContext(it->second.context);
    return it->second.context;
  }
  // The new context is already current on return, so both paths leave the renderer's context ready
  // for drawing.
  ImGuiContext* context = CreateImGuiContext(window, renderer, 18.0f);
  gHosts[renderer] = Host{context, window};
  return context;
}

// Does nothing for a renderer that never showed a box or notice, so callers need not check first.
void DropHost(SDL_Renderer* renderer) {
  auto it = gHosts.find(renderer);
  if (it == gHosts.end()) return;
  DestroyImGuiContext(it->second.context);
  gHosts.erase(it);
}

// One frame of the box; returns the pressed button or 0.
int DrawBox(WindowHandle owner, SDL_Window* window, SDL_Renderer* renderer, const BoxRequest& request, bool ownWindow) {
  // The two backends go first because they supply the font texture, display size, time and input
  // that ImGui::NewFrame works with.
  ImGui_ImplSDLRenderer_NewFrame();
  ImGui_ImplSDL2_NewFrame();
  ImGui::NewFrame();
  int w = 0, h = 0;
  SDL_GetWindowSize(window, &w, &h);
  const auto buttons = ButtonsOf(request.buttons);
  int answer = 0;
  if (!ownWindow)
    ImGui::GetBackgroundDrawList()->AddRectFilled(ImVec2(0, 0), ImVec2(static_cast<float>(w), static_cast<float>(h)),
                                                  IM_COL32(0, 0, 0, 110));
  ImGui::SetNextWindowPos(ImVec2(w * 0.5f, h * 0.5f), ImGuiCond_Always, ImVec2(0.5f, 0.5f));
  // Wide enough for the text at its natural line breaks, up to the wrap width.
  float wrap = std::max(200.0f, std::min(640.0f, static_cast<float>(w) - 100.0f));
  // For a 760-pixel window wrap is min(640, 660) = 640; for a 250-pixel window it is 150, raised
  // to 200.
  ImVec2 textSize = ImGui::CalcTextSize(request.textUtf8.c_str(), nullptr, false, wrap);
  // The button row sets the lower limit: two buttons need 2 * 110 + 40 = 260, so a text 100 wide
  // (180 with its margin) still gets a box of 260. The height 0 below lets ImGui fit it to the
  // content.
  float width = std::max(textSize.x + 80.0f, 110.0f * static_cast<float>(buttons.size()) + 40.0f);
  ImGui::SetNextWindowSize(ImVec2(width, 0));
  ImGuiWindowFlags flags = ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove |
                           ImGuiWindowFlags_NoSavedSettings;
  if (ownWindow) flags |= ImGuiWindowFlags_NoTitleBar;
  // ImGui takes the window's identity from the part starting at "###", so a changing caption does
  // not make it a different window.
  std::string title = (request.captionUtf8.empty() ? std::string(" ") : request.captionUtf8) + "###velarn-box";
  ImGui::Begin(title.c_str(), nullptr, flags);
  const char* mark = request.icon == BoxIcon::Stop          ? "×"
                     : request.icon == BoxIcon::Exclamation ? "！"
                     : request.icon == BoxIcon::Question    ? "？"
                                                            : nullptr;
  if (mark) {
    ImVec4 colour = request.icon == BoxIcon::Stop ? ImVec4(0.8f, 0.1f, 0.1f, 1) : ImVec4(0.1f, 0.3f, 0.8f, 1);
    ImGui::TextColored(colour, "%s", mark);
    ImGui::SameLine();
  }
  // The wrap position is measured from the window's left edge, not from the text, so the cursor's
  // x is added; a mark in front would otherwise narrow the text.
  ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + wrap + 12.0f);  // slack for rounding
  ImGui::TextUnformatted(request.textUtf8.c_str());
  ImGui::PopTextWrapPos();
  ImGui::Spacing();
  for (size_t i = 0; i < buttons.size(); ++i) {
    if (i) ImGui::SameLine();
    // The width 110 is the one the box width was computed from; change both together.
    if (ImGui::Button(buttons[i].label, ImVec2(110, 0))) answer = buttons[i].id;
  }
  ImGui::End();
  ImGui::Render();
  SDL_SetRenderDrawColor(renderer, 236, 236, 236, 255);
  SDL_RenderClear(renderer);
  // The owner's content goes in after the clear and before ImGui's draw data, so the dimming
  // rectangle and the box lie over it.
  if (!ownWindow && CurrentPainter()) CurrentPainter()(owner, renderer);
  ImGui_ImplSDLRenderer_RenderDrawData(ImGui::GetDrawData());
  SDL_RenderPresent(renderer);
  return answer;
}

#endif  // VELARN_HAVE_IMGUI

class Boxes : public MessageBoxes {
 public:
  // Blocks in its own event loop until a button is chosen and returns that button's id. The box
  // sits in the owner's window if that has both a window and a renderer, else in a temporary one.
  int Show(const BoxRequest& request) override {
#if VELARN_HAVE_IMGUI
    SDL_Window* window = WindowOf(request.owner);
    SDL_Renderer* renderer = RendererOf(request.owner);
    bool own = !window || !renderer;
    if (own) {
      Uint32 flags = SDL_WINDOW_SHOWN | (request.topmost ? SDL_WINDOW_ALWAYS_ON_TOP : 0);
      window = SDL_CreateWindow(request.captionUtf8.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, 760, 240,
                                flags);
      renderer = window ? SDL_CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE) : nullptr;
      if (!renderer) {
        if (window) SDL_DestroyWindow(window);
        return Fallback(request);
      }
    } else {
      SDL_RaiseWindow(window);
    }
    ImGuiContext* previous = ImGui::GetCurrentContext();
    HostFor(window, renderer);
    // Pairs with LeaveModal after the loop. The early return to Fallback comes before this call,
    // so the modal count stays balanced.
    EnterModal();
    int answer = 0;
    // The box is drawn only while something changed: ImGui settles a few frames after
    // each event; in between the loop sleeps in the event wait, as the main loop idles.
    int frames = 3;
    while (answer == 0) {
      SDL_Event e;
      // With frames still to draw it only polls; otherwise it sleeps up to 100 ms, so queued
      // messages are still looked at about ten times a second.
      bool have = frames > 0 ? SDL_PollEvent(&e) != 0 : SDL_WaitEventTimeout(&e, 100) != 0;
      for (; have; have = SDL_PollEvent(&e) != 0) {
        frames = 3;
        // Closing the box's own window counts as the last button, for example IDNO for YesNo.
        if (e.type == SDL_WINDOWEVENT && e.window.event == SDL_WINDOWEVENT_CLOSE &&
            e.window.windowID == SDL_GetWindowID(window) && own)
          answer = ButtonsOf(request.buttons).back().id;
        // The first answering key wins; later keys drained in the same pass cannot replace it.
        if (e.type == SDL_KEYDOWN && e.key.windowID == SDL_GetWindowID(window) && !answer)
          answer = MnemonicAnswer(request.buttons, e.key.keysym.sym);
        // Only the box's window takes input while the box is open.
        bool forBox = true;
        if (e.type == SDL_KEYDOWN || e.type == SDL_KEYUP) forBox = e.key.windowID == SDL_GetWindowID(window);
        if (e.type == SDL_MOUSEBUTTONDOWN || e.type == SDL_MOUSEBUTTONUP)
          forBox = e.button.windowID == SDL_GetWindowID(window);
        if (forBox) ImGui_ImplSDL2_ProcessEvent(&e);
      }
      if (frames > 0) {
        --frames;
        int pressed = DrawBox(request.owner, window, renderer, request, own);
        // An answer from the keyboard or the close button takes precedence over a button pressed
        // in this frame.
        if (!answer) answer = pressed;
      }
      if (!answer && DispatchQueuedForModal() > 0) {
        HostFor(window, renderer);  // a dispatched message may have drawn elsewhere
        // Ensures one redraw after a dispatched message without cutting short a higher count left
        // from an event.
        frames = std::max(frames, 1);
      }
      // Paces the pending frames, since polling does not wait.
      if (!answer && frames > 0) SDL_Delay(10);
    }
    LeaveModal();
    if (own) {
      // The order matters: the ImGui backend needs the renderer to free its textures, and the
      // renderer belongs to the window. An owner's context instead stays in gHosts for the next
      // box.
      DropHost(renderer);
      SDL_DestroyRenderer(renderer);
      SDL_DestroyWindow(window);
    } else {
      // The box's picture must not stay: the window shows its own content again at once.
      RepaintWindow(request.owner);
    }
    ImGui::SetCurrentContext(own ? previous : ImGui::GetCurrentContext());
    std::fprintf(stderr, "[box] \"%s\" answered %d\n", request.textUtf8.c_str(), answer);
    return answer;
#else
    return Fallback(request);
#endif
  }

  // Draws the notice once and returns without an event loop; the window stays up until CloseNotice
  // or the next notice. Returns false when the window or renderer cannot be made.
  bool ShowNotice(WindowHandle, const std::string& titleUtf8, const std::string& textUtf8) override {
#if VELARN_HAVE_IMGUI
    CloseNotice();
    notice_ = SDL_CreateWindow(titleUtf8.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, 360, 90,
                               SDL_WINDOW_SHOWN | SDL_WINDOW_BORDERLESS);
    noticeRenderer_ = notice_ ? SDL_CreateRenderer(notice_, -1, SDL_RENDERER_SOFTWARE) : nullptr;
    if (!noticeRenderer_) {
      // Also removes a window that was created but got no renderer.
      CloseNotice();
      return false;
    }
    // Read after CloseNotice, which may have destroyed the context that was current before.
    ImGuiContext* previous = ImGui::GetCurrentContext();
    HostFor(notice_, noticeRenderer_);
    for (int frame = 0; frame < 2; ++frame) {  // the first frame builds the font atlas
      ImGui_ImplSDLRenderer_NewFrame();
      ImGui_ImplSDL2_NewFrame();
      ImGui::NewFrame();
      ImGui::SetNextWindowPos(ImVec2(0, 0));
      ImGui::SetNextWindowSize(ImVec2(360, 90));
      ImGui::Begin("###velarn-notice", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
      ImGui::TextUnformatted(titleUtf8.c_str());
      ImGui::Spacing();
      ImGui::TextUnformatted(textUtf8.c_str());
      ImGui::End();
      ImGui::Render();
      SDL_SetRenderDrawColor(noticeRenderer_, 236, 236, 236, 255);
      SDL_RenderClear(noticeRenderer_);
      ImGui_ImplSDLRenderer_RenderDrawData(ImGui::GetDrawData());
      SDL_RenderPresent(noticeRenderer_);
    }
    ImGui::SetCurrentContext(previous);
    return true;
#else
    return false;
#endif
  }

  // Can be called with no notice open, or twice in a row, because both pointers are tested and
  // then cleared.
  void CloseNotice() override {
#if VELARN_HAVE_IMGUI
    if (noticeRenderer_) {
      DropHost(noticeRenderer_);
      SDL_DestroyRenderer(noticeRenderer_);
    }
#endif
    if (notice_) SDL_DestroyWindow(notice_);
    notice_ = nullptr;
    noticeRenderer_ = nullptr;
  }

 private:
  // SDL's own box, for when no renderer can be made.
  static int Fallback(const BoxRequest& request) {
    const auto buttons = ButtonsOf(request.buttons);
    std::vector<SDL_MessageBoxButtonData> data;
    for (size_t i = 0; i < buttons.size(); ++i) {
      // The first button answers Return and the last Escape, as in the drawn box; a single OK gets
      // both flags.
      Uint32 flags = i == 0 ? SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT : 0;
      if (i + 1 == buttons.size()) flags |= SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT;
      data.push_back(SDL_MessageBoxButtonData{flags, buttons[i].id, buttons[i].label});
    }
    SDL_MessageBoxData box{};
    box.flags = request.icon == BoxIcon::Stop ? SDL_MESSAGEBOX_ERROR
                : request.icon == BoxIcon::None ? SDL_MESSAGEBOX_INFORMATION
                                                : SDL_MESSAGEBOX_WARNING;
    box.window = WindowOf(request.owner);
    box.title = request.captionUtf8.c_str();
    box.message = request.textUtf8.c_str();
    // The list is complete here; adding to it after its data pointer is taken could move the
    // storage.
    box.numbuttons = static_cast<int>(data.size());
    box.buttons = data.data();
    int pressed = buttons.front().id;
    // If SDL cannot show the box either, the first button counts as pressed: IDYES for YesNo,
    // IDRETRY for RetryCancel.
    if (SDL_ShowMessageBox(&box, &pressed) != 0) pressed = buttons.front().id;
    return pressed;
  }

  SDL_Window* notice_ = nullptr;
  SDL_Renderer* noticeRenderer_ = nullptr;
};

}  // namespace

#if VELARN_HAVE_IMGUI
ImGuiContext* CreateImGuiContext(SDL_Window* window, SDL_Renderer* renderer, float fontPixels) {
  ImGuiContext* context = ImGui::CreateContext();
  // The font, style and backend calls below act on the current context, so this has to come before
  // them.
  ImGui::SetCurrentContext(context);
  ImGuiIO& io = ImGui::GetIO();
  // A null name keeps ImGui from reading or writing a settings file.
  io.IniFilename = nullptr;
  std::string font = JapaneseFontPath();
  // The Japanese glyph ranges must be asked for, as ImGui loads only Latin ones by default. The
  // built-in font in the other branch has no Japanese glyphs.
  if (!font.empty()) io.Fonts->AddFontFromFileTTF(font.c_str(), fontPixels, nullptr, io.Fonts->GetGlyphRangesJapanese());
  else io.Fonts->AddFontDefault();
  ImGui::StyleColorsLight();
  ImGui_ImplSDL2_InitForSDLRenderer(window);
  ImGui_ImplSDLRenderer_Init(renderer);
  return context;
}

void DestroyImGuiContext(ImGuiContext* context) {
  ImGuiContext* previous = ImGui::GetCurrentContext();
  // The backend shutdowns find their data through the current context, so it is switched before
  // them, and they run before the context is destroyed.
  ImGui::SetCurrentContext(context);
  ImGui_ImplSDLRenderer_Shutdown();
  ImGui_ImplSDL2_Shutdown();
  ImGui::DestroyContext(context);
  ImGui::SetCurrentContext(previous == context ? nullptr : previous);
}
#endif

// The single instance is built on the first call and keeps the open notice between calls.
MessageBoxes& SdlMessageBoxes() {
  static Boxes boxes;
  return boxes;
}

// Call this before destroying a renderer that boxes were drawn into; without ImGui it does
// nothing.
void ReleaseImGuiFor(SDL_Renderer* renderer) {
#if VELARN_HAVE_IMGUI
  DropHost(renderer);
#endif
}

}  // namespace plat::sdl
