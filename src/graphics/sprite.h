// Sprites: a cell of one page shown on another at a position and transparency, with
// moves, cell animation, cross-fades, transparency keyframes, rotation and scaling.
// One list holds them all; its order is the drawing order (head = top).
#pragma once
#include <cstdint>

#include "graphics/page.h"

constexpr int32_t SPRITE_PARK = 100000;  // position of a new or reset sprite: off every page
constexpr int32_t kSpriteCellEntries = 65;
constexpr int32_t kSpriteKeyEntries = 32;
// Sprite handles live far above the page handles, so the two never meet.
constexpr uint32_t kFirstSpriteHandle = 0x40000001u;

constexpr int32_t MOVE_EASE_IN_X = 0x40000000;
constexpr int32_t MOVE_EASE_OUT_X = 0x20000000;
constexpr int32_t MOVE_EASE_IN_Y = 0x10000000;
constexpr int32_t MOVE_EASE_OUT_Y = 0x08000000;

struct SpriteCellKey {
  int32_t cell;
  int32_t ms;
};
struct SpriteIntKey {
  int32_t value;
  int32_t ms;
};
struct SpriteFloatKey {
  float value;
  int32_t ms;
};

struct Sprite {
  // picture
  Page* source;
  int32_t cellX, cellY, cellW, cellH;
  Page* dest;
  int32_t posX, posY;
  int32_t autoRelease;
  int32_t homeCellX, homeCellY;
  int32_t transparency;  // 0 opaque .. 255 invisible
  Sprite* groupLeader;
  int32_t hiddenCount;   // 0 shown, below 0 hidden
  int32_t marked;
  // move
  int32_t moveState, moveEase, moveStart, moveDuration;
  int32_t moveFromX, moveFromY, moveDeltaX, moveDeltaY;
  // cell animation
  int32_t animState, animStart, animDuration, animIndex, animCount, catchUp;
  SpriteCellKey animTable[kSpriteCellEntries];
  // transparency animation
  int32_t alfaState, alfaStart, alfaDuration, alfaIndex, alfaFrom, alfaCount;
  SpriteIntKey alfaTable[kSpriteKeyEntries];
  // cross-fade
  int32_t smoothOn, smoothLast, smoothForce;
  int32_t nextCellX, nextCellY;
  Page* blendPage;
  // transform
  int32_t transformed;
  Page* renderPage;
  int32_t renderStamp;
  int32_t renderW, renderH, renderX, renderY;
  int32_t rotateState;
  float angle, rotateFrom, rotateTo;
  int32_t rotateStart, rotateDuration;
  // horizontal scale
  int32_t xmodState;
  float xmod;
  int32_t xmodStart, xmodDuration, xmodIndex;
  float xmodFrom;
  int32_t xmodCount;
  SpriteFloatKey xmodTable[kSpriteKeyEntries];
  // vertical scale
  int32_t ymodState;
  float ymod;
  int32_t ymodStart, ymodDuration, ymodIndex;
  float ymodFrom;
  int32_t ymodCount;
  SpriteFloatKey ymodTable[kSpriteKeyEntries];
  // list
  int32_t persistent;
  uint32_t handle;
  Sprite* prev;  // toward the head (drawn above)
  Sprite* next;  // toward the tail (drawn below)
};

Sprite* GetSpriteListHead();
Sprite* GetSpriteListTail();

// A new sprite at the head of the list, parked at (SPRITE_PARK, SPRITE_PARK); null when
// memory is exhausted. The destination's dirty map gains a reference.
Sprite* CreateSprite(Page* source, int32_t x, int32_t y, int32_t w, int32_t h, Page* dest);
// Keeps persistent sprites; else unlinks and frees the record with its render and blend
// pages (never the source page).
void FreeSprite(Sprite* sprite);
void ReleaseSpriteAll();
void MarkSpritesPersistent();
// The reset before every program run and load.
void ResetSprites();

void StepSprite(Sprite* sprite);
void StepSpriteMove(Sprite* sprite);
void StepSpriteXModify(Sprite* sprite);
void StepSpriteYModify(Sprite* sprite);

int CountSprites();
// 0 when the value is the handle of a sprite in the list, else 1.
int IsSpriteInvalid(uint32_t handle);
Sprite* SpriteFromHandle(uint32_t handle);  // null when invalid
int IsPageUsedBySprite(const Page* page);

// The corner of cell number n of the sprite (-2: the home cell).
void SpriteCellCorner(const Sprite* sprite, int32_t n, int32_t* x, int32_t* y);
// Marks {cellX, cellY, cellW, cellH} on the source, or the render area of a transformed sprite.
void MarkSpriteCell(Sprite* sprite);
void MarkSpriteArea(Sprite* sprite);
// Puts the sprite to the list's head (top) or tail (bottom), or directly above or below
// another sprite.
void UnlinkSprite(Sprite* sprite);
// Links an unlinked sprite directly above (toward the head) or below another.
void LinkSpriteAbove(Sprite* sprite, Sprite* other);
void LinkSpriteBelow(Sprite* sprite, Sprite* other);
void MoveSpriteToHead(Sprite* sprite);
void MoveSpriteToTail(Sprite* sprite);
void InsertSpriteAbove(Sprite* sprite, Sprite* other);
void InsertSpriteBelow(Sprite* sprite, Sprite* other);

// The script clock the animations run on (milliseconds); the start-up installs the
// interpreter's. Null restores the default, the platform timer.
using SpriteClockFn = int32_t (*)();
void SetSpriteClock(SpriteClockFn clock);
int32_t SpriteClockNow();
// The source page of a live sprite handle, null when the value is no sprite.
Page* SpriteSourceOf(uint32_t handle);
