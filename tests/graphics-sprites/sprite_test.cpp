// The per-frame step of one sprite: moves with easing, cell tables with catch-up,
// cross-fades, transparency keys, rotation, scale and the render of transformed sprites,
// and the reset of the list.
#include <cmath>

#include "sprite_fixture.h"

// The tests write the timing fields of a sprite by hand, move gScriptTime forward and then call
// StepSprite to advance that one sprite, or UpdateSprites to step and draw the whole list. No real
// time passes, so the expected values are exact.
class SpriteStep : public SpriteWorld {};

TEST_F(SpriteStep, NewSpriteIsParkedAndDrawsNothing) {
  Page* src = Solid(50, 50, 0xFF0000);
  Sprite* s = CreateSprite(src, 0, 0, 50, 50, front_);
  EXPECT_EQ(s->posX, SPRITE_PARK);
  EXPECT_EQ(s->posY, SPRITE_PARK);
  EXPECT_EQ(s->groupLeader, s);
  EXPECT_EQ(GetSpriteListHead(), s);
  EXPECT_EQ(FindDirtyMap(front_)->refCount, 2);  // the frontbuffer's own reference and the sprite's
  MarkAll(front_);
  UpdateSprites();
  // Looking at each seventh pixel both ways is enough to catch a 50 x 50 cell drawn anywhere on
  // the page.
  for (int y = 0; y < 480; y += 7)
    for (int x = 0; x < 640; x += 7) ASSERT_EQ(Px(front_, x, y), 0u);
  EXPECT_EQ(IsSpriteInvalid(s->handle), 0);
  EXPECT_GE(s->handle, kFirstSpriteHandle);
  // Page handles and sprite handles are told apart: a live page's handle is still invalid as a
  // sprite.
  EXPECT_EQ(IsSpriteInvalid(src->handle), 1);
}

// Each case is sampled halfway through a 1000 ms move of 100 pixels. Without easing that gives 50;
// easing out gives 100 sin(pi/4) = 70.7, cut to 70. The last case eases the axes in opposite ways,
// so a flag that leaked to the other axis would show.
TEST_F(SpriteStep, MoveEasesPerAxis) {
  struct Case {
    int32_t ease;
    int32_t x, y;
  } cases[] = {
      {0, 50, 50},
      {MOVE_EASE_IN_X, 29, 50},  // trunc(100 - 100 sin(pi/4))
      {MOVE_EASE_OUT_X, 70, 50},
      {MOVE_EASE_IN_Y, 50, 29},
      {MOVE_EASE_OUT_Y | MOVE_EASE_IN_X, 29, 70},
  };
  Page* src = Solid(10, 10, 0xFFFFFF);
  for (const Case& c : cases) {
    Sprite* s = CreateSprite(src, 0, 0, 10, 10, front_);
    s->posX = s->posY = 0;
    s->moveState = 1;
    s->moveStart = gScriptTime;
    s->moveDuration = 1000;
    s->moveDeltaX = s->moveDeltaY = 100;
    s->moveEase = c.ease;
    gScriptTime += 500;
    StepSprite(s);
    EXPECT_EQ(s->posX, c.x) << c.ease;
    EXPECT_EQ(s->posY, c.y) << c.ease;
    EXPECT_EQ(s->moveState, 1);
    // Now 1100 ms have passed, more than the duration, so the position must stop at the full delta
    // and not run on to 110.
    gScriptTime += 600;
    StepSprite(s);
    EXPECT_EQ(s->posX, 100);
    EXPECT_EQ(s->moveState, 2);
    FreeSprite(s);
  }
}

TEST_F(SpriteStep, InstantMoveLandsAtNextStepAndMarksBothPlaces) {
  Page* src = Solid(10, 10, 0xFFFFFF);
  Sprite* s = CreateSprite(src, 0, 0, 10, 10, front_);
  s->posX = 5;
  s->posY = 5;
  s->moveState = 1;
  s->moveStart = gScriptTime;
  s->moveFromX = 5;
  s->moveFromY = 5;
  s->moveDeltaX = 300;
  s->moveDeltaY = 200;
  DirtyCellMap* map = FindDirtyMap(front_);
  // Clearing the map here means the cells checked below can come only from the step itself.
  ClearDirtyMap(map);
  StepSprite(s);
  EXPECT_EQ(s->posX, 305);
  EXPECT_EQ(s->posY, 205);
  EXPECT_EQ(s->moveState, 2);
  EXPECT_EQ(s->marked, 1);
  EXPECT_EQ(map->cells[0], 1);                      // the old place
  // The sprite lands at 305, 205, so with cells of 100 pixels this is column 3 of row 2.
  EXPECT_EQ(map->cells[2 * map->columns + 3], 1);   // the new one
  // This cell lies between the two places. It stays clear because the old and new rectangles are
  // marked separately, not as one rectangle around both.
  EXPECT_EQ(map->cells[1 * map->columns + 1], 0);
}

TEST_F(SpriteStep, CellTableCatchesUpWrapsAndStops) {
  Page* src = Solid(300, 200, 0x000000);  // three cells of 100 x 100 per row
  Sprite* s = CreateSprite(src, 40, 40, 100, 100, front_);
  // Each entry holds a cell number and its time in ms.
  s->animTable[0] = {0, 100};
  s->animTable[1] = {1, 100};
  s->animTable[2] = {4, 100};
  s->animCount = 3;
  s->animState = 1;
  s->catchUp = 1;
  s->animIndex = -1;
  s->animStart = gScriptTime;
  StepSprite(s);  // enters entry 0 at once
  EXPECT_EQ(s->animIndex, 0);
  EXPECT_EQ(s->cellX, 0);
  // The three entries use up 300 ms, so the table wraps to entry 0 with 50 ms already spent in it.
  // animStart is set back by that remainder, which keeps late frames from slowing the animation.
  gScriptTime += 350;
  StepSprite(s);
  EXPECT_EQ(s->animIndex, 0);
  EXPECT_EQ(s->animState, 2);
  EXPECT_EQ(s->animStart, gScriptTime - 50);
  // With the 50 ms carried over, 200 ms have now passed since entry 0 began: entries 0 and 1 are
  // over and entry 2 has just started.
  gScriptTime += 150;
  StepSprite(s);
  EXPECT_EQ(s->animIndex, 2);
  EXPECT_EQ(s->cellX, 100);  // cell 4: column 1 of row 1
  EXPECT_EQ(s->cellY, 100);
  // The home cell, then an entry that ends the animation.
  s->animTable[0] = {-2, 100};
  // A time of -1 shows this cell and stops there: animState falls to 0 and the sprite keeps cell
  // 1.
  s->animTable[1] = {1, -1};
  s->animCount = 2;
  // The index and duration left by the first table are cleared, so the next step enters entry 0 at
  // once.
  s->animIndex = -1;
  s->animDuration = 0;
  s->animState = 1;
  s->animStart = gScriptTime;
  StepSprite(s);
  EXPECT_EQ(s->cellX, 40);
  EXPECT_EQ(s->cellY, 40);
  gScriptTime += 100;
  StepSprite(s);
  EXPECT_EQ(s->animState, 0);
  EXPECT_EQ(s->cellX, 100);
  EXPECT_EQ(s->cellY, 0);
  // A cell wider than the page makes one cell per row.
  s->cellW = 400;
  int32_t x, y;
  SpriteCellCorner(s, 3, &x, &y);
  EXPECT_EQ(x, 0);
  EXPECT_EQ(y, 300);
}

TEST_F(SpriteStep, LateStepAdvancesAtMostHundredEntries) {
  Page* src = Solid(10, 10, 0);
  Sprite* s = CreateSprite(src, 0, 0, 10, 10, front_);
  s->animTable[0] = {0, 1};
  s->animCount = 1;
  s->animState = 1;
  s->catchUp = 1;
  s->animIndex = -1;
  s->animStart = gScriptTime;
  gScriptTime += 100000;
  StepSprite(s);
  // Entering entry 0 uses no time and the other 99 advances use 1 ms each, so animStart moves by
  // 99 ms. The remaining 99901 ms are left for later steps, which bounds the work done in a single
  // one.
  EXPECT_EQ(s->animStart, gScriptTime - (100000 - 99));  // the first advance enters entry 0
}

TEST_F(SpriteStep, TransparencyKeysInterpolateAndStopDrawing) {
  Page* src = Solid(10, 10, 0xFFFFFF);
  Sprite* s = Make(src, 0, 0);
  // Transparency runs from 0, opaque, to 255, not drawn. The first key moves it to 255 over 1000
  // ms; the second, with a time of -1, holds that value and ends the run.
  s->alfaTable[0] = {255, 1000};
  s->alfaTable[1] = {255, -1};
  s->alfaCount = 2;
  s->alfaState = 1;
  s->alfaIndex = -1;
  s->alfaStart = gScriptTime;
  s->catchUp = 1;
  StepSprite(s);
  EXPECT_EQ(s->transparency, 0);
  gScriptTime += 500;
  StepSprite(s);
  // Halfway is 127.5, which is cut to 127.
  EXPECT_EQ(s->transparency, 127);
  gScriptTime += 600;
  StepSprite(s);
  EXPECT_EQ(s->transparency, 255);
  EXPECT_EQ(s->alfaState, 0);
  // The colour is painted straight onto the frontbuffer and the whole page is marked, so a sprite
  // that was still drawn would cover it.
  Paint(front_, 0, 0, 10, 10, 0x123456);
  MarkAll(front_);
  UpdateSprites();
  EXPECT_EQ(Px(front_, 5, 5), 0x123456u);  // not drawn: the page keeps its pixels
}

TEST_F(SpriteStep, CrossFadeRedrawsAtMostEveryFiftyMs) {
  Page* src = Solid(20, 10, 0xFF0000);
  // Cell 0 is red and cell 1 blue, so the share of each cell in a blend can be read from a single
  // pixel.
  Paint(src, 10, 0, 10, 10, 0x0000FF);
  Sprite* s = CreateSprite(src, 0, 0, 10, 10, front_);
  s->posX = s->posY = 0;
  s->smoothOn = 1;
  s->smoothForce = 1;
  s->blendPage = CreatePage24(10, 10, 0);
  s->animTable[0] = {0, 100};
  s->animTable[1] = {1, 100};
  s->animCount = 2;
  s->animState = 1;
  s->catchUp = 1;
  s->animIndex = -1;
  s->animStart = gScriptTime;
  UpdateSprites();
  EXPECT_EQ(Px(s->blendPage, 0, 0), 0xFF0000u);  // the entry's start: the current cell alone
  EXPECT_EQ(Px(front_, 3, 3), 0xFF0000u);
  // Only 25 ms have passed since the last blend, so the blend page is left as it was.
  gScriptTime += 25;
  UpdateSprites();
  EXPECT_EQ(Px(s->blendPage, 0, 0), 0xFF0000u);
  gScriptTime += 25;  // 50 ms: w = 255 - 50 * 255 / 100 = 128
  UpdateSprites();
  // The weights are 128 for the current cell and 127 for the next, and each has 1 added before the
  // shift by 8. Red becomes 129 * 255 >> 8 = 128 and blue 128 * 255 >> 8 = 127, which makes
  // 0x80007F.
  EXPECT_EQ(Px(s->blendPage, 0, 0), ((129u * 255 >> 8) << 16) | (128u * 255 >> 8));
  EXPECT_EQ(Px(front_, 3, 3), Px(s->blendPage, 0, 0));
  gScriptTime += 50;  // the next entry begins: a new blend at once
  UpdateSprites();
  EXPECT_EQ(s->animIndex, 1);
  EXPECT_EQ(Px(s->blendPage, 0, 0), 0x0000FFu);
}

// A rotated cell is drawn into a square page around the sprite's position, wide enough for its
// diagonal. For the first case k = 2 gives a half side of 2 * 50 = 100, so the square starts at
// 220, 140 and is 200 wide. A cut at the left moves the start to 0 and keeps the width, while a
// cut at the right shortens it: 640 - 500 = 140.
TEST_F(SpriteStep, TransformedSpriteRenderSquare) {
  struct Case {
    int32_t posX, posY;
    float xmod;
    int32_t renderX, renderY, renderW, dx;
  } cases[] = {
      {320, 240, 1.0f, 220, 140, 200, 0},   // r = 70.71, k = (71 + 50) / 50 = 2
      {30, 240, 1.0f, 0, 140, 200, -70},    // cut at the left edge
      {600, 240, 1.0f, 500, 140, 140, 0},   // cut at the client width
      {320, 240, 2.0f, 170, 90, 300, 0},    // kx = 142, k = 3
  };
  Page* src = Solid(100, 100, 0x00FF00);
  for (const Case& c : cases) {
    Sprite* s = CreateSprite(src, 0, 0, 100, 100, front_);
    s->transformed = 1;
    s->posX = c.posX;
    s->posY = c.posY;
    s->xmod = c.xmod;
    StepSprite(s);
    ASSERT_NE(s->renderPage, nullptr);
    EXPECT_EQ(s->renderX, c.renderX) << c.posX;
    EXPECT_EQ(s->renderY, c.renderY);
    EXPECT_EQ(s->renderW, c.renderW);
    EXPECT_EQ(s->renderPage->width, c.renderW);
    EXPECT_EQ(s->renderStamp, gScriptTime);
    // The cell's centre lands on the position.
    EXPECT_EQ(Px(s->renderPage, c.posX - s->renderX, c.posY - s->renderY), 0x00FF00u);
    Page* kept = s->renderPage;
    // A stamp of 0 asks for a new render, the same signal MarkPageDirty gives when the source page
    // changes.
    s->renderStamp = 0;
    StepSprite(s);
    EXPECT_EQ(s->renderPage, kept);  // same size: reused
    FreeSprite(s);
  }
  // Wholly outside the client area: not rendered; at 255: not rendered again.
  Sprite* s = CreateSprite(src, 0, 0, 100, 100, front_);
  s->transformed = 1;
  // The sprite is still parked here, far from the client area.
  StepSprite(s);
  EXPECT_EQ(s->renderPage, nullptr);
  s->posX = 320;
  s->posY = 240;
  s->transparency = 255;
  s->renderStamp = 0;
  StepSprite(s);
  EXPECT_EQ(s->renderPage, nullptr);
}

TEST_F(SpriteStep, RotationTimedAndContinuous) {
  Page* src = Solid(10, 10, 0);
  Sprite* s = CreateSprite(src, 0, 0, 10, 10, front_);
  s->transformed = 1;
  // State 2 keeps turning at rotateTo degrees per duration and the angle isn't wrapped: 1500 ms at
  // 360 per 1000 ms gives 540. State 1 stops at rotateTo and falls back to 0.
  s->rotateState = 2;
  s->rotateFrom = 0.0f;
  s->rotateTo = 360.0f;
  s->rotateStart = gScriptTime;
  s->rotateDuration = 1000;
  gScriptTime += 1500;
  StepSprite(s);
  EXPECT_FLOAT_EQ(s->angle, 540.0f);
  EXPECT_EQ(s->rotateState, 2);
  s->rotateState = 1;
  s->rotateStart = gScriptTime;
  s->rotateFrom = 0.0f;
  s->rotateTo = 90.0f;
  gScriptTime += 500;
  StepSprite(s);
  EXPECT_FLOAT_EQ(s->angle, 45.0f);
  gScriptTime += 800;
  StepSprite(s);
  EXPECT_FLOAT_EQ(s->angle, 90.0f);
  EXPECT_EQ(s->rotateState, 0);
}

TEST_F(SpriteStep, ScaleKeysInterpolateInFloat) {
  Page* src = Solid(10, 10, 0);
  Sprite* s = CreateSprite(src, 0, 0, 10, 10, front_);
  s->transformed = 1;
  s->xmodTable[0] = {2.0f, 1000};
  s->xmodTable[1] = {2.0f, -1};
  s->xmodCount = 2;
  s->xmodState = 1;
  s->xmodIndex = -1;
  s->xmodFrom = 1.0f;
  s->xmodStart = gScriptTime;
  s->catchUp = 1;
  // A key with a time of 0 takes full effect in the step that enters it, so there is nothing to
  // interpolate from.
  s->ymodTable[0] = {0.5f, 0};
  s->ymodCount = 1;
  s->ymodState = 1;
  s->ymodIndex = -1;
  s->ymodStart = gScriptTime;
  // The clock moves before the first step, so that step must both enter the key and apply 250 ms
  // of it: 1 + (2 - 1) * 0.25 = 1.25.
  gScriptTime += 250;
  StepSprite(s);
  EXPECT_FLOAT_EQ(s->xmod, 1.25f);
  EXPECT_FLOAT_EQ(s->ymod, 0.5f);
  gScriptTime += 1000;
  StepSprite(s);
  EXPECT_FLOAT_EQ(s->xmod, 2.0f);
  EXPECT_EQ(s->xmodState, 0);
}

TEST_F(SpriteStep, ResetKeepsPersistentSpritesParked) {
  Page* kept = Solid(10, 10, 0, 1);
  Sprite* p = Make(kept, 10, 10);
  // Start-up sprites whose pages were not locked: they stay, without those pages.
  Page* layer = CreateClearPage24(50, 50, 0);
  Page* smooth = Solid(10, 10, 0xFF, 1);
  Sprite* onLayer = Make(smooth, 0, 0, layer);
  onLayer->smoothOn = 1;
  onLayer->blendPage = CreatePage24(10, 10, 0);
  // This applies to the sprites that exist now, so the one made below stays temporary and is freed
  // by the reset.
  MarkSpritesPersistent();
  Page* temp = Solid(10, 10, 0);
  Sprite* t = Make(temp, 20, 20);
  p->moveState = 1;
  p->alfaState = 1;
  p->hiddenCount = -2;
  AddSpriteFreezeCount(3);
  // The handles are saved because the reset frees both objects, after which t and temp can't be
  // read.
  const uint32_t tempSprite = t->handle, tempPage = temp->handle;
  ResetSprites();
  EXPECT_EQ(CountSprites(), 2);
  EXPECT_EQ(GetSpriteListTail(), p);
  EXPECT_EQ(onLayer->dest, nullptr);
  // The blend page wasn't locked, so it is freed with the other temporary pages. The sprite must
  // drop the pointer and turn cross-fading off with it.
  EXPECT_EQ(onLayer->blendPage, nullptr);
  EXPECT_EQ(onLayer->smoothOn, 0);
  gScriptTime += 100;
  UpdateSprites();  // nothing left pointing at a freed page
  EXPECT_EQ(IsSpriteInvalid(tempSprite), 1);
  EXPECT_EQ(p->posX, SPRITE_PARK);
  EXPECT_EQ(p->moveState | p->alfaState | p->hiddenCount, 0);
  EXPECT_EQ(GetSpriteFreezeCount(), 0);
  EXPECT_EQ(PageFromHandle(tempPage), nullptr);
  EXPECT_EQ(CountPages(), 3);  // the locked frontbuffer and the locked sources stay
  // Unlike the reset, this frees persistent sprites too, and the last dirty maps go with them.
  ReleaseSpriteAll();
  EXPECT_EQ(CountSprites(), 0);
  EXPECT_EQ(CountDirtyMaps(), 0);
}
