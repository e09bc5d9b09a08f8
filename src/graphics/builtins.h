// The graphics built-ins: pages and pictures (page_create, pic_unpack, ...) and the
// drawing family (grp_copy, grp_modify_copy, ...). Start-up calls RegisterGraphicsBuiltins().
#pragma once
#include <cstdint>

#include "graphics/page.h"

bool RegisterPageBuiltins();
bool RegisterGrpBuiltins();
// Both tables; false when a hash was bound already.
bool RegisterGraphicsBuiltins();

// What the page built-ins need of the sprite list; each may stay null (no sprites).
struct GraphicsSpriteQueries {
  // The source page of a live sprite handle; null when the value is no sprite.
  Page* (*spriteSource)(uint32_t handle) = nullptr;
  // 1 when some sprite shows the page (has it as its source).
  int (*isPageUsedBySprite)(const Page* page) = nullptr;
};
void SetGraphicsSpriteQueries(const GraphicsSpriteQueries& queries);
