#include "platform/screen.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <utility>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

Screen& screen() {
  static Screen instance;
  return instance;
}

void Screen::reset() {
  std::lock_guard<std::mutex> lock(mutex_);
  std::memset(pages_, 0, sizeof pages_);
  for (bool& m : marked_) m = false;
  anaglyph_ = false;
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
  const bool mark = anaglyph_ && glasses_ != Glasses::red_green;
  on_active([&](Page& p) {
    std::memset(p, 0, sizeof p);
    marked_[active_] = mark;
    if (mark) std::memset(eyes_[active_], 0, sizeof eyes_[active_]);
  });
}

bool Screen::copy_visual(uint8_t* out, uint64_t* seen) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (*seen == generation_) return false;
  std::memcpy(out, pages_[visual_], sizeof(Page));
  show_glasses(visual_, out);
  *seen = generation_;
  return true;
}

void Screen::shown_copy(int n, uint8_t* out) const {
  std::memcpy(out, pages_[n & 1], sizeof(Page));
  show_glasses(n & 1, out);
}

// The right eye's colour, the left eye's, and where both eyes' lines cover
// a pixel the colour both filters pass.
void Screen::show_glasses(int n, uint8_t* out) const {
  if (!marked_[n]) return;
  struct Colours {
    uint8_t right, left, both;
  };
  const Colours c = glasses_ == Glasses::red_cyan ? Colours{3, 4, 15} : Colours{1, 4, 5};
  const uint8_t* right = &eyes_[n][0][0][0];
  const uint8_t* left = &eyes_[n][1][0][0];
  for (size_t i = 0; i < sizeof(Page); ++i) {
    const uint8_t v = out[i];
    if (v != 2 && v != 4) continue;
    out[i] = right[i] && left[i] ? c.both : v == 2 ? c.right : c.left;
  }
}

namespace {

void convert_page_plain(const uint8_t* page, const uint32_t lut[16], void* pixels, int pitch) {
  for (int y = 0; y < SCREEN_HEIGHT; ++y) {
    auto* row =
        reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(pixels) + size_t(y) * size_t(pitch));
    const uint8_t* src = page + size_t(y) * SCREEN_WIDTH;
    for (int x = 0; x < SCREEN_WIDTH; ++x) row[x] = lut[src[x] & 15];
  }
}

#if defined(__x86_64__) || defined(__i386__)
// Sixteen pixels at a time: each byte of the 32-bit colours is a 16-entry
// byte table, which one shuffle looks up for sixteen indices at once; the
// four byte planes are then interleaved into pixels.
__attribute__((target("ssse3"))) void convert_page_ssse3(const uint8_t* page,
                                                         const uint32_t lut[16], void* pixels,
                                                         int pitch) {
  alignas(16) uint8_t plane[4][16];
  for (int i = 0; i < 16; ++i)
    for (int b = 0; b < 4; ++b) plane[b][i] = uint8_t(lut[i] >> (8 * b));
  const __m128i t0 = _mm_load_si128(reinterpret_cast<const __m128i*>(plane[0]));
  const __m128i t1 = _mm_load_si128(reinterpret_cast<const __m128i*>(plane[1]));
  const __m128i t2 = _mm_load_si128(reinterpret_cast<const __m128i*>(plane[2]));
  const __m128i t3 = _mm_load_si128(reinterpret_cast<const __m128i*>(plane[3]));
  const __m128i low4 = _mm_set1_epi8(15);
  static_assert(SCREEN_WIDTH % 16 == 0);
  for (int y = 0; y < SCREEN_HEIGHT; ++y) {
    auto* out = static_cast<uint8_t*>(pixels) + size_t(y) * size_t(pitch);
    const uint8_t* src = page + size_t(y) * SCREEN_WIDTH;
    for (int x = 0; x < SCREEN_WIDTH; x += 16, out += 64) {
      const __m128i idx =
          _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(src + x)), low4);
      const __m128i b0 = _mm_shuffle_epi8(t0, idx), b1 = _mm_shuffle_epi8(t1, idx);
      const __m128i b2 = _mm_shuffle_epi8(t2, idx), b3 = _mm_shuffle_epi8(t3, idx);
      const __m128i lo01 = _mm_unpacklo_epi8(b0, b1), hi01 = _mm_unpackhi_epi8(b0, b1);
      const __m128i lo23 = _mm_unpacklo_epi8(b2, b3), hi23 = _mm_unpackhi_epi8(b2, b3);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_unpacklo_epi16(lo01, lo23));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 16), _mm_unpackhi_epi16(lo01, lo23));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 32), _mm_unpacklo_epi16(hi01, hi23));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 48), _mm_unpackhi_epi16(hi01, hi23));
    }
  }
}
#endif

}  // namespace

void convert_page(const uint8_t* page, const uint32_t lut[16], void* pixels, int pitch) {
#if defined(__x86_64__) || defined(__i386__)
  static const bool ssse3 = __builtin_cpu_supports("ssse3");
  if (ssse3) return convert_page_ssse3(page, lut, pixels, pitch);
#endif
  convert_page_plain(page, lut, pixels, pitch);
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
};

long long floor_div(long long a, long long b) {  // b > 0
  long long q = a / b;
  if (a % b != 0 && a < 0) --q;
  return q;
}

long long ceil_div(long long a, long long b) {  // b > 0
  long long q = a / b;
  if (a % b != 0 && a > 0) ++q;
  return q;
}

// Narrows [lo, hi] (major coordinates, lo >= u0) to where the minor
// coordinate lies in [0, vmax]. The minor coordinate is monotonic and ends
// at v0 and v0 + dv, so only an end off the page needs the bound solved:
// minor(u) >= n  <=>  2 (u - u0) dv + du >= 2 n du, and
// minor(u) <= m  <=>  2 (u - u0) dv + du <  2 (m + 1) du.
bool clip_minor(const Span& s, long long vmax, long long* lo, long long* hi) {
  const long long v1 = s.v0 + s.dv;
  if (s.dv >= 0) {
    if (v1 < 0 || s.v0 > vmax) return false;
    if (s.v0 < 0) *lo = std::max(*lo, s.u0 + ceil_div(-(2 * s.v0 + 1) * s.du, 2 * s.dv));
    if (v1 > vmax)
      *hi = std::min(*hi, s.u0 + ceil_div((2 * (vmax - s.v0) + 1) * s.du, 2 * s.dv) - 1);
  } else {
    if (s.v0 < 0 || v1 > vmax) return false;
    const long long e = -s.dv;
    if (s.v0 > vmax)
      *lo = std::max(*lo, s.u0 + floor_div(-(2 * (vmax - s.v0) + 1) * s.du, 2 * e) + 1);
    if (v1 < 0) *hi = std::min(*hi, s.u0 + floor_div((2 * s.v0 + 1) * s.du, 2 * e));
  }
  return *lo <= *hi;
}

// `n` pixels from `p`, one step along the major axis each; the minor
// coordinate after k steps is (acc + k slope) >> 32, in 32.32 fixed point.
template <ptrdiff_t kMajor, ptrdiff_t kMinor>
void walk(uint8_t* p, ptrdiff_t n, uint64_t acc, uint64_t slope, uint8_t c) {
#pragma GCC unroll 4
  for (ptrdiff_t k = 0; k < n; ++k) {
    p[k * kMajor + ptrdiff_t(acc >> 32) * kMinor] = c;
    acc += slope;
  }
}

// The fixed point of the exact walk: the minor coordinate after k steps is
// floor((rem + k step) / den) (rem in [0, den), step <= den). With both
// terms rounded up the error stays below (k + 1) / 2^32, less than the
// 1 / den that separates a quotient from the next whole number, so every
// floor is the exact one as long as n den <= 2^32.
template <ptrdiff_t kMajor, ptrdiff_t kMinor>
void walk_fraction(uint8_t* p, ptrdiff_t n, uint64_t rem, uint64_t den, uint64_t step, uint8_t c) {
  walk<kMajor, kMinor>(p, n, ((rem << 32) + den - 1) / den, ((step << 32) + den - 1) / den, c);
}

// The same walk with the error term itself, for spans too long for the
// fixed point.
void walk_exact(uint8_t* p, long long n, long long rem, long long den, long long step,
                ptrdiff_t major, ptrdiff_t minor, uint8_t c) {
  for (; n > 0; --n) {
    *p = c;
    p += major;
    rem += step;
    if (rem >= den) {
      rem -= den;
      p += minor;
    }
  }
}

// Draws the span's pixels from u = lo to hi; `x_major` tells which page
// axis u is.
void draw_span(uint8_t* page, const Span& s, long long lo, long long hi, bool x_major, uint8_t c) {
  const long long den = 2 * s.du;
  long long q = 0, rem = s.du;  // at u0
  if (lo != s.u0) {
    const long long num = 2 * (lo - s.u0) * s.dv + s.du;
    q = floor_div(num, den);
    rem = num - q * den;
  }
  const long long v = s.v0 + q;
  long long step = 2 * s.dv;
  const bool falling = step < 0;
  if (falling) {
    // The falling walk steps when the error would drop below 0; mirrored,
    // that is the rising walk's test.
    step = -step;
    rem = den - 1 - rem;
  }
  const ptrdiff_t stride_u = x_major ? 1 : SCREEN_WIDTH, stride_v = x_major ? SCREEN_WIDTH : 1;
  uint8_t* p = page + lo * stride_u + v * stride_v;
  const long long n = hi - lo + 1;
  if (den > (1LL << 32) / n) {
    walk_exact(p, n, rem, den, step, stride_u, falling ? -stride_v : stride_v, c);
  } else if (x_major) {
    falling ? walk_fraction<1, -SCREEN_WIDTH>(p, n, rem, den, step, c)
            : walk_fraction<1, SCREEN_WIDTH>(p, n, rem, den, step, c);
  } else {
    falling ? walk_fraction<SCREEN_WIDTH, -1>(p, n, rem, den, step, c)
            : walk_fraction<SCREEN_WIDTH, 1>(p, n, rem, den, step, c);
  }
}

// A line with both ends on the page, so du < SCREEN_WIDTH: the walk starts
// at u0, where the error term is du of 2 du (a half), or du - 1 mirrored.
// The slope |dv| / du comes from a table of 2^32 / du rounded up; its error
// stays below du / 2^32 a step, and n du / 2^32 < 1 / (2 du) keeps every
// floor exact, as above.
struct Reciprocals {
  uint32_t up[SCREEN_WIDTH];    // ceil(2^32 / du), 0 standing for 2^32
  uint32_t half[SCREEN_WIDTH];  // floor(2^31 / du)
  Reciprocals() : up{}, half{} {
    for (uint64_t du = 1; du < SCREEN_WIDTH; ++du) {
      up[du] = uint32_t(((1ull << 32) + du - 1) / du);
      half[du] = uint32_t((1ull << 31) / du);
    }
  }
};
const Reciprocals reciprocals;

template <ptrdiff_t kMajor, ptrdiff_t kMinor>
void walk_on_page(uint8_t* p, int du, int dv, uint8_t c) {
  const uint64_t up = du == 1 ? (1ull << 32) : reciprocals.up[du];
  if (dv >= 0) {
    walk<kMajor, kMinor>(p, du + 1, 1ull << 31, uint64_t(dv) * up, c);
  } else {
    walk<kMajor, -kMinor>(p, du + 1, (1ull << 31) - reciprocals.half[du], uint64_t(-dv) * up, c);
  }
}

inline void draw_on_page(uint8_t* page, int x1, int y1, int x2, int y2, uint8_t c) {
  int dx = x2 - x1, dy = y2 - y1;
  const int adx = dx < 0 ? -dx : dx, ady = dy < 0 ? -dy : dy;
  if (adx >= ady) {
    if (dx < 0) x1 = x2, y1 = y2, dy = -dy;
    uint8_t* p = page + y1 * SCREEN_WIDTH + x1;
    if (dy == 0) {
      std::memset(p, c, size_t(adx) + 1);
    } else {
      walk_on_page<1, SCREEN_WIDTH>(p, adx, dy, c);
    }
  } else {
    if (dy < 0) x1 = x2, y1 = y2, dx = -dx;
    walk_on_page<SCREEN_WIDTH, 1>(page + y1 * SCREEN_WIDTH + x1, ady, dx, c);
  }
}

// A line with an end off the page: clipped to it first.
[[gnu::noinline]] void draw_clipped(Screen::Page& p, int x1, int y1, int x2, int y2, uint8_t c) {
  const long long dx = (long long)x2 - x1, dy = (long long)y2 - y1;
  const long long adx = dx < 0 ? -dx : dx, ady = dy < 0 ? -dy : dy;
  if (adx == 0 && ady == 0) {
    if (x1 >= 0 && x1 < SCREEN_WIDTH && y1 >= 0 && y1 < SCREEN_HEIGHT) p[y1][x1] = c;
    return;
  }
  if (adx >= ady) {
    const Span s = dx > 0 ? Span{x1, y1, dx, dy} : Span{x2, y2, -dx, -dy};
    long long lo = s.u0 < 0 ? 0 : s.u0;
    long long hi = s.u0 + s.du > SCREEN_WIDTH - 1 ? SCREEN_WIDTH - 1 : s.u0 + s.du;
    if (lo > hi || !clip_minor(s, SCREEN_HEIGHT - 1, &lo, &hi)) return;
    if (s.dv == 0) {
      std::memset(&p[s.v0][lo], c, size_t(hi - lo + 1));
      return;
    }
    draw_span(&p[0][0], s, lo, hi, true, c);
  } else {
    const Span s = dy > 0 ? Span{y1, x1, dy, dx} : Span{y2, x2, -dy, -dx};
    long long lo = s.u0 < 0 ? 0 : s.u0;
    long long hi = s.u0 + s.du > SCREEN_HEIGHT - 1 ? SCREEN_HEIGHT - 1 : s.u0 + s.du;
    if (lo > hi || !clip_minor(s, SCREEN_WIDTH - 1, &lo, &hi)) return;
    draw_span(&p[0][0], s, lo, hi, false, c);
  }
}

}  // namespace

// Nearly every line of a frame lies on the page: that test comes first and
// its path stays free of the clipping's 64-bit arithmetic.
void Screen::draw_line(int x1, int y1, int x2, int y2) {
  const uint8_t c = color_;
  const bool on_page = unsigned(x1) < SCREEN_WIDTH && unsigned(x2) < SCREEN_WIDTH &&
                       unsigned(y1) < SCREEN_HEIGHT && unsigned(y2) < SCREEN_HEIGHT;
  auto draw = [&](Page& p, uint8_t value) {
    if (on_page) {
      draw_on_page(&p[0][0], x1, y1, x2, y2, value);
    } else {
      draw_clipped(p, x1, y1, x2, y2, value);
    }
  };
  on_active([&](Page& p) {
    draw(p, c);
    // The same pixels, once more, in the plane of the eye the colour is.
    if (marked_[active_] && (c == 2 || c == 4)) draw(eyes_[active_][c == 4 ? 1 : 0], 1);
  });
}
