// The page's fast paths against their definitions: the line drawer against
// the definition of a line's pixels, on many seeded random lines (on the
// page, crossing its edges, far off in the 16-bit range the program's points
// use), and the conversion of a page into window pixels against a plain
// table look-up.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include "platform/screen.h"

namespace {

// minor(u) = v0 + floor((2 (u - u0) dv + du) / (2 du)), from the end with
// the smaller major coordinate; each pixel on the page is called back.
template <class F>
void definition(long long x1, long long y1, long long x2, long long y2, F pixel) {
  long long dx = x2 - x1, dy = y2 - y1;
  const bool x_major = std::llabs(dx) >= std::llabs(dy);
  long long u0 = x_major ? x1 : y1, v0 = x_major ? y1 : x1;
  long long du = x_major ? dx : dy, dv = x_major ? dy : dx;
  if (du < 0) {
    u0 += du, v0 += dv, du = -du, dv = -dv;
  }
  for (long long k = 0; k <= du; ++k) {
    long long v = v0;
    if (du) {
      const long long num = 2 * k * dv + du, den = 2 * du;
      long long q = num / den;
      if (num % den != 0 && num < 0) --q;
      v += q;
    }
    const long long x = x_major ? u0 + k : v, y = x_major ? v : u0 + k;
    if (x >= 0 && x < SCREEN_WIDTH && y >= 0 && y < SCREEN_HEIGHT) pixel(int(x), int(y));
  }
}

struct Family {
  const char* name;
  int lines;
  int lo, hi;  // end points drawn from [lo, hi] in x and in y (scaled for y)
};

TEST(LineDefinition, EveryRandomLineHasExactlyItsDefinedPixels) {
  static Screen s;
  const Family families[] = {
      {"on the page", 30000, 0, 639},
      {"around the page", 30000, -400, 1040},
      {"far off", 3000, -32768, 32767},
  };
  std::mt19937 rng(7);
  for (const Family& f : families) {
    std::uniform_int_distribution<int> coord(f.lo, f.hi);
    int failures = 0;
    for (int i = 0; i < f.lines && failures < 5; ++i) {
      int x1 = coord(rng), y1 = coord(rng), x2 = coord(rng), y2 = coord(rng);
      if (f.hi == 639) y1 = y1 * 349 / 639, y2 = y2 * 349 / 639;
      if (i % 7 == 0) x2 = x1 + (x2 % 5) - 2;  // steep and short ones too
      if (i % 11 == 0) y2 = y1 + (y2 % 5) - 2;
      s.reset();
      s.set_active(0);
      s.set_visual(1);
      s.set_color(15);
      s.draw_line(x1, y1, x2, y2);
      // Every defined pixel lit (then cleared), and nothing else left.
      auto& page = const_cast<Screen::Page&>(s.page(0));
      int missing = 0;
      definition(x1, y1, x2, y2, [&](int x, int y) {
        if (page[y][x] != 15) ++missing;
        page[y][x] = 0;
      });
      static const Screen::Page blank = {};
      int extra = 0;
      if (std::memcmp(page, blank, sizeof blank) != 0) {
        for (int y = 0; y < SCREEN_HEIGHT; ++y)
          for (int x = 0; x < SCREEN_WIDTH; ++x) extra += page[y][x] != 0;
      }
      if (missing || extra) {
        ++failures;
        ADD_FAILURE() << f.name << ": line (" << x1 << ", " << y1 << ") - (" << x2 << ", " << y2
                      << "): " << missing << " defined pixels missing, " << extra
                      << " pixels drawn that are not defined";
      }
    }
  }
}

TEST(PageConversion, EveryPixelIsItsColourFromTheTable) {
  static uint8_t page[SCREEN_HEIGHT][SCREEN_WIDTH];
  std::mt19937 rng(11);
  for (auto& row : page)
    for (auto& px : row) px = uint8_t(rng());  // high bits set too: only the low four count
  uint32_t lut[16];
  for (auto& c : lut) c = uint32_t(rng());
  // Rows further apart than the page is wide, as a texture's pitch may be;
  // the gap between rows must stay untouched.
  const int pitch = SCREEN_WIDTH * 4 + 36;
  std::vector<uint8_t> pixels(size_t(pitch) * SCREEN_HEIGHT, 0xA5);
  convert_page(&page[0][0], lut, pixels.data(), pitch);
  int failures = 0;
  for (int y = 0; y < SCREEN_HEIGHT && failures < 5; ++y) {
    for (int x = 0; x < SCREEN_WIDTH && failures < 5; ++x) {
      uint32_t got;
      std::memcpy(&got, &pixels[size_t(y) * pitch + size_t(x) * 4], 4);
      if (got != lut[page[y][x] & 15]) {
        ++failures;
        ADD_FAILURE() << "pixel (" << x << ", " << y << ") of index " << int(page[y][x])
                      << ": expected " << std::hex << lut[page[y][x] & 15] << ", got " << got;
      }
    }
    for (int b = SCREEN_WIDTH * 4; b < pitch; ++b)
      if (pixels[size_t(y) * pitch + size_t(b)] != 0xA5) {
        ++failures;
        ADD_FAILURE() << "row " << y << ": byte " << b << " past the row's pixels was written";
        break;
      }
  }
}

}  // namespace
