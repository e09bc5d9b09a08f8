#include "graphics/scaler.h"

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define VELARN_X86 1
#endif

#include "foundation/memory.h"
#include "foundation/sysutil.h"
#include "graphics/kernels.h"
#include "graphics/kernels_isa.h"

namespace {

constexpr int64_t kOne = 16384;
constexpr int32_t kThreadedMinRows = 100;

std::mutex gDebugLock;
DebugOutputSink gDebugSink = nullptr;
std::atomic<int> gLastThreads{0};

// The parameters of one call; the workers only read them.
struct ScaleJob {
  const Page* src;
  Page* dst;
  int32_t dx, dy, dw, dh;
  int64_t x0, f, y0, j;
  bool supported;
  bool is8bit;
  // Per destination column: byte offset of the left sample in a source row, and its
  // weights packed as (16384 - w) | w << 16.
  const int32_t* offsets;
  const uint32_t* weights;
  // Columns before this one may read 8 bytes at their offset without leaving the row.
  int32_t wideColumns;
  bool simd;
};

struct Band {
  int32_t first, last;  // destination rows relative to dy, last exclusive
  uint8_t* lineA;
  uint8_t* lineB;
};

#ifdef VELARN_X86
// Four 24-bit samples per step: each sample's two pixels are spread into 16-bit pairs
// and summed against its weight pair by one multiply-add, so the sums are the very
// integers of the plain form. Returns the columns done.
__attribute__((target("ssse3"))) inline __m128i Sample24(const uint8_t* in, const int32_t* off, const uint32_t* wt,
                                                        __m128i pairs, int32_t j) {
  const __m128i px = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(in + off[j]));
  const __m128i sum = _mm_madd_epi16(_mm_shuffle_epi8(px, pairs), _mm_set1_epi32(static_cast<int32_t>(wt[j])));
  return _mm_srli_epi32(sum, 14);
}

__attribute__((target("ssse3"))) int32_t ResampleRow24Ssse3(uint8_t* line, const uint8_t* in, const int32_t* off,
                                                           const uint32_t* wt, int32_t n) {
  const __m128i pairs = _mm_setr_epi8(0, -1, 3, -1, 1, -1, 4, -1, 2, -1, 5, -1, -1, -1, -1, -1);
  const __m128i pack = _mm_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1);
  int32_t j = 0;
  for (; j + 4 <= n; j += 4) {
    const __m128i lo = _mm_packs_epi32(Sample24(in, off, wt, pairs, j), Sample24(in, off, wt, pairs, j + 1));
    const __m128i hi = _mm_packs_epi32(Sample24(in, off, wt, pairs, j + 2), Sample24(in, off, wt, pairs, j + 3));
    // 16 bytes stored, 12 of them this step's: the line has room past its end.
    _mm_storeu_si128(reinterpret_cast<__m128i*>(line + 3 * j), _mm_shuffle_epi8(_mm_packus_epi16(lo, hi), pack));
  }
  return j;
}

#endif

// The horizontal pass through the column tables: the same sums as HQResampleRow24/8.
// Restricted pointers: the byte stores cannot alias the tables, so nothing is reloaded.
void ResampleInto(const ScaleJob& job, uint8_t* __restrict line, int64_t row) {
  const uint8_t* __restrict in = PageRow(job.src, static_cast<int32_t>(row));
  const int32_t* __restrict off = job.offsets;
  const uint32_t* __restrict wt = job.weights;
  const int32_t n = job.dw;
  if (job.is8bit) {
    for (int32_t j = 0; j < n; ++j) {
      const uint8_t* p = in + off[j];
      const uint32_t w0 = wt[j] & 0xFFFF, w1 = wt[j] >> 16;
      line[j] = static_cast<uint8_t>((p[0] * w0 + p[1] * w1) >> 14);
    }
    return;
  }
#ifdef VELARN_X86
  int32_t j = job.simd ? ResampleRow24Ssse3(line, in, off, wt, job.wideColumns) : 0;
#else
  int32_t j = 0;
#endif
  for (; j < n; ++j) {
    const uint8_t* p = in + off[j];
    const uint32_t w0 = wt[j] & 0xFFFF, w1 = wt[j] >> 16;
    const uint32_t b = (p[0] * w0 + p[3] * w1) >> 14, g = (p[1] * w0 + p[4] * w1) >> 14,
                   r = (p[2] * w0 + p[5] * w1) >> 14;
    line[3 * j] = static_cast<uint8_t>(b);
    line[3 * j + 1] = static_cast<uint8_t>(g);
    line[3 * j + 2] = static_cast<uint8_t>(r);
  }
}

// A worker runs one step above the caller's priority where the system allows it.
void RaiseWorkerPriority() {
  const auto tid = static_cast<id_t>(syscall(SYS_gettid));
  errno = 0;
  const int nice = getpriority(PRIO_PROCESS, tid);
  if (errno == 0) setpriority(PRIO_PROCESS, tid, nice - 1);  // refused without the right: stays
}

// The line buffers of one thread and the source rows they hold. Kept from row to row
// whatever rows come next, so a run of consecutive rows reuses its lines.
struct Lines {
  uint8_t* a;
  uint8_t* b;
  int64_t r0 = -1, r1 = -1;  // no rows yet
};

void ScaleRows(const ScaleJob& job, Lines& lines, int32_t first, int32_t last) {
  const size_t bytes = static_cast<size_t>(job.dw) * (job.is8bit ? 1 : 3);
  const int64_t bpp = job.is8bit ? 1 : 3;
  for (int32_t i = first; i < last; ++i) {
    const int64_t y = job.y0 + i * job.j;
    const int64_t r0 = y >> 14, r1 = r0 + 1;
    const int t = static_cast<int>((y >> 6) & 255);
    if (r0 != lines.r0) {
      if (r0 == lines.r1) std::swap(lines.a, lines.b);  // line B becomes line A; B is filled below
      else ResampleInto(job, lines.a, r0);
    }
    if (r1 != lines.r1) ResampleInto(job, lines.b, r1);
    lines.r0 = r0;
    lines.r1 = r1;
    uint8_t* out = PageRow(job.dst, job.dy + i) + job.dx * bpp;
    BlendRow8(out, lines.b, lines.a, bytes, t);
  }
}

void HQScaleWorker(const ScaleJob& job, Band band) {
  if (!job.supported) {
    GraphicsDebugOutput("HQGrpModifyCopy NotSupportFormat\n");
    return;
  }
  Lines lines{band.lineA, band.lineB};
  ScaleRows(job, lines, band.first, band.last);
}

// 16384 / scale truncated, when the scale is positive and the step stays an int.
bool StepOf(double scale, int64_t* step) {
  if (!(scale > 0.0) || !std::isfinite(scale)) return false;
  const double q = static_cast<double>(kOne) / scale;
  if (!(q < 2147483647.0)) return false;
  *step = static_cast<int64_t>(q);
  return true;
}

// Steps 3 to 5 of the set-up on one axis: the first sample position and the trimmed
// destination span; false when nothing is left.
bool TrimAxis(int64_t c, int64_t dc, int64_t step, int32_t sp, int32_t sn, int32_t* dp, int32_t* dn, int64_t* p0) {
  int64_t pos = c * kOne + step / 2 - step * (dc - *dp) - 8192;
  const int64_t lo = static_cast<int64_t>(sp) * kOne;
  while (pos < lo) {
    ++*dp;
    --*dn;
    pos += step;
    if (*dn <= 0) return false;
  }
  const int64_t hi = static_cast<int64_t>(sp + sn - 1) * kOne;
  while (pos + step * (*dn - 1) >= hi) {
    --*dn;
    if (*dn <= 0) return false;
  }
  *p0 = pos;
  return true;
}

}  // namespace

void SetGraphicsDebugOutput(DebugOutputSink sink) {
  std::lock_guard<std::mutex> lock(gDebugLock);
  gDebugSink = sink;
}

void GraphicsDebugOutput(const char* text) {
  std::lock_guard<std::mutex> lock(gDebugLock);
  if (gDebugSink) gDebugSink(text);
  else std::fputs(text, stderr);
}

namespace {

// Band workers started once and kept for the process: starting and joining threads on
// every call cost more than the rows themselves. The calling thread runs band 0 and the
// workers the others; each call waits until every band is written. Both sides spin a
// little before they sleep, since calls tend to come one after another.
//
// Each thread takes the rows of its own band from the front, a few at a time, so that the
// same destination rows stay with the same core from call to call. A thread done with its
// band takes rows from the back of the band with the most left, so a worker the system
// keeps off a core delays the call by a few rows at most. Each row depends only on its
// source rows, so the picture is the same however the rows fall.
class BandPool {
 public:
  // Runs bands[1..count) on the workers and bands[0] here; false when no worker could
  // be had (then nothing ran).
  bool Run(const ScaleJob& job, const Band* bands, int count) {
    std::lock_guard<std::mutex> one(call_);  // one call at a time
    if (!EnsureWorkers(count - 1)) return false;
    {
      std::lock_guard<std::mutex> lock(m_);
      job_ = &job;
      bands_ = bands;
      count_ = count;
      for (int k = 0; k < count; ++k) left_[k].rows.store(Pack(bands[k].first, bands[k].last), std::memory_order_relaxed);
      pending_.store(count - 1, std::memory_order_relaxed);
      generation_.store(generation_.load(std::memory_order_relaxed) + 1, std::memory_order_release);
    }
    wake_.notify_all();
    RunBand(0);
    if (!SpinUntil([this] { return pending_.load(std::memory_order_acquire) == 0; })) {
      std::unique_lock<std::mutex> lock(m_);
      done_.wait(lock, [this] { return pending_.load(std::memory_order_acquire) == 0; });
    }
    return true;
  }

 private:
  static constexpr auto kSpin = std::chrono::microseconds(200);
  // Rows taken at a time: few enough that the last ones spread evenly over the threads.
  static constexpr uint32_t kTakeRows = 8;

  // The rows of a band not taken yet: front in the low half, end (exclusive) in the high.
  struct alignas(64) Left {
    std::atomic<uint64_t> rows{0};
  };
  static uint64_t Pack(uint32_t front, uint32_t end) { return static_cast<uint64_t>(end) << 32 | front; }

  // Up to kTakeRows rows from the front (own band) or the back (another's band).
  bool Take(int band, bool fromBack, int32_t* first, int32_t* last) {
    std::atomic<uint64_t>& rows = left_[band].rows;
    uint64_t v = rows.load(std::memory_order_relaxed);
    for (;;) {
      const uint32_t front = static_cast<uint32_t>(v), end = static_cast<uint32_t>(v >> 32);
      if (front >= end) return false;
      const uint32_t n = end - front < kTakeRows ? end - front : kTakeRows;
      const uint64_t rest = fromBack ? Pack(front, end - n) : Pack(front + n, end);
      if (rows.compare_exchange_weak(v, rest, std::memory_order_relaxed)) {
        *first = static_cast<int32_t>(fromBack ? end - n : front);
        *last = *first + static_cast<int32_t>(n);
        return true;
      }
    }
  }

  // The band with the most rows left, or -1.
  int Fullest() const {
    int best = -1;
    uint32_t most = 0;
    for (int k = 0; k < count_; ++k) {
      const uint64_t v = left_[k].rows.load(std::memory_order_relaxed);
      const uint32_t front = static_cast<uint32_t>(v), end = static_cast<uint32_t>(v >> 32);
      if (front < end && end - front > most) most = end - front, best = k;
    }
    return best;
  }

  // Own band's rows, then other bands' rows, with the line buffers of band `index`.
  // Returns whether this thread wrote any row.
  bool RunBand(int index) {
    const ScaleJob& job = *job_;
    if (!job.supported) {  // the debug string once per thread
      HQScaleWorker(job, bands_[index]);
      return true;
    }
    bool any = false;
    Lines lines{bands_[index].lineA, bands_[index].lineB};
    int32_t first = 0, last = 0;
    while (Take(index, false, &first, &last)) {
      ScaleRows(job, lines, first, last);
      any = true;
    }
    for (int k; (k = Fullest()) >= 0;) {
      if (!Take(k, true, &first, &last)) continue;
      ScaleRows(job, lines, first, last);
      any = true;
    }
    return any;
  }

  template <typename Ready>
  static bool SpinUntil(Ready ready) {
    const auto until = std::chrono::steady_clock::now() + kSpin;
    for (int k = 0;; ++k) {
      if (ready()) return true;
#ifdef VELARN_X86
      _mm_pause();
#endif
      if ((k & 63) == 63) {
        if (std::chrono::steady_clock::now() > until) return false;
        // The system may have put the thread this one waits for on this very core.
        std::this_thread::yield();
      }
    }
  }

  bool EnsureWorkers(int n) {
    while (static_cast<int>(workers_.size()) < n) {
      const int index = static_cast<int>(workers_.size()) + 1;  // band index it serves
      // The worker starts from the generation before this call's, so that it takes
      // this call's band however late it first runs.
      const uint64_t seen = generation_.load(std::memory_order_relaxed);
      try {
        workers_.emplace_back([this, index, seen] { Loop(index, seen); });
      } catch (...) {
        return false;
      }
      workers_.back().detach();  // lives as long as the process
    }
    return true;
  }

  void Loop(int index, uint64_t seen) {
    RaiseWorkerPriority();
    bool spin = true;
    for (;;) {
      auto moved = [&] { return generation_.load(std::memory_order_acquire) != seen; };
      if (!spin || !SpinUntil(moved)) {
        std::unique_lock<std::mutex> lock(m_);
        wake_.wait(lock, moved);
      }
      seen = generation_.load(std::memory_order_acquire);
      // A call with fewer bands than workers leaves the others idle.
      if (index >= count_) continue;
      // A worker that came only when every row was taken most likely shares its core
      // with another thread of the call, where the system tends to leave it: it sleeps
      // until the next call, whose wake-up puts it on an idle core.
      spin = RunBand(index);
      if (pending_.fetch_sub(1, std::memory_order_acq_rel) == 1) {
        std::lock_guard<std::mutex> lock(m_);
        done_.notify_one();
      }
    }
  }

  std::mutex call_, m_;
  std::condition_variable wake_, done_;
  std::atomic<uint64_t> generation_{0};
  std::atomic<int> pending_{0};
  Left left_[4];
  const ScaleJob* job_ = nullptr;
  const Band* bands_ = nullptr;
  int count_ = 0;
  std::vector<std::thread> workers_;
};

BandPool& Pool() {
  static BandPool* pool = new BandPool;  // never destroyed: its workers outlive exit handlers
  return *pool;
}

}  // namespace

int LastScalerThreadCount() { return gLastThreads.load(); }

void HQResampleRow24(uint8_t* line, const uint8_t* row, int32_t dw, int64_t x0, int64_t f) {
  int64_t x = x0;
  for (int32_t j = 0; j < dw; ++j, x += f, line += 3) {
    const uint8_t* p = row + 3 * (x >> 14);
    const uint32_t w1 = static_cast<uint32_t>(x & 16383), w0 = 16384 - w1;
    line[0] = static_cast<uint8_t>((p[0] * w0 + p[3] * w1) >> 14);
    line[1] = static_cast<uint8_t>((p[1] * w0 + p[4] * w1) >> 14);
    line[2] = static_cast<uint8_t>((p[2] * w0 + p[5] * w1) >> 14);
  }
}

void HQResampleRow8(uint8_t* line, const uint8_t* row, int32_t dw, int64_t x0, int64_t f) {
  int64_t x = x0;
  for (int32_t j = 0; j < dw; ++j, x += f) {
    const uint8_t* p = row + (x >> 14);
    const uint32_t w1 = static_cast<uint32_t>(x & 16383), w0 = 16384 - w1;
    line[j] = static_cast<uint8_t>((p[0] * w0 + p[1] * w1) >> 14);
  }
}

void HQGrpModifyCopy(const Page* src, const PageRect* s, Page* dst, const PageRect* d, double xScale, double yScale) {
  gLastThreads = 0;
  if (!src || !dst || !s || !d) return;
  int64_t f = 0, j = 0;
  if (!StepOf(xScale, &f) || !StepOf(yScale, &j)) return;
  // Centres of the rectangles as passed in.
  const int64_t cx = static_cast<int64_t>(s->x) + s->w / 2, cy = static_cast<int64_t>(s->y) + s->h / 2;
  const int64_t dcx = static_cast<int64_t>(d->x) + d->w / 2, dcy = static_cast<int64_t>(d->y) + d->h / 2;
  PageRect sc = *s, dc = *d;
  if (ClipRect(src, &sc) || ClipRect(dst, &dc)) return;

  ScaleJob job{};
  job.src = src;
  job.dst = dst;
  job.dx = dc.x, job.dy = dc.y, job.dw = dc.w, job.dh = dc.h;
  job.f = f, job.j = j;
  if (!TrimAxis(cx, dcx, f, sc.x, sc.w, &job.dx, &job.dw, &job.x0)) return;
  if (!TrimAxis(cy, dcy, j, sc.y, sc.h, &job.dy, &job.dh, &job.y0)) return;
  job.supported = src->is8bit == dst->is8bit;
  job.is8bit = src->is8bit != 0;
  std::vector<int32_t> offsets(job.dw);
  std::vector<uint32_t> weights(job.dw);
  job.wideColumns = 0;
  for (int32_t k = 0; k < job.dw; ++k) {
    const int64_t x = job.x0 + k * job.f;
    offsets[k] = static_cast<int32_t>((x >> 14) * (job.is8bit ? 1 : 3));
    const uint32_t w = static_cast<uint32_t>(x & 16383);
    weights[k] = (16384 - w) | (w << 16);
    if (offsets[k] + 8 <= src->stride) job.wideColumns = k + 1;
  }
  job.offsets = offsets.data();
  job.weights = weights.data();
  job.simd = CurrentKernelIsa() >= KernelIsa::Ssse3;

  int threads = 1;
  // Scaling within one page reads rows that other bands write: such a call stays on the
  // calling thread, so that its result does not depend on the threads' timing.
  if (sc.h >= kThreadedMinRows && src != dst) {
    const int cpus = GetProcessorCount();
    threads = cpus >= 4 ? 4 : (cpus >= 2 ? 2 : 1);
  }
  Band bands[4];
  if (threads == 4) {
    const int32_t m = job.dh / 4;
    for (int k = 0; k < 4; ++k) bands[k] = Band{k * m, k == 3 ? job.dh : (k + 1) * m, nullptr, nullptr};
  } else if (threads == 2) {
    bands[0] = Band{0, job.dh / 2, nullptr, nullptr};
    bands[1] = Band{job.dh / 2, job.dh, nullptr, nullptr};
  } else {
    bands[0] = Band{0, job.dh, nullptr, nullptr};
  }
  // Line buffers come from the calling thread, where an exhausted allocator may show
  // its box; each band has its own pair.
  const size_t lineBytes = 3 * static_cast<size_t>(job.dw) + 256;
  std::vector<uint8_t*> buffers;
  bool ok = true;
  for (int k = 0; k < threads && ok; ++k) {
    bands[k].lineA = static_cast<uint8_t*>(AllocMemory(lineBytes));
    bands[k].lineB = static_cast<uint8_t*>(AllocMemory(lineBytes));
    buffers.push_back(bands[k].lineA);
    buffers.push_back(bands[k].lineB);
    ok = bands[k].lineA && bands[k].lineB;
  }
  if (ok) {
    gLastThreads = threads;
    if (threads == 1) {
      HQScaleWorker(job, bands[0]);
    } else if (!Pool().Run(job, bands, threads)) {
      for (int k = 0; k < threads; ++k) HQScaleWorker(job, bands[k]);  // no worker to be had
    }
  }
  for (uint8_t* p : buffers) std::free(p);
}
