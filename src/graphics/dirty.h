// Dirty cells: per-page grids of 100 x 100 pixel flags that say what the compositor must
// redraw, and the propagation of every mark along the sprites that show a page.
#pragma once
#include <cstdint>

#include "graphics/page.h"

constexpr int32_t DIRTY_CELL_SIZE = 100;

struct DirtyCellMap {
  Page* page;
  int32_t refCount;    // sprites drawing onto the page, plus 1 while it is the frontbuffer
  int32_t dirty;       // some cell was marked since the last recomposition
  int32_t columns;
  int32_t rows;
  uint8_t* cells;      // columns * rows flags, row after row
  int32_t persistent;  // survives ResetSprites and the frame-end clean-up
  DirtyCellMap* prev;
  DirtyCellMap* next;
};

// What propagation needs of one sprite. The sprite list fills it for each sprite.
struct SpriteDirtyView {
  Page* source;
  Page* dest;
  int32_t posX, posY;    // position on dest
  int32_t cellX, cellY;  // origin of the shown rectangle on source
  bool transformed;
  Page* renderPage;      // transformed sprites: their render buffer
  int32_t renderX, renderY;
  int32_t* renderStamp;  // transformed sprites: set to 0 to force a new render
};

// The sprite list, as propagation walks it: head (topmost) to tail. visit returns
// nothing; the walker must not change the list while it runs.
class SpriteDirtySource {
 public:
  virtual ~SpriteDirtySource() = default;
  virtual void ForEachSprite(void (*visit)(const SpriteDirtyView& sprite, void* context), void* context) = 0;
};
// Installed by the sprite list; null (the default) means there are no sprites.
void SetSpriteDirtySource(SpriteDirtySource* source);

void MarkPageDirty(Page* page, const PageRect* r);
DirtyCellMap* FindDirtyMap(const Page* page);
// A map for the page at the head of the list (sprite destinations), refCount 1.
DirtyCellMap* CreateDirtyMapAtHead(Page* page);
// A sprite made onto page: its map gains a reference, or is made at the head with 1.
DirtyCellMap* RetainDirtyMap(Page* page);
// A sprite onto page freed: the first map of the page loses a reference.
void ReleaseDirtyMap(Page* page);
// After a reset: the frontbuffer gets a map with refCount 1 when it has none.
void EnsureFrontbufferDirtyMap();
// A map for the current frontbuffer, appended at the tail; null when there is none.
DirtyCellMap* CreateFrontbufferDirtyMap(int32_t refCount);
int CountDirtyMaps();
// A new frontbuffer and its map: the old frontbuffer's map gives up its reference
// (unless persistent), the new one gains it or is made, and the whole page is marked.
void SwitchFrontbufferWithDirtyMaps(Page* page);
// The end of a program run: the frontbuffer's map, unless persistent, loses 1.
void DropFrontbufferDirtyRef();
DirtyCellMap* GetDirtyMapListHead();
// Unlinks and frees every map with refCount 0 and persistent 0 (frame end, reset).
void FreeUnusedDirtyMaps();
void FreeAllDirtyMaps();
void MarkAllDirtyMapsPersistent();
void ClearDirtyMap(DirtyCellMap* map);

int32_t GetSpriteFreezeCount();
void AddSpriteFreezeCount(int32_t delta);  // invalidate_disable +1, invalidate_enable -1
void SetSpriteFreezeCount(int32_t value);  // ResetSprites sets 0
