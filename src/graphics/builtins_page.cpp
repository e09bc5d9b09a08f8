// Page and picture built-ins: pages made empty or from picture files, alpha pages,
// sizes, existence tests, drawing a picture file onto a page, releasing pages.
#include <cstring>
#include <string>

#include "foundation/sjis.h"
#include "graphics/bmp.h"
#include "graphics/builtins.h"
#include "graphics/builtins_common.h"
#include "graphics/builtins_texts.h"
#include "graphics/dirty.h"
#include "graphics/frontbuffer_link.h"
#include "graphics/image_cache.h"
#include "graphics/kernels.h"
#include "graphics/picname.h"
#include "graphics/png_loader.h"
#include "graphics/rcpic.h"
#include "vm/error.h"
#include "vm/runmode.h"

using namespace gfxbi;

namespace {

// Callbacks into the sprite code, handed over through SetGraphicsSpriteQueries. Each use tests its
// pointer first, so the page built-ins also run when no callback has been given.
GraphicsSpriteQueries gSprites;

constexpr size_t kNameBytes = 260;

// The script's name in a 260-byte buffer: at most 259 bytes, never half a character.
void CopyName(char out[kNameBytes], const char* name) {
  size_t n = 0;
  while (name[n] && n < kNameBytes - 1) {
    // A lead byte directly before the terminator counts as one byte; a step of two would carry the
    // scan past the end of the string.
    const size_t step = IsSjisLead(static_cast<uint8_t>(name[n])) && name[n + 1] ? 2 : 1;
    // With 258 single bytes followed by a two-byte character, n is 258 and the step would give
    // 260, over the limit of 259, so the copy ends at 258 and the character is dropped whole.
    if (n + step > kNameBytes - 1) break;
    n += step;
  }
  std::memcpy(out, name, n);
  out[n] = 0;
}

Page* NewPage(int32_t w, int32_t h, bool fullColor) {
  return fullColor ? CreateClearPage24(w, h, 0) : CreateClearPage8(w, h, 0);
}

// An alpha page that is attached but not owned is only detached here; whoever made it still has to
// release it. Clearing both fields keeps a later page_release from freeing the same page again.
void FreeOwnedAlpha(Page* page) {
  if (page->ownsAlpha && page->alphaPage) FreePage(page->alphaPage, 0);
  page->alphaPage = nullptr;
  page->ownsAlpha = 0;
}

int32_t CreatePageCommon(const char* name, const char* sizeMessage, bool withAlpha) {
  int32_t w = BuiltinArgInt(1), h = BuiltinArgInt(2);
  // The third argument chooses the depth: absent or nonzero gives a 24-bit page, 0 an 8-bit one.
  const bool fullColor = BuiltinArgc() < 3 || BuiltinArgInt(3) != 0;
  if (w <= 0 || h <= 0) {
    ScriptError("%s", sizeMessage);
    // A bad size is reported, but the script still gets a page: 0 by -5 becomes 1 by 1, and 0 by
    // 200 becomes 1 by 200.
    if (w <= 0) w = 1;
    if (h <= 0) h = 1;
  }
  Page* page = NewPage(w, h, fullColor);
  Page* alpha = page && withAlpha ? CreateClearPage8(w, h, 0) : nullptr;
  // The two pages succeed or fail together. When only the alpha page cannot be made, the picture
  // page is given back too and the script receives handle 0.
  if (!page || (withAlpha && !alpha)) {
    FreePage(page, 1);
    ScriptError(kMsgPageCreateFailed, name);
    return Done(0);
  }
  if (alpha) {
    page->alphaPage = alpha;
    // The flag hands the alpha page to its parent, so page_release and page_set_antidata free it
    // without the script ever holding its handle.
    page->ownsAlpha = 1;
  }
  return Done(static_cast<int32_t>(page->handle));
}

int32_t BiPageCreate(int32_t) { return CreatePageCommon("page_create", kMsgPageCreateSize, false); }
int32_t BiPageCreateWithAlfa(int32_t) {
  return CreatePageCommon("page_create_withalfa", kMsgPageCreateWithAlfaSize, true);
}

// A picture file as a new page; the 1 x 1 stand-in when it is missing or unreadable.
Page* LoadPictureOrStandIn(const char* given, bool* found) {
  char name[kNameBytes], path[kNameBytes];
  CopyName(name, given);
  *found = ResolveImageFile(name, path) == 0;
  Page* page = nullptr;
  if (!*found) ScriptError(kMsgPageCreateFileMissing, path);
  else page = LoadImageCopy(path);
  if (!page) page = NewPage(1, 1, !IsAlphaName(path));
  return page;
}

int32_t CreateFileCommon(bool withAlpha) {
  bool found = false;
  const char* given = BuiltinArgString(1);
  Page* page = LoadPictureOrStandIn(given, &found);
  if (!page) {
    ScriptError(kMsgPageCreateFailed, "page_create_file");
    return Done(0);
  }
  if (found && withAlpha) {
    char name[kNameBytes], path[kNameBytes];
    CopyName(name, given);
    const std::string companion = PicBaseName(name) + "_";
    // Having no companion is normal and raises no script error; the page is then returned as
    // loaded.
    if (ResolveImageFile(companion.c_str(), path) == 0) {
      Page* alpha = LoadImageCopy(path);
      // Only an 8-bit page of the picture's size can serve as its alpha page.
      if (alpha && alpha->is8bit && alpha->width == page->width && alpha->height == page->height) {
        page->alphaPage = alpha;
        page->ownsAlpha = 1;
      } else {
        FreePage(alpha, 0);
      }
    }
  }
  return Done(static_cast<int32_t>(page->handle));
}

int32_t BiPageCreateFileWithAlfa(int32_t) { return CreateFileCommon(true); }
int32_t BiPageCreateFile(int32_t) { return CreateFileCommon(false); }

bool ShowsOnScreen(const Page* page) {
  if (CurrentFrontbuffer() == page) return true;
  return false;
}

// Frees a page and its owned alpha page, but only after checking that no sprite depends on it and
// that it is not the front buffer. A refused release reports the reason and leaves the page
// untouched.
int32_t BiPageRelease(int32_t) {
  Page* page = ArgPage(1);
  if (!page) {
    ScriptError("%s", kMsgPageReleaseMissing);
    return Done();
  }
  // The front buffer is left out of the reference test so that it gets its own message further
  // down. When it is also a sprite's source, the in-use message comes first.
  const DirtyCellMap* map = FindDirtyMap(page);
  if ((gSprites.isPageUsedBySprite && gSprites.isPageUsedBySprite(page)) ||
      (map && map->refCount > 0 && !ShowsOnScreen(page))) {
    // A sprite's source, or the page a sprite draws onto: freeing it would leave the
    // sprite pointing at nothing.
    ScriptError("%s", kMsgPageReleaseUsed);
    return Done();
  }
  if (ShowsOnScreen(page)) {
    ScriptError("%s", kMsgPageReleaseFrontbuffer);
    return Done();
  }
  // The alpha page goes first because its pointer is read from the page. A page attached by
  // page_set_antidata is not owned and survives its parent.
  if (page->ownsAlpha && page->alphaPage) FreePage(page->alphaPage, 0);
  FreePage(page, 0);
  return Done();
}

int32_t BiPageDrawmode(int32_t) {
  Page* page = ArgPage(1);
  if (!page) {
    ScriptError("%s", kMsgPageDrawmodeMissing);
    return Done();
  }
  if (page->is8bit) {
    ScriptError("%s", kMsgPageDrawmode8bit);
    return Done();
  }
  const int32_t mode = BuiltinArgInt(2);
  // Setting the mode already in force does nothing, so a script may repeat the call each frame
  // without causing redraws. A real change marks the whole page.
  if (mode != page->drawMode) {
    page->drawMode = mode;
    const PageRect all{0, 0, page->width, page->height};
    MarkPageDirty(page, &all);
  }
  return Done();
}

int32_t BiPageSetAntidata(int32_t) {
  Page* page = ArgPage(1);
  if (!page) {
    ScriptError("%s", kMsgAntidataParentMissing);
    return Done();
  }
  const uint32_t alphaHandle = static_cast<uint32_t>(BuiltinArgInt(2));
  // Handle 0 means detach: an owned alpha page is freed, a borrowed one merely let go.
  if (alphaHandle == 0) {
    FreeOwnedAlpha(page);
    return Done();
  }
  Page* alpha = PageFromHandle(alphaHandle);
  if (!alpha) {
    ScriptError("%s", kMsgAntidataAlphaMissing);
    return Done();
  }
  if (!alpha->is8bit) {
    ScriptError("%s", kMsgAntidataNot8bit);
    return Done();
  }
  if (alpha->width != page->width || alpha->height != page->height) {
    ScriptError("%s", kMsgAntidataSize);
    return Done();
  }
  // The owned page goes first, unless it is the one being attached again.
  if (page->alphaPage != alpha) FreeOwnedAlpha(page);
  page->alphaPage = alpha;
  // The script keeps ownership of the page it attaches. This also holds when it hands back the
  // alpha page that page_create_withalfa made: the page stays attached, but page_release no longer
  // frees it.
  page->ownsAlpha = 0;
  return Done();
}

int32_t BiGetAlfapage(int32_t) {
  const uint32_t value = static_cast<uint32_t>(BuiltinArgInt(1));
  // The argument may be a sprite or a page handle, and the sprite reading is tried first. If it
  // names a sprite whose source page is no longer valid, the call reports an error and does not
  // try the value as a page handle.
  Page* page = gSprites.spriteSource ? gSprites.spriteSource(value) : nullptr;
  if (!page) page = PageFromHandle(value);
  else if (IsPageInvalid(page->handle)) page = nullptr;
  if (!page) {
    ScriptError("%s", kMsgGetAlfapageMissing);
    return Done();
  }
  return Done(static_cast<int32_t>(PageHandle(page->alphaPage)));
}

int32_t BiPageLenX(int32_t) {
  const Page* page = ArgPage(1);
  if (!page) {
    ScriptError("%s", kMsgPageLenXMissing);
    return Done();
  }
  return Done(page->width);
}

int32_t BiPageLenY(int32_t) {
  const Page* page = ArgPage(1);
  if (!page) {
    ScriptError("%s", kMsgPageLenYMissing);
    return Done();
  }
  return Done(page->height);
}

// Raises no script error for a bad handle, so scripts can use it to probe one before calling the
// other page built-ins.
int32_t BiPageIsExist(int32_t) { return Done(IsPageInvalid(static_cast<uint32_t>(BuiltinArgInt(1))) ? 0 : 1); }

int32_t BiPicIsExist(int32_t) {
  char name[kNameBytes], path[kNameBytes];
  CopyName(name, BuiltinArgString(1));
  return Done(ResolveImageFile(name, path) == 0 ? 1 : 0);
}

// Width or height of a resolved picture: the cached page first, else the format's reader.
int32_t PictureSize(const char* path, bool width) {
  if (const Page* cached = FindCachedImagePage(path)) return width ? cached->width : cached->height;
  const std::string ext = PicExtension(path);
  if (PicNameEquals(ext.c_str(), ".png")) return width ? GetPngWidth(path) : GetPngHeight(path);
  if (PicNameEquals(ext.c_str(), ".bmp")) return width ? GetBmpWidth(path) : GetBmpHeight(path);
  // Whatever is neither .png nor .bmp, a name without extension included, goes to this reader.
  return width ? GetPicWidth(path) : GetPicHeight(path);
}

int32_t PicLen(bool width) {
  char name[kNameBytes], path[kNameBytes];
  CopyName(name, BuiltinArgString(1));
  int32_t reports = 0;
  while (ResolveImageFile(name, path) != 0) {
    if (GetRunMode() != RUN_MODE_DEVELOPMENT) return Done(1);
    // Retry resolves again; unattended runs stop after their bound.
    const int32_t limit = GetScriptRetryLimit();
    // With a limit of 3 the script error appears three times and the fourth failed lookup returns
    // 1. A limit of 0 or less repeats until the file turns up.
    if (limit > 0 && reports >= limit) return Done(1);
    ScriptError(kMsgPicLenMissing, path);
    ++reports;
  }
  return Done(PictureSize(path, width));
}

int32_t BiPicLenX(int32_t) { return PicLen(true); }
int32_t BiPicLenY(int32_t) { return PicLen(false); }

int32_t BiPicKeySet(int32_t) {
  const char* key = BuiltinArgString(1);
  if (key && *key) SetPicKey(key);
  return Done();
}

int32_t BiPicUnpack(int32_t) {
  Page* page = ArgPage(1);
  if (!page) {
    ScriptError("%s", kMsgPicUnpackPageMissing);
    return Done();
  }
  char name[kNameBytes], path[kNameBytes];
  CopyName(name, BuiltinArgString(2));
  if (ResolveImageFile(name, path) != 0) {
    ScriptError(kMsgPicUnpackFileMissing, path);
    return Done();
  }
  // Tested before anything is loaded, so this refusal has no shared picture to give back.
  if (IsFullColorImage(path) && page->is8bit) {
    ScriptError(kMsgPicUnpack24To8, path);
    return Done();
  }
  const int32_t w = PictureSize(path, true), h = PictureSize(path, false);
  PageRect s{0, 0, w, h};
  PageRect d{BuiltinArgInt(3), BuiltinArgInt(4), w, h};
  // Each successful shared load needs its own ReleaseImageShared, so after this point the function
  // must run through to its end and not return early with a picture in hand.
  Page* picture = LoadImageShared(path);
  if (!picture) return Done();
  Page* companion = nullptr;
  char alphaPath[kNameBytes];
  const std::string alphaName = PicBaseName(path) + "_";
  if (ResolveImageFile(alphaName.c_str(), alphaPath) == 0) companion = LoadImageShared(alphaPath);
  // A companion of the wrong depth or size is dropped without a message, and the picture is then
  // drawn as a plain copy.
  if (companion && (!companion->is8bit || companion->width != picture->width || companion->height != picture->height)) {
    ReleaseImageShared(companion);
    companion = nullptr;
  }
  // ClipRectPair returns true when nothing is left to draw. Otherwise it has trimmed both
  // rectangles, and the trimmed d is also the area marked dirty.
  if (!ClipRectPair(picture, &s, page, &d)) {
    // The alpha blend writes 24-bit pixels; onto an 8-bit page the picture is copied.
    if (companion && !page->is8bit) AlphaBlendCopyWith(picture, companion, &s, page, &d, 0);
    else CopyPageRect(picture, &s, page, &d);
    MarkPageDirty(page, &d);
  }
  ReleaseImageShared(companion);
  ReleaseImageShared(picture);
  return Done();
}

// One row per script built-in. RegisterPageBuiltins takes the row count from the array itself, so
// a new row needs no other change.
const BuiltinEntry kPageBuiltins[] = {
    {0x83D81F59u, "page_create", BiPageCreate, nullptr},
    {0xF94B3586u, "page_create_withalfa", BiPageCreateWithAlfa, nullptr},
    {0x57EFA275u, "page_create_file_withalfa", BiPageCreateFileWithAlfa, nullptr},
    {0xDAD96289u, "page_create_file", BiPageCreateFile, nullptr},
    {0xC50DFD06u, "page_release", BiPageRelease, nullptr},
    {0x5E4E3063u, "page_drawmode", BiPageDrawmode, nullptr},
    {0xF9705332u, "page_set_antidata", BiPageSetAntidata, nullptr},
    {0x70612DB5u, "get_alfapage", BiGetAlfapage, nullptr},
    {0xF8FD08F6u, "page_len_x", BiPageLenX, nullptr},
    {0x65F2E980u, "page_len_y", BiPageLenY, nullptr},
    {0x8D84B83Fu, "page_is_exist", BiPageIsExist, nullptr},
    {0xD3C06820u, "pic_is_exist", BiPicIsExist, nullptr},
    {0x539B07BCu, "pic_len_x", BiPicLenX, nullptr},
    {0xCE94E6CAu, "pic_len_y", BiPicLenY, nullptr},
    {0x7A7B6ED4u, "pic_key_set", BiPicKeySet, nullptr},
    {0x5EB974F7u, "pic_unpack", BiPicUnpack, nullptr},
};

}  // namespace

// Replaces the whole set at once; a callback left null in the new set is switched off.
// InstallSpriteSystem makes this call.
void SetGraphicsSpriteQueries(const GraphicsSpriteQueries& queries) { gSprites = queries; }

bool RegisterPageBuiltins() { return RegisterBuiltinTable(kPageBuiltins, sizeof(kPageBuiltins) / sizeof(kPageBuiltins[0])); }

bool RegisterGraphicsBuiltins() {
  // Both results are stored before they are combined, so the second table is registered even when
  // the first one fails.
  const bool pages = RegisterPageBuiltins();
  const bool grp = RegisterGrpBuiltins();
  return pages && grp;
}
