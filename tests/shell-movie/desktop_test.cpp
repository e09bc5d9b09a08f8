// Desktop services: centring kept on the screen, the IME notification filter.
#include <gtest/gtest.h>

#include "foundation/hub.h"
#include "shell/desktop.h"
#include "shell/links.h"

TEST(Desktop, CentredRectIsKeptOnTheScreen) {
  struct Case {
    DeskRect window, owner;
    int32_t x, y;
  } cases[] = {
      {{0, 0, 100, 50}, {0, 0, 800, 600}, 350, 275},
      {{0, 0, 103, 53}, {10, 10, 110, 60}, 9, 9},          // halves truncate toward zero
      {{0, 0, 200, 100}, {-300, -200, -100, 0}, 0, 0},     // owner half off to the top left
      {{0, 0, 200, 100}, {700, 550, 1000, 750}, 600, 500}, // and to the bottom right
  };
  for (const Case& c : cases) {
    int32_t x = -1, y = -1;
    CenterRectOver(c.window, c.owner, 800, 600, &x, &y);
    EXPECT_EQ(x, c.x);
    EXPECT_EQ(y, c.y);
  }
}

TEST(Desktop, ImeFilterSwallowsOnlyStatusWindowNotices) {
  struct Case {
    uint32_t message;
    uintptr_t wParam;
    int32_t handled;
  } cases[] = {{0x0282, 1, 1}, {0x0282, 2, 1}, {0x0282, 3, 0}, {0x0100, 1, 0}};
  for (const Case& c : cases) EXPECT_EQ(ImeNotifyFilter(0, c.message, c.wParam, 0), c.handled);
  ResetLinks();
  RegisterDesktopServices();
  ShellParts().disableIme();
  ShellParts().disableIme();
  EXPECT_TRUE(IsImeFilterInstalled());
  EnableIme();
  EXPECT_FALSE(IsImeFilterInstalled());
  EXPECT_EQ(SetDesktopWallpaper("a.bmp", 1), 4) << "no wallpaper on this platform";
}
