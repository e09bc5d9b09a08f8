/*
 * Turns a page of pixels into the picture in the main window. SetFrontbuffer has to come first,
 * since SetScreenView and InvalidateGameRect return at once without a page. View, scale and
 * offsets are kept in the shared gScreen; a changed page area goes to InvalidateGameRect, which
 * refreshes the scaled copy and merges a window rectangle into the pending area. Many such calls
 * share one posted WM_PAINT, which ScreenPaintHandler answers with PaintScreen. The coordinate
 * functions use the same scale, origin and offsets to convert between page and window points.
 */
#include "graphics/screen.h"

#include <cmath>
#include <cstring>

#include "foundation/hub.h"
#include "graphics/frontbuffer_link.h"
#include "graphics/page_frame.h"
#include "graphics/scaler.h"
#include "platform/platform.h"
#include "platform/presenter.h"

int32_t gMenuRevealOffset = 0;
int32_t gWindowCentringX = 0, gWindowCentringY = 0;
ClientViewRect gClientView = {0, 0, 0, 0};

namespace {

ScreenState MakeInitialState() {
  ScreenState s{};
  s.scaleX = s.scaleY = 1000;
  return s;
}
ScreenState gScreen = MakeInitialState();
ScreenShellLink gShell;

int32_t Clamp32(int64_t v) {
  if (v > INT32_MAX) return INT32_MAX;
  if (v < INT32_MIN) return INT32_MIN;
  return static_cast<int32_t>(v);
}
// The product is formed in 64 bits, so 32-bit inputs cannot overflow it. The division drops the
// fraction toward zero: at scale 1500, 15 gives 22 and -15 gives -22.
int32_t PerMille(int64_t v, int32_t scale) { return Clamp32(v * scale / 1000); }
int32_t Max0(int32_t v) { return v > 0 ? v : 0; }

void FreeScaledCopy() {
  if (gScreen.scaledCopy) FreePage(gScreen.scaledCopy, 1);
  gScreen.scaledCopy = nullptr;
}

void RecomputeOffsetsActive() {
  // Tests the sums, not the parts: a view offset of 10 and a fullscreen offset of -10 cancel out,
  // and the picture counts as not offset.
  gScreen.offsetsActive = (static_cast<int64_t>(gScreen.viewOffsetX) + gScreen.fullscreenOffsetX != 0 ||
                           static_cast<int64_t>(gScreen.viewOffsetY) + gScreen.fullscreenOffsetY != 0)
                              ? 1
                              : 0;
}

// Adds a window rectangle (left, top, right, bottom) to the area to repaint and asks the
// main window for a paint when none is waiting.
void InvalidateWindowRect(int64_t l, int64_t t, int64_t r, int64_t b) {
  // An empty or reversed rectangle would distort the union, so it is dropped and requests no
  // paint.
  if (r <= l || b <= t) return;
  if (!gScreen.invalid) {
    gScreen.invalid = 1;
    gScreen.invalidL = Clamp32(l);
    gScreen.invalidT = Clamp32(t);
    gScreen.invalidR = Clamp32(r);
    gScreen.invalidB = Clamp32(b);
  } else {
    if (l < gScreen.invalidL) gScreen.invalidL = Clamp32(l);
    if (t < gScreen.invalidT) gScreen.invalidT = Clamp32(t);
    if (r > gScreen.invalidR) gScreen.invalidR = Clamp32(r);
    if (b > gScreen.invalidB) gScreen.invalidB = Clamp32(b);
  }
  WindowHandle main = GetMainWindow();
  // Without a main window the area is still remembered, and a later call can post the paint
  // because paintQueued stays 0. PaintScreen clears the flag.
  if (main && !gScreen.paintQueued) {
    gScreen.paintQueued = 1;
    plat::Windows().Post(main, WM_PAINT, 0, 0);
  }
}

void InvalidateWholeWindow() { InvalidateWindowRect(0, 0, 9999, 9999); }

}  // namespace

void InvalidateMainWindow() { InvalidateWholeWindow(); }

const ScreenState& GetScreenState() { return gScreen; }
ScreenShellLink& ScreenShell() { return gShell; }

void ResetScreenState() {
  // Must run before gScreen is overwritten, or the pointer to the copy would be lost. The
  // frontbuffer page is not freed here.
  FreeScaledCopy();
  gScreen = MakeInitialState();
  gMenuRevealOffset = 0;
  gWindowCentringX = gWindowCentringY = 0;
  gClientView = {0, 0, 0, 0};
}

Page* GetFrontbuffer() { return gScreen.frontbuffer; }

void SetFrontbuffer(Page* page) {
  if (!gScreen.initialised) {
    gScreen.initialised = 1;
    gScreen.frontbuffer = nullptr;
    gScreen.sourceWidth = 99999999;
    // Being outside gScreen, this flag survives ResetScreenState, so the first call after a reset
    // sets up the state again without adding a second paint handler.
    static bool handlerAdded = false;
    if (!handlerAdded) handlerAdded = AddWindowHandler(ScreenPaintHandler) >= 0;
    SetFrontbufferAccess(GetFrontbuffer, SetFrontbuffer);
  }
  Page* previous = gScreen.frontbuffer;
  gScreen.frontbuffer = page;
  if (!page) {
    FreeScaledCopy();
    return;
  }
  // A page that matches the current source size keeps view, scale and offsets and causes no
  // repaint, so the caller has to invalidate what changed. After a null page, previous is null and
  // even an equal size starts over.
  if (previous && page->width == gScreen.sourceWidth && page->height == gScreen.sourceHeight) return;
  gScreen.sourceWidth = gScreen.viewWidth = page->width;
  gScreen.sourceHeight = gScreen.viewHeight = page->height;
  gScreen.originX = gScreen.originY = 0;
  gScreen.viewOffsetX = gScreen.viewOffsetY = 0;
  gScreen.offsetsActive = (gScreen.fullscreenOffsetX != 0 || gScreen.fullscreenOffsetY != 0) ? 1 : 0;
  InvalidateGameRect(nullptr);
  InvalidateWholeWindow();
  SetScreenScale(page->width, page->height, 1000, 1000);
}

void SetScreenView(int32_t x, int32_t y, int32_t w, int32_t h, int32_t scaleX, int32_t scaleY) {
  if (!gScreen.frontbuffer) return;
  // The view corner becomes a negated origin, and the source size reaches from the page edge to
  // the far side of the view. With x = 100 and w = 300 the origin is -100 and the source width
  // 400; with x = -20 the origin is 20 and the width stays 300.
  gScreen.originX = Clamp32(-static_cast<int64_t>(x));
  gScreen.originY = Clamp32(-static_cast<int64_t>(y));
  gScreen.sourceWidth = Clamp32(static_cast<int64_t>(w) + Max0(x));
  gScreen.sourceHeight = Clamp32(static_cast<int64_t>(h) + Max0(y));
  // A scaleX of -1 keeps both current scales, whatever scaleY holds.
  if (scaleX == -1) SetScreenScale(w, h, gScreen.scaleX, gScreen.scaleY);
  else SetScreenScale(w, h, scaleX, scaleY);
}

void SetScreenScale(int32_t w, int32_t h, int32_t scaleX, int32_t scaleY) {
  FreeScaledCopy();
  gScreen.scaledOriginX = PerMille(gScreen.originX, scaleX);
  gScreen.scaledOriginY = PerMille(gScreen.originY, scaleY);
  gScreen.viewWidth = PerMille(w, scaleX);
  gScreen.viewHeight = PerMille(h, scaleY);
  gScreen.scaleX = scaleX;
  gScreen.scaleY = scaleY;
  // The copy also holds the part left of and above the view, because it is drawn from a negative
  // scaled origin. For x = 100 and w = 300 at scale 2000, the scaled origin is -200, the view
  // width 600 and the copy width 800.
  gScreen.copyWidth = Clamp32(static_cast<int64_t>(gScreen.viewWidth) + Max0(Clamp32(-static_cast<int64_t>(gScreen.scaledOriginX))));
  gScreen.copyHeight = Clamp32(static_cast<int64_t>(gScreen.viewHeight) + Max0(Clamp32(-static_cast<int64_t>(gScreen.scaledOriginY))));
  if (scaleX != 1000 || scaleY != scaleX) gScreen.scaledCopy = CreateClearPage24(gScreen.copyWidth, gScreen.copyHeight, 1);
  // Also fills the new copy, since invalidating the whole source stretches it across.
  InvalidateGameRect(nullptr);
}

void SetViewOffset(int32_t x, int32_t y) {
  gScreen.viewOffsetX = x;
  gScreen.viewOffsetY = y;
  RecomputeOffsetsActive();
  InvalidateGameRect(nullptr);
  // InvalidateGameRect covers just the new position of the picture; the strip it has moved away
  // from needs a repaint too.
  InvalidateWholeWindow();
}

int32_t GetViewOffsetX() { return gScreen.viewOffsetX; }
int32_t GetViewOffsetY() { return gScreen.viewOffsetY; }

void SetFullscreenOffset(int32_t x, int32_t y) {
  gScreen.fullscreenOffsetX = x;
  gScreen.fullscreenOffsetY = y;
  RecomputeOffsetsActive();
  InvalidateGameRect(nullptr);
  InvalidateWholeWindow();
}

void InvalidateGameRect(const PageRect* rect) {
  if (!gScreen.frontbuffer) return;
  const PageRect r = rect ? *rect : PageRect{0, 0, gScreen.sourceWidth, gScreen.sourceHeight};
  int64_t l, t, w, h;
  if (gScreen.scaledCopy) {
    // Both rectangles get a margin of one pixel on each side, so that rounding leaves no stale
    // edge. At scale 1500, {10, 10, 20, 20} is read as {9, 9, 22, 22} and written to {14, 14, 32,
    // 32}.
    const PageRect s{Clamp32(static_cast<int64_t>(r.x) - 1), Clamp32(static_cast<int64_t>(r.y) - 1),
                     Clamp32(static_cast<int64_t>(r.w) + 2), Clamp32(static_cast<int64_t>(r.h) + 2)};
    const PageRect d{Clamp32(static_cast<int64_t>(PerMille(r.x, gScreen.scaleX)) - 1),
                     Clamp32(static_cast<int64_t>(PerMille(r.y, gScreen.scaleY)) - 1),
                     Clamp32(static_cast<int64_t>(PerMille(r.w, gScreen.scaleX)) + 2),
                     Clamp32(static_cast<int64_t>(PerMille(r.h, gScreen.scaleY)) + 2)};
    HQGrpModifyCopy(gScreen.frontbuffer, &s, gScreen.scaledCopy, &d, gScreen.scaleX * 0.001, gScreen.scaleY * 0.001);
    l = static_cast<int64_t>(d.x) + gScreen.scaledOriginX;
    t = static_cast<int64_t>(d.y) + gScreen.scaledOriginY;
    w = d.w;
    h = d.h;
  } else {
    l = static_cast<int64_t>(r.x) + gScreen.originX;
    t = static_cast<int64_t>(r.y) + gScreen.originY;
    w = r.w;
    h = r.h;
  }
  int64_t b = t + h, right = l + w;
  // The bottom was computed before this shift, so the rectangle grows upward and covers the
  // picture both with and without the revealed menu bar.
  if (gMenuRevealOffset) t -= gMenuRevealOffset;
  if (gScreen.offsetsActive) {
    const int64_t ox = static_cast<int64_t>(gScreen.viewOffsetX) + gScreen.fullscreenOffsetX;
    const int64_t oy = static_cast<int64_t>(gScreen.viewOffsetY) + gScreen.fullscreenOffsetY;
    l -= ox;
    right -= ox;
    t -= oy;
    b -= oy;
  }
  InvalidateWindowRect(l, t, right, b);
}

void ClearFrontbuffer() {
  Page* f = gScreen.frontbuffer;
  // Changes page memory alone: the scaled copy and the window keep the old picture until
  // InvalidateGameRect is called.
  if (f && f->bits) std::memset(f->bits, 0, static_cast<size_t>(f->stride) * f->height);
}

namespace {
int64_t OffX() { return static_cast<int64_t>(gScreen.viewOffsetX) + gScreen.fullscreenOffsetX; }
int64_t OffY() { return static_cast<int64_t>(gScreen.viewOffsetY) + gScreen.fullscreenOffsetY; }
}  // namespace

// Scale first, then shift by offsets and scaled origin; WindowToGameX undoes this in reverse
// order. Both truncate, so a round trip can lose a pixel: at scale 1500 without shifts, 1 becomes
// 1 and then 0.
int32_t GameToWindowX(int32_t x) { return Clamp32(static_cast<int64_t>(x) * gScreen.scaleX / 1000 - OffX() + gScreen.scaledOriginX); }
int32_t GameToWindowY(int32_t y) { return Clamp32(static_cast<int64_t>(y) * gScreen.scaleY / 1000 - OffY() + gScreen.scaledOriginY); }
// A scale of 0 maps every window point to 0 rather than dividing by it.
int32_t WindowToGameX(int32_t x) {
  return gScreen.scaleX ? Clamp32((static_cast<int64_t>(x) + OffX() - gScreen.scaledOriginX) * 1000 / gScreen.scaleX) : 0;
}
int32_t WindowToGameY(int32_t y) {
  return gScreen.scaleY ? Clamp32((static_cast<int64_t>(y) + OffY() - gScreen.scaledOriginY) * 1000 / gScreen.scaleY) : 0;
}

int IsPointInView(int32_t x, int32_t y) {
  // The point is in window pixels, as viewWidth and viewHeight are already scaled. Both edges
  // count as inside: a view width of 640 accepts 0 to 640.
  const int64_t px = x + OffX(), py = y + OffY();
  return (px >= 0 && px <= gScreen.viewWidth && py >= 0 && py <= gScreen.viewHeight) ? 1 : 0;
}

void GetVisibleFrontbufferRect(PageRect* out) {
  if (!out) return;
  // Undoes the sum made in SetScreenView: origin -100 and source width 400 give x = 100 and width
  // 300 again.
  if (gScreen.originX < 0) {
    out->x = -gScreen.originX;
    out->w = gScreen.sourceWidth - out->x;
  } else {
    out->x = 0;
    out->w = gScreen.sourceWidth;
  }
  if (gScreen.originY < 0) {
    out->y = -gScreen.originY;
    out->h = gScreen.sourceHeight - out->y;
  } else {
    out->y = 0;
    out->h = gScreen.sourceHeight;
  }
}

void PaintScreen(WindowHandle window) {
  // Cleared before drawing, so an invalidation that arrives during Present queues a fresh paint.
  // The whole picture is drawn, not just the invalid rectangle.
  gScreen.paintQueued = 0;
  gScreen.invalid = 0;
  plat::Presenter& p = plat::Presentation();
  if (!gScreen.frontbuffer) {
    // No picture: the whole client area white.
    static const uint8_t white[4] = {255, 255, 255, 0};
    plat::FrameView v;
    v.pixels = white;
    v.width = v.height = 1;
    v.stride = 4;
    p.Present(window, v, plat::ClientRect{});
    return;
  }
  const int64_t offX = gScreen.offsetsActive ? OffX() : 0, offY = gScreen.offsetsActive ? OffY() : 0;
  const int64_t m = gMenuRevealOffset;
  plat::ClientRect dst;
  plat::FrameView v;
  if (gScreen.scaledCopy) {
    v = PageFrameView(gScreen.scaledCopy);
    dst.x = Clamp32(gScreen.scaledOriginX - offX);
    dst.y = Clamp32(gScreen.scaledOriginY - m - offY);
    dst.w = gScreen.copyWidth;
    dst.h = gScreen.copyHeight;
  } else {
    v = PageFrameView(gScreen.frontbuffer);
    dst.x = Clamp32(gScreen.originX - offX);
    dst.y = Clamp32(gScreen.originY - m - offY);
    dst.w = gScreen.sourceWidth;
    dst.h = gScreen.sourceHeight;
  }
  // Around the picture: light gray (the area below it) without offsets, black strips
  // uncovered by an offset.
  v.borderRgb = gScreen.offsetsActive ? 0x000000u : 0xC0C0C0u;
  // The presenter takes whole rows of the page; the drawn part starts at its top left.
  if (dst.w < v.width) v.width = dst.w;
  if (dst.h < v.height) v.height = dst.h;
  if (v.width <= 0 || v.height <= 0) return;
  // Both sizes are now equal, so no stretching is asked for: a source width of 400 on a page 320
  // wide is shown 320 wide.
  dst.w = v.width;
  dst.h = v.height;
  p.Present(window, v, dst);
}

int32_t ScreenPaintHandler(WindowHandle window, uint32_t message, uintptr_t, intptr_t) {
  // Focus merely queues a paint; the drawing happens when that WM_PAINT comes back through this
  // handler.
  if (message == WM_SETFOCUS) InvalidateWholeWindow();
  else if (message == WM_PAINT) PaintScreen(window);
  return 0;
}

void ResetScreenCentringOffsets() { gWindowCentringX = gWindowCentringY = 0; }
