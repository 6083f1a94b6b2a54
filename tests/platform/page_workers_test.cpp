// A hidden page's lines drawn by the worker threads against the same lines
// drawn at once on one thread: every page, and every page as shown with the
// glasses, byte for byte, whatever the number of workers and whatever comes
// between the lines (clears, text, scrolling, page switches, a page shown
// while its lines are in flight, a fork).
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "platform/screen.h"

namespace {

// One step of a session on a screen.
using Step = std::function<void(Screen&)>;

struct Pages {
  std::vector<uint8_t> bytes;
  explicit Pages(Screen& s) {
    bytes.resize(4 * sizeof(Screen::Page));
    uint8_t* out = bytes.data();
    for (int n = 0; n < 2; ++n) {
      std::memcpy(out, s.page(n), sizeof(Screen::Page));
      out += sizeof(Screen::Page);
      s.shown_copy(n, out);
      out += sizeof(Screen::Page);
    }
  }
};

// The first difference, as a readable place.
std::string first_difference(const Pages& a, const Pages& b) {
  for (size_t i = 0; i < a.bytes.size(); ++i) {
    if (a.bytes[i] == b.bytes[i]) continue;
    const size_t plane = i / sizeof(Screen::Page), at = i % sizeof(Screen::Page);
    return std::string(plane % 2 ? "shown " : "") + "page " + std::to_string(plane / 2) + " pixel (" +
           std::to_string(at % SCREEN_WIDTH) + ", " + std::to_string(at / SCREEN_WIDTH) +
           "): " + std::to_string(a.bytes[i]) + " at once, " + std::to_string(b.bytes[i]) +
           " by the workers";
  }
  return "";
}

// Runs the steps on a screen drawing at once and on screens with 1 to 7
// workers, comparing all pages after every step that `check` marks.
void expect_same_pages(const std::vector<Step>& steps, const std::vector<bool>& check) {
  auto alone = std::make_unique<Screen>();
  alone->set_workers(0);
  alone->reset();
  std::vector<Pages> expected;
  for (size_t i = 0; i < steps.size(); ++i) {
    steps[i](*alone);
    if (check[i]) expected.emplace_back(*alone);
  }
  for (int workers : {1, 2, 3, 4, 7}) {
    auto s = std::make_unique<Screen>();
    s->set_workers(workers);
    ASSERT_EQ(s->workers(), workers);
    s->reset();
    size_t k = 0;
    for (size_t i = 0; i < steps.size(); ++i) {
      steps[i](*s);
      if (!check[i]) continue;
      const Pages got(*s);
      ASSERT_EQ(first_difference(expected[k], got), "")
          << workers << " workers, after step " << i;
      ++k;
    }
  }
}

struct Session {
  std::vector<Step> steps;
  std::vector<bool> check;
  void add(Step s, bool look = false) {
    steps.push_back(std::move(s));
    check.push_back(look);
  }
};

// End points of every kind: on the page, around it, far off within 16
// bits, past 16 bits, single points, and lines along the rows and columns.
struct LineMaker {
  std::mt19937 rng;
  bool wide;  // ends past 16 bits too (a list is drawn out before each)
  explicit LineMaker(unsigned seed, bool wide_too = true) : rng(seed), wide(wide_too) {}
  int pick(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); }
  void operator()(int out[4]) {
    int kind = pick(0, 9);
    if (kind == 7 && !wide) kind = 6;
    for (int i = 0; i < 4; ++i) {
      switch (kind) {
        case 0: case 1: case 2: case 3:  // short ones on the page, as a figure's
          out[i] = i % 2 ? pick(0, SCREEN_HEIGHT - 1) : pick(0, SCREEN_WIDTH - 1);
          if (i >= 2) out[i] = std::clamp(out[i - 2] + pick(-12, 12), 0, i % 2 ? 349 : 639);
          break;
        case 4: case 5:
          out[i] = i % 2 ? pick(-300, 650) : pick(-400, 1040);
          break;
        case 6:
          out[i] = pick(-32768, 32767);
          break;
        case 7:
          out[i] = pick(-100000, 100000);
          break;
        case 8:  // a point
          out[i] = i < 2 ? (i % 2 ? pick(-2, 351) : pick(-2, 641)) : out[i - 2];
          break;
        default:  // along a row or a column, crossing band edges
          out[i] = i % 2 ? pick(-5, 355) : pick(-5, 645);
          if (i == 3) {
            const int along = pick(0, 1);  // 0: a column, 1: a row
            out[2 + along] = out[along];
          }
          break;
      }
    }
  }
};

// One line, in colour c first unless c is negative.
void add_line(Session& s, const int (&end)[4], int c) {
  const std::array<int, 4> e{end[0], end[1], end[2], end[3]};
  s.add([e, c](Screen& scr) {
    if (c >= 0) scr.set_color(c);
    scr.draw_line(e[0], e[1], e[2], e[3]);
  });
}

void add_lines(Session& s, LineMaker& make, int n, bool colour_changes) {
  for (int i = 0; i < n; ++i) {
    int e[4];
    make(e);
    // Colours beyond 15 keep their low four bits; the eyes' colours often.
    const int c = colour_changes ? (make.pick(0, 3) == 0 ? make.pick(0, 40) : 2 + 2 * make.pick(0, 1))
                                 : -1;
    add_line(s, e, c);
  }
}

// A frame begins as the program begins it: the page drawn last is shown,
// the other one cleared for drawing.
void add_frame(Session& s, int& page) {
  s.add([page](Screen& scr) {
    scr.set_visual(page);
    scr.set_active(1 - page);
    scr.clear_active();
  });
  page = 1 - page;
}

// Frames as the program draws them: show the page drawn last, clear the
// other, draw thousands of lines on it, in one colour or two.
TEST(PageWorkers, FramesOfRandomLinesMatchTheSingleThreadedPages) {
  LineMaker make(21, false);
  Session s;
  int page = 0;
  for (int frame = 0; frame < 8; ++frame) {
    add_frame(s, page);
    s.add([](Screen& scr) { scr.set_color(2); });
    add_lines(s, make, 1500, false);
    // A pause in the lines: the workers park, and the rest of their bands
    // may be finished by the flow, or by them once woken.
    if (frame % 2 == 0) s.add([](Screen&) { std::this_thread::sleep_for(std::chrono::milliseconds(3)); });
    s.add([](Screen& scr) { scr.set_color(4); });
    add_lines(s, make, 1500, frame % 2 == 1);
    if (frame % 4 == 1) s.add([](Screen&) { std::this_thread::sleep_for(std::chrono::milliseconds(3)); });
    // Looked at while the lines may still be in flight.
    if (frame % 3 == 2) s.add([](Screen&) {}, true);
  }
  s.add([](Screen&) {}, true);
  expect_same_pages(s.steps, s.check);
}

// Frames whose lines crowd into a few rows, into the last row or the
// first, then spread again, each with lines across the bands' edges.
TEST(PageWorkers, CrowdedLinesGiveTheSamePages) {
  struct Rows {
    int lo, hi;
  };
  const Rows crowds[] = {{170, 180}, {170, 180}, {349, 349}, {349, 349}, {0, 2},
                         {0, 2},     {60, 300},  {0, 349},  {200, 201}, {0, 349}};
  LineMaker make(31, false);
  Session s;
  int page = 0;
  for (const Rows& r : crowds) {
    add_frame(s, page);
    for (int i = 0; i < 3000; ++i) {
      const int x = make.pick(0, SCREEN_WIDTH - 1), y = make.pick(r.lo, r.hi);
      int e[4] = {x, y, std::clamp(x + make.pick(-9, 9), 0, 639), make.pick(r.lo, r.hi)};
      if (i % 50 == 0) make(e);  // anywhere, across the edges too
      add_line(s, e, i % 700 == 0 ? 2 + 2 * make.pick(0, 1) : -1);
    }
    s.add([](Screen&) {}, true);
  }
  expect_same_pages(s.steps, s.check);
}

// The glasses keep, beside the pixels, where each eye's lines went: the
// workers draw those planes too.
TEST(PageWorkers, TheEyesPlanesOfTheGlassesMatch) {
  for (Glasses g : {Glasses::red_blue, Glasses::red_cyan}) {
    LineMaker make(5);
    Session s;
    s.add([g](Screen& scr) {
      scr.set_glasses(g);
      scr.set_anaglyph(true);
    });
    int page = 0;
    for (int frame = 0; frame < 4; ++frame) {
      add_frame(s, page);
      add_lines(s, make, 2500, true);
      s.add([](Screen&) {}, true);
    }
    expect_same_pages(s.steps, s.check);
  }
}

// Everything else that touches a page, between the lines: each must come
// after the lines before it and before the lines after it.
TEST(PageWorkers, OtherDrawingBetweenTheLinesKeepsItsOrder) {
  static const unsigned char glyph[14] = {0xFF, 0x81, 0xBD, 0xA5, 0xA5, 0xBD, 0x81,
                                          0xFF, 0x00, 0x18, 0x18, 0x00, 0x66, 0xFF};
  LineMaker make(99);
  Session s;
  s.add([](Screen& scr) {
    scr.set_active(1);
    scr.set_visual(0);
  });
  const std::vector<Step> between = {
      [](Screen& scr) { scr.draw_glyph(300, 170, glyph, 14); },
      [](Screen& scr) { scr.scroll_active(14); },
      [](Screen& scr) { scr.scroll_active(400); },
      [](Screen& scr) { scr.clear_active(); },
      [](Screen& scr) { scr.set_active(0); },  // now drawing on the page shown
      [](Screen& scr) { scr.set_active(1); },
      [](Screen& scr) { scr.set_visual(1); },  // the page being drawn is shown
      [](Screen& scr) { scr.set_visual(0); },
      [](Screen& scr) { scr.set_active(7); },  // ignored
      [](Screen& scr) { (void)scr.page(1); },
  };
  for (int round = 0; round < 3; ++round) {
    for (const Step& step : between) {
      add_lines(s, make, 700, true);
      s.add(step, true);
    }
  }
  s.add([](Screen& scr) { scr.reset(); }, true);
  add_lines(s, make, 900, true);
  s.add([](Screen&) {}, true);
  expect_same_pages(s.steps, s.check);
}

// Workers that found nothing more to draw park; the flow then finishes
// their bands itself, from where each stopped, in the colour it stood at.
TEST(PageWorkers, ParkedBandsAreFinishedFromWhereTheyStopped) {
  LineMaker make(8, false);
  Session s;
  s.add([](Screen& scr) {
    scr.set_active(1);
    scr.set_visual(0);
    scr.clear_active();
    scr.set_color(4);
  });
  for (int round = 0; round < 4; ++round) {
    add_lines(s, make, 1000 + 37 * round, false);
    s.add([](Screen&) { std::this_thread::sleep_for(std::chrono::milliseconds(5)); });
    add_lines(s, make, 100, false);  // below a chunk, in the same colour
    s.add([](Screen&) { std::this_thread::sleep_for(std::chrono::milliseconds(5)); });
    s.add([round](Screen& scr) { scr.set_color(round % 2 ? 4 : 2); }, true);
  }
  expect_same_pages(s.steps, s.check);
}

// More lines than one list holds: the list is drawn out and a new one
// begun, in order.
TEST(PageWorkers, APageOfMoreLinesThanAListHolds) {
  LineMaker make(3, false);
  Session s;
  s.add([](Screen& scr) {
    scr.set_active(1);
    scr.set_visual(0);
    scr.clear_active();
  });
  add_lines(s, make, 70000, true);
  s.add([](Screen&) {}, true);
  expect_same_pages(s.steps, s.check);
}

// A child forked while the workers hold lines has no workers: it finishes
// the page alone, and its page is the same.
TEST(PageWorkers, AForkedChildFinishesThePageAlone) {
  auto draw = [](Screen& scr) {
    LineMaker make(17);
    scr.reset();
    scr.set_active(1);
    scr.set_visual(0);
    for (int frame = 0; frame < 2; ++frame) {
      scr.clear_active();
      for (int i = 0; i < 5000; ++i) {
        int e[4];
        make(e);
        scr.set_color(make.pick(0, 15));
        scr.draw_line(e[0], e[1], e[2], e[3]);
      }
    }
  };
  auto alone = std::make_unique<Screen>();
  alone->set_workers(0);
  draw(*alone);
  const Pages expected(*alone);

  auto s = std::make_unique<Screen>();
  s->set_workers(3);
  draw(*s);
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    const Pages got(*s);
    _exit(got.bytes == expected.bytes ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "the child's page differs";
  EXPECT_EQ(first_difference(expected, Pages(*s)), "");
}

TEST(PageWorkers, TheWorkersCanBeChosenAndNoneMeansAtOnce) {
  auto s = std::make_unique<Screen>();
  s->set_workers(0);
  EXPECT_EQ(s->workers(), 0);
  s->set_workers(99);
  EXPECT_EQ(s->workers(), 16);
  s->set_workers(-3);
  EXPECT_EQ(s->workers(), 0);
}

}  // namespace
