/*
 * Keeps sprites in a doubly linked list, topmost at the head, and advances their timed changes.
 * StepSprite runs movement, cell animation, cross-fade and transparency, then for transformed
 * sprites rotation, scaling and a redraw into the sprite's own render page. The steps talk through
 * two fields: marked stops an area from being marked twice in one step, and a renderStamp of 0
 * asks Render for a new picture. Changed areas go to the dirty maps, whose code reads the list
 * back through gListSource. A sprite holds a reference to its destination's dirty map from
 * CreateSprite to FreeSprite.
 */
#include "graphics/sprite.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "foundation/env.h"
#include "foundation/memory.h"
#include "graphics/dirty.h"
#include "graphics/kernels.h"
#include "graphics/kernels_geometry.h"
#include "platform/clock.h"

namespace {

Sprite* gSpriteList = nullptr;
Sprite* gSpriteTail = nullptr;
uint32_t gNextSpriteHandle = kFirstSpriteHandle;
int32_t TimerClock() { return static_cast<int32_t>(TimeGetTime()); }
SpriteClockFn gClock = TimerClock;

int32_t Clamp32(int64_t v) {
  if (v > INT32_MAX) return INT32_MAX;
  if (v < INT32_MIN) return INT32_MIN;
  return static_cast<int32_t>(v);
}
int32_t ClampD(double v) {
  // NaN fails the comparison with itself and becomes 0. The range tests come before the cast
  // because converting an out-of-range double to an integer is undefined.
  if (!(v == v)) return 0;
  if (v >= 2147483647.0) return INT32_MAX;
  if (v <= -2147483648.0) return INT32_MIN;
  return static_cast<int32_t>(v);  // truncates toward zero
}
// |a - b| on the signed 32-bit difference of two clock values.
int64_t Elapsed(int32_t now, int32_t start) {
  // Unsigned subtraction survives a wrap of the clock: from 0x7FFFFFFF to 0x80000001 is 2 ms.
  int32_t d = static_cast<int32_t>(static_cast<uint32_t>(now) - static_cast<uint32_t>(start));
  // Widened before the negation, since -INT32_MIN does not fit in 32 bits.
  return d < 0 ? -static_cast<int64_t>(d) : d;
}

class ListSource : public SpriteDirtySource {
 public:
  void ForEachSprite(void (*visit)(const SpriteDirtyView&, void*), void* context) override {
    // The next link is read after the visit, so the visitor must not free or relink the sprite. It
    // gets the address of renderStamp and can therefore write it.
    for (Sprite* s = gSpriteList; s; s = s->next) {
      SpriteDirtyView v{s->source, s->dest, s->posX, s->posY, s->cellX, s->cellY, s->transformed != 0,
                        s->renderPage, s->renderX, s->renderY, &s->renderStamp};
      visit(v, context);
    }
  }
};
ListSource gListSource;

void Link(Sprite* s) {
  s->prev = nullptr;
  s->next = gSpriteList;
  if (gSpriteList) gSpriteList->prev = s;
  else gSpriteTail = s;
  gSpriteList = s;
}

// The sprite must be in the list. One with both links null is taken for the sole member, which
// would set head and tail to null and lose the others.
void Unlink(Sprite* s) {
  if (s->prev) s->prev->next = s->next;
  else gSpriteList = s->next;
  if (s->next) s->next->prev = s->prev;
  else gSpriteTail = s->prev;
  s->prev = s->next = nullptr;
}

void FreePageWithAlpha(Page* page) {
  if (!page) return;
  // The alpha page goes first, while its pointer can still be read from the page.
  if (page->alphaPage) FreePage(page->alphaPage, 0);
  FreePage(page, 0);
}

bool PageExists(const Page* page) {
  // Compares addresses and never reads through the argument, so it can be asked about a page that
  // has already been freed.
  for (Page* p = GetPageListHead(); p; p = p->next)
    if (p == page) return true;
  return false;
}

void MarkRect(Page* page, int32_t x, int32_t y, int32_t w, int32_t h) {
  const PageRect r{x, y, w, h};
  MarkPageDirty(page, &r);
}

void MarkRenderArea(Sprite* s) {
  if (s->renderPage) MarkRect(s->renderPage, 0, 0, s->renderW, s->renderH);
}

// Copies a rectangle of src onto dst at (dx, dy) through the kernel, both sides clipped.
void CopyCell(const Page* src, int32_t sx, int32_t sy, int32_t w, int32_t h, Page* dst, int32_t t, bool blend) {
  if (!src || !dst) return;
  // The target is the top left corner of dst, which is where Render expects the cell in blendPage.
  PageRect s{sx, sy, w, h}, d{0, 0, w, h};
  if (ClipRectPair(src, &s, dst, &d)) return;
  if (blend) BlendCopy(src, &s, dst, &d, t);
  else CopyPageRect(src, &s, dst, &d);
}

void StepCells(Sprite* s, int32_t now) {
  if (s->animState == 0 || s->animCount <= 0) return;
  int64_t e = Elapsed(now, s->animStart);
  if (e < s->animDuration) return;
  const bool hadEntry = s->animIndex >= 0 && s->animIndex < s->animCount;
  const int32_t remembered = hadEntry ? s->animTable[s->animIndex].cell : 0;
  // With catchUp a late step may pass several entries, otherwise one. The cap of 100 also ends the
  // loop on a table whose durations are all 0.
  const int limit = s->catchUp ? 100 : 1;
  for (int i = 0; i < limit; ++i) {
    // With entries of 100 ms and 250 ms elapsed, catchUp passes two entries and leaves 50. Without
    // it one is passed and 150 remains, so the following step advances again at once.
    e -= s->animDuration;
    if (++s->animIndex >= s->animCount) {
      s->animIndex = 0;
      s->animState = 2;
    }
    const SpriteCellKey& k = s->animTable[s->animIndex];
    // A negative time stops the animation on this entry, whose cell is still shown below.
    if (k.ms < 0) {
      s->animState = 0;
      e = 0;
      break;
    }
    s->animDuration = k.ms;
    if (e < s->animDuration) break;
  }
  if (e < 0) e = 0;
  // Moves the start back by the time left over, so delays between steps do not add up.
  s->animStart = static_cast<int32_t>(static_cast<uint32_t>(now) - static_cast<uint32_t>(Clamp32(e)));
  s->smoothLast = s->animStart;
  // Makes StepCrossFade, which runs next, pick the new following cell without waiting for its 50
  // ms interval.
  s->smoothForce = 1;
  const int32_t cell = s->animTable[s->animIndex].cell;
  SpriteCellCorner(s, cell, &s->cellX, &s->cellY);
  // Neighbouring entries may share a cell; then the picture is unchanged and nothing is marked.
  if (!hadEntry || cell != remembered) {
    s->renderStamp = 0;
    if (!s->marked) {
      s->marked = 1;
      MarkSpriteCell(s);
    }
  }
}

void StepCrossFade(Sprite* s, int32_t now) {
  // Blending is limited to once per 50 ms unless StepCells has just changed the entry.
  if (!s->smoothOn || !(s->smoothForce || Elapsed(now, s->smoothLast) >= 50)) return;
  s->smoothLast = now;
  if (s->smoothForce) {
    int32_t next = s->animIndex + 1;
    if (next >= s->animCount || next < 0) next = 0;
    SpriteCellCorner(s, s->animTable[next].cell, &s->nextCellX, &s->nextCellY);
    s->renderStamp = 0;
  }
  if (!(s->smoothForce || s->cellX != s->nextCellX || s->cellY != s->nextCellY)) return;
  s->smoothLast = now;
  s->smoothForce = 0;
  const int64_t duration = s->animDuration > 1 ? s->animDuration : 1;
  // The weight falls from 255 at the start of the entry to 0 at its end: 50 ms into 200 ms gives
  // 255 - 63 = 192. The duration is at least 1, which avoids a division by zero.
  int64_t w = 255 - (Elapsed(now, s->animStart) * 255) / duration;
  w = w < 0 ? 0 : (w > 255 ? 255 : w);
  Page* blend = s->blendPage;
  if (blend && s->source) {
    // The current cell overwrites the previous blend first, and the next cell is then blended over
    // it. A weight of 255 or a stopped animation leaves the current cell plain.
    CopyCell(s->source, s->cellX, s->cellY, s->cellW, s->cellH, blend, 0, false);
    if (s->source->alphaPage && blend->alphaPage)
      CopyCell(s->source->alphaPage, s->cellX, s->cellY, s->cellW, s->cellH, blend->alphaPage, 0, false);
    if (s->animState != 0 && w != 255) {
      const int32_t t = static_cast<int32_t>(w);
      CopyCell(s->source, s->nextCellX, s->nextCellY, s->cellW, s->cellH, blend, t, true);
      if (s->source->alphaPage && blend->alphaPage)
        CopyCell(s->source->alphaPage, s->nextCellX, s->nextCellY, s->cellW, s->cellH, blend->alphaPage, t, true);
    }
  }
  if (!s->marked) {
    s->marked = 1;
    MarkSpriteCell(s);
  }
}

// The shared advance of the transparency and scale tables. fromOut receives the value of
// each entry being left. Returns the elapsed time within the current entry.
template <typename Key, typename V>
int64_t AdvanceKeys(int32_t& state, int32_t& start, int32_t& duration, int32_t& index, int32_t count, V& from,
                    const Key* table, int32_t catchUp, int32_t now) {
  int64_t e = Elapsed(now, start);
  if (e >= duration) {
    const int limit = catchUp ? 100 : 1;
    for (int i = 0; i < limit; ++i) {
      e -= duration;
      // The value being left becomes the starting point for the next entry. With 130 ms elapsed in
      // a 100 ms entry, from takes that entry's value, index moves on and 30 ms is returned.
      if (index >= 0 && index < count) from = table[index].value;
      if (++index >= count) {
        index = 0;
        state = 2;
      }
      // A negative time ends the run; the callers then take this entry's value directly instead of
      // interpolating.
      if (table[index].ms < 0) {
        state = 0;
        e = 0;
        break;
      }
      duration = table[index].ms;
      if (e < duration) break;
    }
    if (e < 0) e = 0;
    start = static_cast<int32_t>(static_cast<uint32_t>(now) - static_cast<uint32_t>(Clamp32(e)));
  }
  return e;
}

void StepAlfa(Sprite* s, int32_t now) {
  if (s->alfaState == 0 || s->alfaCount <= 0) return;
  int64_t e = AdvanceKeys(s->alfaState, s->alfaStart, s->alfaDuration, s->alfaIndex, s->alfaCount, s->alfaFrom,
                          s->alfaTable, s->catchUp, now);
  if (s->alfaIndex < 0 || s->alfaIndex >= s->alfaCount) return;
  const SpriteIntKey& k = s->alfaTable[s->alfaIndex];
  int64_t v;
  if (k.ms > 0) {
    // Linear between the previous value and this one: from 0 to 200 over 100 ms, 25 ms in, (25 *
    // 200 + 75 * 0) / 100 = 50.
    v = (e * k.value + (static_cast<int64_t>(s->alfaDuration) - e) * s->alfaFrom) / s->alfaDuration;
    if (v >= 255) v = 255;
    if (v <= 0) v = 0;
  } else {
    v = k.value;
  }
  if (v == s->transparency) return;
  s->transparency = Clamp32(v);
  // An area marked earlier in this step covers the change. renderStamp stays as it is, because the
  // pixels of the render page do not depend on transparency.
  if (s->marked) return;
  if (!s->transformed) {
    MarkSpriteCell(s);
    s->marked = 1;
  } else {
    MarkRenderArea(s);
  }
}

void StepRotate(Sprite* s, int32_t now) {
  if (s->rotateState == 0) return;
  int64_t t = Elapsed(now, s->rotateStart);
  // State 1 stops exactly on rotateTo. Any other running state keeps turning at the same rate: 0
  // to 90 over 1000 ms reaches 180 after 2000 ms.
  if (s->rotateState == 1 && t >= s->rotateDuration) {
    t = s->rotateDuration;
    s->rotateState = 0;
  }
  float a = s->rotateDuration == 0
                ? s->rotateTo
                : (s->rotateTo - s->rotateFrom) / static_cast<float>(s->rotateDuration) * static_cast<float>(t) +
                      s->rotateFrom;
  if (a != s->angle) {
    s->angle = a;
    s->renderStamp = 0;
  }
}

void StepScale(Sprite* s, int32_t& state, float& value, int32_t& start, int32_t& duration, int32_t& index,
               float& from, int32_t count, const SpriteFloatKey* table, int32_t now) {
  if (state == 0 || count <= 0) return;
  int64_t e = AdvanceKeys(state, start, duration, index, count, from, table, s->catchUp, now);
  if (index < 0 || index >= count) return;
  const SpriteFloatKey& k = table[index];
  float v;
  if (k.ms > 0) {
    if (e < 0) e = 0;
    // Without catchUp more time than the entry lasts can remain; the limit keeps the scale from
    // overshooting k.value.
    if (e > duration) e = duration;
    v = (static_cast<float>(duration - e) * from + static_cast<float>(e) * k.value) / static_cast<float>(duration);
  } else {
    v = k.value;
  }
  if (v != value) {
    value = v;
    s->renderStamp = 0;
  }
}

void Render(Sprite* s, int32_t now) {
  if (s->renderStamp != 0 || s->transparency == 255 || s->hiddenCount != 0 || !s->source) return;
  // Marks the old picture before the render size below replaces it.
  MarkRenderArea(s);
  // Set before the early exits, so an off-screen sprite or a failed page is not tried again until
  // a step sets the stamp to 0.
  s->renderStamp = now;
  // The half diagonal is the reach of the cell at any angle. A 64 x 48 cell has 40; at scale 1 the
  // extent is 41 and k is 1, a square of 100, and at scale 2 the extent is 81 and k is 2, a square
  // of 200. Steps of this size let small scale changes reuse the page.
  const int64_t hw = s->cellW / 2, hh = s->cellH / 2;
  const double r = std::sqrt(static_cast<double>(hw * hw + hh * hh));
  // Scales are limited so that the square stays a size a page can have (larger fails anyway).
  auto extent = [&](float m) {
    double v = r * std::fabs(static_cast<double>(m));
    if (!(v == v) || v > 1e7) v = 1e7;
    return static_cast<int64_t>(v) + 1;
  };
  const int64_t kx = extent(s->xmod), ky = extent(s->ymod);
  const int64_t k = ((kx > ky ? kx : ky) + 50) / 50;
  // For a transformed sprite the position is the centre; StepSpriteMove treats it as the top left
  // corner for others.
  int64_t rx = static_cast<int64_t>(s->posX) - 50 * k, ry = static_cast<int64_t>(s->posY) - 50 * k;
  int64_t rw = 100 * k, rh = 100 * k;
  PageRect d{0, 0, Clamp32(100 * k), Clamp32(100 * k)};
  // The page starts at the client edge and the drawing shifts left inside it: posX 20 with k = 1
  // gives rx = -30, so d.x becomes -30 and rx 0.
  if (rx < 0) {
    d.x = Clamp32(rx);
    rx = 0;
  }
  if (ry < 0) {
    d.y = Clamp32(ry);
    ry = 0;
  }
  const int64_t cw = GetClientWidth(), ch = GetClientHeight();
  if (rx + rw >= cw) rw = cw - rx;
  if (ry + rh >= ch) rh = ch - ry;
  s->renderX = Clamp32(rx);
  s->renderY = Clamp32(ry);
  s->renderW = Clamp32(rw);
  s->renderH = Clamp32(rh);
  if (rw <= 0 || rh <= 0 || rx > cw || ry > ch) return;
  Page* src = s->source;
  Page* page = s->renderPage;
  if (page && page->width == rw && page->height == rh) {
    if (page->alphaPage) {
      PageRect all{0, 0, page->width, page->height};
      FillPageRect(page->alphaPage, &all, 255);
    }
  } else {
    FreePageWithAlpha(page);
    // Cleared before the new page is created, since a failure returns and would leave a pointer to
    // freed memory.
    s->renderPage = nullptr;
    page = src->is8bit ? CreatePage8(s->renderW, s->renderH, 0) : CreatePage24(s->renderW, s->renderH, 0);
    if (!page) return;
    if (src->is8bit && src->palette) std::memcpy(page->palette, src->palette, 256 * sizeof(RgbQuad));
    if (src->alphaPage) {
      page->alphaPage = CreatePage8(s->renderW, s->renderH, 0);
      if (page->alphaPage) {
        page->ownsAlpha = 1;
        std::memset(page->alphaPage->bits, 255, static_cast<size_t>(page->alphaPage->stride) * page->alphaPage->height);
      }
    }
    s->renderPage = page;
  }
  const uint8_t* b = src->bits;
  const uint32_t colour = (static_cast<uint32_t>(b[0]) << 16) | (static_cast<uint32_t>(b[1]) << 8) | b[2];
  PageRect all{0, 0, s->renderW, s->renderH};
  // Fills the whole page first, because a turned cell does not cover the corners and a reused page
  // still holds the last picture.
  FillPageRect(page, &all, colour);
  page->drawMode = src->drawMode;
  // The cross-faded cell lies at 0, 0 of blendPage, not at its place in the source.
  if (s->blendPage) {
    const PageRect cell{0, 0, s->cellW, s->cellH};
    RotateScaleCopy(s->blendPage, &cell, page, &d, s->angle, s->xmod, s->ymod);
  } else {
    const PageRect cell{s->cellX, s->cellY, s->cellW, s->cellH};
    RotateScaleCopy(src, &cell, page, &d, s->angle, s->xmod, s->ymod);
  }
  MarkPageDirty(page, &d);
}

}  // namespace

Sprite* GetSpriteListHead() { return gSpriteList; }
// A null clock restores the system timer.
void SetSpriteClock(SpriteClockFn clock) { gClock = clock ? clock : TimerClock; }
int32_t SpriteClockNow() { return gClock(); }
Page* SpriteSourceOf(uint32_t handle) {
  Sprite* s = SpriteFromHandle(handle);
  return s ? s->source : nullptr;
}
Sprite* GetSpriteListTail() { return gSpriteTail; }

Sprite* CreateSprite(Page* source, int32_t x, int32_t y, int32_t w, int32_t h, Page* dest) {
  auto* s = static_cast<Sprite*>(AllocMemory(sizeof(Sprite)));
  if (!s) return nullptr;
  std::memset(s, 0, sizeof(*s));
  SetSpriteDirtySource(&gListSource);
  s->source = source;
  s->cellX = s->homeCellX = x;
  s->cellY = s->homeCellY = y;
  s->cellW = w;
  s->cellH = h;
  s->dest = dest;
  s->posX = s->posY = SPRITE_PARK;
  s->angle = 0.0f;
  s->xmod = s->ymod = 1.0f;
  s->animStart = s->alfaStart = SpriteClockNow();
  s->groupLeader = s;
  s->handle = gNextSpriteHandle++;
  // Handles restart before the top bit is set, so they stay positive when held as a signed 32-bit
  // value.
  if (gNextSpriteHandle == 0x80000000u) gNextSpriteHandle = kFirstSpriteHandle;
  Link(s);
  RetainDirtyMap(dest);
  return s;
}

void FreeSprite(Sprite* s) {
  if (!s || s->persistent) return;
  // Unlinked before the group loop, which therefore does not visit the sprite itself. The memory
  // goes last because the loop still compares its address.
  Unlink(s);
  ReleaseDirtyMap(s->dest);
  FreePageWithAlpha(s->renderPage);
  FreePageWithAlpha(s->blendPage);
  // Other sprites of the group keep a leader that no longer exists: they lead themselves.
  for (Sprite* o = gSpriteList; o; o = o->next)
    if (o->groupLeader == s) o->groupLeader = o;
  std::free(s);
}

void ReleaseSpriteAll() {
  while (gSpriteList) {
    // FreeSprite refuses persistent sprites, so without this the head would never change and the
    // loop would not end.
    gSpriteList->persistent = 0;
    FreeSprite(gSpriteList);
  }
  FreeAllDirtyMaps();
}

void MarkSpritesPersistent() {
  for (Sprite* s = gSpriteList; s; s = s->next) s->persistent = 1;
  MarkAllDirtyMapsPersistent();
}

void ResetSprites() {
  for (Sprite* s = gSpriteList; s;) {
    // Read first, as FreeSprite may release s. Persistent sprites stay, but stopped and parked.
    Sprite* next = s->next;
    s->moveState = s->animState = s->alfaState = s->rotateState = s->xmodState = s->ymodState = 0;
    s->hiddenCount = 0;
    s->renderPage = nullptr;
    s->posX = s->posY = SPRITE_PARK;
    if (s->transformed) {
      s->renderX = SPRITE_PARK - s->renderW / 2;
      s->renderY = s->posY - s->renderH / 2;
    }
    FreeSprite(s);
    s = next;
  }
  FreeUnusedDirtyMaps();
  EnsureFrontbufferDirtyMap();
  FreeUnlockedPages();
  SetSpriteFreezeCount(0);
  // A kept sprite must not hold a page that has just gone with the unlocked pages.
  for (Sprite* s = gSpriteList; s; s = s->next) {
    // PageExists looks at the address alone, so these pointers may be tested after
    // FreeUnlockedPages. Smoothing ends with its blend page, as it has nowhere to draw.
    if (s->blendPage && !PageExists(s->blendPage)) {
      s->blendPage = nullptr;
      s->smoothOn = 0;
    }
    if (s->source && !PageExists(s->source)) s->source = nullptr;
    if (s->dest && !PageExists(s->dest)) s->dest = nullptr;
  }
  // Likewise a kept map of a page that has gone.
  for (DirtyCellMap* m = GetDirtyMapListHead(); m; m = m->next)
    if (!PageExists(m->page)) m->refCount = m->persistent = 0;
  // A second pass, for the maps whose counts the loop above has just set to 0.
  FreeUnusedDirtyMaps();
}

void SpriteCellCorner(const Sprite* s, int32_t n, int32_t* x, int32_t* y) {
  // -2 selects the cell given to CreateSprite. Other numbers run left to right, then down: a
  // source 320 wide with cells of 64 has 5 per row, so cell 7 is at x = 128 in the second row.
  if (n == -2) {
    *x = s->homeCellX;
    *y = s->homeCellY;
    return;
  }
  int64_t perRow = (s->source && s->cellW > 0) ? s->source->width / s->cellW : 1;
  // A cell wider than the source would give 0 per row and a division by zero.
  if (perRow < 1) perRow = 1;
  int64_t q = n / perRow, m = n % perRow;
  *x = Clamp32(m * s->cellW);
  *y = Clamp32(q * s->cellH);
}

void MarkSpriteCell(Sprite* s) {
  // Marks the source page, unlike a move, which marks the destination.
  if (s->source) MarkRect(s->source, s->cellX, s->cellY, s->cellW, s->cellH);
}

void MarkSpriteArea(Sprite* s) {
  if (s->transformed) MarkRenderArea(s);
  else MarkSpriteCell(s);
}

void StepSpriteMove(Sprite* s) {
  if (s->moveState != 1) return;
  const int32_t now = SpriteClockNow();
  // The sign is kept here, unlike in Elapsed, so a start that lies ahead gives a negative time.
  int64_t t = static_cast<int32_t>(static_cast<uint32_t>(now) - static_cast<uint32_t>(s->moveStart));
  const int64_t T = s->moveDuration;
  if (t >= T) {
    // The time is cut to the duration so that a late step lands on the end point and not past it.
    s->moveState = 2;
    t = T;
  }
  int32_t nx, ny;
  if (T == 0) {
    nx = Clamp32(static_cast<int64_t>(s->moveFromX) + s->moveDeltaX);
    ny = Clamp32(static_cast<int64_t>(s->moveFromY) + s->moveDeltaY);
  } else {
    const double td = static_cast<double>(t), Td = static_cast<double>(T);
    auto axis = [&](int32_t from, int32_t delta, int32_t easeIn, int32_t easeOut) {
      const double d = delta;
      // A quarter sine wave, slow at the start here and slow at the end below. Halfway through a
      // move of 100 from 0, ease-in gives 29, ease-out 70 and linear 50. Ease-in wins if both
      // flags are set.
      if (s->moveEase & easeIn) return ClampD(from + d - d * std::sin((Td - td) * 3.1415926535 / Td * 0.5));
      if (s->moveEase & easeOut) return ClampD(from + d * std::sin(td * 3.1415926535 / Td * 0.5));
      return ClampD(from + d * td / Td);
    };
    nx = axis(s->moveFromX, s->moveDeltaX, MOVE_EASE_IN_X, MOVE_EASE_OUT_X);
    ny = axis(s->moveFromY, s->moveDeltaY, MOVE_EASE_IN_Y, MOVE_EASE_OUT_Y);
  }
  if (nx == s->posX && ny == s->posY) return;
  if (!s->transformed) {
    // Old and new places are both marked, one to uncover what lay behind and one to show the
    // sprite.
    MarkRect(s->dest, s->posX, s->posY, s->cellW, s->cellH);
    s->posX = nx;
    s->posY = ny;
    MarkRect(s->dest, s->posX, s->posY, s->cellW, s->cellH);
  } else {
    s->posX = nx;
    s->posY = ny;
    // Leaves the marking to Render, which knows the area of the turned and scaled picture.
    s->renderStamp = 0;
  }
  s->marked = 1;
}

void StepSpriteXModify(Sprite* s) {
  StepScale(s, s->xmodState, s->xmod, s->xmodStart, s->xmodDuration, s->xmodIndex, s->xmodFrom, s->xmodCount,
            s->xmodTable, SpriteClockNow());
}

void StepSpriteYModify(Sprite* s) {
  StepScale(s, s->ymodState, s->ymod, s->ymodStart, s->ymodDuration, s->ymodIndex, s->ymodFrom, s->ymodCount,
            s->ymodTable, SpriteClockNow());
}

void StepSprite(Sprite* s) {
  const int32_t now = SpriteClockNow();
  // Reset first, since each later step reads it. StepCells precedes the cross-fade it triggers,
  // and Render comes last so that one redraw takes in the new cell, position, angle and scales.
  s->marked = 0;
  StepSpriteMove(s);
  StepCells(s, now);
  StepCrossFade(s, now);
  StepAlfa(s, now);
  if (!s->transformed) return;
  StepRotate(s, now);
  StepSpriteXModify(s);
  StepSpriteYModify(s);
  Render(s, now);
}

int CountSprites() {
  int n = 0;
  for (Sprite* s = gSpriteList; s; s = s->next) ++n;
  return n;
}

Sprite* SpriteFromHandle(uint32_t handle) {
  if (handle < kFirstSpriteHandle) return nullptr;
  for (Sprite* s = gSpriteList; s; s = s->next)
    if (s->handle == handle) return s;
  return nullptr;
}

int IsSpriteInvalid(uint32_t handle) { return SpriteFromHandle(handle) ? 0 : 1; }

int IsPageUsedBySprite(const Page* page) {
  if (!page) return 0;
  // Looks at source pages alone; a page used just as a destination, render or blend page answers
  // 0.
  for (Sprite* s = gSpriteList; s; s = s->next)
    if (s->source == page) return 1;
  return 0;
}

void MoveSpriteToHead(Sprite* s) {
  Unlink(s);
  Link(s);
}

void MoveSpriteToTail(Sprite* s) {
  Unlink(s);
  s->prev = gSpriteTail;
  s->next = nullptr;
  if (gSpriteTail) gSpriteTail->next = s;
  else gSpriteList = s;
  gSpriteTail = s;
}

// The sprite stays allocated but can no longer be found by handle until LinkSpriteAbove or
// LinkSpriteBelow puts it back.
void UnlinkSprite(Sprite* s) { Unlink(s); }

void LinkSpriteAbove(Sprite* s, Sprite* o) {
  // Expects s outside the list and o inside it. Above means nearer the head, so s becomes the new
  // head if o was the head.
  s->next = o;
  s->prev = o->prev;
  if (o->prev) o->prev->next = s;
  else gSpriteList = s;
  o->prev = s;
}

void LinkSpriteBelow(Sprite* s, Sprite* o) {
  s->prev = o;
  s->next = o->next;
  if (o->next) o->next->prev = s;
  else gSpriteTail = s;
  o->next = s;
}

void InsertSpriteAbove(Sprite* s, Sprite* o) {
  // Unlinking would clear the neighbours of o as well, and the sprite would then be linked to
  // itself.
  if (s == o) return;
  Unlink(s);
  LinkSpriteAbove(s, o);
}

void InsertSpriteBelow(Sprite* s, Sprite* o) {
  if (s == o) return;
  Unlink(s);
  LinkSpriteBelow(s, o);
}
