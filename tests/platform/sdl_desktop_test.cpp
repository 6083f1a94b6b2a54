// The window's first size, its fullscreen keys, and the mouse as held keys.
#include "platform/sdl_desktop.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(WindowSize, LargestWholeMultipleThatFitsWithItsFrame) {
  struct Case {
    int w, h, want_w, want_h;
  };
  // The results fit a frame of 16 by 48 pixels: 1296x1008 leaves exactly 1280x960, and 1280x1024
  // leaves 1264 across, too few for 2x. From 640x480 there remain 624x432, and 432 * 4 / 3 gives
  // 576.
  const Case cases[] = {
      {2560, 1440, 1280, 960},  // 3x would be 1440 high: no room for the frame
      {2560, 1400, 1280, 960}, {1920, 1080, 1280, 960}, {3840, 2160, 2560, 1920},
      {1280, 1024, 640, 480},  // 1280 wide leaves no room for a 2x frame
      {1296, 1008, 1280, 960}, {800, 600, 640, 480},    {656, 528, 640, 480},
      {640, 480, 576, 432},  // not even 1x fits: the largest 4:3 area inside the frame
      {320, 200, 320, 240},  // never smaller than that
  };
  for (const Case& c : cases) {
    const SDL_Point got = initial_window_size(c.w, c.h);
    EXPECT_EQ(got.x, c.want_w) << c.w << "x" << c.h;
    EXPECT_EQ(got.y, c.want_h) << c.w << "x" << c.h;
  }
}

TEST(FullscreenKeys, F11AndAltEnterOnly) {
  // F11 works with or without a modifier, while ENTER needs an Alt, and either one will do.
  EXPECT_TRUE(is_fullscreen_key(SDL_SCANCODE_F11, KMOD_NONE));
  EXPECT_TRUE(is_fullscreen_key(SDL_SCANCODE_F11, KMOD_LCTRL));
  EXPECT_TRUE(is_fullscreen_key(SDL_SCANCODE_RETURN, KMOD_LALT));
  EXPECT_TRUE(is_fullscreen_key(SDL_SCANCODE_RETURN, KMOD_RALT));
  EXPECT_FALSE(is_fullscreen_key(SDL_SCANCODE_RETURN, KMOD_NONE));
  EXPECT_FALSE(is_fullscreen_key(SDL_SCANCODE_KP_ENTER, KMOD_LALT))
      << "keypad ENTER is the view key";
  EXPECT_FALSE(is_fullscreen_key(SDL_SCANCODE_F12, KMOD_NONE));
}

TEST(PictureKeys, PrintScreenAndF12Only) {
  EXPECT_TRUE(is_picture_key(SDL_SCANCODE_PRINTSCREEN));
  EXPECT_TRUE(is_picture_key(SDL_SCANCODE_F12)) << "desktops keep Print Screen for themselves";
  for (SDL_Scancode other : {SDL_SCANCODE_F11, SDL_SCANCODE_F1, SDL_SCANCODE_P, SDL_SCANCODE_SYSREQ,
                             SDL_SCANCODE_SCROLLLOCK, SDL_SCANCODE_UNKNOWN})
    EXPECT_FALSE(is_picture_key(other)) << SDL_GetScancodeName(other);
  // F12 must answer to one of the two tests only, or a single press would both save a picture and
  // switch the window.
  EXPECT_FALSE(is_fullscreen_key(SDL_SCANCODE_F12, KMOD_NONE));
}

// Which keys the mouse holds, as a string of their names.
std::string held(const MouseKeys& m, uint32_t now) {
  // Indexed like the array that wanted() fills, so the order must be that of the MouseKeys
  // indices.
  static const char* const names[MouseKeys::kKeys] = {"E", "D", "W", "S", "+", "-"};
  bool want[MouseKeys::kKeys];
  // want starts uninitialised: wanted() has to set each of the kKeys entries, held or not. The
  // object is const here, so asking changes nothing and the times asked for need not rise.
  m.wanted(now, want);
  std::string out;
  for (int i = 0; i < MouseKeys::kKeys; ++i)
    if (want[i]) out += names[i];
  return out;
}

TEST(MouseKeys, DragTurnsTheFigureWhileItMoves) {
  MouseKeys m;
  m.motion(10, 0, 1000);
  EXPECT_EQ(held(m, 1000), "") << "moving without the button turns nothing";
  m.button(true, 1000);
  m.motion(10, 0, 1000);
  EXPECT_EQ(held(m, 1001), "E") << "right";
  // y grows downwards, so -4 is up. E from the motion at 1000 is still held, and W joins it.
  m.motion(5, -4, 1050);
  EXPECT_EQ(held(m, 1060), "EW") << "right and up";
  m.motion(-6, 0, 1100);
  EXPECT_EQ(held(m, 1110), "DW") << "back to the left lets go of E";
  m.motion(1, 1, 1120);
  EXPECT_EQ(held(m, 1130), "DW") << "a pixel of jitter changes nothing";
  // Each axis runs on its own clock: W was last fed at 1050 and is gone, D at 1100 and has one
  // millisecond left. The jitter at 1120 prolonged neither.
  EXPECT_EQ(held(m, 1100 + MouseKeys::kDragHoldMs - 1), "D");
  EXPECT_EQ(held(m, 1100 + MouseKeys::kDragHoldMs), "")
      << "the mouse stood still: every key let go";
  m.motion(0, 9, 2000);
  EXPECT_EQ(held(m, 2001), "S") << "down";
  m.button(false, 2010);
  EXPECT_EQ(held(m, 2011), "") << "letting go of the button lets go of the keys at once";
}

TEST(MouseKeys, EachWheelNotchFliesForAMoment) {
  MouseKeys m;
  m.wheel(1, 5000);
  EXPECT_EQ(held(m, 5000), "+");
  EXPECT_EQ(held(m, 5000 + MouseKeys::kNotchMs), "");
  m.wheel(2, 6000);
  m.wheel(1, 6100);
  // Three notches last 3 * kNotchMs from 6000, the first of them, not from 6100: a notch that
  // arrives while the key is held is added to the end of the hold.
  EXPECT_EQ(held(m, 6000 + 3 * MouseKeys::kNotchMs - 1), "+") << "notches add up";
  EXPECT_EQ(held(m, 6000 + 3 * MouseKeys::kNotchMs), "");
  m.wheel(1, 7000);
  m.wheel(-1, 7010);
  EXPECT_EQ(held(m, 7020), "-") << "the other way lets go of keypad +";
  m.reset();
  EXPECT_EQ(held(m, 7020), "");
  // 16 ms before the 32-bit count wraps. The end of the hold comes out as a small number, so
  // comparing now and end directly would let the key go at once.
  m.wheel(-1, 0xFFFFFFF0u);
  EXPECT_EQ(held(m, 0xFFFFFFF8u), "-") << "across the wrap of the millisecond count";
  EXPECT_EQ(held(m, 0xFFFFFFF0u + MouseKeys::kNotchMs), "");
}

}  // namespace
