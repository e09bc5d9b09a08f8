// The platform font engine: what the text renderer asks of the system's fonts. One font
// is selected at a time; characters are measured and drawn one at a time, in CP932, as
// solid ink 0 onto an 8-bit raster whose paper the caller has filled (no anti-aliasing:
// the renderer does its own reduction).
#pragma once
#include <cstddef>
#include <cstdint>

class FontEngine {
 public:
  virtual ~FontEngine() = default;
  // face: CP932 face name. height: cell height in pixels; width: average character width
  // (a full-width character is about twice as wide); charset: 1 default, 128 Shift-JIS.
  // False when no font could be had (measuring then gives 0 and drawing nothing).
  virtual bool SelectFont(const char* face, int32_t height, int32_t width, int32_t charset) = 0;
  // Horizontal extent of one character (1 or 2 bytes of CP932) in the selected font.
  virtual int32_t TextExtent(const char* ch, size_t length) = 0;
  // Draws one character with its top at y and the centre of its advance at x, clipped
  // to the raster of w x h bytes, one stride apart.
  virtual void DrawChar(uint8_t* raster, int32_t w, int32_t h, int32_t stride, int32_t x, int32_t y, const char* ch,
                        size_t length) = 0;
  // A font file (physical path) made available to SelectFont for the rest of the run;
  // false when refused.
  virtual bool AddFontFile(const char* path) = 0;
  virtual void RemoveFontFile(const char* path) = 0;
};

// The engine in use: the text subsystem installs FreeType's unless a test set another.
inline FontEngine*& FontEngineSlot() {
  static FontEngine* engine = nullptr;
  return engine;
}
inline void SetFontEngine(FontEngine* engine) { FontEngineSlot() = engine; }
inline FontEngine* GetFontEngine() { return FontEngineSlot(); }
