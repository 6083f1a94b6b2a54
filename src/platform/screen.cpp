#include "platform/screen.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <thread>
#include <utility>
#include <vector>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif
#if PRISMEL_PAGE_THREADS
#include <pthread.h>
#endif

// Initialised before any code runs, so any module may draw from its start.
constinit Screen the_screen;

void Screen::reset() {
  finish_lines();
  at_once_ = 0;
  std::lock_guard<std::mutex> lock(mutex_);
  std::memset(pages_, 0, sizeof pages_);
  for (bool& m : marked_) m = false;
  anaglyph_ = false;
  active_ = visual_ = 0;
  color_ = 15;
  ++generation_;
}

void Screen::set_active(int page) {
  if ((page != 0 && page != 1) || page == active_) return;
  finish_lines();
  at_once_ = 0;
  active_ = page;
}

void Screen::set_visual(int page) {
  if (page != 0 && page != 1) return;
  if (page == active_) finish_lines();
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
  // After a long list, the next page's clear goes to the workers with its
  // lines: each band stays in the cache of the thread that draws it.
  const bool long_list = deferring_ && at_once_ + painter_lines() > kAtOnce;
  finish_lines();
  at_once_ = 0;
  const bool mark = anaglyph_ && glasses_ != Glasses::red_green;
  if (long_list && active_ != visual_) {
    marked_[active_] = mark;
    if (start_deferring(true)) return;
  }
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
  if ((n & 1) == active_) finish_lines();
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
  finish_lines();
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
  finish_lines();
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

// Steps k0 to k1 of the walk from `p`: step k's fixed point is the start's
// plus k slopes, what the whole walk reaches there.
template <ptrdiff_t kMajor, ptrdiff_t kMinor>
[[gnu::always_inline]] inline void walk_steps(uint8_t* p, int du, int dv, int k0, int k1,
                                              uint8_t c) {
  const uint64_t up = du == 1 ? (1ull << 32) : reciprocals.up[du];
  uint8_t* const q = p + ptrdiff_t(k0) * kMajor;
  if (dv >= 0) {
    const uint64_t slope = uint64_t(dv) * up;
    walk<kMajor, kMinor>(q, k1 - k0 + 1, (1ull << 31) + uint64_t(k0) * slope, slope, c);
  } else {
    const uint64_t slope = uint64_t(-dv) * up;
    walk<kMajor, -kMinor>(q, k1 - k0 + 1,
                          (1ull << 31) - reciprocals.half[du] + uint64_t(k0) * slope, slope, c);
  }
}

template <ptrdiff_t kMajor, ptrdiff_t kMinor>
void walk_on_page(uint8_t* p, int du, int dv, uint8_t c) {
  walk_steps<kMajor, kMinor>(p, du, dv, 0, du, c);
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

#if PRISMEL_PAGE_THREADS
// Rows [lo, hi] of a steep line on the page that leaves them: the page's
// walk from the end with the smaller row, entered at the band's first row
// (each step is a row). The same pixels, without the divisions of the
// general clipping.
[[gnu::noinline]] void draw_steep_rows(uint8_t* page, int x1, int y1, int x2, int y2, uint8_t c,
                                       int lo, int hi) {
  int dx = x2 - x1;
  const int du = std::abs(y2 - y1);
  if (y2 < y1) x1 = x2, y1 = y2, dx = -dx;
  walk_steps<SCREEN_WIDTH, 1>(page + y1 * SCREEN_WIDTH + x1, du, dx, lo > y1 ? lo - y1 : 0,
                              hi - y1 < du ? hi - y1 : du, c);
}
#endif

// A line with an end off the page, or one that leaves the rows [row_lo,
// row_hi]: clipped to the page's columns and those rows first. The pixels
// are those of the whole line: the span is only shifted by row_lo.
[[gnu::noinline]] void draw_clipped(uint8_t* page, int x1, int y1, int x2, int y2, uint8_t c,
                                    int row_lo = 0, int row_hi = SCREEN_HEIGHT - 1) {
  const long long dx = (long long)x2 - x1, dy = (long long)y2 - y1;
  const long long adx = dx < 0 ? -dx : dx, ady = dy < 0 ? -dy : dy;
  if (adx == 0 && ady == 0) {
    if (x1 >= 0 && x1 < SCREEN_WIDTH && y1 >= row_lo && y1 <= row_hi)
      page[y1 * SCREEN_WIDTH + x1] = c;
    return;
  }
  if (adx >= ady) {
    const Span s = dx > 0 ? Span{x1, y1 - row_lo, dx, dy} : Span{x2, y2 - row_lo, -dx, -dy};
    long long lo = s.u0 < 0 ? 0 : s.u0;
    long long hi = s.u0 + s.du > SCREEN_WIDTH - 1 ? SCREEN_WIDTH - 1 : s.u0 + s.du;
    if (lo > hi || !clip_minor(s, row_hi - row_lo, &lo, &hi)) return;
    uint8_t* rows = page + ptrdiff_t(row_lo) * SCREEN_WIDTH;
    if (s.dv == 0) {
      std::memset(rows + s.v0 * SCREEN_WIDTH + lo, c, size_t(hi - lo + 1));
      return;
    }
    draw_span(rows, s, lo, hi, true, c);
  } else {
    const Span s = dy > 0 ? Span{y1, x1, dy, dx} : Span{y2, x2, -dy, -dx};
    long long lo = s.u0 < row_lo ? row_lo : s.u0;
    long long hi = s.u0 + s.du > row_hi ? row_hi : s.u0 + s.du;
    if (lo > hi || !clip_minor(s, SCREEN_WIDTH - 1, &lo, &hi)) return;
    draw_span(page, s, lo, hi, false, c);
  }
}

inline void draw_any(uint8_t* page, int x1, int y1, int x2, int y2, uint8_t c) {
  if (unsigned(x1) < SCREEN_WIDTH && unsigned(x2) < SCREEN_WIDTH && unsigned(y1) < SCREEN_HEIGHT &&
      unsigned(y2) < SCREEN_HEIGHT) {
    draw_on_page(page, x1, y1, x2, y2, c);
  } else {
    draw_clipped(page, x1, y1, x2, y2, c);
  }
}

#if PRISMEL_PAGE_THREADS
// A list entry is a line's four ends, each + 32768 in 16 bits. The colour
// of the lines after it is set by the entry of the line from (-32768,
// -32768) to (-32768, colour - 32768), which could only draw nothing.
constexpr uint64_t kColourMark = 0;
constexpr bool is_colour_entry(uint64_t e) { return (e & ~(uint64_t(15) << 48)) == kColourMark; }

// The line's entry in `*e`; false when an end does not fit in 16 bits (any
// that does not sets a bit above them once biased).
inline bool line_entry(int x1, int y1, int x2, int y2, uint64_t* e) {
  const unsigned bias = 0x8000;
  const unsigned ux1 = unsigned(x1) + bias, uy1 = unsigned(y1) + bias;
  const unsigned ux2 = unsigned(x2) + bias, uy2 = unsigned(y2) + bias;
  *e = uint64_t(ux1) | uint64_t(uy1) << 16 | uint64_t(ux2) << 32 | uint64_t(uy2) << 48;
  return ((ux1 | uy1 | ux2 | uy2) >> 16) == 0;
}

// The lines of one band of rows, in the list's order: a line that misses
// the band costs two compares; one within it takes the page's fast path.
void draw_in_rows(uint8_t* page, int x1, int y1, int x2, int y2, uint8_t c, int lo, int hi) {
  const int ya = y1 < y2 ? y1 : y2, yb = y1 < y2 ? y2 : y1;
  if (yb < lo || ya > hi) return;
  const bool columns = unsigned(x1) < SCREEN_WIDTH && unsigned(x2) < SCREEN_WIDTH;
  if (ya >= lo && yb <= hi && columns) {
    draw_on_page(page, x1, y1, x2, y2, c);
  } else if (columns && ya >= 0 && yb < SCREEN_HEIGHT &&
             std::abs(y2 - y1) > std::abs(x2 - x1)) {
    draw_steep_rows(page, x1, y1, x2, y2, c, lo, hi);
  } else {
    draw_clipped(page, x1, y1, x2, y2, c, lo, hi);
  }
}

void spin_pause() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#endif
}

// Spins while `word` holds `old`, for about `ns`; whether it changed.
bool spin_while(const std::atomic<uint32_t>& word, uint32_t old, long long ns) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::nanoseconds(ns);
  for (;;) {
    for (int i = 0; i < 64; ++i) {
      if (word.load(std::memory_order_acquire) != old) return true;
      spin_pause();
    }
    if (std::chrono::steady_clock::now() >= end) return false;
    // A thread waiting to run on this core (the flow, on a busy machine)
    // goes first.
    std::this_thread::yield();
  }
}
#endif

}  // namespace

#if PRISMEL_PAGE_THREADS
// The lines of a hidden page, drawn by worker threads while the flow goes
// on. Each worker owns a band of rows and walks the whole list in order,
// drawing only its rows of each line; every pixel therefore gets its writes
// in the single-threaded order, and the page comes out the same byte for
// byte. The flow appends, publishing the count with each line; the workers
// follow it, spin a little when they catch up, then sleep.
class PagePainter {
 public:
  struct Target {
    uint8_t* page;
    uint8_t* eyes[2];  // the eyes' planes, null when the page keeps none
    bool clear;        // the page, and its eyes' planes, cleared first
  };

  explicit PagePainter(int workers) : workers_(workers) {
    threads_.reserve(size_t(workers));
    for (int b = 0; b < workers; ++b) threads_.emplace_back([this] { work(); });
  }
  ~PagePainter() {
    finish();
    stop_.store(true, std::memory_order_relaxed);
    job_.fetch_add(1, std::memory_order_release);
    job_.notify_all();
    for (std::thread& t : threads_) t.join();
  }
  PagePainter(const PagePainter&) = delete;
  PagePainter& operator=(const PagePainter&) = delete;

  int workers() const { return workers_; }
  int count() const { return int(count_); }

  // The screen gathers a chunk's lines itself, through a cursor into the
  // flow's chunk: `cursor()` to `cursor_end()` is the room it may fill with
  // lines in `colour()`, and `sync` takes what it filled. No line the list
  // refuses can get in that way: the room ends before the list's last chunk.
  uint64_t* cursor() { return staging_ + (count_ & (kChunk - 1)); }
  uint64_t* cursor_end() {
    return (count_ & ~(kChunk - 1)) + kChunk + 2 <= kCapacity ? staging_ + kChunk : cursor();
  }
  uint8_t colour() const { return colour_; }
  void sync(const uint64_t* at) {
    const uint32_t n = uint32_t(at - staging_);
    if (!open_ || n == (count_ & (kChunk - 1))) return;
    count_ = (count_ & ~(kChunk - 1)) + n;
    if (n == kChunk) publish_chunk();
  }

  // Flow: a new, empty list for `t`.
  void begin(const Target& t) {
    // Lists that follow each other closely (frames drawn back to back)
    // keep the workers awake between them: waking a sleeping thread costs
    // more than such a gap. At the display's pace they sleep.
    const long long gap = std::chrono::duration_cast<std::chrono::nanoseconds>(
                              std::chrono::steady_clock::now() - closed_at_)
                              .count();
    next_spin_ns_.store(gap < kMaxNextSpinNs / 2 ? 2 * gap + 20000 : 0, std::memory_order_relaxed);
    target_ = t;
    count_ = 0;
    colour_ = 0xff;
    open_ = true;
    published_.store(0, std::memory_order_relaxed);
    done_.store(0, std::memory_order_relaxed);
    ++list_;
    for (int b = 0; b < workers_; ++b) bands_[b].store(state(list_, kRunning), std::memory_order_relaxed);
    // A worker that takes a band learns of the list through this count, a
    // late one from the list before included.
    claimed_.store(0, std::memory_order_release);
    job_.fetch_add(1, std::memory_order_release);
    job_.notify_all();
  }

  // Flow: false when the list is full or an end lies outside 16 bits.
  bool add(int x1, int y1, int x2, int y2, uint8_t c) {
    uint64_t e;
    if (!line_entry(x1, y1, x2, y2, &e) || count_ + 2 > kCapacity) return false;
    if (c != colour_) {
      colour_ = c;
      put(kColourMark | uint64_t(c) << 48);
    }
    // A line that looks like a colour entry lies far off the page: it draws
    // nothing, and is left out.
    if (!is_colour_entry(e)) put(e);
    return true;
  }

  // Flow: every line of the list is on the page; the list is closed.
  void finish() {
    if (!open_) return;
    open_ = false;
    hand_over(count_ & ~(kChunk - 1), count_ & (kChunk - 1));
    published_.store(count_ << 1 | 1, std::memory_order_seq_cst);
    if (sleepers_.load(std::memory_order_seq_cst) > 0) published_.notify_all();
    // Bands no worker has taken yet (they are still waking) are drawn here.
    for (uint32_t b; (b = claimed_.fetch_add(1, std::memory_order_relaxed)) < uint32_t(workers_);) {
      const Band r = band(int(b));
      if (target_.clear) clear_rows(target_, r);
      draw(target_, lines_, 0, count_, r.lo, r.hi);
      done_.fetch_add(1, std::memory_order_release);
    }
    // Bands whose workers sleep: the rest of the list is drawn here.
    for (uint32_t b = 0; b < uint32_t(workers_); ++b) {
      uint32_t parked = state(list_, kParked);
      if (!bands_[b].compare_exchange_strong(parked, state(list_, kTaken), std::memory_order_acq_rel))
        continue;
      const Band r = band(int(b));
      draw(target_, lines_, parked_[b].at, count_, r.lo, r.hi, parked_[b].colour);
      done_.fetch_add(1, std::memory_order_release);
    }
    const uint32_t all = uint32_t(workers_);
    if (!spin_until(done_, all, kFinishSpinNs)) {
      flow_waiting_.store(true, std::memory_order_seq_cst);
      for (uint32_t d; (d = done_.load(std::memory_order_seq_cst)) != all;) done_.wait(d);
      flow_waiting_.store(false, std::memory_order_relaxed);
    }
    closed_at_ = std::chrono::steady_clock::now();
  }

  // Flow, in a forked child, where the workers are gone: the whole list
  // once more, in order, on this thread.
  void redraw_alone() {
    open_ = false;
    hand_over(count_ & ~(kChunk - 1), count_ & (kChunk - 1));
    if (target_.clear) {
      std::memset(target_.page, 0, sizeof(Screen::Page));
      for (uint8_t* eye : target_.eyes)
        if (eye) std::memset(eye, 0, sizeof(Screen::Page));
    }
    draw(target_, lines_, 0, count_, 0, SCREEN_HEIGHT - 1);
  }

 private:
  static constexpr uint32_t kCapacity = 1u << 15;
  static constexpr uint32_t kChunk = 256;
  // How long a worker that caught up spins before it sleeps: long enough
  // for the gaps in a frame's lines. How long the flow spins before it
  // sleeps on the workers: long enough for them to finish a heavy frame,
  // since a sleeping flow wakes tens of microseconds late on a busy or
  // virtual machine; short against a frame.
  static constexpr long long kWorkerSpinNs = 15000;
  static constexpr long long kFinishSpinNs = 300000;
  static constexpr long long kMaxNextSpinNs = 1000000;

  // Entries are gathered in a small buffer of the flow's own and handed
  // over a chunk at a time: the count's cache line moves to the workers
  // once per chunk, not once per line. A worker seen asleep is woken; one
  // that fell asleep unseen is woken by a later chunk, or by the close,
  // which hands over the rest and wakes all.
  void put(uint64_t e) {
    staging_[count_ & (kChunk - 1)] = e;
    if ((++count_ & (kChunk - 1)) == 0) publish_chunk();
  }

  void publish_chunk() {
    hand_over(count_ - kChunk, kChunk);
    published_.store(count_ << 1, std::memory_order_release);
    if (sleepers_.load(std::memory_order_relaxed) > 0) published_.notify_all();
  }

  // The chunk goes straight to memory, past the cache, a whole cache line
  // at a time: the workers read every entry, and a store to a line they
  // hold would wait for it to be taken back from all of them.
  void hand_over(uint32_t at, uint32_t n) {
#if defined(__x86_64__) && !defined(__SANITIZE_THREAD__)
    if (n == kChunk) {
      auto* to = reinterpret_cast<__m128i*>(lines_ + at);
      const auto* from = reinterpret_cast<const __m128i*>(staging_);
      for (uint32_t i = 0; i < kChunk / 2; ++i) _mm_stream_si128(to + i, _mm_load_si128(from + i));
      _mm_sfence();  // the streamed entries are seen before the count
      return;
    }
#endif
    std::memcpy(lines_ + at, staging_, n * sizeof(uint64_t));
  }

  static bool spin_until(const std::atomic<uint32_t>& word, uint32_t want, long long ns) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::nanoseconds(ns);
    for (;;) {
      for (int i = 0; i < 64; ++i) {
        if (word.load(std::memory_order_acquire) == want) return true;
        spin_pause();
      }
      if (std::chrono::steady_clock::now() >= end) return false;
      std::this_thread::yield();
    }
  }

  // Entries [from, to) in rows [lo, hi]; the colour carries over from the
  // entries before, returned for the next call.
  static uint8_t draw(const Target& t, const uint64_t* lines, uint32_t from, uint32_t to, int lo,
                      int hi, uint8_t c = 0) {
    return t.eyes[0] ? draw_entries<true>(t, lines, from, to, lo, hi, c)
                     : draw_entries<false>(t, lines, from, to, lo, hi, c);
  }
  // Built apart for pages with and without the eyes' planes: the usual
  // page then neither tests for them at each line nor keeps a line's ends
  // for a second drawing.
  template <bool kEyes>
  [[gnu::noinline]] static uint8_t draw_entries(const Target& t, const uint64_t* lines,
                                                uint32_t from, uint32_t to, int lo, int hi,
                                                uint8_t c) {
    uint8_t* const page = t.page;
    for (uint32_t i = from; i < to; ++i) {
      const uint64_t e = lines[i];
      if (is_colour_entry(e)) {
        c = uint8_t(e >> 48);
        continue;
      }
      const int x1 = int(e & 0xffff) - 0x8000, y1 = int(e >> 16 & 0xffff) - 0x8000;
      const int x2 = int(e >> 32 & 0xffff) - 0x8000, y2 = int(e >> 48) - 0x8000;
      draw_in_rows(page, x1, y1, x2, y2, c, lo, hi);
      if (kEyes && (c == 2 || c == 4))
        draw_in_rows(t.eyes[c == 4 ? 1 : 0], x1, y1, x2, y2, 1, lo, hi);
    }
    return c;
  }

  struct Band {
    int lo, hi;  // rows
  };
  Band band(int b) const {
    return {b * SCREEN_HEIGHT / workers_, (b + 1) * SCREEN_HEIGHT / workers_ - 1};
  }

  static void clear_rows(const Target& t, Band r) {
    const size_t from = size_t(r.lo) * SCREEN_WIDTH, bytes = size_t(r.hi - r.lo + 1) * SCREEN_WIDTH;
    std::memset(t.page + from, 0, bytes);
    for (uint8_t* eye : t.eyes)
      if (eye) std::memset(eye + from, 0, bytes);
  }

  // A worker's life: for each list, the bands it takes (its own, usually,
  // one each), each followed through the list to its close.
  void work() {
    uint32_t seen = 0;
    for (;;) {
      uint32_t j;
      spin_while(job_, seen, next_spin_ns_.load(std::memory_order_relaxed));
      while ((j = job_.load(std::memory_order_acquire)) == seen) job_.wait(seen);
      seen = j;
      if (stop_.load(std::memory_order_relaxed)) return;
      for (uint32_t b; (b = claimed_.fetch_add(1, std::memory_order_acq_rel)) < uint32_t(workers_);) {
        // A band taken over by the flow while this worker slept is the
        // flow's to count.
        if (!draw_band(b)) continue;
        if (done_.fetch_add(1, std::memory_order_seq_cst) + 1 == uint32_t(workers_) &&
            flow_waiting_.load(std::memory_order_seq_cst))
          done_.notify_one();
      }
    }
  }

  // Follows the list to its close in band b's rows; false when the flow
  // took the rest of the band over while this worker slept.
  bool draw_band(uint32_t b) {
    const Band r = band(int(b));
    const Target t = target_;
    const uint32_t list = list_;
    if (t.clear) clear_rows(t, r);
    uint8_t c = 0;
    uint32_t i = 0;
    for (;;) {
      const uint32_t p = published_.load(std::memory_order_acquire);
      const uint32_t n = p >> 1;
      if (i < n) {
        c = draw(t, lines_, i, n, r.lo, r.hi, c);
        i = n;
        continue;
      }
      if (p & 1) return true;
      if (spin_while(published_, p, kWorkerSpinNs)) continue;
      // Parked: where the band stands, for the flow to finish it at the
      // close without waiting for this thread to wake.
      parked_[b].at = i;
      parked_[b].colour = c;
      bands_[b].store(state(list, kParked), std::memory_order_release);
      sleepers_.fetch_add(1, std::memory_order_seq_cst);
      if (published_.load(std::memory_order_seq_cst) == p) published_.wait(p);
      sleepers_.fetch_sub(1, std::memory_order_relaxed);
      uint32_t parked = state(list, kParked);
      if (!bands_[b].compare_exchange_strong(parked, state(list, kRunning), std::memory_order_acq_rel))
        return false;
    }
  }

  // Read by all; written only before the threads start.
  const int workers_;
  std::vector<std::thread> threads_;
  // Given back as it was taken: with its alignment.
  struct AlignedFree {
    void operator()(uint64_t* p) const { ::operator delete[](p, std::align_val_t(64)); }
  };
  std::unique_ptr<uint64_t[], AlignedFree> line_store_{new (std::align_val_t(64))
                                                           uint64_t[kCapacity]};
  uint64_t* const lines_ = line_store_.get();
  alignas(64) uint64_t staging_[kChunk] = {};  // the flow's chunk being gathered
  // Written by the flow before a list is handed over, read by the workers
  // only while it runs.
  alignas(64) Target target_{};
  uint32_t list_ = 0;  // the list's number
  // The flow's own, on a cache line of their own.
  alignas(64) uint32_t count_ = 0;
  uint8_t colour_ = 0xff;  // of the last line in the list
  bool open_ = false;
  std::chrono::steady_clock::time_point closed_at_{};
  alignas(64) std::atomic<uint32_t> job_{0};        // bumped for each list, and to stop
  alignas(64) std::atomic<uint32_t> published_{0};  // entries handed over << 1, | 1 once closed
  alignas(64) std::atomic<uint32_t> claimed_{0};    // bands taken
  // Each band's state; where a parked band stands, written by its worker
  // before it parks.
  // A band's state carries its list's number: a worker that slept through
  // its list's close and the next list's start can no longer mistake the
  // band for its own.
  enum : uint32_t { kRunning, kParked, kTaken };
  static uint32_t state(uint32_t list, uint32_t s) { return list << 2 | s; }
  static constexpr int kMaxWorkers = 16;
  std::atomic<uint32_t> bands_[kMaxWorkers] = {};
  struct Parked {
    uint32_t at;
    uint8_t colour;
  };
  Parked parked_[kMaxWorkers] = {};
  alignas(64) std::atomic<uint32_t> done_{0};       // bands drawn through the closed list
  alignas(64) std::atomic<int> sleepers_{0};        // workers asleep on `published_`
  std::atomic<bool> flow_waiting_{false};
  std::atomic<bool> stop_{false};
  std::atomic<long long> next_spin_ns_{0};  // how long a worker waits awake for the next list
};
#endif

#if PRISMEL_PAGE_THREADS
namespace {
// A forked child has none of its parent's threads: it draws alone, and
// keeps its copy of the workers' state untouched.
bool forked_child = false;
}  // namespace

Screen::~Screen() {
  if (painter_ && deferring_) painter_->sync(cursor_);
  if (!forked_child) delete painter_;
}

int Screen::workers() {
  if (workers_ < 0) {
    const char* env = std::getenv("PRISMEL_PAGE_WORKERS");
    if (env && *env) {
      workers_ = std::clamp(std::atoi(env), 0, 16);
    } else {
      // A few cores at most: the machine is shared with the backend's
      // thread and whatever else runs.
      const int cores = int(std::thread::hardware_concurrency());
      workers_ = cores >= 3 ? std::min(3, cores - 1) : 0;
    }
  }
  return forked_child ? 0 : workers_;
}

void Screen::set_workers(int n) {
  finish_lines();
  workers_ = std::clamp(n, 0, 16);
  if (painter_ && painter_->workers() != workers_ && !forked_child) {
    delete painter_;
    painter_ = nullptr;
  }
}

void Screen::finish_lines() const {
  if (!deferring_) return;
  deferring_ = false;
  painter_->sync(cursor_);
  cursor_ = cursor_end_ = nullptr;
  if (forked_child) {
    // The parent's workers are gone: their lines are drawn here, all of
    // them again, in order, which ends with the same page.
    painter_->redraw_alone();
    return;
  }
  painter_->finish();
}

int Screen::painter_lines() const {
  if (!painter_) return 0;
  if (deferring_) painter_->sync(cursor_);
  return painter_->count();
}

bool Screen::defer(int x1, int y1, int x2, int y2, uint8_t c) {
  painter_->sync(cursor_);
  const bool taken = painter_->add(x1, y1, x2, y2, c);
  take_cursor();
  return taken;
}

void Screen::take_cursor() {
  cursor_ = painter_->cursor();
  cursor_end_ = painter_->cursor_end();
  cursor_colour_ = painter_->colour();
}

bool Screen::start_deferring(bool clear) {
  const int n = workers();
  if (n == 0) return false;
  if (!painter_) {
    static const bool watched = [] {
      pthread_atfork(nullptr, nullptr, [] { forked_child = true; });
      return true;
    }();
    (void)watched;
    painter_ = new PagePainter(n);
  }
  const bool marked = marked_[active_];
  painter_->begin({&pages_[active_][0][0],
                   {marked ? &eyes_[active_][0][0][0] : nullptr,
                    marked ? &eyes_[active_][1][0][0] : nullptr},
                   clear});
  deferring_ = true;
  take_cursor();
  return true;
}
#else
Screen::~Screen() = default;
int Screen::workers() { return 0; }
void Screen::set_workers(int) {}
void Screen::finish_lines() const {}
int Screen::painter_lines() const { return 0; }
bool Screen::start_deferring(bool) { return false; }
#endif

void Screen::draw_line(int x1, int y1, int x2, int y2) {
#if PRISMEL_PAGE_THREADS
  // Nearly every line of a heavy frame: into the workers' list, in the
  // colour of the line before, on the page, and not to be mistaken for a
  // colour entry. Small enough to stay in the caller's loop.
  if (cursor_ != cursor_end_ && color_ == cursor_colour_) {
    uint64_t e;
    if (line_entry(x1, y1, x2, y2, &e) && !is_colour_entry(e)) {
      *cursor_++ = e;
      return;
    }
  }
#endif
  draw_line_now(x1, y1, x2, y2);
}

// Nearly every line of a frame lies on the page: that test comes first and
// its path stays free of the clipping's 64-bit arithmetic.
void Screen::draw_line_now(int x1, int y1, int x2, int y2) {
  const uint8_t c = color_;
#if PRISMEL_PAGE_THREADS
  if (active_ != visual_) {
    if (deferring_) {
      if (defer(x1, y1, x2, y2, c)) return;
      finish_lines();  // the list is full, or the line does not fit it
    } else if (++at_once_ > kAtOnce && workers_ != 0 && start_deferring() &&
               defer(x1, y1, x2, y2, c)) {
      return;
    }
  }
#endif
  on_active([&](Page& p) {
    draw_any(&p[0][0], x1, y1, x2, y2, c);
    // The same pixels, once more, in the plane of the eye the colour is.
    if (marked_[active_] && (c == 2 || c == 4))
      draw_any(&eyes_[active_][c == 4 ? 1 : 0][0][0], x1, y1, x2, y2, 1);
  });
}
