// The 16 colours of the pages: the VGA's default palette of its 16-colour
// modes, which the window, the pictures and the importer all use.
#include "platform/palette.h"

#include <gtest/gtest.h>

namespace {

// Colour i of the default palette: bits 2, 1, 0 are red, green and blue at
// two thirds, bit 3 adds a third to each; colour 6 has half its green, which
// makes it brown rather than a dark yellow.
Rgb irgb(int i) {
  const int third = 0x55, on = 2 * third;
  const int bright = (i & 8) ? third : 0;
  Rgb c{uint8_t(((i & 4) ? on : 0) + bright), uint8_t(((i & 2) ? on : 0) + bright),
        uint8_t(((i & 1) ? on : 0) + bright)};
  if (i == 6) c.g = third;
  return c;
}

TEST(Palette, IsTheVgaDefaultOfSixteenColours) {
  for (int i = 0; i < 16; ++i) {
    const Rgb want = irgb(i);
    EXPECT_EQ(kDefaultPalette[i].r, want.r) << "colour " << i;
    EXPECT_EQ(kDefaultPalette[i].g, want.g) << "colour " << i;
    EXPECT_EQ(kDefaultPalette[i].b, want.b) << "colour " << i;
  }
}

// The colours the program names: 0 the background, 2 green and 4 red for
// the two eyes, 14 yellow, 15 white.
TEST(Palette, TheNamedColours) {
  auto is = [](int i, int r, int g, int b) {
    return kDefaultPalette[i].r == r && kDefaultPalette[i].g == g && kDefaultPalette[i].b == b;
  };
  EXPECT_TRUE(is(0, 0x00, 0x00, 0x00)) << "black";
  EXPECT_TRUE(is(2, 0x00, 0xAA, 0x00)) << "green";
  EXPECT_TRUE(is(4, 0xAA, 0x00, 0x00)) << "red";
  EXPECT_TRUE(is(14, 0xFF, 0xFF, 0x55)) << "yellow";
  EXPECT_TRUE(is(15, 0xFF, 0xFF, 0xFF)) << "white";
}

}  // namespace
