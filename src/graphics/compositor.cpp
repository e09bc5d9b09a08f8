#include "graphics/compositor.h"

#include "foundation/env.h"
#include "graphics/kernels.h"
#include "graphics/screen.h"
#include "graphics/sprite.h"
#include "platform/clock.h"

namespace {

int32_t gMaxFps = 0;  // 0 until read
uint32_t gLastFrameTick = 0;

void DrawSpriteIntoCell(Sprite* s, Page* page, const PageRect& c) {
  Page* src;
  int32_t sx = 0, sy = 0, w, h, dx, dy;
  if (s->transformed && s->renderPage) {
    src = s->renderPage;
    w = s->renderW;
    h = s->renderH;
    dx = s->renderX;
    dy = s->renderY;
  } else if (s->transformed) {
    src = s->source;
    w = s->cellW;
    h = s->cellH;
    dx = s->posX - s->cellW / 2;
    dy = s->posY - s->cellH / 2;
  } else if (s->smoothOn) {
    src = s->blendPage;
    w = s->cellW;
    h = s->cellH;
    dx = s->posX;
    dy = s->posY;
  } else {
    if (!s->source) return;
    PageRect r{s->cellX, s->cellY, s->cellW, s->cellH};
    if (ClipRect(s->source, &r)) return;
    src = s->source;
    sx = r.x;
    sy = r.y;
    w = r.w;
    h = r.h;
    dx = s->posX;
    dy = s->posY;
  }
  if (!src) return;
  int64_t x = dx, y = dy, ww = w, hh = h, ox = sx, oy = sy;
  if (x < c.x) {
    ox += c.x - x;
    ww -= c.x - x;
    x = c.x;
  }
  if (y < c.y) {
    oy += c.y - y;
    hh -= c.y - y;
    y = c.y;
  }
  if (x + ww > static_cast<int64_t>(c.x) + c.w) ww = static_cast<int64_t>(c.x) + c.w - x;
  if (y + hh > static_cast<int64_t>(c.y) + c.h) hh = static_cast<int64_t>(c.y) + c.h - y;
  if (ww <= 0 || hh <= 0) return;
  PageRect sr{static_cast<int32_t>(ox), static_cast<int32_t>(oy), static_cast<int32_t>(ww), static_cast<int32_t>(hh)};
  PageRect dr{static_cast<int32_t>(x), static_cast<int32_t>(y), sr.w, sr.h};
  // A source part outside its page (a cell past the render page, a blend page of another
  // size) is cut to what the source has, keeping source and destination in step.
  if (ClipRectPair(src, &sr, page, &dr)) return;
  BlitSpriteRect(src, &sr, page, &dr, s->transparency);
}

}  // namespace

int32_t GetMaxFps() {
  if (gMaxFps == 0) {
    int32_t v = GetEnvInt("MAX_FPS", 1000);
    gMaxFps = v >= 80 ? 80 : (v <= 1 ? 1 : v);
  }
  return gMaxFps;
}

void ResetFramePacing() {
  gMaxFps = 0;
  gLastFrameTick = 0;
}

int IsFrameDue(int force) {
  if (GetSpriteFreezeCount() != 0) return 0;
  const int32_t fps = GetMaxFps();
  const uint32_t now = TimeGetTime();
  if (!force) {
    int32_t d = static_cast<int32_t>(now - gLastFrameTick);
    int64_t ad = d < 0 ? -static_cast<int64_t>(d) : d;
    if (ad < 1000 / fps) return 0;
  }
  gLastFrameTick = now;
  return 1;
}

void BlitSpriteRect(const Page* src, const PageRect* sr, Page* dst, const PageRect* dr, int32_t t) {
  if (!src || !dst || !sr || !dr) return;
  if (src->drawMode == 1) {
    AddCopy24(src, sr, dst, dr, t);
  } else if (src->alphaPage) {
    AlphaBlendCopy(src, sr, dst, dr, t);
  } else if (dst->alphaPage) {
    PageRect a = *dr;
    if (t == 0) {
      CopyPageRect(src, sr, dst, dr);
      FillPageRect(dst->alphaPage, &a, 0);
    } else {
      BlendCopy(src, sr, dst, dr, t);
      BlendFillPageRect(dst->alphaPage, &a, 0, t + 1);
    }
  } else if (t == 0) {
    CopyPageRect(src, sr, dst, dr);
  } else {
    BlendCopy(src, sr, dst, dr, t);
  }
}

namespace {

bool DrawsOnPage(const Sprite* s, const Page* page) {
  return s->dest == page && s->hiddenCount == 0 && s->transparency != 255;
}

void DrawSpritesInto(Page* page, const PageRect& area) {
  for (Sprite* s = GetSpriteListTail(); s; s = s->prev)
    if (DrawsOnPage(s, page)) DrawSpriteIntoCell(s, page, area);
  InvalidateGameRect(&area);
}

// A sprite that reads the page it draws on sees what earlier cells drew: such a page is
// recomposed cell by cell, in the cells' order.
bool ReadsItsOwnPage(const Page* page) {
  for (Sprite* s = GetSpriteListTail(); s; s = s->prev)
    if (DrawsOnPage(s, page) && (s->source == page || s->renderPage == page || s->blendPage == page)) return true;
  return false;
}

PageRect CellSpan(const Page* page, int32_t c0, int32_t c1, int32_t r0, int32_t r1) {
  const int32_t x = DIRTY_CELL_SIZE * c0, y = DIRTY_CELL_SIZE * r0;
  const int32_t right = DIRTY_CELL_SIZE * c1 < page->width ? DIRTY_CELL_SIZE * c1 : page->width;
  const int32_t bottom = DIRTY_CELL_SIZE * r1 < page->height ? DIRTY_CELL_SIZE * r1 : page->height;
  return PageRect{x, y, right - x, bottom - y};
}

}  // namespace

void RecomposeDirtyCells(DirtyCellMap* map) {
  if (!map || !map->dirty) return;
  map->dirty = 0;
  Page* page = map->page;
  auto flag = [map](int32_t r, int32_t c) -> uint8_t& { return map->cells[static_cast<int64_t>(r) * map->columns + c]; };
  if (ReadsItsOwnPage(page)) {
    for (int32_t r = 0; r < map->rows; ++r)
      for (int32_t c = 0; c < map->columns; ++c) {
        if (!flag(r, c)) continue;
        flag(r, c) = 0;
        DrawSpritesInto(page, CellSpan(page, c, c + 1, r, r + 1));
      }
    return;
  }
  // Every kernel works pixel by pixel, so each pixel gets the same sprites in the same
  // order whether its cell is drawn alone or with its neighbours: dirty cells go in
  // rectangles, a run of dirty cells along a row stretched down over the rows where the
  // same cells are dirty too, and a full redraw is one blit per sprite.
  for (int32_t r = 0; r < map->rows; ++r) {
    for (int32_t c = 0; c < map->columns;) {
      if (!flag(r, c)) {
        ++c;
        continue;
      }
      int32_t c1 = c;
      while (c1 < map->columns && flag(r, c1)) flag(r, c1++) = 0;
      int32_t r1 = r + 1;
      for (; r1 < map->rows; ++r1) {
        int32_t k = c;
        while (k < c1 && flag(r1, k)) ++k;
        if (k < c1) break;
        for (k = c; k < c1; ++k) flag(r1, k) = 0;
      }
      DrawSpritesInto(page, CellSpan(page, c, c1, r, r1));
      c = c1;
    }
  }
}

void UpdateSprites() {
  Page* front = GetFrontbuffer();
  for (Sprite* s = GetSpriteListHead(); s;) {
    Sprite* next = s->next;
    if (s->dest != front) StepSprite(s);
    s = next;
  }
  if (GetSpriteFreezeCount() == 0)
    for (DirtyCellMap* m = GetDirtyMapListHead(); m; m = m->next)
      if (m->page != front) RecomposeDirtyCells(m);
  for (Sprite* s = GetSpriteListHead(); s;) {
    Sprite* next = s->next;
    if (s->dest == front) StepSprite(s);
    s = next;
  }
  if (GetSpriteFreezeCount() == 0 && front)
    for (DirtyCellMap* m = GetDirtyMapListHead(); m; m = m->next)
      if (m->page == front) RecomposeDirtyCells(m);
  FreeUnusedDirtyMaps();
}

