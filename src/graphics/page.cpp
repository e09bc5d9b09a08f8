/*
 * Creates, tracks, clips, copies and frees the drawing surfaces. CreatePage enters a new page in
 * both the linked list, which the bulk operations walk, and the handle table, which PageFromHandle
 * indexes; FreePage takes it out of both. The other creators and DuplicatePage go through
 * CreatePage. The frontbuffer is reached through two installed functions, and until they are set
 * its calls do nothing or give null. All this state is plain globals without a lock, so pages must
 * not be created or freed concurrently.
 */
#include "graphics/page.h"

#include <cstdlib>
#include <cstring>
#include <vector>

#include "foundation/memory.h"
#include "graphics/frontbuffer_link.h"

namespace {

Page* gPageList = nullptr;
// Slot i holds the page with handle kFirstPageHandle + i, null once freed.
std::vector<Page*> gHandleTable;
GetFrontbufferFn gGetFrontbuffer = nullptr;
SetFrontbufferFn gSetFrontbuffer = nullptr;
bool gCleanupRegistered = false;

// Without a predecessor the page is taken to be the head, so it must be in the list when this is
// called.
void Unlink(Page* page) {
  if (page->prev) page->prev->next = page->next;
  else gPageList = page->next;
  if (page->next) page->next->prev = page->prev;
  page->prev = page->next = nullptr;
}

}  // namespace

void SetFrontbufferAccess(GetFrontbufferFn get, SetFrontbufferFn set) {
  gGetFrontbuffer = get;
  gSetFrontbuffer = set;
}

Page* CurrentFrontbuffer() { return gGetFrontbuffer ? gGetFrontbuffer() : nullptr; }

void DetachFrontbuffer() { SetFrontbufferPage(nullptr); }

void SetFrontbufferPage(Page* page) {
  if (gSetFrontbuffer) gSetFrontbuffer(page);
}

// Rounds the row up to 4 bytes: width 5 gives 8 at 8 bits and 16 (from 15) at 24 bits.
int32_t PageStride(int32_t width, int32_t is8bit) {
  return is8bit ? ((width + 3) / 4) * 4 : ((3 * width + 3) / 4) * 4;
}

// Works in 64 bits so that no size overflows before it is refused. At 24 bits a width of 16384 has
// a stride of 49152, which leaves room for 5461 rows.
bool IsPageSizeAllowed(int64_t width, int64_t height, int32_t is8bit) {
  if (width < 1 || height < 1 || width > kMaxPageSide || height > kMaxPageSide) return false;
  const int64_t stride = is8bit ? ((width + 3) / 4) * 4 : ((3 * width + 3) / 4) * 4;
  return stride * height <= kMaxPageBytes;
}

Page* CreatePage(int32_t width, int32_t height, int32_t is8bit, int32_t locked) {
  // Widened before negation, since the lowest int32 value has no positive counterpart.
  const int64_t h = height < 0 ? -static_cast<int64_t>(height) : height;
  is8bit = is8bit ? 1 : 0;
  if (!IsPageSizeAllowed(width, h, is8bit)) return nullptr;
  // Slots are not recycled, so the table only grows; this keeps the next handle within 32 bits.
  if (gHandleTable.size() >= 0xFFFFFFFFull - kFirstPageHandle) return nullptr;

  auto* page = static_cast<Page*>(AllocMemory(sizeof(Page)));
  if (!page) return nullptr;
  std::memset(page, 0, sizeof(Page));
  page->width = width;
  page->height = static_cast<int32_t>(h);
  page->is8bit = is8bit;
  page->locked = locked;
  page->stride = PageStride(width, is8bit);

  const size_t headerBytes = is8bit ? sizeof(BitmapInfoHeader) + 256 * sizeof(RgbQuad) : sizeof(BitmapInfoHeader);
  page->bitmapInfo = static_cast<BitmapInfo*>(AllocMemory(headerBytes));
  const size_t pixelBytes = static_cast<size_t>(page->stride) * static_cast<size_t>(page->height);
  // The pixel memory is the page's surface: zeroed by calloc, which skips the clearing
  // where the memory comes fresh from the system. A failure is reported as any other
  // exhausted allocation.
  page->bits = page->bitmapInfo ? static_cast<uint8_t*>(std::calloc(1, pixelBytes)) : nullptr;
  // calloc has already failed here, so the same size is asked of AllocMemory for its failure
  // handling; should that succeed, the block is dropped and creation still fails.
  if (page->bitmapInfo && !page->bits) std::free(AllocMemory(pixelBytes));
  if (!page->bitmapInfo || !page->bits) {
    std::free(page->bitmapInfo);
    std::free(page);
    return nullptr;
  }
  // AllocMemory's block is cleared here, which also gives an 8-bit page its all-zero palette.
  std::memset(page->bitmapInfo, 0, headerBytes);
  BitmapInfoHeader& bh = page->bitmapInfo->header;
  bh.biSize = 40;
  bh.biWidth = width;
  bh.biHeight = -page->height;
  bh.biPlanes = 1;
  bh.biBitCount = is8bit ? 8 : 24;
  bh.biClrUsed = is8bit ? 256 : 0;
  // Points into bitmapInfo, so it is released with it and must not be freed separately.
  page->palette = is8bit ? page->bitmapInfo->colors : nullptr;

  // Taken from the table size before the push, so the handle and the new slot agree.
  page->handle = kFirstPageHandle + static_cast<uint32_t>(gHandleTable.size());
  gHandleTable.push_back(page);
  page->next = gPageList;
  if (gPageList) gPageList->prev = page;
  gPageList = page;
  return page;
}

void SetGreyPalette(Page* page) {
  if (!page || !page->palette) return;
  for (int i = 0; i < 256; ++i) {
    const auto v = static_cast<uint8_t>(i);
    page->palette[i] = RgbQuad{v, v, v, 0};
  }
}

Page* CreateClearPage24(int32_t width, int32_t height, int32_t locked) { return CreatePage(width, height, 0, locked); }

Page* CreateClearPage8(int32_t width, int32_t height, int32_t locked) {
  Page* page = CreatePage(width, height, 1, locked);
  SetGreyPalette(page);
  return page;
}

Page* CreatePage24(int32_t width, int32_t height, int32_t locked) { return CreatePage(width, height, 0, locked); }
Page* CreatePage8(int32_t width, int32_t height, int32_t locked) { return CreateClearPage8(width, height, locked); }

int FreePage(Page* page, int force) {
  if (!page) return 0;
  if (page->locked && !force) return 1;
  // Taken out first, so the walk below visits only the remaining pages.
  Unlink(page);
  // Pages that borrowed this one as their alpha page lose it rather than keep a dangling link.
  for (Page* p = gPageList; p; p = p->next)
    if (p->alphaPage == page) {
      p->alphaPage = nullptr;
      p->ownsAlpha = 0;
    }
  // The slot stays as null, so an old handle finds nothing instead of a later page.
  gHandleTable[page->handle - kFirstPageHandle] = nullptr;
  std::free(page->bits);
  std::free(page->bitmapInfo);
  std::free(page);
  return 0;
}

void FreeUnlockedPages() {
  for (Page* p = gPageList; p;) {
    // Read before FreePage releases p. It stays valid because FreePage frees no page but the one
    // it is given.
    Page* next = p->next;
    if (!p->locked) FreePage(p, 0);
    p = next;
  }
}

// Affects only pages that exist now; later ones follow their own locked argument.
void LockAllPages() {
  for (Page* p = gPageList; p; p = p->next) p->locked = 1;
}

void FreeAllPages() {
  // Done while the pages still exist, so the frontbuffer is not left on freed memory.
  DetachFrontbuffer();
  while (gPageList) FreePage(gPageList, 1);
}

void RegisterPageCleanup() {
  // A second registration would only run FreeAllPages again at exit.
  if (gCleanupRegistered) return;
  gCleanupRegistered = true;
  std::atexit(FreeAllPages);
}

int CountPages() {
  int n = 0;
  for (Page* p = gPageList; p; p = p->next) ++n;
  return n;
}

Page* GetPageListHead() { return gPageList; }

Page* PageFromHandle(uint32_t handle) {
  // Smaller values would wrap around in the unsigned subtraction below.
  if (handle < kFirstPageHandle) return nullptr;
  const uint64_t slot = handle - kFirstPageHandle;
  return slot < gHandleTable.size() ? gHandleTable[slot] : nullptr;
}

int IsPageInvalid(uint32_t handle) { return PageFromHandle(handle) ? 0 : 1; }

// Cutting the left or top edge shortens the size by the same amount: x -10 with w 50 becomes x 0
// with w 40. A size that ends at zero or below counts as empty.
int ClipRect(const Page* page, PageRect* r) {
  int64_t x = r->x, y = r->y, w = r->w, h = r->h;
  if (x < 0) { w += x; x = 0; }
  if (y < 0) { h += y; y = 0; }
  if (x + w > page->width) w = page->width - x;
  if (y + h > page->height) h = page->height - y;
  if (w > 0 && h > 0) {
    *r = PageRect{static_cast<int32_t>(x), static_cast<int32_t>(y), static_cast<int32_t>(w), static_cast<int32_t>(h)};
    return 0;
  }
  *r = PageRect{0, 0, 0, 0};
  return 1;
}

// Keeps both rectangles the same size, taken from s; the size in d is ignored. What is cut from
// one left or top edge moves the other rectangle too: sx -5, sw 20, dx 0 becomes sx 0, sw 15, dx
// 5.
int ClipRectPair(const Page* src, PageRect* s, const Page* dst, PageRect* d) {
  // 64-bit arithmetic: script values near the int limits must not wrap.
  int64_t sx = s->x, sy = s->y, sw = s->w, sh = s->h, dx = d->x, dy = d->y;
  if (sx < 0) { dx -= sx; sw += sx; sx = 0; }
  if (sy < 0) { dy -= sy; sh += sy; sy = 0; }
  if (sx + sw > src->width) sw = src->width - sx;
  if (sy + sh > src->height) sh = src->height - sy;
  // Raises sx and lowers sw equally, so the right edge already clipped to the source stays where
  // it was.
  if (dx < 0) { sx -= dx; sw += dx; dx = 0; }
  if (dy < 0) { sy -= dy; sh += dy; dy = 0; }
  if (dx + sw > dst->width) sw = dst->width - dx;
  if (dy + sh > dst->height) sh = dst->height - dy;
  if (sw > 0 && sh > 0) {
    *s = PageRect{static_cast<int32_t>(sx), static_cast<int32_t>(sy), static_cast<int32_t>(sw), static_cast<int32_t>(sh)};
    *d = PageRect{static_cast<int32_t>(dx), static_cast<int32_t>(dy), s->w, s->h};
    return 0;
  }
  *s = PageRect{0, 0, 0, 0};
  *d = PageRect{0, 0, 0, 0};
  return 1;
}

// Copies pixels and palette only: the copy has its own handle and no alpha page, and its drawMode
// is 0. The page must not be null.
Page* DuplicatePage(const Page* page, int32_t locked) {
  Page* copy = page->is8bit ? CreateClearPage8(page->width, page->height, locked)
                            : CreateClearPage24(page->width, page->height, locked);
  if (!copy) return nullptr;
  if (page->is8bit) std::memcpy(copy->palette, page->palette, 256 * sizeof(RgbQuad));
  // One block copy is enough, as equal width and depth give equal strides.
  std::memcpy(copy->bits, page->bits, static_cast<size_t>(page->stride) * page->height);
  return copy;
}
