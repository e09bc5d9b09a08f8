// The font built-ins: anti-aliasing mode, added font files, the fontout family and the
// glyph cache switch.
#include <cstdio>
#include <cstring>
#include <string>

#include "foundation/content.h"
#include "platform/files.h"
#include "platform/font_engine.h"
#include "text/font.h"
#include "text/glyph_cache.h"
#include "text/texts.h"
#include "vm/dispatch.h"
#include "vm/error.h"

namespace {

// Lets scripts add font files and draw text straight onto a page. The fontout handlers share the
// record on top of a stack: a script pushes one, sets its place, colour and font, draws, then pops
// it. When there is no top record, the setting and drawing handlers change nothing and still push
// 0. Added files are remembered in a linked list so that RemoveFont can later withdraw them from
// the font engine.
struct AddedFont {
  char path[260];
  AddedFont* next;
};
AddedFont* gAddedFonts = nullptr;

bool CanOpen(const std::string& path) {
  FILE* f = plat::OpenRegularStream(PhysicalName(path.c_str()).c_str());
  if (!f) return false;
  std::fclose(f);
  return true;
}

int32_t Done() {
  PushInt(0);
  return BUILTIN_DONE;
}

int32_t SetAntiUse(int32_t) {
  gAntialiasMode = BuiltinArgInt(1);
  return Done();
}

// Tries the name as given, then under font\. If neither opens, the error is reported and nothing
// is added.
int32_t LoadFont(int32_t) {
  const char* name = BuiltinArgString(1);
  std::string path = name;
  if (!CanOpen(path)) {
    path = std::string("font\\") + name;
    if (!CanOpen(path)) {
      ScriptError(kMsgLoadFontMissing, name);
      return Done();
    }
  }
  auto* f = new AddedFont{};
  std::snprintf(f->path, sizeof f->path, "%s", path.c_str());
  f->next = gAddedFonts;
  gAddedFonts = f;
  // Uses the stored path rather than the longer-lived string, so RemoveFont later resolves exactly
  // the same text.
  GetTextFontEngine()->AddFontFile(PhysicalName(f->path).c_str());
  return Done();
}

int32_t FontoutPush(int32_t) {
  PushFontRecord();
  return Done();
}

int32_t FontoutPop(int32_t) {
  PopFontRecord();
  return Done();
}

int32_t FontoutLocate(int32_t) {
  FontRecord* r = TopFontRecord();
  if (!r) return Done();
  Page* page = PageFromHandle(static_cast<uint32_t>(BuiltinArgInt(1)));
  if (!page) {
    ScriptError("%s", kMsgFontoutLocatePage);
    page = TextFrontbuffer();
  }
  r->page = page;
  r->x = BuiltinArgInt(2);
  r->y = BuiltinArgInt(3);
  return Done();
}

int32_t FontoutColor(int32_t argc) {
  FontRecord* r = TopFontRecord();
  if (!r) return Done();
  r->colour = static_cast<uint32_t>(BuiltinArgInt(1));
  r->effect = argc >= 2 ? BuiltinArgInt(2) : -1;
  return Done();
}

int32_t FontoutFont(int32_t argc) {
  FontRecord* r = TopFontRecord();
  if (!r) return Done();
  const char* face = BuiltinArgString(1);
  SetRecordFace(r, face);
  // Tests the face as stored in the record, which may be shorter than the argument.
  r->bold = std::strstr(r->face, kMincho) ? 1 : 0;
  r->size = argc >= 2 ? BuiltinArgInt(2) : 20;
  r->width = argc >= 3 ? BuiltinArgInt(3) : r->size / 2;
  r->lineHeight = argc >= 4 ? BuiltinArgInt(4) : static_cast<int32_t>(int64_t{r->size} * 5 / 4);
  r->flag = argc >= 5 ? BuiltinArgInt(5) : 0;
  // Comes last because the test is handed the whole record, whose size, width and flag must
  // already be set.
  r->cacheUsable = TestCacheUsable(r);
  return Done();
}

int32_t Fontout(int32_t argc) {
  FontRecord* r = TopFontRecord();
  if (!r) return Done();
  // The page may have been released since fontout_locate stored it, so it is checked before each
  // drawing.
  if (!IsLivePage(r->page)) {
    ScriptError("%s", kMsgFontoutPage);
    return Done();
  }
  const char* text = BuiltinArgString(1);
  if (argc >= 3) {
    const int32_t w = BuiltinArgInt(2), h = BuiltinArgInt(3);
    const int32_t align = argc >= 4 ? BuiltinArgInt(4) : 0;
    int32_t total = 0;
    MeasureText(r, text, 0, &total, nullptr);
    const int32_t y0 = r->y;
    // With w 200 and a text width of 80, -2 moves x by 120 to the right edge, -1 leaves it, and
    // other values centre it by 60.
    if (align == -2) r->x += w - total;
    else if (align != -1) r->x += (w - total) / 2;
    r->y += (h - r->size) / 2;
    PageRect drawn;
    r->x += RenderText(r, r->page, text, &drawn, 0);
    // Only the vertical centring is undone; x stays behind the drawn text, so the next fontout
    // continues on the same line.
    r->y = y0;
  } else {
    PageRect drawn;
    r->x += RenderText(r, r->page, text, &drawn, 0);
  }
  return Done();
}

int32_t SetFontCacheBuiltin(int32_t) {
  SetFontCache(BuiltinArgString(1), BuiltinArgInt(2), BuiltinArgInt(3));
  return Done();
}

const BuiltinEntry kFontBuiltins[] = {
    {0x7D8B2C41u, "set_anti_use", SetAntiUse, nullptr},   {0x877445CEu, "load_font", LoadFont, nullptr},
    {0xB75C3B5Fu, "fontout_push", FontoutPush, nullptr},  {0x9A661709u, "fontout_pop", FontoutPop, nullptr},
    {0x57F6310Du, "fontout_locate", FontoutLocate, nullptr}, {0x90816C6Eu, "fontout_color", FontoutColor, nullptr},
    {0xE186D19Au, "fontout_font", FontoutFont, nullptr},  {0x35A89417u, "fontout", Fontout, nullptr},
    {0x098399F2u, "set_font_cache", SetFontCacheBuiltin, nullptr},
};

}  // namespace

void RemoveFont() {
  while (gAddedFonts) {
    // The link is read before the node is deleted. The list ends up empty, so a second call does
    // nothing.
    AddedFont* next = gAddedFonts->next;
    GetTextFontEngine()->RemoveFontFile(PhysicalName(gAddedFonts->path).c_str());
    delete gAddedFonts;
    gAddedFonts = next;
  }
}

bool RegisterFontBuiltins() { return RegisterBuiltinTable(kFontBuiltins, sizeof kFontBuiltins / sizeof kFontBuiltins[0]); }
