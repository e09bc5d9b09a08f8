#include "platform/sdl/dialog_host_imgui.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "platform/platform.h"
#include "platform/sdl/sdl_internal.h"

#if VELARN_HAVE_IMGUI
#include "imgui.h"
#include "imgui_impl_sdl.h"
#include "imgui_impl_sdlrenderer.h"
#include "imgui_stdlib.h"
#endif

namespace plat::sdl {
namespace {

#if VELARN_HAVE_IMGUI

constexpr float kFontSize = 17.0f;
constexpr float kTrackbarWidth = 300.0f;
constexpr float kComboWidth = 300.0f;
constexpr size_t kListRows = 10;  // rows an open drop-down list shows before it scrolls
const ImVec4 kLinkColour(0.0f, 0.0f, 1.0f, 1.0f);

// One action of the player, applied after the frame has been built.
struct Action {
  enum Kind { None, Press, Click, Track, Select, Activate, Text, Tab, RightClick, Cancel } kind = None;
  int page = -1;  // -1: the dialog itself
  int32_t id = 0;
  int32_t value = 0;
  std::string text;
};

// Decodes one UTF-8 character (0 at the end); p moves past it.
uint32_t NextCodepoint(const char*& p) {
  auto c = static_cast<uint8_t>(*p);
  if (!c) return 0;
  int extra = c < 0x80 ? 0 : (c & 0xE0) == 0xC0 ? 1 : (c & 0xF0) == 0xE0 ? 2 : 3;
  uint32_t code = extra == 0 ? c : extra == 1 ? (c & 0x1Fu) : extra == 2 ? (c & 0x0Fu) : (c & 0x07u);
  ++p;
  for (int i = 0; i < extra && (static_cast<uint8_t>(*p) & 0xC0) == 0x80; ++i, ++p) code = (code << 6) | (*p & 0x3Fu);
  return code;
}

void CollectCodepoints(const std::string& text, std::set<uint32_t>& out) {
  const char* p = text.c_str();
  while (uint32_t c = NextCodepoint(p))
    if (c < 0x10000) out.insert(c);
}

void CollectDialogCodepoints(const Dialog& d, std::set<uint32_t>& out) {
  CollectCodepoints(d.title, out);
  for (const Control& c : d.controls) {
    CollectCodepoints(c.text, out);
    CollectCodepoints(c.lowLabel, out);
    CollectCodepoints(c.highLabel, out);
    for (const std::string& s : c.items) CollectCodepoints(s, out);
    for (const ListColumn& col : c.columns) CollectCodepoints(col.title, out);
    for (const auto& row : c.rows)
      for (const std::string& s : row) CollectCodepoints(s, out);
  }
  for (const Dialog* page : d.pages) CollectDialogCodepoints(*page, out);
}

// The UI font: the Japanese ranges for typing plus every character the dialog shows, so
// that signs outside those ranges (♂, ♀, ▼) are drawn too. Rebuilt when a text brings a
// character the atlas lacks.
class DialogFont {
 public:
  // True when the atlas was (re)built.
  bool Update(const Dialog& d) {
    std::set<uint32_t> wanted;
    CollectDialogCodepoints(d, wanted);
    bool missing = !built_;
    for (uint32_t c : wanted)
      if (!have_.count(c)) {
        missing = true;
        break;
      }
    if (!missing) return false;
    have_.insert(wanted.begin(), wanted.end());
    Build();
    return true;
  }

 private:
  void Build() {
    ImGuiIO& io = ImGui::GetIO();
    io.Fonts->Clear();
    std::string font = JapaneseFontPath();
    if (font.empty()) {
      io.Fonts->AddFontDefault();
    } else {
      ImFontGlyphRangesBuilder builder;
      builder.AddRanges(io.Fonts->GetGlyphRangesJapanese());
      for (uint32_t c : have_) builder.AddChar(static_cast<ImWchar>(c));
      ranges_.clear();
      builder.BuildRanges(&ranges_);
      io.Fonts->AddFontFromFileTTF(font.c_str(), kFontSize, nullptr, ranges_.Data);
    }
    io.Fonts->Build();
    built_ = true;
  }
  bool built_ = false;
  std::set<uint32_t> have_;
  ImVector<ImWchar> ranges_;  // must outlive the atlas build
};

// Textures of the picture controls, uploaded again when a picture's version changes.
class PictureTextures {
 public:
  explicit PictureTextures(SDL_Renderer* renderer) : renderer_(renderer) {}
  ~PictureTextures() {
    for (auto& [key, t] : textures_)
      if (t.texture) SDL_DestroyTexture(t.texture);
  }
  SDL_Texture* For(int page, const Control& c) {
    const PictureData& p = c.picture;
    if (p.width <= 0 || p.height <= 0 || p.bgr.size() < static_cast<size_t>(p.width) * p.height * 3) return nullptr;
    Entry& e = textures_[{page, c.id}];
    if (e.texture && e.version == p.version && e.width == p.width && e.height == p.height) return e.texture;
    if (e.texture && (e.width != p.width || e.height != p.height)) {
      SDL_DestroyTexture(e.texture);
      e.texture = nullptr;
    }
    if (!e.texture)
      e.texture = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_BGR24, SDL_TEXTUREACCESS_STATIC, p.width, p.height);
    if (!e.texture) return nullptr;
    SDL_UpdateTexture(e.texture, nullptr, p.bgr.data(), p.width * 3);
    e.version = p.version;
    e.width = p.width;
    e.height = p.height;
    return e.texture;
  }

 private:
  struct Entry {
    SDL_Texture* texture = nullptr;
    uint32_t version = 0;
    int width = 0, height = 0;
  };
  SDL_Renderer* renderer_;
  std::map<std::pair<int, int32_t>, Entry> textures_;
};

// What the layout carries from one frame to the next.
struct Layout {
  float framedWidth = 0, framedWidthNext = 0;
  float openListBottom = 0;  // where an open drop-down list would end (0: none open)
  bool editFocused = false;  // the first edit field took the keyboard focus at the start
  // The left button as this frame's events left it. Each press gets a frame of its own and
  // a double click is told by the events' own times, so a slow frame that a quick double
  // click falls into still sees two clicks.
  bool leftPressed = false;  // a press came this frame (held for the frame even if let go)
  bool leftHeld = false;
  bool leftShownDown = false;  // what the last frame gave the controls
  bool doublePress = false;  // the latest press is the second of a double click
  bool doubleTaken = false;  // a control acted on it already (on the press or the release)
  uint32_t pressTime = 0;
  int pressX = 0, pressY = 0;
};

// Takes a left-button event of the dialog's window into the layout.
void TakeLeftButton(const SDL_MouseButtonEvent& b, Layout& layout) {
  if (b.type == SDL_MOUSEBUTTONUP) {
    layout.leftHeld = false;
    return;
  }
  const ImGuiIO& io = ImGui::GetIO();
  const float dx = static_cast<float>(b.x - layout.pressX), dy = static_cast<float>(b.y - layout.pressY);
  // As the toolkit's own rule: within its time and distance, and a third press starts anew.
  layout.doublePress = !layout.doublePress && layout.pressTime != 0 &&
                       b.timestamp - layout.pressTime <= static_cast<uint32_t>(io.MouseDoubleClickTime * 1000) &&
                       dx * dx + dy * dy <= io.MouseDoubleClickMaxDist * io.MouseDoubleClickMaxDist;
  layout.doubleTaken = false;
  layout.pressTime = b.timestamp == 0 ? 1 : b.timestamp;
  layout.pressX = b.x;
  layout.pressY = b.y;
  layout.leftPressed = layout.leftHeld = true;
}

struct Frame {
  Layout* layout = nullptr;
  int page = -1;
  Action* action = nullptr;
  PictureTextures* pictures = nullptr;
  float captionWidth = 0;  // the trackbar captions' column
};

std::string Tag(const Frame& f, const Control& c, const Dialog& d) {
  return "##" + std::to_string(f.page) + "_" + std::to_string(c.id) + "_" + std::to_string(&c - d.controls.data());
}

void CentredText(const std::string& text) {
  // Every line centred on its own in the width at hand.
  float avail = ImGui::GetContentRegionAvail().x;
  float x0 = ImGui::GetCursorPosX();
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    float w = ImGui::CalcTextSize(line.c_str()).x;
    ImGui::SetCursorPosX(x0 + std::max(0.0f, (avail - w) / 2));
    ImGui::TextUnformatted(line.empty() ? " " : line.c_str());
    start = end + 1;
  }
}

void DrawTrackbar(const Frame& f, const Dialog& d, const Control& c) {
  ImGui::BeginGroup();
  if (f.captionWidth > 0) {
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted(c.text.c_str());
    ImGui::SameLine(ImGui::GetCursorPosX() + f.captionWidth);
  }
  float sliderX = ImGui::GetCursorPosX();
  int v = c.value;
  ImGui::SetNextItemWidth(kTrackbarWidth);
  if (ImGui::SliderInt(Tag(f, c, d).c_str(), &v, c.rangeMin, c.rangeMax, "%d", ImGuiSliderFlags_AlwaysClamp) &&
      v != c.value)
    *f.action = {Action::Track, f.page, c.id, v, {}};
  if (!c.lowLabel.empty() || !c.highLabel.empty()) {
    ImGui::SetCursorPosX(sliderX);
    ImGui::TextUnformatted(c.lowLabel.c_str());
    float hw = ImGui::CalcTextSize(c.highLabel.c_str()).x;
    ImGui::SameLine(sliderX + kTrackbarWidth - hw);
    ImGui::TextUnformatted(c.highLabel.c_str());
  }
  ImGui::EndGroup();
}

void DrawListView(const Frame& f, const Dialog& d, const Control& c) {
  const int columns = std::max<int>(1, static_cast<int>(c.columns.size()));
  // Each column at least as wide as its header and its widest cell, so no text is cut.
  std::vector<float> widths;
  for (size_t k = 0; k < c.columns.size(); ++k) {
    float w = std::max(static_cast<float>(c.columns[k].width), ImGui::CalcTextSize(c.columns[k].title.c_str()).x);
    for (const auto& row : c.rows)
      if (k < row.size()) w = std::max(w, ImGui::CalcTextSize(row[k].c_str()).x);
    widths.push_back(w + 4);
  }
  float width = 0;
  for (float w : widths) width += w;
  width += ImGui::GetStyle().CellPadding.x * 2 * static_cast<float>(columns) + 2;
  const float rowHeight = ImGui::GetTextLineHeightWithSpacing() + ImGui::GetStyle().CellPadding.y * 2;
  float height = c.height > 0 ? static_cast<float>(c.height) : rowHeight * static_cast<float>(c.rows.size() + 1) + 4;
  ImGuiTableFlags flags = ImGuiTableFlags_Borders | ImGuiTableFlags_RowBg | ImGuiTableFlags_ScrollY |
                          ImGuiTableFlags_SizingFixedFit;
  if (!ImGui::BeginTable(Tag(f, c, d).c_str(), columns, flags, ImVec2(c.width > 0 ? c.width : width, height))) return;
  ImGui::TableSetupScrollFreeze(0, 1);
  for (size_t k = 0; k < c.columns.size(); ++k)
    ImGui::TableSetupColumn(c.columns[k].title.c_str(), ImGuiTableColumnFlags_WidthFixed, widths[k]);
  ImGui::TableHeadersRow();
  for (size_t r = 0; r < c.rows.size(); ++r) {
    ImGui::TableNextRow();
    const auto row = static_cast<int32_t>(r);
    for (int k = 0; k < columns; ++k) {
      ImGui::TableSetColumnIndex(k);
      const std::string text = static_cast<size_t>(k) < c.rows[r].size() ? c.rows[r][static_cast<size_t>(k)] : "";
      if (k == 0) {
        std::string label = (text.empty() ? " " : text) + "##row" + std::to_string(r);
        if (ImGui::Selectable(label.c_str(), row == c.value,
                              ImGuiSelectableFlags_SpanAllColumns | ImGuiSelectableFlags_AllowDoubleClick)) {
          if (f.layout->doublePress && !f.layout->doubleTaken) {
            f.layout->doubleTaken = true;
            *f.action = {Action::Activate, f.page, c.id, row, {}};
          } else if (row != c.value) {
            *f.action = {Action::Select, f.page, c.id, row, {}};
          }
        }
      } else {
        ImGui::TextUnformatted(text.c_str());
      }
    }
  }
  ImGui::EndTable();
}

void DrawPicture(const Frame& f, const Control& c) {
  float w = static_cast<float>(std::max(c.width, c.picture.width));
  float h = static_cast<float>(std::max(c.height, c.picture.height));
  SDL_Texture* texture = f.pictures->For(f.page, c);
  // The picture at its own size in the top left of the room kept for it.
  const ImVec2 start = ImGui::GetCursorPos();
  if (texture) {
    ImGui::Image(reinterpret_cast<ImTextureID>(texture),
                 ImVec2(static_cast<float>(c.picture.width), static_cast<float>(c.picture.height)));
    ImGui::SetCursorPos(start);
  }
  ImGui::Dummy(ImVec2(w, h));
}

// A one-pixel line on whole pixels (the software renderer draws a thin slanted quad in two
// halves that do not meet).
void HorizontalRule(float x0, float x1, float y, ImU32 colour) {
  const float top = std::floor(y);
  ImGui::GetWindowDrawList()->AddRectFilled(ImVec2(std::floor(x0), top), ImVec2(std::floor(x1), top + 1), colour);
}

void DrawLink(const Frame& f, const Control& c) {
  if (c.text.empty()) return;
  float avail = ImGui::GetContentRegionAvail().x;
  float w = ImGui::CalcTextSize(c.text.c_str()).x;
  ImGui::SetCursorPosX(ImGui::GetCursorPosX() + std::max(0.0f, (avail - w) / 2));
  ImGui::TextColored(kLinkColour, "%s", c.text.c_str());
  ImVec2 lo = ImGui::GetItemRectMin(), hi = ImGui::GetItemRectMax();
  HorizontalRule(lo.x, hi.x, hi.y - 1, ImGui::GetColorU32(kLinkColour));
  if (ImGui::IsItemHovered()) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
  if (ImGui::IsItemClicked(ImGuiMouseButton_Left)) *f.action = {Action::Press, f.page, c.id, 0, {}};
}

void DrawControl(const Frame& f, Dialog& d, Control& c);

// A one-pixel frame on whole pixels, drawn as four filled strips.
void OutlineRect(ImVec2 lo, ImVec2 hi, ImU32 colour) {
  ImDrawList* draw = ImGui::GetWindowDrawList();
  lo = ImVec2(std::floor(lo.x), std::floor(lo.y));
  hi = ImVec2(std::floor(hi.x), std::floor(hi.y));
  draw->AddRectFilled(lo, ImVec2(hi.x, lo.y + 1), colour);
  draw->AddRectFilled(ImVec2(lo.x, hi.y - 1), hi, colour);
  draw->AddRectFilled(lo, ImVec2(lo.x + 1, hi.y), colour);
  draw->AddRectFilled(ImVec2(hi.x - 1, lo.y), hi, colour);
}

// A group box: its caption, the controls inside it, and a frame around them (a box
// without a caption only groups its controls). Framed boxes stacked on top of each other
// take the width of the widest of them in the last frame.
void DrawGroupBox(const Frame& f, Dialog& d, const Control& box) {
  const bool framed = !box.text.empty();
  const ImVec2 start = ImGui::GetCursorScreenPos();
  ImGui::BeginGroup();
  if (framed) {
    ImGui::Dummy(ImVec2(0, 2));
    ImGui::Indent(8);
    ImGui::TextUnformatted(box.text.c_str());
  }
  bool first = true;
  for (Control& c : d.controls) {
    if (c.box != box.box || c.kind == ControlKind::GroupBox || !c.visible) continue;
    if (c.sameLine && !first) ImGui::SameLine();
    first = false;
    DrawControl(f, d, c);
  }
  if (framed) {
    ImGui::Unindent(8);
    float stacked = box.sameLine ? 0.0f : f.layout->framedWidth;
    ImGui::Dummy(ImVec2(std::max({0.0f, static_cast<float>(box.width), stacked - 8}), 4));
  }
  ImGui::EndGroup();
  if (framed) {
    const ImVec2 hi = ImGui::GetItemRectMax();
    OutlineRect(start, ImVec2(hi.x + 6, hi.y), ImGui::GetColorU32(ImGuiCol_Border));
    if (!box.sameLine) f.layout->framedWidthNext = std::max(f.layout->framedWidthNext, hi.x + 6 - start.x);
    // Room for the frame's right side.
    ImGui::SameLine(0, 0);
    ImGui::Dummy(ImVec2(10, 0));
  }
}

void DrawControl(const Frame& f, Dialog& d, Control& c) {
  const std::string tag = Tag(f, c, d);
  ImGui::BeginDisabled(!c.enabled);
  switch (c.kind) {
    case ControlKind::CheckBox: {
      bool on = c.value != 0;
      if (ImGui::Checkbox((c.text + tag).c_str(), &on)) *f.action = {Action::Click, f.page, c.id, 0, {}};
      break;
    }
    case ControlKind::Radio:
      if (ImGui::RadioButton((c.text + tag).c_str(), c.value != 0) && !c.value)
        *f.action = {Action::Click, f.page, c.id, 0, {}};
      break;
    case ControlKind::Trackbar: DrawTrackbar(f, d, c); break;
    case ControlKind::ComboBox: {
      const char* preview =
          c.value >= 0 && c.value < static_cast<int32_t>(c.items.size()) ? c.items[static_cast<size_t>(c.value)].c_str() : "";
      ImGui::SetNextItemWidth(c.width > 0 ? static_cast<float>(c.width) : kComboWidth);
      const float fieldBottom = ImGui::GetCursorPosY() + ImGui::GetFrameHeight();
      if (ImGui::BeginCombo(tag.c_str(), preview, ImGuiComboFlags_HeightLarge)) {
        // The open list wants room for up to ten rows under its field.
        const auto rows = static_cast<float>(std::min<size_t>(c.items.size(), kListRows));
        f.layout->openListBottom = fieldBottom + rows * ImGui::GetTextLineHeightWithSpacing() +
                                   ImGui::GetStyle().WindowPadding.y * 2 + 4;
        for (size_t i = 0; i < c.items.size(); ++i) {
          const bool selected = static_cast<int32_t>(i) == c.value;
          if (ImGui::Selectable((c.items[i] + "##" + std::to_string(i)).c_str(), selected) && !selected)
            *f.action = {Action::Select, f.page, c.id, static_cast<int32_t>(i), {}};
          if (selected) ImGui::SetItemDefaultFocus();
        }
        ImGui::EndCombo();
      }
      break;
    }
    case ControlKind::Label:
      if (c.centered) CentredText(c.text);
      else if (!c.text.empty()) {
        ImGui::AlignTextToFramePadding();  // level with the edit or list beside it
        ImGui::TextUnformatted(c.text.c_str());
      } else {
        ImGui::Dummy(ImVec2(static_cast<float>(c.width), ImGui::GetTextLineHeight()));
      }
      break;
    case ControlKind::Edit: {
      std::string text = c.text;
      ImGui::SetNextItemWidth(c.width > 0 ? static_cast<float>(c.width) : kComboWidth);
      // As a dialog manager does: the first edit field has the focus when the dialog opens.
      if (!f.layout->editFocused && c.enabled) ImGui::SetKeyboardFocusHere();
      f.layout->editFocused = true;
      if (ImGui::InputText(tag.c_str(), &text)) *f.action = {Action::Text, f.page, c.id, 0, text};
      break;
    }
    case ControlKind::Link: DrawLink(f, c); break;
    case ControlKind::GroupBox: DrawGroupBox(f, d, c); break;
    case ControlKind::ListView: DrawListView(f, d, c); break;
    case ControlKind::Picture: DrawPicture(f, c); break;
    default: break;
  }
  ImGui::EndDisabled();
}

float TrackbarCaptionWidth(const Dialog& d) {
  float w = 0;
  for (const Control& c : d.controls)
    if (c.kind == ControlKind::Trackbar && c.visible && !c.text.empty())
      w = std::max(w, ImGui::CalcTextSize(c.text.c_str()).x);
  return w > 0 ? w + ImGui::GetStyle().ItemSpacing.x * 2 : 0;
}

void DrawControls(Dialog& d, int page, Action& action, PictureTextures& pictures, Layout& layout) {
  Frame f{&layout, page, &action, &pictures, TrackbarCaptionWidth(d)};
  bool first = true;
  for (Control& c : d.controls) {
    if (!c.visible || c.kind == ControlKind::Button || c.kind == ControlKind::Tab) continue;
    if (c.box != 0 && c.kind != ControlKind::GroupBox) continue;  // drawn inside its box
    if (c.sameLine && !first) ImGui::SameLine();
    first = false;
    DrawControl(f, d, c);
  }
}

void DrawTabs(Dialog& d, int32_t& shownTab, Action& action) {
  for (Control& c : d.controls) {
    if (c.kind != ControlKind::Tab) continue;
    // The tab bar is at least as wide as all of its captions, so none is cut short.
    const ImGuiStyle& style = ImGui::GetStyle();
    float width = 0;
    for (const std::string& t : c.items)
      width += ImGui::CalcTextSize(t.c_str()).x + style.FramePadding.x * 2 + style.ItemInnerSpacing.x + 2;
    ImGui::Dummy(ImVec2(width, 0));
    if (ImGui::BeginTabBar(("##tab" + std::to_string(c.id)).c_str(), ImGuiTabBarFlags_FittingPolicyScroll)) {
      // The model's tab is pushed to ImGui when it changed; clicks on a tab report it.
      bool push = c.value != shownTab;
      shownTab = c.value;
      for (size_t i = 0; i < c.items.size(); ++i) {
        const auto index = static_cast<int32_t>(i);
        ImGuiTabItemFlags flags = push && index == c.value ? ImGuiTabItemFlags_SetSelected : 0;
        bool open = ImGui::BeginTabItem((c.items[i] + "##t" + std::to_string(i)).c_str(), nullptr, flags);
        if (ImGui::IsItemClicked() && index != c.value) action = {Action::Tab, -1, c.id, index, {}};
        if (open) ImGui::EndTabItem();
      }
      ImGui::EndTabBar();
    }
  }
}

void DrawButtons(Dialog& d, Action& action) {
  ImGui::Dummy(ImVec2(0, 4));
  const ImGuiStyle& style = ImGui::GetStyle();
  // A rule across the whole dialog above the buttons.
  const float left = ImGui::GetWindowPos().x + style.WindowPadding.x;
  HorizontalRule(left, left + ImGui::GetContentRegionAvail().x, ImGui::GetCursorScreenPos().y,
                 ImGui::GetColorU32(ImGuiCol_Separator));
  ImGui::Dummy(ImVec2(0, 2));
  std::vector<Control*> buttons;
  float total = 0;
  for (Control& c : d.controls)
    if (c.kind == ControlKind::Button && c.visible) {
      buttons.push_back(&c);
      total += std::max(96.0f, ImGui::CalcTextSize(c.text.c_str()).x + style.FramePadding.x * 4) + style.ItemSpacing.x;
    }
  // Right-aligned, as in the dialog templates.
  float avail = ImGui::GetContentRegionAvail().x;
  if (total < avail) ImGui::SetCursorPosX(ImGui::GetCursorPosX() + avail - total + style.ItemSpacing.x);
  bool first = true;
  for (Control* c : buttons) {
    if (!first) ImGui::SameLine();
    first = false;
    ImGui::BeginDisabled(!c->enabled);
    float w = std::max(96.0f, ImGui::CalcTextSize(c->text.c_str()).x + style.FramePadding.x * 4);
    if (ImGui::Button((c->text + "##b" + std::to_string(c->id)).c_str(), ImVec2(w, 0)))
      action = {Action::Press, -1, c->id, 0, {}};
    ImGui::EndDisabled();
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
    case Action::Activate: s.Activate(a.id, a.value); break;
    case Action::Text: s.SetText(a.id, a.text); break;
    case Action::Tab: root.SelectTab(a.id, a.value); break;
    case Action::RightClick: root.RightClick(); break;
    case Action::Cancel:
      // Esc and the window's close button cancel even a dialog without a cancel button.
      dialog.OnCommand(2, BN_CLICKED);
      break;
    default: break;
  }
}

// Builds one frame; returns the size the dialog's content asks for.
ImVec2 BuildFrame(SDL_Window* window, Dialog& d, int32_t& shownTab, Action& action, PictureTextures& pictures,
                  Layout& layout) {
  layout.framedWidth = layout.framedWidthNext;
  layout.framedWidthNext = 0;
  layout.openListBottom = 0;
  ImGui_ImplSDLRenderer_NewFrame();
  ImGui_ImplSDL2_NewFrame();
  // The button as the events taken so far left it (the system's state may already hold a
  // later press); let go outside the window, it is up.
  ImGui::GetIO().MouseDown[0] = layout.leftShownDown =
      layout.leftPressed || (layout.leftHeld && (SDL_GetMouseState(nullptr, nullptr) & SDL_BUTTON_LMASK) != 0);
  layout.leftPressed = false;
  // Nothing is hovered once the pointer has left the dialog (unless a drag goes on).
  if (SDL_GetMouseFocus() != window && !(SDL_GetMouseState(nullptr, nullptr) & SDL_BUTTON_LMASK))
    ImGui::GetIO().MousePos = ImVec2(-FLT_MAX, -FLT_MAX);
  ImGui::NewFrame();
  ImGui::SetNextWindowPos(ImVec2(0, 0));
  ImGui::Begin("###velarn-dialog", nullptr,
               ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_AlwaysAutoResize |
                   ImGuiWindowFlags_NoMove);
  DrawTabs(d, shownTab, action);
  DrawControls(d, -1, action, pictures, layout);
  for (size_t k = 0; k < d.pages.size(); ++k)
    if (d.pages[k]->shown) DrawControls(*d.pages[k], static_cast<int>(k), action, pictures, layout);
  DrawButtons(d, action);
  if (ImGui::IsMouseClicked(ImGuiMouseButton_Right)) action = {Action::RightClick, -1, 0, 0, {}};
  ImVec2 size = ImGui::GetWindowSize();
  ImGui::End();
  ImGui::Render();
  return size;
}

void Present(SDL_Renderer* renderer) {
  const ImVec4 bg = ImGui::GetStyle().Colors[ImGuiCol_WindowBg];
  SDL_SetRenderDrawColor(renderer, static_cast<Uint8>(bg.x * 255), static_cast<Uint8>(bg.y * 255),
                         static_cast<Uint8>(bg.z * 255), 255);
  SDL_RenderClear(renderer);
  ImGui_ImplSDLRenderer_RenderDrawData(ImGui::GetDrawData());
  SDL_RenderPresent(renderer);
}

// Centres the dialog over the window that had the focus when it opened (its owner).
void PlaceOver(SDL_Window* window, SDL_Window* owner, int w, int h) {
  int x = SDL_WINDOWPOS_CENTERED, y = SDL_WINDOWPOS_CENTERED;
  if (owner) {
    int ox = 0, oy = 0, ow = 0, oh = 0;
    SDL_GetWindowPosition(owner, &ox, &oy);
    SDL_GetWindowSize(owner, &ow, &oh);
    x = std::max(0, ox + (ow - w) / 2);
    y = std::max(0, oy + (oh - h) / 2);
  }
  SDL_SetWindowPosition(window, x, y);
}

int Ceil(float v) { return static_cast<int>(v + 0.999f); }

#endif  // VELARN_HAVE_IMGUI

class Host : public DialogHost {
 public:
  int32_t RunModal(Dialog& dialog) override {
    dialog.ended = false;
    dialog.posted.clear();
#if VELARN_HAVE_IMGUI
    SDL_Window* owner = SDL_GetKeyboardFocus();
    // Made hidden and large, so that the first frames measure the content unclipped.
    SDL_Window* window = SDL_CreateWindow(dialog.title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, 1600,
                                          1200, SDL_WINDOW_HIDDEN);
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
    ImGui::StyleColorsLight();
    ImGui::GetStyle().WindowRounding = 0;
    ImGui::GetStyle().WindowBorderSize = 0;
    ImGui_ImplSDL2_InitForSDLRenderer(window);
    ImGui_ImplSDLRenderer_Init(renderer);
    const bool textInputWas = SDL_IsTextInputActive() == SDL_TRUE;

    dialog.OnInit();
    while (!dialog.ended && !dialog.posted.empty()) {  // what the initialisation posted
      int32_t id = dialog.posted.front();
      dialog.posted.pop_front();
      dialog.OnCommand(id, BN_CLICKED);
    }
    SDL_SetWindowTitle(window, dialog.title.c_str());
    auto font = std::make_unique<DialogFont>();
    auto pictures = std::make_unique<PictureTextures>(renderer);
    int32_t shownTab = -2;
    bool quit = false;
    Layout layout;
    bool shown = false;
    int width = 0, height = 0;
    int frames = 0;
    SDL_Event held{};  // a left press kept for the next frame
    bool haveHeld = false;
    while (!dialog.ended) {
      const uint32_t ourId = SDL_GetWindowID(window);
      Action action;
      bool enter = false;
      bool leftSeen = false;
      SDL_Event e;
      auto next = [&] {
        if (!haveHeld) return SDL_PollEvent(&e) != 0;
        e = held;
        haveHeld = false;
        return true;
      };
      while (next()) {
        if (e.type == SDL_WINDOWEVENT && e.window.event == SDL_WINDOWEVENT_CLOSE && e.window.windowID == ourId)
          action = {Action::Cancel, -1, 2, 0, {}};
        // The end of the program (a signal, the session closing) cancels the dialog and
        // goes on to the main loop once it is closed.
        if (e.type == SDL_QUIT) {
          quit = true;
          action = {Action::Cancel, -1, 2, 0, {}};
        }
        // Only the dialog's own events reach its controls (the owner's mouse moves would
        // hover them at the owner's coordinates).
        bool ours = true;
        if (e.type == SDL_KEYDOWN || e.type == SDL_KEYUP) ours = e.key.windowID == ourId;
        if (e.type == SDL_TEXTINPUT) ours = e.text.windowID == ourId;
        if (e.type == SDL_MOUSEBUTTONDOWN || e.type == SDL_MOUSEBUTTONUP) ours = e.button.windowID == ourId;
        if (e.type == SDL_MOUSEMOTION) ours = e.motion.windowID == ourId;
        if (e.type == SDL_MOUSEWHEEL) ours = e.wheel.windowID == ourId;
        if (e.type == SDL_WINDOWEVENT) ours = e.window.windowID == ourId;
        if (ours && (e.type == SDL_MOUSEBUTTONDOWN || e.type == SDL_MOUSEBUTTONUP) &&
            e.button.button == SDL_BUTTON_LEFT) {
          // A press waits for a later frame while the controls still see the button down
          // (or this frame let it go): between two presses they must see it up.
          if (e.type == SDL_MOUSEBUTTONDOWN && (leftSeen || layout.leftShownDown)) {
            held = e;
            haveHeld = true;
            break;
          }
          leftSeen = true;
          TakeLeftButton(e.button, layout);
        }
        if (ours) ImGui_ImplSDL2_ProcessEvent(&e);
        // Esc cancels and Enter presses the default button, also from an edit field (as
        // in a dialog manager); taken from the events, as a tap can begin and end between
        // two frames.
        if (ours && e.type == SDL_KEYDOWN && !e.key.repeat) {
          const SDL_Keycode k = e.key.keysym.sym;
          if (k == SDLK_ESCAPE) action = {Action::Cancel, -1, 2, 0, {}};
          else if ((k == SDLK_RETURN || k == SDLK_KP_ENTER) && dialog.Find(1))
            enter = true;
        }
      }
      if (action.kind == Action::None) {
        if (font->Update(dialog)) {
          ImGui_ImplSDLRenderer_DestroyFontsTexture();
          ImGui_ImplSDLRenderer_CreateFontsTexture();
        }
        ImVec2 size = BuildFrame(window, dialog, shownTab, action, *pictures, layout);
        // The window follows its content; it only grows, so tab changes do not jiggle it.
        // While a drop-down list is open it is taller still, as far as the list needs.
        int needW = std::max(width, Ceil(size.x)), needH = std::max(height, Ceil(size.y));
        const int listH = std::max(needH, Ceil(layout.openListBottom));
        if (++frames >= 2 && (needW != width || needH != height)) {
          width = needW;
          height = needH;
        }
        int shownW = 0, shownH = 0;
        SDL_GetWindowSize(window, &shownW, &shownH);
        if (frames >= 2 && (shownW != width || shownH != listH)) SDL_SetWindowSize(window, width, listH);
        // Shown from the third frame: a field that took the keyboard at the start has asked
        // for text by then, and text input is on before a key can reach the window.
        if (frames >= 3 && !shown) {
          PlaceOver(window, owner, width, height);  // once it has its size
          if (io.WantTextInput) SDL_StartTextInput();
          SDL_ShowWindow(window);
          SDL_RaiseWindow(window);
          shown = true;
        }
        if (shown) Present(renderer);
      }
      if (io.WantTextInput != (SDL_IsTextInputActive() == SDL_TRUE)) {
        if (io.WantTextInput) SDL_StartTextInput();
        else SDL_StopTextInput();
      }
      if (action.kind != Action::None) Apply(dialog, action);
      if (quit && !dialog.ended) dialog.End(2);
      // After this frame, so that text typed just before Enter is in its field first.
      if (enter && !dialog.ended) Apply(dialog, {Action::Press, -1, 1, 0, {}});
      if (!dialog.ended) {
        DispatchQueuedForModal();
        ImGui::SetCurrentContext(context);
        SDL_Delay(10);
      }
    }
    if (textInputWas) SDL_StartTextInput();
    else SDL_StopTextInput();
    pictures.reset();
    ImGui_ImplSDLRenderer_Shutdown();
    ImGui_ImplSDL2_Shutdown();
    font.reset();
    ImGui::DestroyContext(context);
    ImGui::SetCurrentContext(previous);
    SDL_DestroyRenderer(renderer);
    SDL_DestroyWindow(window);
    if (quit) {
      SDL_Event again{};
      again.type = SDL_QUIT;
      SDL_PushEvent(&again);
    }
    // The owner shows its picture again where the dialog was.
    if (owner)
      if (WindowHandle h = HandleOfSdlWindow(SDL_GetWindowID(owner))) Windows().Post(h, WM_PAINT, 0, 0);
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
