/*
 * Gives scripts their sprite and screen-view commands and connects the sprite system to the
 * virtual machine. A typical command looks its sprite up by handle, writes the new state into the
 * sprite's fields and leaves the gradual change to later sprite updates; sprite_paste is different
 * and draws at once. Moves, fades, scalings and cell animations are recorded as a table or target,
 * a start time and a state of 1, and the wait commands poll that state. The screen commands share
 * gClientView, so client_view_window has to run before client_display_window. InstallSpriteSystem
 * supplies the clock that all start times come from.
 */
#include "graphics/builtins_sprite.h"

#include <cstring>
#include <string>

#include "foundation/env.h"
#include "foundation/sjis.h"
#include "graphics/builtins.h"
#include "graphics/compositor.h"
#include "graphics/dirty.h"
#include "graphics/frontbuffer_link.h"
#include "graphics/image_cache.h"
#include "graphics/picname.h"
#include "graphics/screen.h"
#include "graphics/sprite.h"
#include "vm/dispatch.h"
#include "vm/error.h"
#include "vm/interp.h"
#include "vm/runmode.h"
#include "vm/script_clock.h"
#include "vm/thread.h"
#include "vm/value.h"

namespace {

// Messages are kept in UTF-8 here and reported as CP932.
void Report(const char8_t* utf8) {
  const std::string text = Utf8ToCp932(reinterpret_cast<const char*>(utf8));
  ScriptError("%s", text.c_str());
}
// The name is joined in as it stands because it comes from the script in the script's own
// encoding; only the fixed text around it is converted.
void ReportWithName(const char8_t* before, const char* name, const char8_t* after) {
  const std::string text = Utf8ToCp932(reinterpret_cast<const char*>(before)) + name +
                           Utf8ToCp932(reinterpret_cast<const char*>(after));
  // The finished text is passed as an argument and not as the format, so a percent sign in a file
  // name is printed and not interpreted.
  ScriptError("%s", text.c_str());
}

// These three read one member of the argument directly, with no conversion and no type check. A
// script must therefore pass a real float wherever ArgF is used.
int32_t ArgI(int32_t i) { return BuiltinArg(i)->i; }
uint32_t ArgU(int32_t i) { return BuiltinArg(i)->u; }
float ArgF(int32_t i) { return BuiltinArg(i)->f; }

int32_t Done(int32_t v = 0) {
  // Exactly one result is pushed for each finished built-in. A path that returns BUILTIN_RETRY
  // must not come through here, or each retry would leave another value behind.
  PushInt(v);
  return BUILTIN_DONE;
}

// The sprite of argument i, or null after the built-in's missing-sprite report.
Sprite* SpriteArg(int32_t i, const char8_t* missing) {
  Sprite* s = SpriteFromHandle(ArgU(i));
  if (!s && missing) Report(missing);
  return s;
}

int32_t Now() { return SpriteClockNow(); }
int FreezeCountHook() { return GetSpriteFreezeCount(); }

// ---- visibility ----

int32_t SpritePush(int32_t argc) {
  // Without arguments every sprite in the list is hidden one level deeper. The count runs
  // downwards from 0, the visible state, so hiding nests: after two pushes it is -2 and two pops
  // are needed.
  if (argc == 0) {
    for (Sprite* s = GetSpriteListHead(); s; s = s->next) --s->hiddenCount;
  } else if (argc == 1) {
    if (Sprite* s = SpriteArg(1, u8"sprite_push: スプライトが存在しません")) --s->hiddenCount;
  }
  return Done();
}

void Pop(Sprite* s) {
  // From -2 the first pop gives -1 and the sprite stays hidden; the second gives 0 and marks its
  // cell for redrawing. Surplus pops stop at 0, so they cannot cancel a later push.
  if (s->hiddenCount < 0) ++s->hiddenCount;
  if (s->hiddenCount == 0) MarkSpriteCell(s);
}

int32_t SpritePop(int32_t argc) {
  if (argc == 0) {
    for (Sprite* s = GetSpriteListHead(); s; s = s->next) Pop(s);
  } else if (argc == 1) {
    if (Sprite* s = SpriteArg(1, u8"sprite_pop: スプライトが存在しません")) Pop(s);
  }
  return Done();
}

// ---- creation ----

Sprite* CreateFromPage(int32_t argc) {
  Page* page = PageFromHandle(ArgU(1));
  if (!page) {
    Report(u8"sprite_create : ページが存在しません");
    return nullptr;
  }
  // A wrong argument count is reported but does not stop the creation. Two to four arguments are
  // treated like one, and more than six like six.
  if (argc != 1 && argc != 5 && argc != 6)
    Report(u8"sprite_create : パラメータは１個か５個か６個(_no, _x, _y, _xl, _y, _topage)のどれかにして下さい");
  int32_t x = 0, y = 0, w = page->width, h = page->height;
  if (argc >= 5) {
    x = ArgI(2);
    y = ArgI(3);
    w = ArgI(4);
    h = ArgI(5);
  }
  Page* dest;
  if (argc >= 6) {
    dest = PageFromHandle(ArgU(6));
    if (!dest) {
      Report(u8"sprite_create : 転送先ページが存在しません");
      return nullptr;
    }
  } else {
    // Without a sixth argument the sprite draws onto the front buffer.
    dest = GetFrontbuffer();
  }
  if (w <= 0 || h <= 0) {
    Report(u8"sprite_create : 大きさが０以下のスプライトは作成できません");
    // As with page_create, a bad size is raised to 1 after the report and the sprite is still
    // made.
    if (w < 1) w = 1;
    if (h < 1) h = 1;
  }
  return CreateSprite(page, x, y, w, h, dest);
}

int32_t SpriteCreate(int32_t argc) {
  Sprite* s = CreateFromPage(argc);
  return Done(s ? static_cast<int32_t>(s->handle) : 0);
}

int32_t SpriteCreateExt(int32_t argc) {
  Sprite* s = CreateFromPage(argc);
  // A transformed sprite is drawn from its own rendered page and not straight from the source
  // cell; sprite_paste shows the difference.
  if (s) s->transformed = 1;
  return Done(s ? static_cast<int32_t>(s->handle) : 0);
}

// Undoes a picture load on the failure paths of CreateFromFile. The owned alpha page is freed
// before its parent because the pointer is read from the parent.
void FreeLoaded(Page* page) {
  if (!page) return;
  if (page->alphaPage && page->ownsAlpha) FreePage(page->alphaPage, 1);
  FreePage(page, 1);
}

// Loads a picture, attaches its alpha companion and makes a sprite that owns the result. Until the
// sprite exists the loaded page belongs to this function, so each failure exit after the load has
// to free it.
Sprite* CreateFromFile(int32_t argc) {
  const char* name = BuiltinArgString(1);
  char path[260];
  Page* page = nullptr;
  // Each round resolves the name again, so a file added while the error is showing is picked up.
  // With a limit of 3 the error is reported three times before the call gives up; a limit of 0
  // never gives up.
  for (int32_t attempt = 1;; ++attempt) {
    if (ResolveImageFile(name, path) == 0) {
      page = LoadImageCopy(path);
      if (!page) {
        // Found but not a readable picture: reported as missing, without a retry loop.
        ReportWithName(u8"sprite_create_file : ファイル[", name, u8"]が存在しません");
        return nullptr;
      }
      break;
    }
    if (GetRunMode() == RUN_MODE_PRODUCT) {
      const size_t n = std::strlen(name);
      // Product mode shows no message and carries on with a 1 x 1 page. A name ending in an
      // underscore follows the naming of alpha pictures and gets an 8-bit page.
      page = (n > 0 && name[n - 1] == '_') ? CreateClearPage8(1, 1, 0) : CreateClearPage24(1, 1, 0);
      if (!page) return nullptr;
      break;
    }
    ReportWithName(u8"sprite_create_file : ファイル[", name, u8"]が存在しません");
    const int32_t limit = GetScriptRetryLimit();
    if (limit && attempt >= limit) return nullptr;
  }
  if (argc != 1 && argc != 5 && argc != 6)
    Report(u8"sprite_create_file : パラメータは１個か５個か６個(_file, _x, _y, _xl, _yl, _topage)のどれかにして下さい");
  int32_t x = 0, y = 0, w = page->width, h = page->height;
  if (argc >= 5) {
    x = ArgI(2);
    y = ArgI(3);
    w = ArgI(4);
    h = ArgI(5);
  }
  Page* dest = GetFrontbuffer();
  if (argc >= 6) {
    dest = PageFromHandle(ArgU(6));
    if (!dest) {
      Report(u8"sprite_create : 転送先ページが存在しません");
      FreeLoaded(page);
      return nullptr;
    }
  }
  // The companion's name is the picture's base name plus an underscore. A missing or unreadable
  // companion is passed over, but one with the wrong depth or size fails the whole creation, which
  // is stricter than page_create_file_withalfa.
  const std::string alphaName = PicBaseName(name) + "_";
  char alphaPath[260];
  if (ResolveImageFile(alphaName.c_str(), alphaPath) == 0) {
    if (Page* alpha = LoadImageCopy(alphaPath)) {
      if (!alpha->is8bit) {
        ReportWithName(u8"sprite_create_file : ファイル[", alphaName.c_str(), u8"]は8ビットでは有りません");
        FreeLoaded(alpha);
        FreeLoaded(page);
        return nullptr;
      }
      if (alpha->width != page->width || alpha->height != page->height) {
        Report(u8"sprite_create_file : ページの大きさをそろえる必要が有ります。");
        FreeLoaded(alpha);
        FreeLoaded(page);
        return nullptr;
      }
      // The companion serves only as an alpha page, so an alpha page of its own is dropped first.
      if (alpha->alphaPage && alpha->ownsAlpha) FreePage(alpha->alphaPage, 1);
      alpha->alphaPage = nullptr;
      // The companion takes precedence over an alpha page that came with the picture itself; the
      // old one is freed before its pointer is overwritten.
      if (page->alphaPage && page->ownsAlpha) FreePage(page->alphaPage, 1);
      page->alphaPage = alpha;
      page->ownsAlpha = 1;
    }
  }
  Sprite* s = CreateSprite(page, x, y, w, h, dest);
  if (!s) {
    FreeLoaded(page);
    return nullptr;
  }
  // The script never received the page's handle from this call, so sprite_release has to free the
  // page along with the sprite.
  s->autoRelease = 1;
  return s;
}

int32_t SpriteCreateFile(int32_t argc) {
  Sprite* s = CreateFromFile(argc);
  return Done(s ? static_cast<int32_t>(s->handle) : 0);
}

int32_t SpriteCreateFileExt(int32_t argc) {
  Sprite* s = CreateFromFile(argc);
  if (s) {
    s->transformed = 1;
    // A source without alpha gets an 8-bit page of its own size filled with 0. If that page cannot
    // be made, the sprite is still returned, without alpha.
    if (s->source && !s->source->alphaPage) {
      s->source->alphaPage = CreateClearPage8(s->source->width, s->source->height, 0);
      if (s->source->alphaPage) s->source->ownsAlpha = 1;
    }
  }
  return Done(s ? static_cast<int32_t>(s->handle) : 0);
}

int32_t SpriteClip(int32_t) {
  Sprite* s = SpriteArg(1, u8"sprite_clip: スプライトが存在しません");
  if (!s) return Done();
  // The cell is the part of the source page that the sprite shows, given as x, y, width and height
  // in source coordinates.
  s->cellX = ArgI(2);
  s->cellY = ArgI(3);
  s->cellW = ArgI(4);
  s->cellH = ArgI(5);
  if (s->cellW <= 0 || s->cellH <= 0) Report(u8"sprite_create : 大きさが０以下のスプライトは作成できません");
  MarkSpriteArea(s);
  return Done();
}

// Draws the sprite once onto any page, at a given point or at its own position, and marks the
// drawn area. The sprite is first brought up to date, then the source part is chosen, clipped and
// blended.
int32_t SpritePaste(int32_t argc) {
  Sprite* s = SpriteArg(1, u8"sprite_paste : スプライトが存在しません");
  if (!s) return Done();
  Page* page = PageFromHandle(ArgU(2));
  if (!page) {
    Report(u8"sprite_paste : 出力先ページが存在しません");
    return Done();
  }
  // A running move is advanced first, so that the position read below is the current one.
  StepSpriteMove(s);
  // A stamp of 0 means the transformed picture is out of date. It has to be rendered before
  // renderW, renderH and renderPage are read.
  if (s->transformed && s->renderStamp == 0) StepSprite(s);
  // 64-bit coordinates keep the subtraction of half the size and the sums with width and height
  // from overflowing, even for extreme script values.
  int64_t x, y;
  if (argc >= 4) {
    x = ArgI(3);
    y = ArgI(4);
    if (s->transformed) {
      // For a transformed sprite the given point is the centre: x = 50 with a rendered width of
      // 100 puts the left edge at 0. For a plain sprite it is the top left corner.
      x -= s->renderW / 2;
      y -= s->renderH / 2;
    }
  } else if (s->transformed) {
    x = s->renderX;
    y = s->renderY;
  } else {
    x = s->posX;
    y = s->posY;
  }
  // Transparency 255 is fully transparent, so like a hidden sprite it draws nothing. The test
  // comes after the stepping, so the sprite has still been advanced.
  if (s->hiddenCount != 0 || s->transparency == 255 || (s->transformed && !s->renderPage)) return Done();
  Page* src;
  PageRect sr;
  if (s->transformed) {
    src = s->renderPage;
    sr = {0, 0, s->renderW, s->renderH};
  } else {
    src = s->source;
    if (!src) return Done();
    sr = {s->cellX, s->cellY, s->cellW, s->cellH};
    // The cell may reach beyond the source page. ClipRect trims it, and true means that no part of
    // it lies on the page.
    if (ClipRect(src, &sr)) return Done();
  }
  int64_t w = sr.w, h = sr.h;
  if (x < 0) {
    // x is negative here, so subtracting it moves the source to the right: x = -30 and w = 100
    // with sr.x = 0 become sr.x = 30, w = 70 and x = 0.
    sr.x = static_cast<int32_t>(sr.x - x);
    w += x;
    x = 0;
  }
  if (y < 0) {
    sr.y = static_cast<int32_t>(sr.y - y);
    h += y;
    y = 0;
  }
  // The far edges are cut against the target: on a page 640 wide, x = 600 and w = 70 leave w = 40.
  // A sprite wholly outside ends with a size of 0 or less and is dropped below.
  if (x + w > page->width) w = page->width - x;
  if (y + h > page->height) h = page->height - y;
  if (w <= 0 || h <= 0) return Done();
  sr.w = static_cast<int32_t>(w);
  sr.h = static_cast<int32_t>(h);
  PageRect dr{static_cast<int32_t>(x), static_cast<int32_t>(y), sr.w, sr.h};
  if (ClipRectPair(src, &sr, page, &dr)) return Done();
  // Only at this point are both rectangles known to lie inside their pages, which the blit relies
  // on.
  BlitSpriteRect(src, &sr, page, &dr, s->transparency);
  MarkPageDirty(page, &dr);
  return Done();
}

int32_t SpriteRelease(int32_t) {
  Sprite* s = SpriteArg(1, u8"sprite_release : スプライトが存在しません");
  if (!s) return Done();
  // The area has to be marked while the sprite still exists, since its position and size are gone
  // after FreeSprite.
  MarkSpriteArea(s);
  Page* src = s->source;
  // A source page is freed only when the sprite was told to take it along. The other pages stay
  // alive and are left to page_release.
  if (s->autoRelease && src && !s->persistent) {
    // The page goes only when no other sprite shows it and it is not locked; its alpha
    // page goes with it (never alone, which would leave the page pointing at nothing).
    bool shared = false;
    // When several sprites share a page, the check keeps it until the last of them is released,
    // and that last one must itself have autoRelease set for the page to go.
    for (Sprite* o = GetSpriteListHead(); o; o = o->next)
      if (o != s && o->source == src) shared = true;
    if (!shared && !src->locked) {
      if (src->alphaPage) FreePage(src->alphaPage, 0);
      FreePage(src, 0);
      // Cleared so that FreeSprite does not see a pointer to the page just freed.
      s->source = nullptr;
    }
  }
  FreeSprite(s);
  return Done();
}

int32_t SpritePageAutoRelease(int32_t) {
  // From now on sprite_release treats the source page as the sprite's own, as it does for sprites
  // made from files.
  if (Sprite* s = SpriteArg(1, u8"sprite_page_auto_release : スプライトが存在しません")) s->autoRelease = 1;
  return Done();
}

// ---- moves and waits ----

int32_t SpriteMove(int32_t argc) {
  Sprite* s = SpriteArg(1, u8"sprite_move : スプライトが存在しません");
  if (!s) return Done();
  int32_t cx = s->posX, cy = s->posY;
  // A move without duration may still be waiting to be applied, with posX holding the old place.
  // The new move then starts from the pending target: from 0, a move to 100 without time and then
  // one to 150 over 500 ms gives a start of 100 and a distance of 50.
  if (s->moveState != 0 && s->moveDuration == 0) {
    cx = static_cast<int32_t>(static_cast<uint32_t>(s->moveFromX) + static_cast<uint32_t>(s->moveDeltaX));
    cy = static_cast<int32_t>(static_cast<uint32_t>(s->moveFromY) + static_cast<uint32_t>(s->moveDeltaY));
  }
  MarkSpriteArea(s);
  // The difference is taken in unsigned arithmetic so that extreme coordinates wrap; signed
  // overflow would be undefined.
  s->moveDeltaX = static_cast<int32_t>(static_cast<uint32_t>(ArgI(2)) - static_cast<uint32_t>(cx));
  s->moveDeltaY = static_cast<int32_t>(static_cast<uint32_t>(ArgI(3)) - static_cast<uint32_t>(cy));
  if (argc >= 4) {
    const uint32_t t = ArgU(4);
    // The fourth argument carries two values: the duration in the bits of the first mask and the
    // easing in those of the second. 0x080001F4 splits into a duration of 500 and an easing of
    // 0x08000000. Left unmasked, the easing bits would turn the duration into a huge number.
    s->moveDuration = static_cast<int32_t>(t & 0x84FFFFFFu);
    s->moveEase = static_cast<int32_t>(t & 0x78000000u);
  } else {
    s->moveDuration = 0;
    s->moveEase = 0;
  }
  // State 1 marks the move as running; sprite_move_wait and sprite_is_move both test for exactly
  // this value.
  s->moveState = 1;
  s->moveFromX = cx;
  s->moveFromY = cy;
  s->moveStart = Now();
  return Done();
}

// Common end of the wait built-ins. While waiting it pushes nothing and asks for the same call
// again, with the frame's deadline set one tick ahead so that the thread does not spin. Once the
// wait is over it clears the deadline and pushes the result.
int32_t WaitWhile(bool waiting) {
  CallFrame* f = gCurrentFrame;
  if (waiting) {
    if (f) f->waitUntil = MakeDeadline(static_cast<int32_t>(static_cast<uint32_t>(Now()) + 1u));
    return BUILTIN_RETRY;
  }
  if (f) f->waitUntil = 0;
  return Done();
}

int32_t SpriteMoveWait(int32_t) {
  Sprite* s = SpriteArg(1, u8"sprite_move_wait : スプライトが存在しません");
  // A missing sprite ends the wait at once, and the deadline of an earlier round is cleared as
  // well. A sprite released by another thread therefore cannot leave the waiting one stuck.
  if (!s) return WaitWhile(false);
  // While the freeze count is nonzero, thread 0 does not wait for a move, even an unfinished one.
  // Other threads go on waiting.
  const bool frozen = gCurrentThread && gCurrentThread->id == 0 && GetSpriteFreezeCount() != 0;
  return WaitWhile(s->moveState == 1 && !frozen);
}

int32_t SpriteAnimateWait(int32_t) {
  Sprite* s = SpriteArg(1, u8"sprite_animate_wait : スプライトが存在しません");
  if (!s) return WaitWhile(false);
  // Unlike the move wait, this one ends for every thread as soon as sprites are frozen;
  // sprite_alfa_wait does the same.
  return WaitWhile(s->animState == 1 && GetSpriteFreezeCount() == 0);
}

int32_t SpriteAlfaWait(int32_t) {
  Sprite* s = SpriteArg(1, u8"sprite_alfa_wait : スプライトが存在しません");
  if (!s) return WaitWhile(false);
  return WaitWhile(s->alfaState == 1 && GetSpriteFreezeCount() == 0);
}

// ---- keyframe tables ----

// The start of a table aligned to a multiple of its cycle length S (1 when S is 0).
int32_t AlignedStart(int64_t cycle) {
  if (cycle == 0) cycle = 1;
  const int64_t now = Now();
  // With a cycle of 1000 and the clock at 12345 the start is 12000. Sprites given tables of equal
  // length at different times thus run in step.
  return static_cast<int32_t>((now / cycle) * cycle);
}

void StartCells(Sprite* s, int32_t start) {
  s->animState = 1;
  s->catchUp = 1;
  s->animDuration = 0;
  // Index -1 stands before the first entry, and with a duration of 0 no entry is in progress yet.
  s->animIndex = -1;
  s->animStart = start;
}

// Fills cell entries from entry `first` with the arguments from 2 on; the count of
// entries written. At most `room` entries are written.
int32_t FillCells(Sprite* s, int32_t argc, int32_t first, int32_t room, int64_t* cycle) {
  // The arguments after the sprite are pairs of cell and milliseconds, and an unpaired last one
  // gets -1 as its time. Arguments 0, 100, 1, 100, 2 give n = 5 and the entries {0, 100}, {1, 100}
  // and {2, -1}; the count is 3 and the cycle grows by 200, since the -1 is not added.
  const int32_t n = argc - 1;
  int32_t k = 0;
  for (int32_t i = 0; i + 1 < n && k < room; i += 2, ++k) {
    s->animTable[first + k] = {ArgI(2 + i), ArgI(3 + i)};
    if (cycle) *cycle += ArgI(3 + i);
  }
  if ((n & 1) && k < room) s->animTable[first + k++] = {ArgI(argc), -1};
  return k;
}

int32_t SpriteAnimateDefine(int32_t argc) {
  Sprite* s = SpriteArg(1, u8"sprite_animate_define : スプライトが存在しません");
  if (!s) return Done();
  // With only the sprite given, the animation is stopped and its table emptied, so
  // sprite_animate_wait no longer waits.
  if (argc <= 1) {
    s->animState = s->animCount = s->animIndex = 0;
    return Done();
  }
  // Up to 63 full pairs are accepted, plus an unpaired last value. A longer list is refused whole
  // and the old animation stays as it was.
  if ((argc - 1) / 2 >= 64) {
    Report(u8"sprite_animate_define : アニメデータが多すぎです！");
    return Done();
  }
  s->animCount = FillCells(s, argc, 0, kSpriteCellEntries, nullptr);
  StartCells(s, Now());
  // A table with a single entry is a still picture, so its cell is marked right away.
  if (s->animCount == 1) MarkSpriteCell(s);
  return Done();
}

int32_t SpriteAnimateAdd(int32_t argc) {
  Sprite* s = SpriteArg(1, u8"sprite_animate_add : スプライトが存在しません");
  if (!s) return Done();
  const int32_t count = s->animCount < 0 ? 0 : s->animCount;
  // The addition is checked as a whole before anything is written, so the table never ends up with
  // part of it. With 60 entries present, four more pairs reach 64 and are refused. The second test
  // also counts an unpaired last value.
  if (count + (argc - 1) / 2 >= 64 || count + (argc - 1) / 2 + ((argc - 1) & 1) > kSpriteCellEntries) {
    Report(u8"sprite_animate_add : アニメデータが多すぎです！");
    return Done();
  }
  s->animCount = count + FillCells(s, argc, count, kSpriteCellEntries - count, nullptr);
  // The clock starts only when the table was empty. Adding to an animation that has entries leaves
  // its index and start time alone, so it plays on without a jump.
  if (count == 0 && s->animCount > 0) StartCells(s, Now());
  return Done();
}

int32_t SpriteAnimateDefineAbs(int32_t argc) {
  Sprite* s = SpriteArg(1, u8"sprite_animate_define : スプライトが存在しません");
  if (!s) return Done();
  // At least one full pair of cell and time is needed; with less, the present animation is kept.
  if (argc < 3) return Done();
  int64_t cycle = 0;
  s->animCount = FillCells(s, argc, 0, kSpriteCellEntries, &cycle);
  StartCells(s, AlignedStart(cycle));
  return Done();
}

// Same pairing as FillCells, for tables of values over time. The reader decides the type: ArgI for
// transparency, ArgF for scale factors. Keys beyond kSpriteKeyEntries are dropped without a
// message.
template <typename Key, typename Read>
int32_t FillKeys(Key* table, int32_t argc, Read read, int64_t* cycle) {
  const int32_t n = argc - 1;
  int32_t k = 0;
  for (int32_t i = 0; i + 1 < n && k < kSpriteKeyEntries; i += 2, ++k) {
    table[k].value = read(2 + i);
    table[k].ms = ArgI(3 + i);
    if (cycle) *cycle += ArgI(3 + i);
  }
  if ((n & 1) && k < kSpriteKeyEntries) {
    table[k].value = read(argc);
    table[k++].ms = -1;
  }
  return k;
}

void StartAlfa(Sprite* s, int32_t start) {
  // A new fade starts from the transparency of this moment, so replacing a fade halfway does not
  // make the sprite jump.
  s->alfaFrom = s->transparency;
  s->alfaState = 1;
  s->catchUp = 1;
  s->alfaDuration = 0;
  s->alfaIndex = -1;
  s->alfaStart = start;
}

int32_t AlfaDefine(int32_t argc, bool aligned) {
  Sprite* s = SpriteArg(1, u8"sprite_alfa_define : スプライトが存在しません");
  if (!s) return Done();
  if (argc < 2) return Done();
  int64_t cycle = 0;
  s->alfaCount = FillKeys(s->alfaTable, argc, ArgI, &cycle);
  // The cycle is the sum of all times in the table and matters only for the aligned variant; the
  // other one starts from now.
  StartAlfa(s, aligned ? AlignedStart(cycle) : Now());
  return Done();
}
int32_t SpriteAlfaDefine(int32_t argc) { return AlfaDefine(argc, false); }
int32_t SpriteAlfaDefineAbs(int32_t argc) { return AlfaDefine(argc, true); }

int32_t SpriteAlfaSet(int32_t argc) {
  Sprite* s = SpriteArg(1, u8"sprite_alfa_set : スプライトが存在しません");
  if (!s) return Done();
  const int32_t value = ArgI(2), ms = argc >= 3 ? ArgI(3) : 0;
  // The first key carries the time for reaching the value, and the second repeats the value with
  // -1 so that it stays there.
  s->alfaTable[0] = {value, ms};
  s->alfaTable[1] = {value, -1};
  s->alfaCount = 2;
  if (ms != 0) {
    StartAlfa(s, Now());
  } else {
    // Without a time the value applies at once. State 0 means no fade is running, so a following
    // sprite_alfa_wait returns immediately.
    s->transparency = value;
    s->alfaState = 0;
    MarkSpriteArea(s);
  }
  return Done();
}

int32_t SpriteTlSet(int32_t) {
  Sprite* s = SpriteArg(1, u8"sprite_tl_set : スプライトが存在しません");
  if (!s) return Done();
  const int32_t value = ArgI(2);
  // Only the table and the place in it are reset. alfaState, alfaStart and the current
  // transparency keep their values, so this call starts no fade by itself.
  s->alfaTable[0] = {value, -1};
  s->alfaTable[1] = {value, -1};
  s->alfaCount = 1;
  s->catchUp = 1;
  s->alfaDuration = 0;
  s->alfaIndex = -1;
  return Done();
}

// ---- order ----

enum class Order { Low, High, LowSingle, HighSingle };

int32_t Priority(int32_t argc, Order order, const char8_t* first, const char8_t* second) {
  Sprite* s = SpriteArg(1, first);
  if (!s) return Done();
  if (argc < 2) {
    // With no reference sprite the target is an end of the whole list: the tail for the low forms,
    // the head for the high ones.
    if (order == Order::Low || order == Order::LowSingle) MoveSpriteToTail(s);
    else MoveSpriteToHead(s);
    MarkSpriteArea(s);
    return Done();
  }
  Sprite* o = SpriteArg(2, second);
  if (!o) return Done();
  if (o != s) {
    // Unlinked first, so that the walk along the group below cannot stop at the sprite being moved
    // when it belongs to that group itself.
    UnlinkSprite(s);
    Sprite* t = o;
    // The group is the run of neighbours with the same groupLeader, and prev leads upwards. In a
    // group A, B, C from the top, High relative to C puts the sprite above A, while HighSingle
    // puts it between B and C.
    if (order == Order::High) {
      while (t->prev && t->prev->groupLeader == t->groupLeader) t = t->prev;
      LinkSpriteAbove(s, t);
    } else if (order == Order::Low) {
      while (t->next && t->next->groupLeader == t->groupLeader) t = t->next;
      LinkSpriteBelow(s, t);
    } else if (order == Order::HighSingle) {
      LinkSpriteAbove(s, t);
    } else {
      LinkSpriteBelow(s, t);
    }
    // The sprite joins the group it was placed beside, so later group moves count it as a member.
    s->groupLeader = t->groupLeader;
  }
  MarkSpriteArea(s);
  return Done();
}

int32_t SpritePriorityLow(int32_t argc) {
  return Priority(argc, Order::Low, u8"sprite_priority_low : 第１パラメータのスプライトが存在しません",
                  u8"sprite_priority_low : 第２パラメータのスプライトが存在しません");
}
int32_t SpritePriorityHigh(int32_t argc) {
  return Priority(argc, Order::High, u8"sprite_priority_high : 第１パラメータのスプライトが存在しません",
                  u8"sprite_priority_high : 第２パラメータのスプライトが存在しません");
}
int32_t SpritePriorityLowSingle(int32_t argc) {
  return Priority(argc, Order::LowSingle, u8"sprite_priority_low_single : 第１パラメータのスプライトが存在しません",
                  u8"sprite_priority_low_single : 第２パラメータのスプライトが存在しません");
}
int32_t SpritePriorityHighSingle(int32_t argc) {
  return Priority(argc, Order::HighSingle, u8"sprite_priority_high_single : 第１パラメータのスプライトが存在しません",
                  u8"sprite_priority_high_single : 第２パラメータのスプライトが存在しません");
}

// ---- queries ----

int32_t SpriteGetPosX(int32_t) {
  Sprite* s = SpriteArg(1, u8"sprite_get_pos_x : スプライトが存在しません");
  if (!s) return Done();
  // With a duration of 0 the target is reported, even when the move has not been applied yet; a
  // timed move reports the place reached so far. Code that writes posX directly must therefore
  // keep moveFromX and moveDeltaX in step with it.
  return Done(s->moveDuration != 0 ? s->posX
                                   : static_cast<int32_t>(static_cast<uint32_t>(s->moveFromX) + static_cast<uint32_t>(s->moveDeltaX)));
}
int32_t SpriteGetPosY(int32_t) {
  Sprite* s = SpriteArg(1, u8"sprite_get_pos_y : スプライトが存在しません");
  if (!s) return Done();
  return Done(s->moveDuration != 0 ? s->posY
                                   : static_cast<int32_t>(static_cast<uint32_t>(s->moveFromY) + static_cast<uint32_t>(s->moveDeltaY)));
}
int32_t SpriteIsMove(int32_t) {
  Sprite* s = SpriteArg(1, u8"is_sprite_move : スプライトが存在しません");
  return Done(s && s->moveState == 1 ? 1 : 0);
}
int32_t SpriteIsExist(int32_t) { return Done(IsSpriteInvalid(ArgU(1)) ? 0 : 1); }
int32_t SpriteGetPage(int32_t) {
  Sprite* s = SpriteArg(1, u8"ps_sprite_get_page: スプライトが存在しません");
  return Done(s ? static_cast<int32_t>(PageHandle(s->source)) : 0);
}
int32_t SpriteLenX(int32_t) {
  Sprite* s = SpriteArg(1, u8"sprite_len_x : スプライトが存在しません");
  // This is the size of the cell, which can be smaller than the source page; page_len_x gives the
  // width of the page.
  return Done(s ? s->cellW : 0);
}
int32_t SpriteLenY(int32_t) {
  Sprite* s = SpriteArg(1, u8"sprite_len_y : スプライトが存在しません");
  return Done(s ? s->cellH : 0);
}

// ---- dirty marking ----

int32_t InvalidateDisable(int32_t) {
  // The freeze is a count, so calls nest: two disables need two enables. While it is nonzero, the
  // animation and fade waits also end at once.
  AddSpriteFreezeCount(1);
  return Done();
}
int32_t InvalidateEnable(int32_t) {
  AddSpriteFreezeCount(-1);
  return Done();
}
int32_t InvalidateRect(int32_t argc) {
  Page* page = PageFromHandle(ArgU(1));
  if (!page) {
    Report(u8"invalidate_rect : ページが存在しません");
    return Done();
  }
  // Below five arguments the whole page is marked, and a rectangle given only in part is ignored.
  const PageRect r = argc < 5 ? PageRect{0, 0, page->width, page->height} : PageRect{ArgI(2), ArgI(3), ArgI(4), ArgI(5)};
  MarkPageDirty(page, &r);
  return Done();
}

// ---- transforms ----

int32_t SpriteRotate(int32_t argc) {
  Sprite* s = SpriteArg(1, u8"sprite_rotate : スプライトが存在しません");
  if (!s) return Done();
  const float to = ArgF(2);
  const int32_t ms = argc >= 3 ? ArgI(3) : 0;
  s->transformed = 1;
  s->rotateFrom = s->angle;
  s->rotateTo = to;
  // A nonzero fourth argument selects the second kind of rotation, kept as state 2. Either state
  // applies only to a rotation that takes time, since state 0 replaces it below when ms is 0.
  s->rotateState = (argc >= 4 && ArgI(4) != 0) ? 2 : 1;
  s->rotateStart = Now();
  s->rotateDuration = ms;
  if (ms == 0) {
    s->rotateState = 0;
    // A stamp of 0 makes the next drawing render the picture again. An unchanged angle keeps the
    // finished one.
    if (s->angle != to) s->renderStamp = 0;
    s->angle = s->rotateFrom = to;
  }
  return Done();
}

// Names the fields of one scaling axis as pointers to members, so that the same code serves x and
// y.
struct ScaleFields {
  int32_t Sprite::*state;
  float Sprite::*value;
  int32_t Sprite::*start;
  int32_t Sprite::*duration;
  int32_t Sprite::*index;
  float Sprite::*from;
  int32_t Sprite::*count;
  SpriteFloatKey (Sprite::*table)[kSpriteKeyEntries];
};
// The order has to follow ScaleFields exactly. Several members have the same type, so two swapped
// entries would still compile and write into the wrong field.
const ScaleFields kX{&Sprite::xmodState, &Sprite::xmod, &Sprite::xmodStart, &Sprite::xmodDuration,
                     &Sprite::xmodIndex, &Sprite::xmodFrom, &Sprite::xmodCount, &Sprite::xmodTable};
const ScaleFields kY{&Sprite::ymodState, &Sprite::ymod, &Sprite::ymodStart, &Sprite::ymodDuration,
                     &Sprite::ymodIndex, &Sprite::ymodFrom, &Sprite::ymodCount, &Sprite::ymodTable};

void StartScale(Sprite* s, const ScaleFields& f) {
  // As with StartAlfa, the change begins at the scale currently shown, whatever the previous table
  // was doing.
  s->*f.from = s->*f.value;
  s->*f.state = 1;
  s->catchUp = 1;
  s->*f.duration = 0;
  s->*f.index = -1;
  s->*f.start = Now();
}

int32_t ModifyDefine(int32_t argc, const ScaleFields& f, const char8_t* missing) {
  Sprite* s = SpriteArg(1, missing);
  if (!s) return Done();
  // Set before the argument check, so even a call without keys turns the sprite into a transformed
  // one.
  s->transformed = 1;
  if (argc < 2) return Done();
  s->*f.count = FillKeys(s->*f.table, argc, ArgF, nullptr);
  StartScale(s, f);
  return Done();
}

int32_t ModifySet(int32_t argc, const ScaleFields& f, const char8_t* missing) {
  Sprite* s = SpriteArg(1, missing);
  if (!s) return Done();
  s->transformed = 1;
  const float value = ArgF(2);
  const int32_t ms = argc >= 3 ? ArgI(3) : 0;
  (s->*f.table)[0] = {value, ms};
  (s->*f.table)[1] = {value, -1};
  s->*f.count = 2;
  if (ms != 0) {
    StartScale(s, f);
  } else {
    // Without a time any running scaling ends and the value applies at once, with a new rendering
    // only if it differs from the old one.
    s->*f.state = 0;
    if (s->*f.value != value) s->renderStamp = 0;
    s->*f.value = value;
  }
  return Done();
}

int32_t SpriteXmodifyDefine(int32_t argc) { return ModifyDefine(argc, kX, u8"sprite_xmodify_define : スプライトが存在しません"); }
int32_t SpriteXmodifySet(int32_t argc) { return ModifySet(argc, kX, u8"sprite_xmodify_set : スプライトが存在しません"); }
int32_t SpriteYmodifyDefine(int32_t argc) { return ModifyDefine(argc, kY, u8"sprite_ymodify_define : スプライトが存在しません"); }
int32_t SpriteYmodifySet(int32_t argc) { return ModifySet(argc, kY, u8"sprite_ymodify_set : スプライトが存在しません"); }

int32_t SpriteSetSmoothAnimation(int32_t) {
  Sprite* s = SpriteArg(1, u8"ps_sprite_set_smooth_animation: スプライトが存在しません");
  if (!s) return Done();
  s->smoothOn = 1;
  s->smoothForce = 1;
  // Calling this again replaces the blend page. The old one is freed first, its alpha page before
  // it.
  if (s->blendPage) {
    if (s->blendPage->alphaPage) FreePage(s->blendPage->alphaPage, 0);
    FreePage(s->blendPage, 0);
  }
  // Sized to the cell as it is at this moment and not to the source page.
  s->blendPage = CreatePage24(s->cellW, s->cellH, 0);
  // The blend page gets an alpha page only when the source has one, and works without it if the
  // memory cannot be had.
  if (s->blendPage && s->source && s->source->alphaPage) {
    Page* a = CreatePage8(s->cellW, s->cellH, 0);
    if (a) {
      // CreatePage8 is used here in place of the clearing variant, so the bytes are set by hand.
      // Stride times height covers the padding at the end of each row too.
      std::memset(a->bits, 255, static_cast<size_t>(a->stride) * a->height);
      s->blendPage->alphaPage = a;
      s->blendPage->ownsAlpha = 1;
    }
  }
  return Done();
}

// ---- screen ----

int32_t ScreenSetOffset(int32_t) {
  int32_t cx, cy;
  // The script's offset is relative to the centred picture, so the centring is added to it. It
  // comes from the shell's fit offsets, or from the values client_display_window computed when the
  // screen mode is ignored.
  if (GetIgnoreScreenMode() == 0) {
    const ScreenShellLink& l = ScreenShell();
    cx = l.getFitOffsetX ? l.getFitOffsetX() : 0;
    cy = l.getFitOffsetY ? l.getFitOffsetY() : 0;
  } else {
    cx = gWindowCentringX;
    cy = gWindowCentringY;
  }
  SetViewOffset(static_cast<int32_t>(static_cast<uint32_t>(ArgI(1)) + static_cast<uint32_t>(cx)),
                static_cast<int32_t>(static_cast<uint32_t>(ArgI(2)) + static_cast<uint32_t>(cy)));
  return Done();
}

int32_t GrpZoom(int32_t) {
  const double f = static_cast<double>(ArgF(1)) * 1000.0;
  // The factor is kept in thousandths, so 1.5 becomes 1500. Values that do not fit an int32_t, and
  // NaN, which f != f detects, fall back to 1000, because converting them would be undefined.
  int32_t s = (f >= 2147483647.0 || f <= -2147483648.0 || f != f) ? 1000 : static_cast<int32_t>(f);
  // Makes the scale even: 1501 becomes 1500, and 1 becomes 0. That is why the division below is
  // guarded after this step.
  if (s % 2 != 0) s -= 1;
  const int32_t cw = GetClientWidth(), ch = GetClientHeight();
  // Zoom about the screen's centre: the centre of the view stays at the window's centre.
  int32_t x = 0, y = 0;
  if (s > 0) {
    // With a client width of 800 and a scale of 2000, x = 400 - 400 * 1000 / 2000 = 200, so the
    // view begins 200 pixels in. At 500 it is 400 - 800 = -400, which leaves a margin on both
    // sides.
    x = static_cast<int32_t>(cw / 2 - static_cast<int64_t>(cw / 2) * 1000 / s);
    y = static_cast<int32_t>(ch / 2 - static_cast<int64_t>(ch / 2) * 1000 / s);
  }
  SetScreenView(x, y, cw, ch, s, s);
  return Done();
}

int32_t ClientViewWindow(int32_t argc) {
  // Scripts give width and height first and the position last, with 0, 0 as its default. The
  // rectangle is kept because client_display_window applies it again with its own scale.
  gClientView = {argc >= 3 ? ArgI(3) : 0, argc >= 4 ? ArgI(4) : 0, ArgI(1), ArgI(2)};
  SetScreenView(gClientView.x, gClientView.y, gClientView.w, gClientView.h, -1, -1);
  ClearFrontbuffer();
  return Done();
}

int32_t ClientDisplayWindow(int32_t argc) {
  const int32_t W = ArgI(1), H = ArgI(2);
  // The scales are thousandths, and 1000 means original size.
  const int32_t sx = argc >= 3 ? ArgI(3) : 1000, sy = argc >= 4 ? ArgI(4) : 1000;
  SetScreenView(gClientView.x, gClientView.y, gClientView.w, gClientView.h, sx, sy);
  ClearFrontbuffer();
  // Half the space left over, with its sign turned. A window 1280 wide around an unscaled view of
  // 800 gives -((1280 - 800) / 2) = -240; at a scale of 1600 the view fills the window and the
  // result is 0. ScreenSetOffset may use these values later, so they are kept in globals.
  gWindowCentringX = static_cast<int32_t>(-((W - static_cast<int64_t>(gClientView.w) * sx / 1000) / 2));
  gWindowCentringY = static_cast<int32_t>(-((H - static_cast<int64_t>(gClientView.h) * sy / 1000) / 2));
  SetViewOffset(gWindowCentringX, gWindowCentringY);
  const ScreenShellLink& l = ScreenShell();
  // Each shell callback is optional and skipped when absent. The second move to the corner follows
  // the menu bar update, so the final placement is made with the new height in force.
  if (l.setGameSize) l.setGameSize(W, H, GetRunMode() == RUN_MODE_DEVELOPMENT ? 1 : 0);
  if (l.moveWindowToCorner) l.moveWindowToCorner();
  if (l.updateMenuBarHeight) l.updateMenuBarHeight();
  if (l.moveWindowToCorner) l.moveWindowToCorner();
  return Done();
}

int32_t FullScreenWidth(int32_t) {
  const ScreenShellLink& l = ScreenShell();
  // Without a shell callback the requested width is returned unchanged, as if the display could
  // show it exactly.
  return Done(l.bestDisplayWidth ? l.bestDisplayWidth(ArgI(1), ArgI(2)) : ArgI(1));
}
int32_t FullScreenHeight(int32_t) {
  const ScreenShellLink& l = ScreenShell();
  return Done(l.bestDisplayHeight ? l.bestDisplayHeight(ArgI(1), ArgI(2)) : ArgI(2));
}

// The functions above are local to this file and reach scripts through these rows.
// RegisterSpriteBuiltins takes the row count from the array.
const BuiltinEntry kSpriteBuiltins[] = {
    {0x721FA5B7u, "sprite_push", SpritePush, nullptr},
    {0x63C341B1u, "sprite_pop", SpritePop, nullptr},
    {0xEF4581DCu, "sprite_create", SpriteCreate, nullptr},
    {0xF6A05538u, "sprite_create_ext", SpriteCreateExt, nullptr},
    {0xC2C3C4F4u, "sprite_create_file", SpriteCreateFile, nullptr},
    {0xCD71FE7Au, "sprite_create_file_ext", SpriteCreateFileExt, nullptr},
    {0x7B0E970Du, "sprite_clip", SpriteClip, nullptr},
    {0x4AB0CAEFu, "sprite_paste", SpritePaste, nullptr},
    {0x58B31737u, "sprite_release", SpriteRelease, nullptr},
    {0x8838FD56u, "sprite_page_auto_release", SpritePageAutoRelease, nullptr},
    {0xE119D5BAu, "sprite_move", SpriteMove, nullptr},
    {0x40258A56u, "sprite_move_wait", SpriteMoveWait, nullptr},
    {0x103EDAC0u, "sprite_animate_wait", SpriteAnimateWait, nullptr},
    {0xD7771B72u, "sprite_alfa_wait", SpriteAlfaWait, nullptr},
    {0xC29B30E3u, "sprite_animate_define", SpriteAnimateDefine, nullptr},
    {0xDFDBA8E4u, "sprite_animate_add", SpriteAnimateAdd, nullptr},
    {0x52819912u, "sprite_animate_define_abs", SpriteAnimateDefineAbs, nullptr},
    {0xF80BC9B6u, "sprite_alfa_define", SpriteAlfaDefine, nullptr},
    {0xA30A7D75u, "sprite_alfa_define_abs", SpriteAlfaDefineAbs, nullptr},
    {0xFF7C52E6u, "sprite_alfa_set", SpriteAlfaSet, nullptr},
    {0xEDCA8992u, "sprite_tl_set", SpriteTlSet, nullptr},
    {0x69073588u, "sprite_priority_low", SpritePriorityLow, nullptr},
    {0x4A02D664u, "sprite_priority_high", SpritePriorityHigh, nullptr},
    {0x7BFFC5B1u, "sprite_priority_low_single", SpritePriorityLowSingle, nullptr},
    {0x5548EF5Eu, "sprite_priority_high_single", SpritePriorityHighSingle, nullptr},
    {0x6B4A7873u, "sprite_get_pos_x", SpriteGetPosX, nullptr},
    {0xF6459905u, "sprite_get_pos_y", SpriteGetPosY, nullptr},
    {0x68EF2987u, "sprite_is_move", SpriteIsMove, nullptr},
    {0xDCC706EFu, "sprite_is_exist", SpriteIsExist, nullptr},
    {0xCF2B1E50u, "invalidate_disable", InvalidateDisable, nullptr},
    {0x6DE6CDFCu, "invalidate_enable", InvalidateEnable, nullptr},
    {0xDFD5599Eu, "invalidate_rect", InvalidateRect, nullptr},
    {0x661AFB43u, "sprite_rotate", SpriteRotate, nullptr},
    {0x01B4517Cu, "sprite_xmodify_define", SpriteXmodifyDefine, nullptr},
    {0x3B1D5537u, "sprite_xmodify_set", SpriteXmodifySet, nullptr},
    {0x6F384A3Du, "sprite_ymodify_define", SpriteYmodifyDefine, nullptr},
    {0xBA383010u, "sprite_ymodify_set", SpriteYmodifySet, nullptr},
    {0x265E07D7u, "sprite_get_page", SpriteGetPage, nullptr},
    {0x3F34D519u, "sprite_set_smooth_animation", SpriteSetSmoothAnimation, nullptr},
    {0x63F660A2u, "sprite_len_x", SpriteLenX, nullptr},
    {0xFEF981D4u, "sprite_len_y", SpriteLenY, nullptr},
    {0x171AEE22u, "screen_set_offset", ScreenSetOffset, nullptr},
    {0x4FA8483Fu, "grp_zoom", GrpZoom, nullptr},
    {0x09C43040u, "client_view_window", ClientViewWindow, nullptr},
    {0x29098EC0u, "client_display_window", ClientDisplayWindow, nullptr},
    {0xF63ED9AEu, "full_screen_width", FullScreenWidth, nullptr},
    {0x2159EBE0u, "full_screen_height", FullScreenHeight, nullptr},
};

}  // namespace

bool RegisterSpriteBuiltins() { return RegisterBuiltinTable(kSpriteBuiltins, sizeof(kSpriteBuiltins) / sizeof(kSpriteBuiltins[0])); }

// Connects the separate parts: the virtual machine gets its frame and sprite hooks, the sprites
// their clock, and the page built-ins their view of sprites. It should run before the first
// script, since start times and page checks depend on it.
void InstallSpriteSystem() {
  VmHooks& h = GetVmHooks();
  h.isFrameDue = IsFrameDue;
  h.updateSprites = UpdateSprites;
  h.getSpriteFreezeCount = FreezeCountHook;
  // Sprites run on script time, so table starts, moves and wait deadlines are all measured on one
  // clock.
  SetSpriteClock(GetScriptTime);
  GraphicsSpriteQueries queries;
  // These let page_release refuse a page that a sprite shows and let get_alfapage accept a sprite
  // handle.
  queries.spriteSource = SpriteSourceOf;
  queries.isPageUsedBySprite = IsPageUsedBySprite;
  SetGraphicsSpriteQueries(queries);
  SetFrontbufferAccess(GetFrontbuffer, SetFrontbuffer);
}
