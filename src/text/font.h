// Fonts and glyph rendering: the font record, the per-thread font stacks, the platform
// font selection, measuring, and the renderer with its anti-aliasing and effect modes.
#pragma once
#include <cstddef>
#include <cstdint>

#include "graphics/page.h"

class FontEngine;

struct FontRecord {
  char face[32];
  int32_t flag;        // message-window justify flag
  int32_t bold;        // 1 when the face contains the Mincho name: overstrike
  int32_t size;        // character height (one line of coverage)
  int32_t width;       // character width given to the platform font
  int32_t lineHeight;
  uint32_t colour;     // 0x00BBGGRR
  int32_t effect;      // colour in bits 0..23, mode in bits 24..30; -1 none
  int32_t noWait;
  int32_t speed;
  Page* page;
  int32_t x, y;
  int32_t areaX, areaY, areaW, areaH;
  int32_t indent;
  int32_t cacheUsable;
  FontRecord* previous;
};

// The message window's record (all zero until a script sets it).
extern FontRecord gConsole;
// 0: 1x; 2: 1x while skipping, else 4x; anything else: 4x.
extern int32_t gAntialiasMode;
// A justified message line's width (set by the layout, used once by RenderText).
extern int32_t gLineWidthOverride;

// The record every new one is copied from (page null).
const FontRecord& FontTemplate();
// Copies a face name, cut at 31 bytes on a character boundary.
void SetRecordFace(FontRecord* record, const char* face);
// The drawing factor (1 or 4) for this moment.
int32_t AntialiasFactor();
// 1 when the loaded glyph cache serves this record at the current factor.
int32_t TestCacheUsable(const FontRecord* record);

int32_t SelectGlyphFont(FontRecord* record, int32_t m);
// The advance of one character (1 or 2 bytes). reduceSingle: a single-byte character's
// platform extent is reduced by 1 (measuring); the layout does not reduce.
int32_t CharAdvance(const FontRecord* record, const char* ch, size_t length, int32_t m, bool usable,
                    bool reduceSingle);
int32_t MeasureText(FontRecord* record, const char* text, int keepAdvances, int32_t* width, int32_t* height);
// The advances kept by the last measuring with keepAdvances, and their count.
const int32_t* KeptAdvances(int32_t* count);
int32_t RenderText(FontRecord* record, Page* target, const char* text, PageRect* drawn, int keepAdvances);
void FreeLineBuffer();
// Removes every added font file; a shutdown step.
void RemoveFont();
void NoOpHook();
// True when the page is in the page list (records keep pages by address).
bool IsLivePage(const Page* page);
// Forgets the platform font, the line buffer and the anti-aliasing mode (tests).
void ResetFontStateForTests();
// Font built-ins and set_font_cache.
bool RegisterFontBuiltins();

// The 4 x 4 reduction: output column j of row i from raster rows 4i..4i+3 and columns
// col0 + 4j..col0 + 4j + 3, inner four pixels weighted twice, divided by 20. Raster
// pixels outside the raster count as paper.
void ReduceRaster4(const uint8_t* raster, int32_t rw, int32_t rh, int32_t stride, int32_t col0, int32_t cols,
                   int32_t rows, uint8_t* out, int32_t outStride);

// The font engine in use (the installed one, else FreeType's).
FontEngine* GetTextFontEngine();

// What the text subsystem reads from elsewhere; unset hooks read as 0 / do nothing.
struct TextHooks {
  int (*fontBold)() = nullptr;    // user setting FontBold
  int (*fontShadow)() = nullptr;  // user setting FontShadow
  int (*fuchidori)() = nullptr;   // user setting Fuchidori
  int (*shouldSkip)() = nullptr;  // default: the VM's ShouldSkip
  Page* (*frontbuffer)() = nullptr;  // default: the screen's frontbuffer
  void (*showScriptPosition)() = nullptr;
  void (*appendTextReport)(const char* text) = nullptr;
  void (*resetTextReport)() = nullptr;
  void (*playMessageVoice)(const char* file, int32_t loop, int32_t force, int32_t male, int32_t mute) = nullptr;
  // The live backlog (40,000 bytes); default: the text subsystem's own buffer.
  uint8_t* (*backlogBuffer)() = nullptr;
};
void SetTextHooks(const TextHooks& hooks);
TextHooks& GetTextHooks();
Page* TextFrontbuffer();

// Per-thread font stacks (the fontout built-ins).
FontRecord* TopFontRecord();  // pushes a template record first when the stack is empty
void PushFontRecord();
void PopFontRecord();
