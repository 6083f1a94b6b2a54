// Lines on the pages: exactly the pixels of the ideal line, clipped to the
// page without moving any of them, on the active page only.
#include "platform/screen.h"

#include <gtest/gtest.h>

#include <ostream>

#include <cmath>
#include <set>
#include <utility>

namespace {

using Pixel = std::pair<int, int>;

// The ideal line, independently: one pixel per step along the longer axis,
// the other coordinate rounded half up from the end with the smaller major
// coordinate. Computed in double, pixel by pixel, without clipping.
std::set<Pixel> ideal(int x1, int y1, int x2, int y2) {
  std::set<Pixel> out;
  // A pixel is kept or dropped after its place has been worked out from the full line, so clipping
  // here cannot shift it.
  auto keep = [&](long long x, long long y) {
    if (x >= 0 && x < SCREEN_WIDTH && y >= 0 && y < SCREEN_HEIGHT) out.insert({int(x), int(y)});
  };
  long long dx = x2 - x1, dy = y2 - y1;
  if (std::llabs(dx) >= std::llabs(dy)) {
    // Turns the line round so that x grows. Rounding then starts from the same end whichever way
    // the line was given, and both directions yield one set of pixels.
    if (dx < 0) std::swap(x1, x2), std::swap(y1, y2), dx = -dx, dy = -dy;
    // |dy| is at most |dx| here, so a dx of 0 means a single point; it must leave before the
    // division by dx.
    if (dx == 0) {
      keep(x1, y1);
      return out;
    }
    // From (0,0) to (4,1), x = 1 gives floor(0.25 + 0.5) = 0 and x = 2 gives floor(0.5 + 0.5) = 1,
    // so y runs 0, 0, 1, 1, 1. floor, unlike a cast, also rounds halves up where the offset is
    // negative.
    for (long long x = x1; x <= x2; ++x) keep(x, y1 + (long long)std::floor(double(x - x1) * dy / dx + 0.5));
  } else {
    if (dy < 0) std::swap(x1, x2), std::swap(y1, y2), dx = -dx, dy = -dy;
    for (long long y = y1; y <= y2; ++y) keep(x1 + (long long)std::floor(double(y - y1) * dx / dy + 0.5), y);
  }
  return out;
}

// A pixel counts as lit when it is not colour 0, so a line drawn in the background colour would go
// unseen.
std::set<Pixel> lit(const Screen& s, int page) {
  std::set<Pixel> out;
  for (int y = 0; y < SCREEN_HEIGHT; ++y)
    for (int x = 0; x < SCREEN_WIDTH; ++x)
      if (s.page(page)[y][x]) out.insert({x, y});
  return out;
}

struct LineCase {
  const char* name;
  int x1, y1, x2, y2;
};

// googletest finds this by its name and arguments; without it a failing case would be printed as
// the raw bytes of the struct.
void PrintTo(const LineCase& c, std::ostream* os) { *os << c.name; }


class LineTest : public ::testing::TestWithParam<LineCase> {};

TEST_P(LineTest, DrawsExactlyTheIdealPixelsOnThePage) {
  const LineCase& c = GetParam();
  // The one Screen outlives each case, so reset() has to wipe the lines of the case before.
  static Screen s;
  s.reset();
  s.draw_line(c.x1, c.y1, c.x2, c.y2);
  const auto want = ideal(c.x1, c.y1, c.x2, c.y2);
  const auto got = lit(s, 0);
  EXPECT_EQ(got, want) << c.name << ": " << got.size() << " pixels drawn, " << want.size() << " expected";
  // The same line given the other way round is the same set of pixels.
  s.reset();
  s.draw_line(c.x2, c.y2, c.x1, c.y1);
  EXPECT_EQ(lit(s, 0), want) << c.name << " reversed";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LineTest,
    ::testing::Values(LineCase{"point", 10, 10, 10, 10}, LineCase{"point off the page", -1, 5, -1, 5},
                      LineCase{"horizontal", 3, 7, 600, 7}, LineCase{"vertical", 639, 0, 639, 349},
                      LineCase{"diagonal", 0, 0, 349, 349}, LineCase{"shallow", 5, 10, 630, 40},
                      LineCase{"steep", 100, 0, 130, 349}, LineCase{"steep negative", 300, 340, 290, 2},
                      LineCase{"exact halves", 0, 0, 4, 1}, LineCase{"exact halves steep", 0, 0, 1, 4},
                      LineCase{"horizontal across", -30000, 100, 30000, 100},
                      LineCase{"vertical across", 320, -32768, 320, 32767},
                      LineCase{"far off both ends", -32768, -32768, 32767, 32767},
                      LineCase{"enters from the left", -20000, -300, 400, 200},
                      LineCase{"enters from above, steep", 100, -31000, 250, 300},
                      LineCase{"leaves at the bottom right", 600, 300, 9000, 5000},
                      LineCase{"misses the page", -500, -10, 2000, -400},
                      LineCase{"grazes a corner", -10, 10, 10, -10},
                      LineCase{"wholly left", -100, 10, -5, 300}),
    [](const auto& info) {
      // Test names may hold only letters, digits and underscores: "enters from above, steep"
      // becomes enters_from_above__steep. Two cases must not end up with the same name.
      std::string n = info.param.name;
      for (char& ch : n)
        if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
      return n;
    });

TEST(Pages, DrawingGoesToTheActivePageOnly) {
  static Screen s;
  s.reset();
  s.set_active(1);
  s.set_color(4);
  s.draw_line(0, 0, 639, 0);
  // Both end points belong to the line, here the first and the last pixel of the row.
  EXPECT_EQ(s.page(1)[0][0], 4);
  EXPECT_EQ(s.page(1)[0][639], 4);
  EXPECT_TRUE(lit(s, 0).empty()) << "page 0 was drawn on while page 1 was active";
  s.set_active(0);
  s.clear_active();
  EXPECT_EQ(s.page(1)[0][320], 4) << "clearing page 0 cleared page 1";
  s.set_active(1);
  s.clear_active();
  EXPECT_TRUE(lit(s, 1).empty());
}

TEST(Pages, ColourKeepsTheLowFourBits) {
  static Screen s;
  s.reset();
  // 1Eh is 30; its low four bits are 14.
  s.set_color(0x1E);
  s.draw_line(5, 5, 5, 5);
  EXPECT_EQ(s.page(0)[5][5], 14);
}

TEST(Pages, TheShownCopyFollowsTheVisualPage) {
  static Screen s;
  s.reset();
  // 99 is no colour of a page, so the 0 read below shows that the copy was made.
  std::vector<uint8_t> out(size_t(SCREEN_WIDTH) * SCREEN_HEIGHT, 99);
  // Handed to each call, this carries what the caller has already received from one copy to the
  // next.
  uint64_t seen = 0;
  ASSERT_TRUE(s.copy_visual(out.data(), &seen));
  EXPECT_EQ(out[0], 0);
  EXPECT_FALSE(s.copy_visual(out.data(), &seen)) << "nothing changed, yet it copied again";
  s.set_active(1);
  s.draw_line(0, 0, 0, 0);  // hidden page: the shown image stays
  EXPECT_FALSE(s.copy_visual(out.data(), &seen));
  // Page 1 was drawn on while it was hidden; showing it must count as a change in itself.
  s.set_visual(1);
  ASSERT_TRUE(s.copy_visual(out.data(), &seen));
  // 15 is the drawing colour that reset() leaves, as no set_color comes before the line.
  EXPECT_EQ(out[0], 15);
}

}  // namespace
