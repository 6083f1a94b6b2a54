// The red/green view shown for other glasses: the pages keep the colours
// drawn; what is shown maps each eye's colour, and the pixels both eyes'
// lines cover, to the glasses' colours.
#include <gtest/gtest.h>

#include <vector>

#include "platform/screen.h"

namespace {

using Shown = std::vector<uint8_t>;

struct Picture {
  Shown page, shown;
  uint8_t page_at(int x, int y) const { return page[size_t(y) * SCREEN_WIDTH + x]; }
  uint8_t shown_at(int x, int y) const { return shown[size_t(y) * SCREEN_WIDTH + x]; }
};

// A green line across, a red line down through it, a white line apart, and
// a green line with a red line drawn over all of it.
Picture draw(Glasses glasses, bool anaglyph) {
  Screen& s = screen();
  s.reset();
  s.set_glasses(glasses);
  s.set_anaglyph(anaglyph);
  s.set_active(1);
  s.clear_active();
  s.set_color(2);
  s.draw_line(100, 100, 300, 100);
  s.draw_line(100, 200, 300, 200);
  s.set_color(4);
  s.draw_line(200, 50, 200, 150);
  s.draw_line(-50, 200, 700, 200);  // clipped, over the whole green line
  s.set_color(15);
  s.draw_line(100, 300, 300, 300);
  Picture p;
  p.page.assign(&s.page(1)[0][0], &s.page(1)[0][0] + sizeof(Screen::Page));
  p.shown.resize(sizeof(Screen::Page));
  s.shown_copy(1, p.shown.data());
  return p;
}

TEST(Glasses, EachEyeAndTheirCrossingsInTheGlassesColours) {
  struct Case {
    Glasses glasses;
    uint8_t right, left, both;
  };
  const Case cases[] = {{Glasses::red_cyan, 3, 4, 15}, {Glasses::red_blue, 1, 4, 5}};
  for (const Case& c : cases) {
    const Picture p = draw(c.glasses, true);
    EXPECT_EQ(p.page_at(150, 100), 2) << "the page keeps the colours drawn";
    EXPECT_EQ(p.page_at(200, 100), 4);
    EXPECT_EQ(p.shown_at(150, 100), c.right) << "the right eye's line alone";
    EXPECT_EQ(p.shown_at(200, 60), c.left) << "the left eye's line alone";
    EXPECT_EQ(p.shown_at(200, 100), c.both) << "where they cross";
    EXPECT_EQ(p.shown_at(150, 200), c.both) << "a line both eyes drew";
    EXPECT_EQ(p.shown_at(50, 200), c.left) << "the left eye's line past the right eye's";
    EXPECT_EQ(p.shown_at(150, 300), 15) << "other colours stay";
    EXPECT_EQ(p.shown_at(150, 150), 0);
    for (size_t i = 0; i < p.page.size(); ++i)
      if (p.page[i] != 2 && p.page[i] != 4) {
        ASSERT_EQ(p.shown[i], p.page[i]) << "pixel " << i;
      }
  }
}

TEST(Glasses, ThePageAsItIsWhenNothingCallsForThem) {
  // Red/green glasses, or another view than red/green (a figure's own
  // colours 2 and 4 in the white view stay as they are).
  for (const Picture& p : {draw(Glasses::red_green, true), draw(Glasses::red_cyan, false)})
    EXPECT_EQ(p.shown, p.page);
}

TEST(Glasses, APageShowsAsTheViewItWasDrawnIn) {
  Screen& s = screen();
  s.reset();
  s.set_glasses(Glasses::red_cyan);
  s.set_anaglyph(true);
  s.set_active(0);
  s.clear_active();
  s.set_color(2);
  s.draw_line(10, 10, 100, 10);
  // The view changes: the page drawn before keeps its colours until cleared.
  s.set_anaglyph(false);
  Shown shown(sizeof(Screen::Page));
  s.shown_copy(0, shown.data());
  EXPECT_EQ(shown[10 * SCREEN_WIDTH + 50], 3);
  s.clear_active();
  s.draw_line(10, 10, 100, 10);
  s.shown_copy(0, shown.data());
  EXPECT_EQ(shown[10 * SCREEN_WIDTH + 50], 2);
  s.set_glasses(Glasses::red_green);
  s.reset();
}

TEST(Glasses, TheWindowGetsThePageAsShown) {
  draw(Glasses::red_cyan, true);
  Screen& s = screen();
  s.set_visual(1);
  Shown out(sizeof(Screen::Page));
  uint64_t seen = 0;
  ASSERT_TRUE(s.copy_visual(out.data(), &seen));
  EXPECT_EQ(out[100 * SCREEN_WIDTH + 200], 15);
  EXPECT_EQ(out[100 * SCREEN_WIDTH + 150], 3);
  s.set_glasses(Glasses::red_green);
  s.reset();
}

}  // namespace
