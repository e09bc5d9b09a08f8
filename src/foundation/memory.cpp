/*
 * Puts a size-overflow check in front of malloc and realloc, and sends a failure to a box on the
 * main thread or to stderr on another.
 */
#include "foundation/memory.h"

#include <cstdint>
#include <cstdlib>

#include "foundation/sjis.h"
#include "foundation/texts.h"
#include "platform/platform.h"

namespace {

constexpr size_t kSpare = 32;

void ReportExhausted(const char* caption) {
  plat::BoxRequest box;
  box.textUtf8 = Cp932ToUtf8(kMsgOutOfMemory);
  box.captionUtf8 = caption;
  box.buttons = plat::BoxButtons::Ok;
  box.icon = plat::BoxIcon::Stop;
  if (plat::IsMainThread()) plat::Boxes().Show(box);
  else std::fprintf(stderr, "[%s] %s\n", caption, box.textUtf8.c_str());
}

}  // namespace

void* AllocMemory(size_t size) {
  void* block = size <= SIZE_MAX - kSpare ? std::malloc(size + kSpare) : nullptr;
  if (!block) ReportExhausted("malloc");
  return block;
}

// On failure the old block is still allocated and still the caller's, so keep its pointer until
// the result is known to be non-null.
void* ReallocMemory(void* block, size_t size) {
  void* grown = size <= SIZE_MAX - kSpare ? std::realloc(block, size + kSpare) : nullptr;
  if (!grown) ReportExhausted("realloc");
  return grown;
}
