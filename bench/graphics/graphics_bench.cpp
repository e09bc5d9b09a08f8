// Pixel kernels against memcpy of the same bytes and against pixman's OVER; the PNG
// loader against a bare libpng decode of the same file; RC8/RCT decoding.
#include <benchmark/benchmark.h>
#include <png.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "foundation/content.h"
#include "graphics/kernels.h"
#include "graphics/page.h"
#include "graphics/png_loader.h"
#include "graphics/rcpic.h"
#include "picenc.h"
#include "side_by_side.h"
#ifdef VELARN_HAVE_PIXMAN
#include <pixman.h>
#endif

namespace {

// A fixed seed repeats the same sequence in every run. The state is shared by all the picture
// builders, so the exact noise in one depends on which were built before it.
uint32_t gSeed = 12345;
uint8_t Rand() {
  gSeed = gSeed * 1664525u + 1013904223u;
  // Takes the top byte, because the low bits of such a generator modulo 2^32 repeat after very
  // short periods.
  return static_cast<uint8_t>(gSeed >> 24);
}

// Natural-looking content: gradients with some noise, and an alpha that is opaque,
// transparent and in between in bands, as sprite pictures are.
void FillPicture(Page* p) {
  for (int y = 0; y < p->height; ++y) {
    uint8_t* row = PageRow(p, y);
    const int n = p->is8bit ? p->width : 3 * p->width;
    for (int i = 0; i < n; ++i) row[i] = static_cast<uint8_t>(i / 5 + y / 3 + (Rand() & 7));
  }
  // Only the 8-bit page needs a palette; its bytes are indices into these 256 colours.
  if (p->is8bit)
    for (int i = 0; i < 256; ++i) p->palette[i] = RgbQuad{static_cast<uint8_t>(i), static_cast<uint8_t>(255 - i), static_cast<uint8_t>(i * 3), 0};
}

// Lays a mask in 64-pixel blocks, where 0 is opaque and 255 transparent, the reverse of the alpha
// in PNG and pixman. In row 0, x = 0 gives 0, x = 70 gives 255, and x = 130 falls in band 2 and
// gives 910 & 255 = 142.
void FillAlpha(Page* a) {
  for (int y = 0; y < a->height; ++y) {
    uint8_t* row = PageRow(a, y);
    for (int x = 0; x < a->width; ++x) {
      const int band = (x / 64 + y / 64) % 4;
      row[x] = band == 0 ? 0 : band == 1 ? 255 : static_cast<uint8_t>((x * 7 + y) & 255);
    }
  }
}

// Holds a 24-bit and an 8-bit source, a 24-bit destination and a mask, all of one size, so that
// the single rectangle r serves as source and destination in every kernel call.
struct Pages {
  Page* src24;
  Page* src8;
  Page* dst;
  Page* alpha;
  PageRect r;
  Pages(int w, int h) {
    src24 = CreatePage24(w, h, 0);
    src8 = CreatePage8(w, h, 0);
    dst = CreatePage24(w, h, 0);
    alpha = CreatePage8(w, h, 0);
    FillPicture(src24);
    FillPicture(src8);
    FillPicture(dst);
    FillAlpha(alpha);
    // One mask serves both sources, so the destructor frees it once by itself, after the pages
    // that point to it.
    src24->alphaPage = alpha;
    src8->alphaPage = alpha;
    r = PageRect{0, 0, w, h};
  }
  ~Pages() {
    FreePage(src24, 1);
    FreePage(src8, 1);
    FreePage(dst, 1);
    FreePage(alpha, 1);
  }
};

// pixels is the count for one iteration. A 640 x 480 page has 307,200, so 1000 iterations a second
// read as 307.2.
void Rate(benchmark::State& state, int64_t pixels) {
  state.counters["Mpx/s"] = benchmark::Counter(static_cast<double>(pixels) * state.iterations() / 1e6,
                                               benchmark::Counter::kIsRate);
}

enum Kernel { kCopy, kBlend24, kBlend8, kAlpha, kAlpha8, kAdd };

// The kernel is bound by BENCHMARK_CAPTURE and the size comes from the arguments. The destination
// is not refilled between iterations, so the blending kernels work on their own earlier output.
// The switch costs next to nothing beside a whole page of pixels.
void BM_Kernel(benchmark::State& state, Kernel k) {
  const int w = static_cast<int>(state.range(0)), h = static_cast<int>(state.range(1));
  Pages p(w, h);
  for (auto _ : state) {
    switch (k) {
      case kCopy: CopyPageRect(p.src24, &p.r, p.dst, &p.r); break;
      case kBlend24: BlendCopy(p.src24, &p.r, p.dst, &p.r, 100); break;
      case kBlend8: BlendCopy(p.src8, &p.r, p.dst, &p.r, 100); break;
      case kAlpha: AlphaBlendCopy(p.src24, &p.r, p.dst, &p.r, 0); break;
      case kAlpha8: AlphaBlendCopy(p.src8, &p.r, p.dst, &p.r, 0); break;
      case kAdd: AddCopy24(p.src24, &p.r, p.dst, &p.r, 100); break;
    }
    benchmark::DoNotOptimize(p.dst->bits);
    // Makes the compiler treat the pixels as read, so that no iteration's writes can be dropped.
    benchmark::ClobberMemory();
  }
  Rate(state, static_cast<int64_t>(w) * h);
  // Counts three destination bytes per pixel for the 8-bit sources too, which keeps every kernel
  // comparable with BM_Memcpy24.
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(w) * h * 3);
}

// memcpy of the same bytes as a 24-bit rectangle kernel moves (whole pages, one call).
void BM_Memcpy24(benchmark::State& state) {
  const int w = static_cast<int>(state.range(0)), h = static_cast<int>(state.range(1));
  Pages p(w, h);
  // Uses the stride, so that one call covers whole rows along with any padding.
  const size_t bytes = static_cast<size_t>(p.dst->stride) * h;
  for (auto _ : state) {
    std::memcpy(p.dst->bits, p.src24->bits, bytes);
    benchmark::DoNotOptimize(p.dst->bits);
    benchmark::ClobberMemory();
  }
  Rate(state, static_cast<int64_t>(w) * h);
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(w) * h * 3);
}

#ifdef VELARN_HAVE_PIXMAN
// pixman's OVER: premultiplied a8r8g8b8 source onto an x8r8g8b8 destination.
struct PixmanOver {
  PixmanOver(int w, int h) : w(w), h(h), src(static_cast<size_t>(w) * h), dst(static_cast<size_t>(w) * h) {
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        const int band = (x / 64 + y / 64) % 4;
        // The same bands as FillAlpha, turned round: 255 minus the mask value, since pixman takes
        // 255 as opaque. Both sides thus blend the same share of opaque, transparent and mixed
        // pixels.
        const uint32_t a = band == 0 ? 255 : band == 1 ? 0 : 255 - ((x * 7 + y) & 255);
        const uint32_t c = (x / 5 + y / 3) & 255;
        // OVER expects colour already multiplied by alpha: 200 at alpha 128 becomes 100. The
        // result never exceeds a, as a premultiplied pixel requires.
        const uint32_t pc = c * a / 255;
        src[static_cast<size_t>(y) * w + x] = a << 24 | pc << 16 | pc << 8 | pc;
        // The multiplication copies one random byte into all three colour channels, giving grey
        // noise under a filled top byte.
        dst[static_cast<size_t>(y) * w + x] = 0xFF000000u | (Rand() * 0x010101u);
      }
    // The image refers to the vector's memory without copying it, so src and dst must neither be
    // resized nor go away while the images exist. The destructor drops the images before the
    // vectors are destroyed. The last argument is the row length in bytes.
    s = pixman_image_create_bits(PIXMAN_a8r8g8b8, w, h, src.data(), w * 4);
    d = pixman_image_create_bits(PIXMAN_x8r8g8b8, w, h, dst.data(), w * 4);
  }
  ~PixmanOver() {
    pixman_image_unref(s);
    pixman_image_unref(d);
  }
  void Run() {
    pixman_image_composite32(PIXMAN_OP_OVER, s, nullptr, d, 0, 0, 0, 0, 0, 0, w, h);
    benchmark::DoNotOptimize(dst.data());
    benchmark::ClobberMemory();
  }
  int w, h;
  std::vector<uint32_t> src, dst;
  pixman_image_t* s;
  pixman_image_t* d;
};

void BM_PixmanOver(benchmark::State& state) {
  const int w = static_cast<int>(state.range(0)), h = static_cast<int>(state.range(1));
  PixmanOver over(w, h);
  for (auto _ : state) over.Run();
  Rate(state, static_cast<int64_t>(w) * h);
}
BENCHMARK(BM_PixmanOver)->Args({640, 480})->Args({1920, 1080});

// AlphaBlendCopy and pixman's OVER on the same pixels, in turn. Each round's first call
// is untimed: it brings that side's pages back into the cache the other side's pages
// took, so both are timed as their own benchmarks time them, on warm pages.
void BM_AlphaBlendSideBySide(benchmark::State& state) {
  const int w = static_cast<int>(state.range(0)), h = static_cast<int>(state.range(1));
  Pages p(w, h);
  PixmanOver over(w, h);
  auto blend = [&] {
    AlphaBlendCopy(p.src24, &p.r, p.dst, &p.r, 0);
    benchmark::DoNotOptimize(p.dst->bits);
    benchmark::ClobberMemory();
  };
  benchutil::SideBySide(
      state, [&] { return blend(), benchutil::TimedNs(blend); },
      [&] { return over.Run(), benchutil::TimedNs([&] { over.Run(); }); });
}
BENCHMARK(BM_AlphaBlendSideBySide)->Args({640, 480})->Args({1920, 1080})->UseManualTime();
#endif

BENCHMARK(BM_Memcpy24)->Args({640, 480})->Args({1920, 1080});
BENCHMARK_CAPTURE(BM_Kernel, CopyPageRect, kCopy)->Args({640, 480})->Args({1920, 1080});
BENCHMARK_CAPTURE(BM_Kernel, BlendCopy24to24, kBlend24)->Args({640, 480})->Args({1920, 1080});
BENCHMARK_CAPTURE(BM_Kernel, BlendCopy8to24, kBlend8)->Args({640, 480})->Args({1920, 1080});
BENCHMARK_CAPTURE(BM_Kernel, AlphaBlendCopy, kAlpha)->Args({640, 480})->Args({1920, 1080});
BENCHMARK_CAPTURE(BM_Kernel, AlphaBlendCopy8to24, kAlpha8)->Args({640, 480})->Args({1920, 1080});
BENCHMARK_CAPTURE(BM_Kernel, AddCopy24, kAdd)->Args({640, 480})->Args({1920, 1080});

// ---- picture files -----------------------------------------------------------------------

struct PngKind {
  int type;
  const char* file;
};
// Benchmarks pick an entry by its index, and their ranges are written out as 0 to 4. A new entry
// needs those ranges extended, or it is written to disk but never measured.
const PngKind kPngKinds[] = {{PNG_COLOR_TYPE_RGB, "bench.png"},
                             {PNG_COLOR_TYPE_RGB_ALPHA, "bench_rgba.png"},
                             {PNG_COLOR_TYPE_GRAY, "bench_gray.png"},
                             {PNG_COLOR_TYPE_GRAY_ALPHA, "bench_ga.png"},
                             {PNG_COLOR_TYPE_PALETTE, "bench_pal.png"}};

// Draws one 1920 x 1080 picture and stores it as five PNG files in a temporary folder and as RCT
// and RC8 files in memory. Every decoder is thus measured on the same content, and nothing is
// encoded inside a timed loop.
struct Fixtures {
  std::string dir;
  std::string pngPath;
  std::vector<uint8_t> rct, rc8;
  // Must agree with w and h in the constructor, as the decode benchmarks size their output from
  // it.
  size_t pixels = 1920 * 1080;
  Fixtures() {
    char tmpl[] = "/tmp/velarn-gfx-bench-XXXXXX";
    dir = mkdtemp(tmpl);
    // Lets LoadPng be called with the bare names from kPngKinds; BareLibpng joins the folder and
    // the name itself.
    SetFastReadFolder(dir.c_str());
    const int w = 1920, h = 1080;
    // Game-art-like picture: flat areas, gradients and a noisy band.
    std::vector<uint8_t> rgb(static_cast<size_t>(w) * h * 3), bgr(rgb.size()), idx(static_cast<size_t>(w) * h);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        const size_t i = static_cast<size_t>(y) * w + x;
        uint8_t r, g, b;
        // Three columns of 640 pixels that compress differently: flat colour, a smooth gradient,
        // and a gradient with noise of 0 to 3. The largest values are 242 for red and 218 for
        // green, so nothing wraps.
        if (x < 640) r = 40, g = 80, b = 160;
        else if (x < 1280) r = static_cast<uint8_t>(x / 8), g = static_cast<uint8_t>(y / 5), b = 90;
        else r = static_cast<uint8_t>(x / 8 + (Rand() & 3)), g = static_cast<uint8_t>(y / 5 + (Rand() & 3)), b = 120;
        rgb[3 * i] = r, rgb[3 * i + 1] = g, rgb[3 * i + 2] = b;
        // The RCT encoder is given this blue-first copy, while the PNG rows are made from rgb.
        bgr[3 * i] = b, bgr[3 * i + 1] = g, bgr[3 * i + 2] = r;
        // The mean of red and green serves as the 8-bit picture; the flat column becomes (40 + 80)
        // / 2 = 60.
        idx[i] = static_cast<uint8_t>((r + g) / 2);
      }
    pngPath = dir + "/bench.png";
    // The same picture in each colour type (an alpha in bands, as sprite pictures have).
    for (const PngKind& k : kPngKinds) {
      // Bytes per pixel in the row handed to libpng. The last 1 is the palette type, which stores
      // an index.
      const int channels = k.type == PNG_COLOR_TYPE_GRAY ? 1 : k.type == PNG_COLOR_TYPE_GRAY_ALPHA ? 2
                           : k.type == PNG_COLOR_TYPE_RGB ? 3 : k.type == PNG_COLOR_TYPE_RGB_ALPHA ? 4 : 1;
      FILE* f = std::fopen((dir + "/" + k.file).c_str(), "wb");
      png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
      png_infop info = png_create_info_struct(png);
      png_init_io(png, f);
      png_set_IHDR(png, info, w, h, 8, k.type, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
      png_color palette[256];
      for (int i = 0; i < 256; ++i) palette[i] = png_color{static_cast<png_byte>(i), static_cast<png_byte>(255 - i), static_cast<png_byte>(i * 3)};
      // Must come before png_write_info, which writes the palette along with the header.
      if (k.type == PNG_COLOR_TYPE_PALETTE) png_set_PLTE(png, info, palette, 256);
      png_write_info(png, info);
      std::vector<uint8_t> row(static_cast<size_t>(w) * channels);
      for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
          const size_t i = static_cast<size_t>(y) * w + x;
          // PNG's own sense of alpha, 255 for opaque. In the mixed bands the cast keeps the low
          // byte of x + y, so x = 130 in row 0 gives 130.
          const uint8_t alpha = ((x / 64 + y / 64) % 4) == 0 ? 255 : ((x / 64 + y / 64) % 4) == 1 ? 0 : static_cast<uint8_t>(x + y);
          uint8_t* o = &row[static_cast<size_t>(x) * channels];
          switch (k.type) {
            // Green stands for the grey level in both grey types.
            case PNG_COLOR_TYPE_GRAY: o[0] = rgb[3 * i + 1]; break;
            case PNG_COLOR_TYPE_GRAY_ALPHA: o[0] = rgb[3 * i + 1], o[1] = alpha; break;
            case PNG_COLOR_TYPE_RGB: std::memcpy(o, &rgb[3 * i], 3); break;
            case PNG_COLOR_TYPE_RGB_ALPHA: std::memcpy(o, &rgb[3 * i], 3), o[3] = alpha; break;
            default: o[0] = idx[i]; break;
          }
        }
        png_write_row(png, row.data());
      }
      png_write_end(png, nullptr);
      png_destroy_write_struct(&png, &info);
      std::fclose(f);
    }
    rct = picenc::MakeRctFile(bgr.data(), w, h);
    rc8 = picenc::MakeRc8File(idx.data(), w, h, nullptr);
  }
  ~Fixtures() {
    // The error code form does not throw on a failed removal; an exception leaving a destructor
    // would end the program.
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
};

// The encoding happens on the first call, so each benchmark reaches this, directly or through
// BareLibpng, before its timed loop.
Fixtures& Fix() {
  static Fixtures f;
  return f;
}

// The loader on each colour type (argument: index into kPngKinds) ...
void BM_PngLoad(benchmark::State& state) {
  Fix();
  const PngKind& k = kPngKinds[state.range(0)];
  state.SetLabel(k.file);
  for (auto _ : state) {
    // Inside the loop so that each load starts from the same loader state; its cost is part of the
    // figure.
    ResetPngLoader();
    benchmark::DoNotOptimize(LoadPng(k.file));
  }
  // The last load has no next iteration to reset after it.
  ResetPngLoader();
  Rate(state, 1920 * 1080);
}
BENCHMARK(BM_PngLoad)->DenseRange(0, 4)->Unit(benchmark::kMillisecond);

// ... and the same file decoded by libpng alone into the pixels the engine keeps: its own
// transforms give B, G, R rows (and an alpha byte per pixel where the picture has one),
// row by row into one buffer. The loader hands back a new picture on every call, so the
// fair peer takes fresh output memory on every call as well (second argument 0); with 1
// it reuses one warm buffer, which spares it the page faults the loader must pay.
struct BareLibpng {
  explicit BareLibpng(const PngKind& k)
      : path(Fix().dir + "/" + k.file),
        channels((k.type & PNG_COLOR_MASK_ALPHA) ? 4 : 3),
        bytes(static_cast<size_t>(1920) * 1080 * channels) {}
  // One decode, into kept when given, else into fresh memory freed after.
  void Decode(uint8_t* kept) const {
    uint8_t* image = kept ? kept : static_cast<uint8_t*>(std::calloc(1, bytes));
    FILE* f = std::fopen(path.c_str(), "rb");
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_init_io(png, f);
    png_read_info(png, info);
    // Transforms must be set after the header is read and before the first row. Those for palette
    // and grey leave other colour types as they are, so all three can be requested for every file.
    png_set_bgr(png);
    png_set_palette_to_rgb(png);
    png_set_gray_to_rgb(png);
    const png_uint_32 h = png_get_image_height(png, info), w = png_get_image_width(png, info);
    // Rows are packed without padding. The buffer holds only if channels matches what the
    // transforms produce and the file is 1920 x 1080.
    for (png_uint_32 y = 0; y < h; ++y) png_read_row(png, &image[static_cast<size_t>(y) * w * channels], nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    std::fclose(f);
    // Keeps the decoded pixels in use before the buffer may be freed, so that the work cannot be
    // optimised away.
    benchmark::DoNotOptimize(image);
    if (!kept) std::free(image);
  }
  std::string path;
  int channels;
  // Must stay declared after channels: members are initialised in declaration order and this size
  // is computed from it.
  size_t bytes;
};

void BM_BareLibpng(benchmark::State& state) {
  const PngKind& k = kPngKinds[state.range(0)];
  state.SetLabel(k.file);
  const BareLibpng bare(k);
  // One buffer for all iterations: the first decode touches its pages and later ones find them
  // present. A null pointer makes Decode allocate each time.
  uint8_t* kept = state.range(1) != 0 ? static_cast<uint8_t*>(std::calloc(1, bare.bytes)) : nullptr;
  for (auto _ : state) bare.Decode(kept);
  std::free(kept);
  Rate(state, 1920 * 1080);
}
BENCHMARK(BM_BareLibpng)->ArgsProduct({{0, 1, 2, 3, 4}, {0, 1}})->Unit(benchmark::kMillisecond);

// The loader and the fair peer (fresh output memory) in turn on each colour type.
void BM_PngSideBySide(benchmark::State& state) {
  const PngKind& k = kPngKinds[state.range(0)];
  state.SetLabel(k.file);
  const BareLibpng bare(k);
  benchutil::SideBySide(
      state,
      [&] {
        return benchutil::TimedNs([&] {
          // Timed with the load, as in BM_PngLoad, so that the two figures agree in what they
          // cover.
          ResetPngLoader();
          benchmark::DoNotOptimize(LoadPng(k.file));
        });
      },
      [&] { return benchutil::TimedNs([&] { bare.Decode(nullptr); }); });
  ResetPngLoader();
}
BENCHMARK(BM_PngSideBySide)->DenseRange(0, 4)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_DecodeRct(benchmark::State& state) {
  const std::vector<uint8_t>& file = Fix().rct;
  std::vector<uint8_t> out(Fix().pixels * 3);
  // The start moves on by 20 bytes and the length shrinks by the same 20, so the decoder's input
  // still ends where the file does. The output buffer is reused, so this times the decoding
  // without page allocation.
  for (auto _ : state) benchmark::DoNotOptimize(DecodeRct(file.data() + 20, file.size() - 20, 1920, out.data(), out.size()));
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(out.size()));
  // Raw size over file size: the 6,220,800 raw bytes in a file of 2,073,600 would give 3.
  state.counters["ratio"] = static_cast<double>(out.size()) / file.size();
}
BENCHMARK(BM_DecodeRct)->Unit(benchmark::kMillisecond);

void BM_DecodeRc8(benchmark::State& state) {
  const std::vector<uint8_t>& file = Fix().rc8;
  // One byte per pixel, a third of the RCT output, so compare the two by pixels and not by bytes
  // per second.
  std::vector<uint8_t> out(Fix().pixels);
  for (auto _ : state)
    benchmark::DoNotOptimize(DecodeRc8(file.data() + kPicHeaderSize, file.size() - kPicHeaderSize, 1920, out.data(), out.size()));
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(out.size()));
  state.counters["ratio"] = static_cast<double>(out.size()) / file.size();
}
BENCHMARK(BM_DecodeRc8)->Unit(benchmark::kMillisecond);

// Whole reads: the page, the decode and the row move.
void BM_ReadRctPage(benchmark::State& state) {
  const std::vector<uint8_t>& file = Fix().rct;
  // The page is freed within the loop, so its allocation and release are part of the time, and
  // memory does not grow with the iterations.
  for (auto _ : state) FreePage(ReadRctMemory(file.data(), file.size(), nullptr), 1);
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(Fix().pixels * 3));
}
BENCHMARK(BM_ReadRctPage)->Unit(benchmark::kMillisecond);

void BM_ReadRc8Page(benchmark::State& state) {
  const std::vector<uint8_t>& file = Fix().rc8;
  for (auto _ : state) FreePage(ReadRc8Memory(file.data(), file.size()), 1);
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(Fix().pixels));
}
BENCHMARK(BM_ReadRc8Page)->Unit(benchmark::kMillisecond);

}  // namespace
