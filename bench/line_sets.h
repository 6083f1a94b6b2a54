// The seeded line sets that both line drawers are timed on.
#pragma once

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "platform/graphics.h"

namespace bench {

struct Segment {
  int x1, y1, x2, y2;
};

enum class LineSet { short_lines, long_lines, half_off };

constexpr int kLinesPerSet = 15000;

inline const char* set_name(LineSet s) {
  switch (s) {
    case LineSet::short_lines:
      return "short";
    case LineSet::long_lines:
      return "long";
    case LineSet::half_off:
      return "half_off";
  }
  return "?";
}

inline bool on_page(int x, int y) {
  return x >= 0 && x < SCREEN_WIDTH && y >= 0 && y < SCREEN_HEIGHT;
}

// short: about 25 px, both ends on the page; long: about 240 px, both ends
// on the page; half_off: about 240 px, centred on a point of the page's
// border, so about half of each line lies off the page.
inline std::vector<Segment> make_set(LineSet set) {
  std::mt19937 rng(20240601u + unsigned(set));
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  const double pi = std::acos(-1.0);
  std::vector<Segment> out;
  out.reserve(kLinesPerSet);
  while (int(out.size()) < kLinesPerSet) {
    const double len = (set == LineSet::short_lines ? 25.0 : 240.0) * (0.8 + 0.4 * unit(rng));
    const double a = 2 * pi * unit(rng);
    const double hx = 0.5 * len * std::cos(a), hy = 0.5 * len * std::sin(a);
    double cx, cy;
    if (set == LineSet::half_off) {
      // A point on the border, by its distance along the perimeter.
      double t = unit(rng) * 2 * (SCREEN_WIDTH + SCREEN_HEIGHT);
      if (t < SCREEN_WIDTH) {
        cx = t, cy = 0;
      } else if ((t -= SCREEN_WIDTH) < SCREEN_HEIGHT) {
        cx = SCREEN_WIDTH - 1, cy = t;
      } else if ((t -= SCREEN_HEIGHT) < SCREEN_WIDTH) {
        cx = t, cy = SCREEN_HEIGHT - 1;
      } else {
        cx = 0, cy = t - SCREEN_WIDTH;
      }
    } else {
      cx = unit(rng) * SCREEN_WIDTH;
      cy = unit(rng) * SCREEN_HEIGHT;
    }
    const Segment s{int(std::lround(cx - hx)), int(std::lround(cy - hy)), int(std::lround(cx + hx)),
                    int(std::lround(cy + hy))};
    if (set != LineSet::half_off && !(on_page(s.x1, s.y1) && on_page(s.x2, s.y2))) continue;
    out.push_back(s);
  }
  return out;
}

// Pixels of the set that land on the page: one per step along the major
// axis, counted where that step's pixel lies on the page.
inline long long pixels_on_page(const std::vector<Segment>& set) {
  long long n = 0;
  for (const Segment& s : set) {
    const int dx = s.x2 - s.x1, dy = s.y2 - s.y1;
    const int steps = std::max(std::abs(dx), std::abs(dy));
    for (int i = 0; i <= steps; ++i) {
      const double t = steps ? double(i) / steps : 0.0;
      const int x = int(std::floor(s.x1 + t * dx + 0.5)), y = int(std::floor(s.y1 + t * dy + 0.5));
      if (on_page(x, y)) ++n;
    }
  }
  return n;
}

}  // namespace bench
