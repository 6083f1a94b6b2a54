#include "platform/screen.h"

#include <cstring>
#include <utility>

Screen& screen() {
  static Screen instance;
  return instance;
}

void Screen::reset() {
  std::lock_guard<std::mutex> lock(mutex_);
  std::memset(pages_, 0, sizeof pages_);
  active_ = visual_ = 0;
  color_ = 15;
  ++generation_;
}

void Screen::set_active(int page) {
  if (page == 0 || page == 1) active_ = page;
}

void Screen::set_visual(int page) {
  if (page != 0 && page != 1) return;
  std::lock_guard<std::mutex> lock(mutex_);
  if (visual_ != page) ++generation_;
  visual_ = page;
}

template <class F>
void Screen::on_active(F&& f) {
  if (active_ != visual_) {
    f(pages_[active_]);
    return;
  }
  std::lock_guard<std::mutex> lock(mutex_);
  f(pages_[active_]);
  ++generation_;
}

void Screen::clear_active() {
  on_active([](Page& p) { std::memset(p, 0, sizeof p); });
}

bool Screen::copy_visual(uint8_t* out, uint64_t* seen) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (*seen == generation_) return false;
  std::memcpy(out, pages_[visual_], sizeof(Page));
  *seen = generation_;
  return true;
}

void Screen::draw_glyph(int x, int y, const unsigned char rows[14], uint8_t fg) {
  on_active([&](Page& p) {
    for (int r = 0; r < 14; ++r) {
      if (y + r < 0 || y + r >= SCREEN_HEIGHT) continue;
      for (int c = 0; c < 8; ++c) {
        if (x + c < 0 || x + c >= SCREEN_WIDTH) continue;
        p[y + r][x + c] = (rows[r] & (0x80 >> c)) ? fg : 0;
      }
    }
  });
}

void Screen::scroll_active(int rows) {
  on_active([rows](Page& p) {
    if (rows >= SCREEN_HEIGHT) {
      std::memset(p, 0, sizeof p);
      return;
    }
    std::memmove(p[0], p[rows], size_t(SCREEN_HEIGHT - rows) * SCREEN_WIDTH);
    std::memset(p[SCREEN_HEIGHT - rows], 0, size_t(rows) * SCREEN_WIDTH);
  });
}

namespace {

// The line's pixels: along the major axis, one pixel per step; the minor
// coordinate is the exact one rounded half up, measured from the end point
// with the smaller major coordinate, so a line is the same set of pixels
// whichever way it is given, and clipping never moves a pixel.
//
// `u` is the major axis (extent `du` > 0), `v` the minor one (|dv| <= du).
// minor(u) = v0 + floor((2 (u - u0) dv + du) / (2 du)).
struct Span {
  long long u0, v0, du, dv;

  long long minor(long long u) const {
    long long num = 2 * (u - u0) * dv + du;
    long long den = 2 * du;
    long long q = num / den;
    if ((num % den != 0) && ((num < 0) != (den < 0))) --q;
    return v0 + q;
  }
};

// Narrows [lo, hi] (major coordinates) to where the minor coordinate lies in
// [0, vmax]. The minor coordinate is monotonic, so two binary searches do.
bool clip_minor(const Span& s, long long vmax, long long* lo, long long* hi) {
  auto inside_below = [&](long long u) { return s.dv >= 0 ? s.minor(u) <= vmax : s.minor(u) >= 0; };
  auto inside_above = [&](long long u) { return s.dv >= 0 ? s.minor(u) >= 0 : s.minor(u) <= vmax; };
  long long a = *lo, b = *hi;
  // First u whose minor coordinate has reached the page.
  if (!inside_above(a)) {
    if (!inside_above(b)) return false;
    long long l = a, h = b;  // inside_above(h), !inside_above(l)
    while (h - l > 1) {
      long long m = l + (h - l) / 2;
      (inside_above(m) ? h : l) = m;
    }
    a = h;
  }
  // Last u whose minor coordinate has not yet left the page.
  if (!inside_below(b)) {
    if (!inside_below(a)) return false;
    long long l = a, h = b;  // inside_below(l), !inside_below(h)
    while (h - l > 1) {
      long long m = l + (h - l) / 2;
      (inside_below(m) ? l : h) = m;
    }
    b = l;
  }
  *lo = a;
  *hi = b;
  return a <= b;
}

// Walks the span from u = lo to hi with an integer error term, calling
// plot(u, v) for each pixel.
template <class Plot>
void walk(const Span& s, long long lo, long long hi, Plot plot) {
  const long long den = 2 * s.du;
  long long num = 2 * (lo - s.u0) * s.dv + s.du;
  long long q = num / den, rem = num % den;
  if (rem < 0) {
    rem += den;
    --q;
  }
  long long v = s.v0 + q;
  const long long step = 2 * s.dv;
  for (long long u = lo; u <= hi; ++u) {
    plot(int(u), int(v));
    rem += step;
    if (rem >= den) {
      rem -= den;
      ++v;
    } else if (rem < 0) {
      rem += den;
      --v;
    }
  }
}

}  // namespace

void Screen::draw_line(int x1, int y1, int x2, int y2) {
  const long long dx = (long long)x2 - x1, dy = (long long)y2 - y1;
  const long long adx = dx < 0 ? -dx : dx, ady = dy < 0 ? -dy : dy;
  const uint8_t c = color_;
  on_active([&](Page& p) {
    if (adx == 0 && ady == 0) {
      if (x1 >= 0 && x1 < SCREEN_WIDTH && y1 >= 0 && y1 < SCREEN_HEIGHT) p[y1][x1] = c;
      return;
    }
    if (adx >= ady) {
      Span s = dx > 0 ? Span{x1, y1, dx, dy} : Span{x2, y2, -dx, -dy};
      long long lo = s.u0 < 0 ? 0 : s.u0;
      long long hi = s.u0 + s.du > SCREEN_WIDTH - 1 ? SCREEN_WIDTH - 1 : s.u0 + s.du;
      if (lo > hi || !clip_minor(s, SCREEN_HEIGHT - 1, &lo, &hi)) return;
      if (s.dv == 0) {
        std::memset(&p[s.v0][lo], c, size_t(hi - lo + 1));
        return;
      }
      walk(s, lo, hi, [&](int u, int v) { p[v][u] = c; });
    } else {
      Span s = dy > 0 ? Span{y1, x1, dy, dx} : Span{y2, x2, -dy, -dx};
      long long lo = s.u0 < 0 ? 0 : s.u0;
      long long hi = s.u0 + s.du > SCREEN_HEIGHT - 1 ? SCREEN_HEIGHT - 1 : s.u0 + s.du;
      if (lo > hi || !clip_minor(s, SCREEN_WIDTH - 1, &lo, &hi)) return;
      walk(s, lo, hi, [&](int u, int v) { p[u][v] = c; });
    }
  });
}
