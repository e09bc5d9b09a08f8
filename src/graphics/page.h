// Pages: the engine's drawing surfaces (8-bit paletted or 24-bit B,G,R), the one list
// of every page, the 32-bit handles scripts hold them by, and the two clip operations.
#pragma once
#include <cstdint>

// Little-endian bitmap header as the platform presenter and screen captures read it.
struct BitmapInfoHeader {
  uint32_t biSize;
  int32_t biWidth;
  int32_t biHeight;  // negative: rows stored top-down
  uint16_t biPlanes;
  uint16_t biBitCount;
  uint32_t biCompression;
  uint32_t biSizeImage;
  int32_t biXPelsPerMeter;
  int32_t biYPelsPerMeter;
  uint32_t biClrUsed;
  uint32_t biClrImportant;
};
static_assert(sizeof(BitmapInfoHeader) == 40);

struct RgbQuad {
  uint8_t blue, green, red, reserved;
};

struct BitmapInfo {
  BitmapInfoHeader header;
  RgbQuad colors[1];  // 256 entries on 8-bit pages (the header is allocated with room for them)
};

struct Page {
  int32_t width;
  int32_t height;
  int32_t stride;     // bytes per row, a multiple of 4
  int32_t locked;     // 1: survives FreePage without force and FreeUnlockedPages
  int32_t is8bit;     // 1: palette indices; 0: B, G, R
  int32_t ownsAlpha;  // 1: alphaPage is freed or replaced together with this page
  int32_t drawMode;   // 1: added onto the destination when a sprite shows it (24-bit only)
  Page* alphaPage;    // 8-bit page of the same size: 0 opaque .. 255 transparent
  BitmapInfo* bitmapInfo;
  RgbQuad* palette;   // the 256 entries inside bitmapInfo, null on 24-bit pages
  uint8_t* bits;      // height rows of stride bytes, top row first
  uint32_t handle;    // what scripts hold; never reused within a run
  Page* prev;
  Page* next;
};

struct PageRect {
  int32_t x, y, w, h;
};

// Largest page accepted: each side and the pixel memory as a whole.
constexpr int32_t kMaxPageSide = 16384;
constexpr int64_t kMaxPageBytes = 256ll * 1024 * 1024;
// Page handles start here, apart from the small numbers of other handle kinds.
constexpr uint32_t kFirstPageHandle = 0x00100001u;

int32_t PageStride(int32_t width, int32_t is8bit);
// True when a page of that size can be made (both sides 1..kMaxPageSide, bytes capped).
bool IsPageSizeAllowed(int64_t width, int64_t height, int32_t is8bit);

// Creation: every page is zero-filled; the page goes to the head of the list. A size
// outside IsPageSizeAllowed (after taking |height|) or exhausted memory gives null.
Page* CreatePage(int32_t width, int32_t height, int32_t is8bit, int32_t locked);  // 8-bit: all-zero palette
Page* CreateClearPage24(int32_t width, int32_t height, int32_t locked);
Page* CreateClearPage8(int32_t width, int32_t height, int32_t locked);  // grey palette
Page* CreatePage24(int32_t width, int32_t height, int32_t locked);
Page* CreatePage8(int32_t width, int32_t height, int32_t locked);  // grey palette
void SetGreyPalette(Page* page);

// 0 freed or null; 1 when the page is locked and force is 0. Never touches the alpha page.
int FreePage(Page* page, int force);
void FreeUnlockedPages();
void LockAllPages();
// Detaches the frontbuffer first, then frees every page, locked or not.
void FreeAllPages();
void RegisterPageCleanup();
int CountPages();
Page* GetPageListHead();

// Handles: 0 when the value is the handle of a live page, else 1.
int IsPageInvalid(uint32_t handle);
Page* PageFromHandle(uint32_t handle);  // null when invalid
inline uint32_t PageHandle(const Page* page) { return page ? page->handle : 0; }

// 0 when something is left, else 1 with the rectangle(s) emptied.
int ClipRect(const Page* page, PageRect* r);
int ClipRectPair(const Page* src, PageRect* s, const Page* dst, PageRect* d);

inline uint8_t* PageRow(const Page* page, int32_t y) { return page->bits + static_cast<int64_t>(y) * page->stride; }
// A new page of the same size and depth with the same pixels (and palette).
Page* DuplicatePage(const Page* page, int32_t locked);
