// The compositor: frame pacing on the timer, drawing order, only dirty cells redrawn,
// the kernel chosen for each sprite part, pages composed before the frontbuffer, and
// the freeze counter.
#include "sprite_fixture.h"

class Compositor : public SpriteWorld {
 protected:
  void SetUp() override {
    SpriteWorld::SetUp();
    plat::SetClock(&clock_);
  }
  plat::FakeClock clock_{50000};
};

TEST_F(Compositor, FramePacingFollowsMaxFps) {
  struct Case {
    const char* env;
    uint32_t interval;
  } cases[] = {
      {"", 12}, {"MAX_FPS 30\n", 33}, {"MAX_FPS 200\n", 12}, {"MAX_FPS 80\n", 12},
      {"MAX_FPS 0\n", 1000}, {"MAX_FPS -5\n", 1000}, {"MAX_FPS fast\n", 1000}, {"MAX_FPS 79\n", 12},
  };
  for (const Case& c : cases) {
    Env(c.env);
    ResetFramePacing();
    ASSERT_EQ(IsFrameDue(1), 1) << c.env;
    clock_.Advance(c.interval - 1);
    EXPECT_EQ(IsFrameDue(0), 0) << c.env;
    clock_.Advance(1);
    EXPECT_EQ(IsFrameDue(0), 1) << c.env;
    EXPECT_EQ(IsFrameDue(0), 0) << c.env;  // the granted frame's time was recorded
    EXPECT_EQ(IsFrameDue(1), 1) << c.env;  // a draw request does not wait
  }
  // The cap is read once per process: a later key changes nothing.
  Env("MAX_FPS 10\n");
  EXPECT_EQ(GetMaxFps(), 79);
  // Frozen: not even a request is granted.
  AddSpriteFreezeCount(1);
  clock_.Advance(5000);
  EXPECT_EQ(IsFrameDue(1), 0);
  EXPECT_EQ(IsFrameDue(0), 0);
}

TEST_F(Compositor, HeadCoversTailAndTheWindowShowsIt) {
  Page* red = Solid(100, 100, 0xFF0000);
  Page* blue = Solid(100, 100, 0x0000FF);
  Make(red, 50, 50);
  Make(blue, 100, 100);  // newer: at the head, drawn last
  UpdateSprites();
  EXPECT_EQ(Px(front_, 60, 60), 0xFF0000u);
  EXPECT_EQ(Px(front_, 120, 120), 0x0000FFu);
  EXPECT_EQ(Px(front_, 199, 199), 0x0000FFu);
  EXPECT_EQ(Px(front_, 200, 200), 0u);
  PaintScreen(0);
  const auto& shown = plat::HeadlessPresentation();
  ASSERT_EQ(shown.lastWidth, 640);
  ASSERT_EQ(shown.lastHeight, 480);
  const uint8_t* p = &shown.lastFrame[(120 * 640 + 120) * 3];
  EXPECT_EQ(p[0], 0xFF);  // B, G, R
  EXPECT_EQ(p[2], 0x00);
  // Reordered: the red one goes to the head and covers the overlap.
  Sprite* r = GetSpriteListTail();
  MoveSpriteToHead(r);
  MarkSpriteArea(r);
  UpdateSprites();
  EXPECT_EQ(Px(front_, 120, 120), 0xFF0000u);
}

TEST_F(Compositor, OnlyDirtyCellsAreRedrawn) {
  Page* a = Solid(50, 50, 0x00FF00);
  Page* b = Solid(50, 50, 0xFFFF00);
  Sprite* sa = Make(a, 10, 10);
  Make(b, 510, 310);
  UpdateSprites();
  ASSERT_EQ(Px(front_, 520, 320), 0xFFFF00u);
  // Pixels changed behind the compositor's back stay until their cell is marked.
  std::memset(PageRow(front_, 320) + 3 * 520, 0x11, 3);
  std::memset(PageRow(front_, 20) + 3 * 20, 0x11, 3);
  std::memset(PageRow(front_, 20) + 3 * 150, 0x11, 3);
  PaintScreen(0);  // the window is current: nothing waits to be repainted
  ASSERT_EQ(GetScreenState().invalid, 0);
  MarkSpriteCell(sa);  // cell (0, 0) only
  UpdateSprites();
  EXPECT_EQ(Px(front_, 20, 20), 0x00FF00u);
  EXPECT_EQ(Px(front_, 150, 20), 0x111111u);  // cell (1, 0): not dirty
  EXPECT_EQ(Px(front_, 520, 320), 0x111111u);
  // Only the redrawn cell is asked to be repainted.
  const ScreenState& st = GetScreenState();
  ASSERT_EQ(st.invalid, 1);
  EXPECT_EQ(st.invalidL, 0);
  EXPECT_EQ(st.invalidT, 0);
  EXPECT_EQ(st.invalidR, 100);
  EXPECT_EQ(st.invalidB, 100);
}

TEST_F(Compositor, HiddenAndInvisibleSpritesLeaveOldPixels) {
  Page* a = Solid(50, 50, 0x00FF00);
  Sprite* s = Make(a, 0, 0);
  UpdateSprites();
  for (auto hide : {0, 1}) {
    Paint(front_, 0, 0, 50, 50, 0x222222);
    if (hide) s->hiddenCount = -1;
    else s->transparency = 255;
    MarkAll(front_);
    UpdateSprites();
    EXPECT_EQ(Px(front_, 10, 10), 0x222222u) << hide;
    s->hiddenCount = 0;
    s->transparency = 0;
  }
}

TEST_F(Compositor, CellPastTheSourceEdgeIsClipped) {
  Page* a = Solid(60, 60, 0x00FF00);
  Sprite* s = CreateSprite(a, 40, 0, 50, 50, front_);
  s->posX = 100;
  s->posY = 100;
  MarkSpriteCell(s);
  UpdateSprites();
  EXPECT_EQ(Px(front_, 100, 100), 0x00FF00u);
  EXPECT_EQ(Px(front_, 119, 149), 0x00FF00u);
  EXPECT_EQ(Px(front_, 120, 120), 0u);  // 20 columns wide, at the unchanged position
  EXPECT_EQ(Px(front_, 99, 100), 0u);
}

TEST_F(Compositor, KernelFollowsPagesAndTransparency) {
  // drawMode 1 adds: at 128 each byte gains (s * 127) >> 8.
  Page* add = Solid(10, 10, 0x808080);
  add->drawMode = 1;
  Paint(front_, 0, 0, 10, 10, 0x101010);
  Sprite* s = Make(add, 0, 0);
  s->transparency = 128;
  MarkAll(front_);
  UpdateSprites();
  EXPECT_EQ(Px(front_, 5, 5), 0x101010u + 0x010101u * ((0x80 * 127) >> 8));
  FreeSprite(s);

  // A plain source onto a destination with an alpha page: copied or blended, and the
  // destination's alpha made opaque or blended toward 0 at the same level.
  struct Case {
    int32_t t;
    uint32_t rgb;
    uint8_t alpha;
  } cases[] = {
      {0, 0xFF0000, 0},
      {100, ((101u * 0 + 156u * 255) >> 8) << 16, static_cast<uint8_t>((101 * 255) >> 8)},
  };
  for (const Case& c : cases) {
    Page* dst = CreateClearPage24(100, 100, 0);
    dst->alphaPage = CreatePage8(100, 100, 0);
    dst->ownsAlpha = 1;
    std::memset(dst->alphaPage->bits, 255, size_t(dst->alphaPage->stride) * 100);
    Page* src = Solid(10, 10, 0xFF0000);
    PageRect sr{0, 0, 10, 10}, dr{5, 5, 10, 10};
    BlitSpriteRect(src, &sr, dst, &dr, c.t);
    EXPECT_EQ(Px(dst, 6, 6), c.rgb) << c.t;
    EXPECT_EQ(PageRow(dst->alphaPage, 6)[6], c.alpha) << c.t;
    EXPECT_EQ(PageRow(dst->alphaPage, 4)[4], 255) << c.t;
  }
  // A source with an alpha page is blended through it.
  Page* src = Solid(10, 10, 0x0000FF);
  src->alphaPage = CreateClearPage8(10, 10, 0);
  src->ownsAlpha = 1;
  std::memset(PageRow(src->alphaPage, 0), 255, 10);  // the top row transparent
  Page* dst = Solid(10, 10, 0x00FF00);
  PageRect sr{0, 0, 10, 10}, dr{0, 0, 10, 10};
  BlitSpriteRect(src, &sr, dst, &dr, 0);
  EXPECT_EQ(Px(dst, 3, 0), 0x00FF00u);
  EXPECT_EQ(Px(dst, 3, 1), 0x0000FFu);
}

TEST_F(Compositor, OffscreenPagesAreComposedBeforeTheFrontbuffer) {
  Page* layer = CreateClearPage24(200, 200, 0);
  Page* red = Solid(20, 20, 0xFF0000);
  Make(layer, 0, 0);        // the layer shown on the frontbuffer
  Make(red, 30, 30, layer);  // a sprite drawn onto the layer
  UpdateSprites();
  EXPECT_EQ(Px(layer, 35, 35), 0xFF0000u);
  EXPECT_EQ(Px(front_, 35, 35), 0xFF0000u);  // the same frame
  // A move on the layer reaches the frontbuffer through the layer sprite.
  Sprite* s = GetSpriteListHead();
  s->moveState = 1;
  s->moveStart = gScriptTime;
  s->moveFromX = 30;
  s->moveFromY = 30;
  s->moveDeltaX = 100;
  s->moveDeltaY = 0;
  UpdateSprites();
  EXPECT_EQ(Px(front_, 135, 35), 0xFF0000u);
}

TEST_F(Compositor, FreezeStepsButComposesNothing) {
  Page* layer = CreateClearPage24(100, 100, 0);
  Page* red = Solid(20, 20, 0xFF0000);
  Sprite* onLayer = Make(red, 0, 0, layer);
  Sprite* s = Make(red, 0, 0);
  AddSpriteFreezeCount(1);
  s->moveState = 1;
  s->moveStart = gScriptTime;
  s->moveDeltaX = 200;
  UpdateSprites();
  EXPECT_EQ(s->posX, 200);  // advanced
  EXPECT_EQ(Px(front_, 205, 5), 0u);  // not drawn
  FreeSprite(onLayer);
  EXPECT_EQ(CountDirtyMaps(), 2);
  UpdateSprites();
  EXPECT_EQ(CountDirtyMaps(), 1);  // the layer's map had no reference left
  AddSpriteFreezeCount(-1);
  MarkAll(front_);
  UpdateSprites();
  EXPECT_EQ(Px(front_, 205, 5), 0xFF0000u);
}

TEST_F(Compositor, InstalledIntoTheInterpreterLoop) {
  VmHooks& h = GetVmHooks();
  EXPECT_EQ(h.isFrameDue, IsFrameDue);
  EXPECT_EQ(h.updateSprites, UpdateSprites);
  ASSERT_NE(h.getSpriteFreezeCount, nullptr);
  AddSpriteFreezeCount(2);
  EXPECT_EQ(h.getSpriteFreezeCount(), 2);
  AddSpriteFreezeCount(-2);
  // Animations follow the script clock, pacing the timer: a script clock far ahead
  // grants no frame before the timer has moved.
  EXPECT_EQ(SpriteClockNow(), gScriptTime);
  ASSERT_EQ(IsFrameDue(1), 1);
  gScriptTime += 100000;
  EXPECT_EQ(IsFrameDue(0), 0);
  clock_.Advance(12);
  EXPECT_EQ(IsFrameDue(0), 1);
}

// Dirty cells drawn together give the very pixels of drawing them one by one in their
// order (the reference here: one cell marked and recomposed at a time), for layouts
// that cross cell edges, leave the page, blend, add, and keep a destination alpha page.
TEST_F(Compositor, CellsDrawnTogetherMatchCellByCell) {
  struct Layout {
    const char* name;
    int sprites;
    bool destAlpha;
    int dirty;  // 0 all, 1 a checkerboard, 2 a block and a lone cell, 3 one row of cells
  } layouts[] = {
      {"full redraw", 9, false, 0},   {"checkerboard", 9, false, 1}, {"block", 12, false, 2},
      {"row of cells", 7, false, 3},  {"dest alpha", 8, true, 0},    {"dest alpha block", 8, true, 2},
  };
  uint32_t seed = 7;
  auto next = [&seed] { return seed = seed * 1103515245u + 12345u, (seed >> 16) & 0x7FFF; };
  for (const Layout& l : layouts) {
    SCOPED_TRACE(l.name);
    ReleaseSpriteAll();
    CreateFrontbufferDirtyMap(1);
    DirtyCellMap* map = nullptr;
    for (DirtyCellMap* m = GetDirtyMapListHead(); m; m = m->next)
      if (m->page == front_) map = m;
    ASSERT_NE(map, nullptr);
    if (l.destAlpha && !front_->alphaPage) front_->alphaPage = CreateClearPage8(front_->width, front_->height, 1);
    if (!l.destAlpha && front_->alphaPage) {
      FreePage(front_->alphaPage, 1);
      front_->alphaPage = nullptr;
    }
    for (int k = 0; k < l.sprites; ++k) {
      const int32_t w = 37 + static_cast<int32_t>(next() % 220), h = 23 + static_cast<int32_t>(next() % 200);
      Page* p = Solid(w, h, next() * 0x10101u);
      for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < 3 * w; ++x) PageRow(p, y)[x] = static_cast<uint8_t>(next());
      switch (k % 4) {
        case 0:
        case 1: {  // alpha: opaque, clear and blended runs of odd lengths
          p->alphaPage = CreatePage8(w, h, 0);
          p->ownsAlpha = 1;
          for (int32_t y = 0; y < h; ++y)
            for (int32_t x = 0; x < w; ++x) {
              const int band = (x / 13 + y / 7 + k) % 3;
              PageRow(p->alphaPage, y)[x] = band == 0 ? 0 : band == 1 ? 255 : static_cast<uint8_t>(next());
            }
          break;
        }
        case 2: p->drawMode = 1; break;  // additive
        default: break;                  // plain copy or blend
      }
      // Partly off the page on every side, and a source rectangle that leaves its page.
      Sprite* s = CreateSprite(p, k == 3 ? w / 2 : 0, 0, w, h, front_);
      s->posX = static_cast<int32_t>(next() % 700) - 60;
      s->posY = static_cast<int32_t>(next() % 540) - 60;
      s->transparency = k % 3 == 0 ? 0 : static_cast<int32_t>(next() % 255);
    }
    auto markCells = [&](auto each) {
      for (int32_t r = 0; r < map->rows; ++r)
        for (int32_t c = 0; c < map->columns; ++c) {
          bool on = l.dirty == 0 || (l.dirty == 1 && (r + c) % 2 == 0) ||
                    (l.dirty == 2 && ((r >= 1 && r <= 3 && c >= 2 && c <= 5) || (r == 4 && c == 0))) ||
                    (l.dirty == 3 && r == 2);
          if (on) each(PageRect{c * DIRTY_CELL_SIZE + 1, r * DIRTY_CELL_SIZE + 1, 1, 1});
        }
    };
    for (int32_t y = 0; y < front_->height; ++y)
      for (int32_t x = 0; x < 3 * front_->width; ++x) PageRow(front_, y)[x] = static_cast<uint8_t>(next());
    if (front_->alphaPage)
      for (int32_t y = 0; y < front_->height; ++y)
        for (int32_t x = 0; x < front_->width; ++x) PageRow(front_->alphaPage, y)[x] = static_cast<uint8_t>(next());
    const size_t bytes = static_cast<size_t>(front_->stride) * front_->height;
    const std::vector<uint8_t> before(front_->bits, front_->bits + bytes);
    const std::vector<uint8_t> alphaBefore =
        front_->alphaPage ? std::vector<uint8_t>(front_->alphaPage->bits,
                                                 front_->alphaPage->bits + size_t(front_->alphaPage->stride) * front_->height)
                          : std::vector<uint8_t>();
    markCells([&](PageRect r) { MarkPageDirty(front_, &r); });
    RecomposeDirtyCells(map);
    const std::vector<uint8_t> together(front_->bits, front_->bits + bytes);
    const std::vector<uint8_t> alphaTogether =
        front_->alphaPage ? std::vector<uint8_t>(front_->alphaPage->bits, front_->alphaPage->bits + alphaBefore.size())
                          : std::vector<uint8_t>();
    std::copy(before.begin(), before.end(), front_->bits);
    if (front_->alphaPage) std::copy(alphaBefore.begin(), alphaBefore.end(), front_->alphaPage->bits);
    markCells([&](PageRect r) {
      MarkPageDirty(front_, &r);
      RecomposeDirtyCells(map);
    });
    EXPECT_NE(together, before);
    EXPECT_TRUE(std::equal(together.begin(), together.end(), front_->bits));
    if (front_->alphaPage)
      EXPECT_TRUE(std::equal(alphaTogether.begin(), alphaTogether.end(), front_->alphaPage->bits));
  }
  if (front_->alphaPage) {
    FreePage(front_->alphaPage, 1);
    front_->alphaPage = nullptr;
  }
}
