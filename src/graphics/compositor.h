// The compositor: frame pacing on real time with the MAX_FPS cap, the per-frame step of
// every sprite, and the redrawing of exactly the dirty cells of every sprite page.
#pragma once
#include <cstdint>

#include "graphics/dirty.h"
#include "graphics/page.h"

// 1 when a frame is to be drawn now (its time is then recorded), else 0.
int IsFrameDue(int force);
void UpdateSprites();
void RecomposeDirtyCells(DirtyCellMap* map);
// Draws one sprite part with the kernel its pages and transparency call for.
void BlitSpriteRect(const Page* src, const PageRect* sr, Page* dst, const PageRect* dr, int32_t transparency);
// The MAX_FPS cap as read and clamped (1..80); reads the key on first use.
int32_t GetMaxFps();
// Forgets the cap and the last frame time (a new process or a test).
void ResetFramePacing();
