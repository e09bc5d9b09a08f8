// Screen presentation: view, scale and origin arithmetic, the scaled copy, offsets and
// the menu reveal in the invalidated and painted rectangles, coordinate conversion, and
// the screen built-ins.
#include "foundation/hub.h"
#include "sprite_fixture.h"

// Checks how the screen state turns a view rectangle, a scale in thousandths and pixel offsets
// into window geometry. Tests set a view, scale or offset, then read the shared ScreenState,
// convert coordinates, or paint and inspect what the headless presentation last received.
// Invalidating collects a window rectangle and refreshes that part of the scaled copy, while
// painting presents the result. The last test takes the same path through window messages, so it
// empties the queue before counting.
class Screen : public SpriteWorld {};

TEST_F(Screen, ViewScaleAndOrigin) {
  SetScreenView(100, 50, 320, 240, 2000, 2000);
  // A reference, so the checks after the second SetScreenView read the updated state.
  const ScreenState& s = GetScreenState();
  EXPECT_EQ(s.originX, -100);
  EXPECT_EQ(s.originY, -50);
  EXPECT_EQ(s.scaledOriginX, -200);
  EXPECT_EQ(s.scaledOriginY, -100);
  // 320 * 2000 / 1000: the view size is in window pixels, after scaling.
  EXPECT_EQ(s.viewWidth, 640);
  EXPECT_EQ(s.viewHeight, 480);
  // The copy also spans the part left of the view: 640 + 200 = 840 scaled, or 320 + 100 = 420 in
  // source pixels.
  EXPECT_EQ(s.copyWidth, 840);
  EXPECT_EQ(s.copyHeight, 580);
  EXPECT_EQ(s.sourceWidth, 420);
  EXPECT_EQ(s.sourceHeight, 290);
  ASSERT_NE(s.scaledCopy, nullptr);
  EXPECT_EQ(s.scaledCopy->width, 840);
  PageRect vis;
  GetVisibleFrontbufferRect(&vis);
  EXPECT_EQ(vis.x, 100);
  EXPECT_EQ(vis.w, 320);
  EXPECT_EQ(vis.y, 50);
  EXPECT_EQ(vis.h, 240);
  // Coordinates: window (0, 0) is frontbuffer (100, 50); the far edge counts as inside.
  EXPECT_EQ(WindowToGameX(0), 100);
  EXPECT_EQ(WindowToGameY(0), 50);
  // (110 - 100) * 2: the view position is taken off before scaling.
  EXPECT_EQ(GameToWindowX(110), 20);
  EXPECT_EQ(IsPointInView(640, 480), 1);
  EXPECT_EQ(IsPointInView(641, 0), 0);
  EXPECT_EQ(IsPointInView(-1, 0), 0);
  // -1 keeps the scale.
  SetScreenView(0, 0, 100, 100, -1, 0);
  EXPECT_EQ(s.scaleX, 2000);
  EXPECT_EQ(s.viewWidth, 200);
}

TEST_F(Screen, ScaledCopyExistsExactlyOffOneToOne) {
  struct Case {
    int32_t sx, sy;
    // One axis away from 1000 is enough to need the copy, as 1000/999 shows.
    bool copy;
  } cases[] = {{1000, 1000, false}, {1000, 999, true}, {500, 500, true}, {999, 999, true}};
  for (const Case& c : cases) {
    SetScreenScale(640, 480, c.sx, c.sy);
    EXPECT_EQ(GetScreenState().scaledCopy != nullptr, c.copy) << c.sx << "/" << c.sy;
  }
}

TEST_F(Screen, SameSizeFrontbufferKeepsTheZoom) {
  Page* other = CreateClearPage24(640, 480, 1);
  SetScreenView(0, 0, 640, 480, 2000, 2000);
  SetViewOffset(4, 4);
  SetFrontbuffer(other);
  EXPECT_EQ(GetScreenState().scaleX, 2000);
  EXPECT_EQ(GetScreenState().viewWidth, 1280);
  EXPECT_EQ(GetViewOffsetX(), 4);
  // A different size resets scale, origin and view offset; the 640 x 480 page before it kept them.
  Page* big = CreateClearPage24(800, 600, 1);
  SetFrontbuffer(big);
  const ScreenState& s = GetScreenState();
  EXPECT_EQ(s.scaleX, 1000);
  EXPECT_EQ(s.originX, 0);
  EXPECT_EQ(s.viewWidth, 800);
  EXPECT_EQ(s.scaledCopy, nullptr);
  EXPECT_EQ(GetViewOffsetX(), 0);
  EXPECT_EQ(CurrentFrontbuffer(), big);  // the page layer sees the same frontbuffer
  SetFrontbuffer(nullptr);
  EXPECT_EQ(GetFrontbuffer(), nullptr);
  PaintScreen(0);  // no picture: white
  auto& shown = plat::HeadlessPresentation();
  EXPECT_EQ(shown.lastWidth, 1);
  EXPECT_EQ(shown.lastFrame[0], 255);
}

TEST_F(Screen, OffsetsAndMenuRevealMoveTheRectangles) {
  auto& shown = plat::HeadlessPresentation();
  PaintScreen(0);
  EXPECT_EQ(shown.lastBorderRgb, 0xC0C0C0u);  // no offsets: light gray below the picture
  SetViewOffset(5, -3);
  PaintScreen(0);
  EXPECT_EQ(shown.lastBorderRgb, 0x000000u);  // uncovered strips are black
  EXPECT_EQ(shown.lastDst.x, -5);  // drawn 5 pixels left and 3 lower
  EXPECT_EQ(shown.lastDst.y, 3);
  EXPECT_EQ(shown.lastDst.w, 640);
  PageRect cell{100, 100, 100, 100};
  InvalidateGameRect(&cell);
  const ScreenState& s = GetScreenState();
  // Offsets are subtracted: 100 - 5 = 95 across, and 100 - (-3) = 103 down.
  EXPECT_EQ(s.invalidL, 95);
  EXPECT_EQ(s.invalidT, 103);
  EXPECT_EQ(s.invalidR, 195);
  EXPECT_EQ(s.invalidB, 203);
  EXPECT_EQ(WindowToGameX(0), 5);
  EXPECT_EQ(GameToWindowY(0), 3);
  EXPECT_EQ(IsPointInView(-5, 3), 1);
  EXPECT_EQ(IsPointInView(-6, 3), 0);
  SetViewOffset(0, 0);
  EXPECT_EQ(s.offsetsActive, 0);
  // Painting here uses up the earlier rectangle, whose bottom of 203 would otherwise stretch the
  // next one past 200.
  PaintScreen(0);
  gMenuRevealOffset = 20;  // the top moves up, the bottom stays
  InvalidateGameRect(&cell);
  EXPECT_EQ(s.invalidT, 80);
  EXPECT_EQ(s.invalidB, 200);
  PaintScreen(0);
  EXPECT_EQ(shown.lastDst.y, -20);
  // This is a global, so it is put back for the tests that follow.
  gMenuRevealOffset = 0;
}

TEST_F(Screen, ScaledCopyIsResampledWithAMargin) {
  Paint(front_, 0, 0, 640, 480, 0x0000FF);
  SetScreenScale(640, 480, 2000, 2000);
  PaintScreen(0);
  Paint(front_, 100, 100, 100, 100, 0xFF0000);
  Paint(front_, 0, 0, 50, 50, 0x00FF00);  // changed but not invalidated
  PageRect cell{100, 100, 100, 100};
  InvalidateGameRect(&cell);
  const ScreenState& s = GetScreenState();
  // 100 * 2 - 1 on the left and 200 * 2 + 1 on the right: one extra pixel on each side.
  EXPECT_EQ(s.invalidL, 199);
  EXPECT_EQ(s.invalidR, 401);
  const Page* copy = s.scaledCopy;
  // Already red before the next PaintScreen, so invalidating does the resampling. Copy pixel 300
  // is game pixel 150.
  EXPECT_EQ(Px(copy, 300, 300), 0xFF0000u);
  EXPECT_EQ(Px(copy, 190, 300), 0x0000FFu);
  EXPECT_EQ(Px(copy, 20, 20), 0x0000FFu);  // outside the invalidated part: not resampled
  PaintScreen(0);
  EXPECT_EQ(plat::HeadlessPresentation().lastWidth, 1280);
}

TEST_F(Screen, ScreenBuiltins) {
  struct Zoom {
    // The float factor becomes thousandths: 1.2345 gives 1234, and 1.001 ends at 1000, not 1001.
    float f;
    int32_t scale;
  } zooms[] = {{1.2345f, 1234}, {1.0f, 1000}, {2.0f, 2000}, {1.001f, 1000}};
  for (const Zoom& z : zooms) {
    EXPECT_EQ(Call("grp_zoom", {ArgF{z.f}}), 0);
    EXPECT_EQ(GetScreenState().scaleX, z.scale) << z.f;
    EXPECT_EQ(GetScreenState().scaleY, z.scale);
  }
  // Zoomed about the centre: the frontbuffer's centre stays in the window's centre.
  EXPECT_EQ(GameToWindowX(320), 320);
  EXPECT_EQ(GameToWindowY(240), 240);

  // Gray first, so that the black pixel read below proves the clearing.
  Paint(front_, 0, 0, 640, 480, 0x777777);
  EXPECT_EQ(Call("client_view_window", {320, 240, 16, 8}), 0);
  EXPECT_EQ(gClientView.x, 16);
  EXPECT_EQ(gClientView.w, 320);
  EXPECT_EQ(GetScreenState().originX, -16);
  EXPECT_EQ(Px(front_, 5, 5), 0u);  // cleared
  // Static, so the lambda can write to them without a capture.
  static int32_t gameW, gameH;
  ScreenShell().setGameSize = [](int32_t w, int32_t h, int) {
    gameW = w;
    gameH = h;
  };
  EXPECT_EQ(Call("client_display_window", {800, 600, 2000, 2000}), 0);
  EXPECT_EQ(gWindowCentringX, -80);  // -((800 - 640) / 2)
  EXPECT_EQ(gWindowCentringY, -60);
  EXPECT_EQ(GetViewOffsetX(), -80);
  EXPECT_EQ(gameW, 800);
  EXPECT_EQ(gameH, 600);
  Env("IGNORESCREENMODE 1\n");
  EXPECT_EQ(Call("screen_set_offset", {3, 4}), 0);
  // The requested offset adds to the centring: -80 + 3 = -77, and -60 + 4 = -56.
  EXPECT_EQ(GetViewOffsetX(), -77);
  EXPECT_EQ(GetViewOffsetY(), -56);
  ResetScreenCentringOffsets();
  EXPECT_EQ(gWindowCentringX, 0);
  EXPECT_EQ(Call("full_screen_width", {640, 480}), 640);
  // Removes the hook that writes to this test's variables.
  ScreenShell() = ScreenShellLink();
}

TEST_F(Screen, InvalidatedAreaIsPaintedOnceThroughTheMainWindow) {
  plat::Message m;
  while (plat::Windows().Peek(m)) {
  }
  PaintScreen(0);
  const WindowHandle window = CreateHubWindow("game", 640, 480);
  auto& shown = plat::HeadlessPresentation();
  // Counted after the window exists, so only later presents are measured.
  const int before = shown.presents;
  Page* red = Solid(10, 10, 0xFF0000);
  Make(red, 300, 200);
  Make(red, 50, 50);
  UpdateSprites();  // two cells redrawn: one paint waits
  int paints = 0;
  while (plat::Windows().Peek(m)) {
    if (m.message == WM_PAINT) ++paints;
    plat::Windows().Dispatch(m);
  }
  EXPECT_EQ(paints, 1);
  EXPECT_EQ(shown.presents, before + 1);
  EXPECT_EQ(GetScreenState().invalid, 0);
  // Pixel (305, 205) lies inside the sprite at (300, 200); with three bytes per pixel in blue,
  // green, red order, p[2] is red.
  const uint8_t* p = &shown.lastFrame[(205 * 640 + 305) * 3];
  EXPECT_EQ(p[2], 0xFF);
  // Focus coming back repaints the whole window.
  plat::Windows().Send(window, WM_SETFOCUS, 0, 0);
  EXPECT_EQ(GetScreenState().invalidR, 9999);
  while (plat::Windows().Peek(m)) plat::Windows().Dispatch(m);
  EXPECT_EQ(shown.presents, before + 2);
  SetMainWindow(0);
}
