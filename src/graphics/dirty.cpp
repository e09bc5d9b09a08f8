/*
 * Records which grid cells of each page need redrawing and passes every mark on to the pages where
 * sprites show that page. A mark enters at MarkPageDirty, flags cells if the page has a map, then
 * visits the sprites through Propagate, which calls MarkPageDirty again for their destinations.
 * The maps sit in one doubly linked list and are reference counted. Releasing only lowers a count;
 * FreeUnusedDirtyMaps does the freeing later. While the freeze count is nonzero, marks are
 * dropped, not queued.
 */
#include "graphics/dirty.h"

#include <cstdlib>
#include <cstring>

#include "foundation/memory.h"
#include "graphics/frontbuffer_link.h"

namespace {

DirtyCellMap* gDirtyMapList = nullptr;
DirtyCellMap* gDirtyMapTail = nullptr;
int32_t gSpriteFreezeCount = 0;
// While this is null, a mark stays on its own page and reaches no other.
SpriteDirtySource* gSpriteSource = nullptr;
// Propagation depth: a chain of sprites that leads back to a page it started from
// would otherwise recurse for ever; no real chain is anywhere near this deep.
constexpr int kMaxPropagationDepth = 32;
int gDepth = 0;
Page* gChain[kMaxPropagationDepth];  // pages marked along the current propagation path

bool OnChain(const Page* page) {
  for (int i = 0; i < gDepth; ++i)
    if (gChain[i] == page) return true;
  return false;
}

// Returns a cleared map that is not yet in the list, so the caller must link it. If either
// allocation fails, nothing is left behind.
DirtyCellMap* NewMap(Page* page, int32_t refCount) {
  auto* map = static_cast<DirtyCellMap*>(AllocMemory(sizeof(DirtyCellMap)));
  if (!map) return nullptr;
  std::memset(map, 0, sizeof(*map));
  map->page = page;
  map->refCount = refCount;
  // Rounds up so a partial cell at the edge gets a column: with 32-pixel cells, a width of 100
  // gives 4.
  map->columns = (page->width + DIRTY_CELL_SIZE - 1) / DIRTY_CELL_SIZE;
  map->rows = (page->height + DIRTY_CELL_SIZE - 1) / DIRTY_CELL_SIZE;
  const size_t n = static_cast<size_t>(map->columns) * map->rows;
  map->cells = static_cast<uint8_t*>(AllocMemory(n));
  if (!map->cells) {
    std::free(map);
    return nullptr;
  }
  std::memset(map->cells, 0, n);
  return map;
}

void Unlink(DirtyCellMap* map) {
  if (map->prev) map->prev->next = map->next;
  else gDirtyMapList = map->next;
  if (map->next) map->next->prev = map->prev;
  else gDirtyMapTail = map->prev;
  map->prev = map->next = nullptr;
}

void FreeMap(DirtyCellMap* map) {
  Unlink(map);
  std::free(map->cells);
  std::free(map);
}

// Takes rectangles that reach past the page, since the cell range is cut to the grid. The map
// counts as dirty even when no cell lies in that range.
void MarkCells(DirtyCellMap* map, const PageRect& r) {
  map->dirty = 1;
  // Integer division truncating toward zero, as the grid has always been cut.
  int64_t c0 = r.x / DIRTY_CELL_SIZE, r0 = r.y / DIRTY_CELL_SIZE;
  int64_t c1 = (static_cast<int64_t>(r.x) + r.w - 1) / DIRTY_CELL_SIZE;
  int64_t r1 = (static_cast<int64_t>(r.y) + r.h - 1) / DIRTY_CELL_SIZE;
  if (c0 < 0) c0 = 0;
  if (r0 < 0) r0 = 0;
  if (c1 > map->columns - 1) c1 = map->columns - 1;
  if (r1 > map->rows - 1) r1 = map->rows - 1;
  for (int64_t row = r0; row <= r1; ++row)
    for (int64_t col = c0; col <= c1; ++col) map->cells[row * map->columns + col] = 1;
}

struct PropagateContext {
  Page* page;
  PageRect r;
};

// Clamps instead of wrapping, so a far-off sprite position cannot turn into a rectangle on the
// opposite side.
int32_t Sum(int64_t a) {
  if (a > INT32_MAX) return INT32_MAX;
  if (a < INT32_MIN) return INT32_MIN;
  return static_cast<int32_t>(a);
}

void Propagate(const SpriteDirtyView& s, void* ctx) {
  auto* c = static_cast<PropagateContext*>(ctx);
  if (s.dest == c->page || !s.dest || OnChain(s.dest)) return;
  // A change to the source's alpha page alters the sprite's look as much as one to the source
  // itself.
  const bool showsPage = s.source && (c->page == s.source || c->page == s.source->alphaPage);
  if (!s.transformed) {
    if (!showsPage) return;
    // Moves the rectangle from source to destination coordinates: posX 100, cellX 32 and r.x 40
    // give 108. It is not cut to the sprite's cell, so it may mark more than the sprite covers.
    PageRect t{Sum(static_cast<int64_t>(s.posX) - s.cellX + c->r.x), Sum(static_cast<int64_t>(s.posY) - s.cellY + c->r.y),
               c->r.w, c->r.h};
    MarkPageDirty(s.dest, &t);
  } else if (s.renderPage && c->page == s.renderPage) {
    PageRect t{Sum(static_cast<int64_t>(s.renderX) + c->r.x), Sum(static_cast<int64_t>(s.renderY) + c->r.y), c->r.w, c->r.h};
    MarkPageDirty(s.dest, &t);
  } else if (showsPage) {
    // A transformed source pixel has no simple offset in the destination, so an oversized
    // rectangle is marked and MarkCells cuts it to the grid.
    PageRect all{0, 0, 9999, 9999};
    MarkPageDirty(s.dest, &all);
    if (s.renderStamp) *s.renderStamp = 0;
  }
}

}  // namespace

void SetSpriteDirtySource(SpriteDirtySource* source) { gSpriteSource = source; }

// Propagation runs even for a page without a map, because a sprite may show that page on one that
// has a map.
void MarkPageDirty(Page* page, const PageRect* r) {
  if (gSpriteFreezeCount != 0 || !page || !r) return;
  if (DirtyCellMap* map = FindDirtyMap(page)) MarkCells(map, *r);
  if (!gSpriteSource || gDepth >= kMaxPropagationDepth) return;
  PropagateContext ctx{page, *r};
  // Must be pushed before the visit and popped after it; OnChain relies on this to stop A to B to
  // A loops.
  gChain[gDepth++] = page;
  gSpriteSource->ForEachSprite(Propagate, &ctx);
  --gDepth;
}

DirtyCellMap* FindDirtyMap(const Page* page) {
  for (DirtyCellMap* m = gDirtyMapList; m; m = m->next)
    if (m->page == page) return m;
  return nullptr;
}

DirtyCellMap* CreateDirtyMapAtHead(Page* page) {
  if (!page) return nullptr;
  DirtyCellMap* map = NewMap(page, 1);
  if (!map) return nullptr;
  map->next = gDirtyMapList;
  if (gDirtyMapList) gDirtyMapList->prev = map;
  else gDirtyMapTail = map;
  gDirtyMapList = map;
  return map;
}

DirtyCellMap* RetainDirtyMap(Page* page) {
  if (!page) return nullptr;
  if (DirtyCellMap* map = FindDirtyMap(page)) {
    ++map->refCount;
    return map;
  }
  return CreateDirtyMapAtHead(page);
}

// The map stays listed at count zero, so a RetainDirtyMap before the next cleanup gets it back
// with its flags.
void ReleaseDirtyMap(Page* page) {
  if (DirtyCellMap* map = FindDirtyMap(page)) --map->refCount;
}

void EnsureFrontbufferDirtyMap() {
  Page* front = CurrentFrontbuffer();
  if (front && !FindDirtyMap(front)) CreateFrontbufferDirtyMap(1);
}

DirtyCellMap* CreateFrontbufferDirtyMap(int32_t refCount) {
  Page* front = CurrentFrontbuffer();
  if (!front) return nullptr;
  DirtyCellMap* map = NewMap(front, refCount);
  if (!map) return nullptr;
  map->prev = gDirtyMapTail;
  if (gDirtyMapTail) gDirtyMapTail->next = map;
  else gDirtyMapList = map;
  gDirtyMapTail = map;
  return map;
}

// The old reference must go first, because DropFrontbufferDirtyRef looks up the current
// frontbuffer. Switching to the same page takes a count of 1 to 0 and back to 1, keeping the map.
void SwitchFrontbufferWithDirtyMaps(Page* page) {
  DropFrontbufferDirtyRef();
  SetFrontbufferPage(page);
  Page* front = CurrentFrontbuffer();
  if (!front) return;
  if (DirtyCellMap* map = FindDirtyMap(front)) {
    if (!map->persistent) ++map->refCount;
  } else {
    CreateFrontbufferDirtyMap(1);
  }
  const PageRect all{0, 0, front->width, front->height};
  MarkPageDirty(front, &all);
}

void DropFrontbufferDirtyRef() {
  if (Page* front = CurrentFrontbuffer())
    if (DirtyCellMap* map = FindDirtyMap(front))
      if (!map->persistent) --map->refCount;
}

int CountDirtyMaps() {
  int n = 0;
  for (DirtyCellMap* m = gDirtyMapList; m; m = m->next) ++n;
  return n;
}

DirtyCellMap* GetDirtyMapListHead() { return gDirtyMapList; }

void FreeUnusedDirtyMaps() {
  for (DirtyCellMap* m = gDirtyMapList; m;) {
    // Read before FreeMap, which destroys the node.
    DirtyCellMap* next = m->next;
    if (m->refCount == 0 && m->persistent == 0) FreeMap(m);
    m = next;
  }
}

// Ignores counts and persistence, so map pointers held elsewhere become invalid.
void FreeAllDirtyMaps() {
  while (gDirtyMapList) FreeMap(gDirtyMapList);
}

// Covers only maps that exist now; later ones start out non-persistent.
void MarkAllDirtyMapsPersistent() {
  for (DirtyCellMap* m = gDirtyMapList; m; m = m->next) m->persistent = 1;
}

void ClearDirtyMap(DirtyCellMap* map) {
  map->dirty = 0;
  std::memset(map->cells, 0, static_cast<size_t>(map->columns) * map->rows);
}

int32_t GetSpriteFreezeCount() { return gSpriteFreezeCount; }
void AddSpriteFreezeCount(int32_t delta) { gSpriteFreezeCount += delta; }
void SetSpriteFreezeCount(int32_t value) { gSpriteFreezeCount = value; }
