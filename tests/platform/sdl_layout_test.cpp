// The SDL window's layout of a full-screen area and the menu bar's labels.
#include <gtest/gtest.h>

#include "platform/sdl/sdl_internal.h"

namespace {

TEST(SdlLayout, FullScreenAreaIsCentredInWholeStepsOrSmoothly) {
  // The tighter side decides the scale. For 640x480 in 1600x1000 the ratios are 2.5 and 2.08, so
  // whole steps give 2 and margins of (1600 - 1280) / 2 = 160 and (1000 - 960) / 2 = 20.
  struct Case {
    int ww, wh, w, h;
    bool smooth;
    double scale;
    double x, y;
    bool smoothOut;
  } cases[] = {
      {1600, 1000, 640, 480, false, 2.0, 160, 20, false},
      {1600, 1000, 640, 480, true, 1000.0 / 480, 133, 0, true},
      {1920, 1080, 1280, 720, false, 1.0, 320, 180, false},
      {1920, 1080, 1280, 720, true, 1.5, 0, 0, true},
      // A mode larger than the display is shrunk, and shrinking is always smooth.
      {1280, 720, 1920, 1080, false, 2.0 / 3, 0, 0, true},
      {640, 480, 640, 480, false, 1.0, 0, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " in " << c.ww << "x" << c.wh << " smooth " << c.smooth);
    plat::sdl::ClientLayout l = plat::sdl::FitArea(c.ww, c.wh, c.w, c.h, c.smooth);
    EXPECT_NEAR(l.scale, c.scale, 1e-9);
    EXPECT_EQ(l.x, c.x);
    EXPECT_EQ(l.y, c.y);
    EXPECT_EQ(l.smooth, c.smoothOut);
    // The layout keeps the unscaled size; the scale is held apart from it.
    EXPECT_EQ(l.width, c.w);
    EXPECT_EQ(l.height, c.h);
  }
}

TEST(SdlMenu, LabelsLoseTheirMnemonicMarkAndSplitOffTheKeyHint) {
  // Only a tab splits off a hint, so "(F6)" stays in the label. A doubled ampersand stands for
  // one, and a lone one at the end is kept.
  struct Case {
    const char* text;
    const char* label;
    const char* hint;
  } cases[] = {
      {"セーブ(&S)\tF2", "セーブ(S)", "F2"},
      {"名前を付けてセーブ(&A)\tAlt+F2", "名前を付けてセーブ(A)", "Alt+F2"},
      {"オートプレイ(F6)", "オートプレイ(F6)", ""},
      {"A&&B", "A&B", ""},
      {"&", "&", ""},
  };
  for (const Case& c : cases) {
    std::string label, hint;
    plat::sdl::SplitMenuLabel(c.text, &label, &hint);
    EXPECT_EQ(label, c.label) << c.text;
    EXPECT_EQ(hint, c.hint) << c.text;
  }
}

}  // namespace
