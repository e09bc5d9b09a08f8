// The development status bar: a light strip along the bottom of the client area, from the
// window's first status text on, with that text in the UI font, drawn through FreeType
// into a texture that is made again only when the text changes.
#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "platform/sdl/sdl_internal.h"

namespace plat::sdl {
namespace {

constexpr int kBarHeight = 22;
constexpr int kTextPixels = 15;

uint32_t NextCodepoint(const std::string& s, size_t& i) {
  auto c = static_cast<uint8_t>(s[i]);
  int extra = c < 0x80 ? 0 : (c & 0xE0) == 0xC0 ? 1 : (c & 0xF0) == 0xE0 ? 2 : 3;
  uint32_t code = extra == 0 ? c : extra == 1 ? (c & 0x1Fu) : extra == 2 ? (c & 0x0Fu) : (c & 0x07u);
  ++i;
  for (int k = 0; k < extra && i < s.size() && (static_cast<uint8_t>(s[i]) & 0xC0) == 0x80; ++k, ++i)
    code = (code << 6) | (static_cast<uint8_t>(s[i]) & 0x3Fu);
  return code;
}

class BarFont {
 public:
  BarFont() {
    std::string path = JapaneseFontPath();
    if (path.empty() || FT_Init_FreeType(&library_) != 0) return;
    if (FT_New_Face(library_, path.c_str(), 0, &face_) != 0) face_ = nullptr;
    else FT_Set_Pixel_Sizes(face_, 0, kTextPixels);
  }
  ~BarFont() {
    if (face_) FT_Done_Face(face_);
    if (library_) FT_Done_FreeType(library_);
  }
  // The text as alpha coverage (0 clear, 255 ink), at most maxWidth pixels wide.
  std::vector<uint8_t> Render(const std::string& utf8, int maxWidth, int* width, int* height) {
    *width = *height = 0;
    if (!face_) return {};
    const int h = kBarHeight - 4;
    const int baseline = static_cast<int>(face_->size->metrics.ascender >> 6) + (h - kTextPixels) / 2 - 1;
    std::vector<uint8_t> alpha(static_cast<size_t>(maxWidth) * h, 0);
    int pen = 0;
    for (size_t i = 0; i < utf8.size() && pen < maxWidth;) {
      uint32_t code = NextCodepoint(utf8, i);
      if (FT_Load_Char(face_, code, FT_LOAD_RENDER) != 0) continue;
      const FT_GlyphSlot g = face_->glyph;
      for (unsigned r = 0; r < g->bitmap.rows; ++r) {
        int y = baseline - g->bitmap_top + static_cast<int>(r);
        if (y < 0 || y >= h) continue;
        for (unsigned c = 0; c < g->bitmap.width; ++c) {
          int x = pen + g->bitmap_left + static_cast<int>(c);
          if (x < 0 || x >= maxWidth) continue;
          uint8_t& a = alpha[static_cast<size_t>(y) * maxWidth + x];
          a = std::max(a, g->bitmap.buffer[static_cast<int64_t>(r) * g->bitmap.pitch + c]);
        }
      }
      pen += static_cast<int>(g->advance.x >> 6);
    }
    *width = std::min(pen, maxWidth);
    *height = h;
    return alpha;
  }

 private:
  FT_Library library_ = nullptr;
  FT_Face face_ = nullptr;
};

struct Shown {
  SDL_Renderer* renderer = nullptr;
  std::string text;
  int maxWidth = 0;
  SDL_Texture* texture = nullptr;
  int width = 0, height = 0;
};

std::map<WindowHandle, Shown>& ShownBars() {
  static std::map<WindowHandle, Shown> bars;
  return bars;
}

SDL_Texture* TextTexture(Shown& s, SDL_Renderer* renderer, const std::string& text, int maxWidth) {
  if (s.renderer != renderer) s = Shown{};  // a new renderer: the old one took its textures along
  if (s.texture && s.text == text && s.maxWidth == maxWidth) return s.texture;
  if (s.texture) SDL_DestroyTexture(s.texture);
  s = Shown{renderer, text, maxWidth, nullptr, 0, 0};
  static BarFont font;
  int w = 0, h = 0;
  std::vector<uint8_t> alpha = font.Render(text, maxWidth, &w, &h);
  if (w <= 0 || h <= 0) return nullptr;
  std::vector<uint32_t> argb(static_cast<size_t>(w) * h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) argb[static_cast<size_t>(y) * w + x] = uint32_t{alpha[static_cast<size_t>(y) * maxWidth + x]} << 24;
  s.texture = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STATIC, w, h);
  if (!s.texture) return nullptr;
  SDL_UpdateTexture(s.texture, nullptr, argb.data(), w * 4);
  SDL_SetTextureBlendMode(s.texture, SDL_BLENDMODE_BLEND);
  s.width = w;
  s.height = h;
  return s.texture;
}

}  // namespace

int StatusBarHeight() { return kBarHeight; }

void DrawStatusBar(WindowHandle window, SDL_Renderer* renderer) {
  WindowSystem& windows = Windows();
  // In full screen the bar lies below the screen, as the desktop-sized window shows none.
  if (!renderer || windows.IsFullscreen(window)) return;
  // The bar is there from the first text on (development mode), empty or not.
  const std::string text = windows.GetStatusText(window);
  auto& bars = ShownBars();
  if (text.empty() && !bars.count(window)) return;
  int w = 0, h = 0;
  if (SDL_GetRendererOutputSize(renderer, &w, &h) != 0 || w <= 0 || h < kBarHeight) return;
  const SDL_Rect bar{0, h - kBarHeight, w, kBarHeight};
  SDL_SetRenderDrawColor(renderer, 240, 240, 240, 255);
  SDL_RenderFillRect(renderer, &bar);
  SDL_SetRenderDrawColor(renderer, 160, 160, 160, 255);
  SDL_RenderDrawLine(renderer, 0, bar.y, w - 1, bar.y);
  Shown& shown = bars[window];
  if (text.empty()) return;
  if (SDL_Texture* t = TextTexture(shown, renderer, text, std::max(1, w - 8))) {
    const SDL_Rect at{4, bar.y + (kBarHeight - shown.height) / 2 + 1, shown.width, shown.height};
    SDL_RenderCopy(renderer, t, nullptr, &at);
  }
}

}  // namespace plat::sdl
