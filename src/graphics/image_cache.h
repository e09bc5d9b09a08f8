// The image cache and picture lookup: pictures found by base name in the order png, bmp,
// rct, rc8; locked copies of recent pictures kept in an LRU list within a byte budget;
// difference pictures completed from their base picture.
#pragma once
#include <cstdint>

#include "graphics/page.h"

struct ImageCacheEntry {
  char baseName[260];
  char extension[256];
  uint32_t charge;  // stride * height plus a fixed amount per entry
  Page* page;       // locked, owned by the entry
  int32_t pins;     // shared hand-outs not yet released
  ImageCacheEntry* prev;
  ImageCacheEntry* next;
};

void SetImageCacheCapacity(uint32_t capacity);
uint32_t GetImageCacheCapacity();
// 0 and the file name to load (base name plus extension); -1 and the base name when missing.
int ResolveImageFile(const char* name, char path[260]);
int IsFullColorImage(const char* fileName);
// A new unlocked page the caller owns; null when the file is not a readable picture.
Page* LoadImageCopy(const char* fileName);
// A page to read from (the cached one on a hit); give it back with ReleaseImageShared.
// Null when the file is not a readable picture. A cached page handed out this way is
// never freed under its holder: evicted meanwhile, it is left to the release.
Page* LoadImageShared(const char* fileName);
void ReleaseImageShared(Page* page);
void CacheImageCopy(const Page* page, const char* fileName);
void InsertImageCacheEntry(ImageCacheEntry* entry);
void ApplyDifferenceBase(Page* page);
int GetImageCacheHitRatio();
int CountImageCacheEntries();
uint32_t GetImageCacheCharge();
// The cached page of the name's base name, or null; the cache order is not changed.
const Page* FindCachedImagePage(const char* name);
// Empties the cache and the lookup memo and zeroes the counters.
void ResetImageCache();
