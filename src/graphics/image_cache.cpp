/*
 * Turns picture names into pages, keeping locked duplicates in a doubly linked list whose head is
 * the most recently used entry. A load looks its base name up there first; a miss reads the file
 * by its extension and enters a duplicate, while the page just read goes to the caller. Completing
 * a difference picture loads its base through the same path, so loads can nest. The running total
 * has to follow the charges of the linked entries, because eviction from the tail goes on until it
 * fits the capacity.
 */
#include "graphics/image_cache.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/content.h"
#include "foundation/memory.h"
#include "foundation/msgbox.h"
#include "graphics/bmp.h"
#include "graphics/picname.h"
#include "graphics/png_loader.h"
#include "graphics/rcpic.h"

namespace {

struct Cache {
  ImageCacheEntry* head = nullptr;
  ImageCacheEntry* tail = nullptr;
  uint32_t capacity = 0;
  uint32_t total = 0;
  int32_t hits = 0;
  int32_t lookups = 0;
} gImageCache;

struct Memo {
  std::string baseName;
  bool valid = false;
  std::string fileName;
} gMemo;

// "差分元画像[%s]が存在しません" in CP932.
const char kMissingBase[] =
    "\x8d\xb7\x95\xaa\x8c\xb3\x89\xe6\x91\x9c[%s]\x82\xaa\x91\xb6\x8d\xdd\x82\xb5\x82\xdc\x82\xb9\x82\xf1";

// Names of the RCT pictures being completed from their bases, outermost first.
std::vector<std::string> gDiffChain;
// Limits the recursion through LoadRctCompleted, ApplyDifferenceBase and LoadImageShared for long
// chains of different pictures, which the name comparison would not stop.
constexpr size_t kMaxDiffChain = 16;

bool ExtIs(const std::string& ext, const char* want) { return PicNameEquals(ext.c_str(), want); }

uint32_t ChargeOf(const Page* p) {
  // Worked in 64 bits and capped, so a huge page cannot wrap round to a small charge. A 24-bit
  // page with stride 1920 and height 480 is charged 921600 + 628 = 922228.
  const uint64_t c = static_cast<uint64_t>(p->stride) * p->height + (p->is8bit ? 1652 : 628);
  return c > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(c);
}

ImageCacheEntry* Find(const std::string& base) {
  for (ImageCacheEntry* e = gImageCache.head; e; e = e->next)
    if (PicNameEquals(e->baseName, base.c_str())) return e;
  return nullptr;
}

// Leaves total alone: whoever takes an entry out must subtract its charge, and add it again on
// relinking.
void Unlink(ImageCacheEntry* e) {
  if (e->prev) e->prev->next = e->next;
  else gImageCache.head = e->next;
  if (e->next) e->next->prev = e->prev;
  else gImageCache.tail = e->prev;
  e->prev = e->next = nullptr;
}

void LinkHead(ImageCacheEntry* e) {
  e->prev = nullptr;
  e->next = gImageCache.head;
  if (gImageCache.head) gImageCache.head->prev = e;
  else gImageCache.tail = e;
  gImageCache.head = e;
}

void EvictOverBudget() {
  while (gImageCache.total > gImageCache.capacity && gImageCache.tail) {
    ImageCacheEntry* e = gImageCache.tail;
    gImageCache.total -= e->charge;
    Unlink(e);
    // The holder still reads this page, so only the entry goes. Clearing the lock lets
    // ReleaseImageShared, which will no longer find the page in the list, free it with its
    // unforced FreePage.
    if (e->pins > 0) e->page->locked = 0;  // its holder's now: freed by the release
    else FreePage(e->page, 1);
    std::free(e);
  }
}

Page* LoadRctCompleted(const char* fileName) {
  Page* page = LoadRct(fileName);
  if (page && gDiffChain.size() < kMaxDiffChain) {
    gDiffChain.push_back(fileName);
    ApplyDifferenceBase(page);
    gDiffChain.pop_back();
  }
  return page;
}

// A miss: read the file by its extension.
Page* LoadFresh(const char* fileName) {
  const std::string ext = PicExtension(fileName);
  if (ExtIs(ext, ".png")) return LoadPngCopy(fileName);
  if (ExtIs(ext, ".bmp")) return LoadBmpCopy(fileName);
  if (IsFullColorImage(fileName)) return LoadRctCompleted(fileName);
  return LoadRc8(fileName);
}

Page* Load(const char* fileName, bool shared) {
  ++gImageCache.lookups;
  const std::string base = PicBaseName(fileName);
  if (ImageCacheEntry* e = Find(base)) {
    gImageCache.total -= e->charge;
    Unlink(e);
    ++gImageCache.hits;
    Page* result = shared ? e->page : DuplicatePage(e->page, 0);
    // The pin must be set before EvictOverBudget below: if the capacity was lowered, that call can
    // evict even this entry, and an unpinned page would be freed before the caller got it.
    if (shared) ++e->pins;
    if (gImageCache.capacity != 0) {
      LinkHead(e);
      gImageCache.total += e->charge;
      EvictOverBudget();  // a pinned page evicted here stays its holder's
    } else if (shared) {
      // Caching turned off after the entry was made: hand the page over unlocked.
      e->page->locked = 0;
      std::free(e);
    } else {
      FreePage(e->page, 1);
      std::free(e);
    }
    return result;
  }
  Page* page = LoadFresh(fileName);
  // The cache takes a duplicate and the caller keeps the original, so a shared page from a miss
  // has no pin and its release frees it.
  if (page) CacheImageCopy(page, fileName);
  return page;
}

}  // namespace

// Nothing is evicted here; a lower limit takes effect at the next hit or insertion.
void SetImageCacheCapacity(uint32_t capacity) { gImageCache.capacity = capacity; }
uint32_t GetImageCacheCapacity() { return gImageCache.capacity; }

int ResolveImageFile(const char* name, char path[260]) {
  const std::string base = PicBaseName(name);
  if (ImageCacheEntry* e = Find(base)) {
    const std::string found = std::string(e->baseName) + e->extension;
    std::snprintf(path, 260, "%s", found.c_str());
    return 0;
  }
  if (gMemo.valid && PicNameEquals(base.c_str(), gMemo.baseName.c_str())) {
    std::snprintf(path, 260, "%s", gMemo.fileName.c_str());
    return 0;
  }
  gMemo.baseName = base;
  gMemo.valid = true;
  static const char* const kExts[4] = {".png", ".bmp", ".rct", ".rc8"};
  for (int i = 0; i < 4; ++i) {
    const std::string file = base + kExts[i];
    const bool exists = i == 0 ? PngExists(file.c_str()) : i == 1 ? BmpExists(file.c_str()) : DataFileExists(file.c_str());
    if (exists) {
      gMemo.fileName = file;
      std::snprintf(path, 260, "%s", file.c_str());
      return 0;
    }
  }
  std::snprintf(path, 260, "%s", base.c_str());
  gMemo.valid = false;
  return -1;
}

int IsFullColorImage(const char* fileName) {
  if (ImageCacheEntry* e = Find(PicBaseName(fileName))) return e->page->is8bit ? 0 : 1;
  const std::string ext = PicExtension(fileName);
  if (ExtIs(ext, ".png") || ExtIs(ext, ".bmp")) {
    // The depth of these formats is known only after decoding. The decoded page goes into the
    // cache so that a load that follows can hit; with capacity 0 it is decoded again.
    Page* page = ExtIs(ext, ".png") ? LoadPngCopy(fileName) : LoadBmpCopy(fileName);
    if (!page) return 0;
    CacheImageCopy(page, fileName);
    const int full = page->is8bit ? 0 : 1;
    FreePage(page, 1);
    return full;
  }
  return ExtIs(ext, ".rct") ? 1 : 0;
}

Page* LoadImageCopy(const char* fileName) { return Load(fileName, false); }
Page* LoadImageShared(const char* fileName) { return Load(fileName, true); }

void ReleaseImageShared(Page* page) {
  if (!page) return;
  for (ImageCacheEntry* e = gImageCache.head; e; e = e->next)
    if (e->page == page) {
      if (e->pins > 0) --e->pins;
      return;
    }
  FreePage(page, 0);  // a fresh load, or a cached page evicted while it was out
}

void CacheImageCopy(const Page* page, const char* fileName) {
  if (!page || gImageCache.capacity == 0) return;
  const std::string base = PicBaseName(fileName);
  if (Find(base)) return;  // already entered (a completed difference base, for one)
  Page* copy = DuplicatePage(page, 1);
  if (!copy) return;
  auto* e = static_cast<ImageCacheEntry*>(AllocMemory(sizeof(ImageCacheEntry)));
  if (!e) {
    FreePage(copy, 1);
    return;
  }
  std::memset(e, 0, sizeof *e);
  std::snprintf(e->baseName, sizeof e->baseName, "%s", base.c_str());
  std::snprintf(e->extension, sizeof e->extension, "%s", PicExtension(fileName).c_str());
  e->charge = ChargeOf(copy);
  e->page = copy;
  InsertImageCacheEntry(e);
}

void InsertImageCacheEntry(ImageCacheEntry* entry) {
  // The entry may already be freed on return: one whose charge exceeds the capacity pushes out all
  // older entries and then itself.
  LinkHead(entry);
  const uint64_t total = static_cast<uint64_t>(gImageCache.total) + entry->charge;
  gImageCache.total = total > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(total);
  EvictOverBudget();
}

void ApplyDifferenceBase(Page* page) {
  const std::string base = GetDiffBaseName();
  if (base.empty() || !page) return;
  if (!DataFileExists(base.c_str())) {
    ShowRetryErrorBox(kMissingBase, base.c_str());
    return;
  }
  // A picture that is its own base, directly or through a cycle, stays as it is.
  for (const std::string& n : gDiffChain)
    if (PicNameEquals(PicBaseName(n.c_str()).c_str(), PicBaseName(base.c_str()).c_str())) return;
  if (gDiffChain.size() >= kMaxDiffChain) return;
  // Loading may first complete the base from its own base. If a.rct names b.rct and b.rct names
  // a.rct, the chain is a, b when b is completed, so b stays as read and a is filled from it.
  Page* basePage = LoadImageShared(base.c_str());
  if (!basePage) return;
  if (!basePage->is8bit) {
    // The pages may differ in size, so just the common top-left area is completed. Pure red
    // pixels, bytes 0, 0, 255 in blue, green, red order, mark the places to fill.
    const int32_t w = page->width < basePage->width ? page->width : basePage->width;
    const int32_t h = page->height < basePage->height ? page->height : basePage->height;
    for (int32_t y = 0; y < h; ++y) {
      uint8_t* d = PageRow(page, y);
      const uint8_t* s = PageRow(basePage, y);
      for (int32_t x = 0; x < w; ++x, d += 3, s += 3)
        if (d[0] == 0 && d[1] == 0 && d[2] == 255) {
          d[0] = s[0];
          d[1] = s[1];
          d[2] = s[2];
        }
    }
  }
  ReleaseImageShared(basePage);
}

int GetImageCacheHitRatio() { return gImageCache.lookups ? gImageCache.hits * 100 / gImageCache.lookups : 0; }

int CountImageCacheEntries() {
  int n = 0;
  for (ImageCacheEntry* e = gImageCache.head; e; e = e->next) ++n;
  return n;
}

uint32_t GetImageCacheCharge() { return gImageCache.total; }

// The page is lent without a pin, so a later load or insertion may free it.
const Page* FindCachedImagePage(const char* name) {
  const ImageCacheEntry* e = Find(PicBaseName(name));
  return e ? e->page : nullptr;
}

// Pins are not consulted, so shared pages must have been released before. The capacity is kept.
void ResetImageCache() {
  while (gImageCache.head) {
    ImageCacheEntry* e = gImageCache.head;
    Unlink(e);
    FreePage(e->page, 1);
    std::free(e);
  }
  gImageCache.total = 0;
  gImageCache.hits = gImageCache.lookups = 0;
  gMemo = Memo{};
}
