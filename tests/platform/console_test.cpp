// Console output in graphics mode: glyph cells of 8x14, the cursor, line
// ends and scrolling; the transcript keeps exactly what was formatted.
#include "platform/console.h"

#include <gtest/gtest.h>

#include "platform/font.h"
#include "platform/graphics.h"
#include "platform/headless.h"

namespace {

// Whether cell (col, row) of the page shows character c in white on black.
bool cell_shows(int page, int col, int row, unsigned char c) {
  const uint8_t* p = headless::page_pixels(page);
  for (int r = 0; r < 14; ++r)
    for (int b = 0; b < 8; ++b) {
      const uint8_t want = (font8x14[c][r] & (0x80 >> b)) ? 15 : 0;
      if (p[size_t((row - 1) * 14 + r) * SCREEN_WIDTH + size_t((col - 1) * 8 + b)] != want) return false;
    }
  return true;
}

class GraphicsConsole : public ::testing::Test {
protected:
  void SetUp() override {
    headless::reset();
    int d = VGA, m = VGAMED;
    initgraph(&d, &m, "");
    ASSERT_EQ(graphresult(), grOk);
  }
  void TearDown() override { closegraph(); }
};

TEST_F(GraphicsConsole, TextLandsInCellsAtTheCursor) {
  ASSERT_NE(font8x14['A'][6], 0) << "the embedded font has no glyph for A";
  gotoxy(3, 2);
  cprintf("A%d\n", 7);
  cprintf("x");
  EXPECT_TRUE(cell_shows(0, 3, 2, 'A'));
  EXPECT_TRUE(cell_shows(0, 4, 2, '7'));
  EXPECT_TRUE(cell_shows(0, 1, 3, 'x')) << "a line end must start the next line at column 1";
  EXPECT_EQ(headless::transcript(), "A7\nx");
}

TEST_F(GraphicsConsole, CarriageReturnGoesBackToColumnOne) {
  gotoxy(1, 1);
  cprintf("abc\rZ");
  EXPECT_TRUE(cell_shows(0, 1, 1, 'Z'));
  EXPECT_TRUE(cell_shows(0, 2, 1, 'b'));
}

TEST_F(GraphicsConsole, TextGoesToTheActivePage) {
  setactivepage(1);
  gotoxy(1, 1);
  cprintf("Q");
  EXPECT_TRUE(cell_shows(1, 1, 1, 'Q'));
  EXPECT_TRUE(cell_shows(0, 1, 1, ' ')) << "page 0 was written although page 1 was active";
}

TEST_F(GraphicsConsole, WritingPastTheLastRowScrollsThePage) {
  gotoxy(1, 1);
  cprintf("top\n");
  for (int i = 0; i < 24; ++i) cprintf("%c\n", 'a' + i % 26);
  // 25 lines ended: the page moved up one row.
  EXPECT_TRUE(cell_shows(0, 1, 1, 'a'));
  EXPECT_TRUE(cell_shows(0, 1, 24, 'x'));
}

TEST_F(GraphicsConsole, LongLinesWrapAtColumn80) {
  gotoxy(1, 1);
  cprintf("%s", std::string(80, '-').c_str());
  cprintf("W");
  EXPECT_TRUE(cell_shows(0, 80, 1, '-'));
  EXPECT_TRUE(cell_shows(0, 1, 2, 'W'));
}

}  // namespace
