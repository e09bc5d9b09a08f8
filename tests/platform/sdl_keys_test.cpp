/*
 * Checks a table of SDL key codes, each with a NumLock state, against the Windows virtual-key
 * codes that KeyToVk must return.
 */
#include <gtest/gtest.h>

#include "platform/sdl/sdl_backend.h"

TEST(SdlKeys, VirtualKeyCodes) {
  // Left and right modifiers share one code, so both Shift keys give 0x10. Keypad digits are 0x60
  // plus the digit, which makes 8 into 0x68 with NumLock and the Up arrow's 0x26 without. A key
  // with no mapping gives 0.
  struct Case {
    SDL_Keycode key;
    bool numLock;
    uint32_t vk;
  } cases[] = {
      {SDLK_a, false, 'A'},        {SDLK_z, false, 'Z'},         {SDLK_0, false, '0'},
      {SDLK_F1, false, 0x70},      {SDLK_F12, false, 0x7B},      {SDLK_RETURN, false, 0x0D},
      {SDLK_KP_ENTER, false, 0x0D}, {SDLK_ESCAPE, false, 0x1B},  {SDLK_SPACE, false, 0x20},
      {SDLK_LSHIFT, false, 0x10},  {SDLK_RSHIFT, false, 0x10},   {SDLK_LCTRL, false, 0x11},
      {SDLK_RALT, false, 0x12},    {SDLK_PAGEUP, false, 0x21},   {SDLK_PAGEDOWN, false, 0x22},
      {SDLK_LEFT, false, 0x25},    {SDLK_DOWN, false, 0x28},     {SDLK_TAB, false, 0x09},
      // The keypad follows NumLock: digits with it, the navigation keys without.
      {SDLK_KP_8, true, 0x68},     {SDLK_KP_8, false, 0x26},     {SDLK_KP_0, true, 0x60},
      {SDLK_KP_0, false, 0x2D},    {SDLK_KP_PERIOD, true, 0x6E}, {SDLK_KP_PERIOD, false, 0x2E},
      {SDLK_KP_3, false, 0x22},    {SDLK_KP_5, false, 0x0C},     {SDLK_KP_1, true, 0x61},
      {SDLK_SEMICOLON, false, 0xBA}, {SDLK_BACKSLASH, false, 0xDC}, {SDLK_APPLICATION, false, 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(plat::sdl::KeyToVk(c.key, c.numLock), c.vk) << SDL_GetKeyName(c.key) << " numlock " << c.numLock;
}
