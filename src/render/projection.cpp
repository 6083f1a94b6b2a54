#include "render/projection.h"

#include <cfloat>
#include <cmath>
#include <cstring>

#include "figure/figure.h"
#include "math/extended.h"
#include "render/world.h"

namespace projection {

namespace {

using Ext = Extended;

// How far a determinant summed in double may lie from the reference, as a
// part of the sum of its terms' magnitudes. The double sum is off by at
// most about 4 * 2^-53 of it (two roundings in each term, two in the sum),
// the reference by 6 * 2^-64; 2^-48 leaves room for the roundings of the
// bound itself.
constexpr double kDetBound = 0x1p-48;
// The cone test compares len_A_B * 0.4 len_A_C with the dot product, two
// roundings away from the exact product; the reference's quotient is two
// extended roundings from the exact one. A margin of 2^-50 either side
// covers both.
constexpr double kConeAbove = 1 + 0x1p-50;
constexpr double kConeBelow = 1 - 0x1p-50;

// Points per call of the vector loop: its fall-back flags stay on the
// stack, and a frame allocates nothing.
constexpr int kChunk = 256;

inline float dot(float ax, float ay, float az, float bx, float by, float bz) {
  return static_cast<float>(static_cast<double>(ax) * bx + static_cast<double>(ay) * by +
                            static_cast<double>(az) * bz);
}

// Truncates toward zero and keeps the low 16 bits, as the 16-bit machine
// stored its screen coordinates. Exact for every finite value: far off-screen
// points wrap the same way instead of hitting an undefined conversion.
inline int16_t low16(double v) {
  if (v > -2147483648.0 && v < 2147483648.0) return static_cast<int16_t>(static_cast<int32_t>(v));
  return static_cast<int16_t>(static_cast<int32_t>(std::fmod(std::trunc(v), 65536.0)));
}

// The cone test away from its boundary: whether the point is surely
// inside, or surely outside.
// A threshold of 0 (no length, or a pass without a centre of projection)
// or none at all is outside, as the reference's zero or undefined product.
[[gnu::always_inline]] inline bool surely_inside(double len, double along, double cone) {
  const double threshold = len * cone;
  return (threshold > 0) & (along > threshold * kConeAbove);
}
[[gnu::always_inline]] inline bool surely_outside(double len, double along, double cone) {
  const double threshold = len * cone;
  return !(threshold > 0) | (along < threshold * kConeBelow);
}

// A determinant from its camera-only terms, and the bound of its error.
[[gnu::always_inline]] inline double det_sum(const double k[3], double bx, double by, double bz) {
  return bx * k[0] + by * k[1] + bz * k[2];
}
[[gnu::always_inline]] inline double det_bound(const double m[3], double bx, double by, double bz) {
  return (std::fabs(bx) * m[0] + std::fabs(by) * m[1] + std::fabs(bz) * m[2]) * kDetBound;
}

// The fast path over points [0, n) of `f`, with unsure[k] set where point k
// must take the reference steps instead. No branch in the loop, so that it
// vectorises.
[[gnu::always_inline]] inline void span_body(const Pass& p, const Vector* __restrict pts, int n,
                                             float scale, const Matrix33& rot, const Vector& pos,
                                             int16_t* __restrict px, int16_t* __restrict py,
                                             uint8_t* __restrict unsure) {
  const float r1x = rot.M1.x, r1y = rot.M1.y, r1z = rot.M1.z;
  const float r2x = rot.M2.x, r2y = rot.M2.y, r2z = rot.M2.z;
  const float r3x = rot.M3.x, r3y = rot.M3.y, r3z = rot.M3.z;
  const float tx = pos.x, ty = pos.y, tz = pos.z;
  const float ax = p.aux_A.x, ay = p.aux_A.y, az = p.aux_A.z;
  const float acx = p.A_C.x, acy = p.A_C.y, acz = p.A_C.z;
  const double cone = p.cone;
  // Copies the compiler can keep in registers across the stores.
  const double km[3] = {p.det_m.k[0], p.det_m.k[1], p.det_m.k[2]};
  const double mm[3] = {p.det_m.m[0], p.det_m.m[1], p.det_m.m[2]};
  const double kx[3] = {p.det_x.k[0], p.det_x.k[1], p.det_x.k[2]};
  const double mx[3] = {p.det_x.m[0], p.det_x.m[1], p.det_x.m[2]};
  const double ky[3] = {p.det_y.k[0], p.det_y.k[1], p.det_y.k[2]};
  const double my[3] = {p.det_y.m[0], p.det_y.m[1], p.det_y.m[2]};
  const float x_centre = p.x_centre, aspect = p.aspect;

  for (int k = 0; k < n; ++k) {
    // The Vector steps of the placement, in their order and precision.
    const float vx = pts[k].x * scale, vy = pts[k].y * scale, vz = pts[k].z * scale;
    const float wx = dot(r1x, r1y, r1z, vx, vy, vz) + tx;
    const float wy = dot(r2x, r2y, r2z, vx, vy, vz) + ty;
    const float wz = dot(r3x, r3y, r3z, vx, vy, vz) + tz;
    const float abx = ax - wx, aby = ay - wy, abz = az - wz;

    const double len = std::sqrt(static_cast<double>(dot(abx, aby, abz, abx, aby, abz)));
    const double along = dot(abx, aby, abz, acx, acy, acz);
    const bool inside = surely_inside(len, along, cone);
    const bool outside = surely_outside(len, along, cone);

    const double bx = abx, by = aby, bz = abz;
    const double sm = det_sum(km, bx, by, bz), em = det_bound(mm, bx, by, bz);
    const double sx = det_sum(kx, bx, by, bz), ex = det_bound(mx, bx, by, bz);
    const double sy = det_sum(ky, bx, by, bz), ey = det_bound(my, bx, by, bz);
    const float dm = static_cast<float>(sm + em), dx = static_cast<float>(sx + ex),
                dy = static_cast<float>(sy + ey);
    const bool sure = (static_cast<float>(sm - em) == dm) & (static_cast<float>(sx - ex) == dx) &
                      (static_cast<float>(sy - ey) == dy);

    const float det_m = dm == 0.0f ? 1.0e-5f : dm;
    const float x = x_centre + dx / det_m;
    const double y = static_cast<double>(aspect * (dy / det_m)) + 175.0;
    const bool in_range = (std::fabs(x) < 2147483648.0f) & (std::fabs(y) < 2147483648.0);
    const int32_t ix = static_cast<int32_t>(in_range ? x : 0.0f);
    const int32_t iy = static_cast<int32_t>(in_range ? y : 0.0);
    px[k] = inside ? static_cast<int16_t>(ix) : REJECTED_POINT;
    py[k] = inside ? static_cast<int16_t>(350 - static_cast<int16_t>(iy)) : REJECTED_POINT;
    unsure[k] = !(outside | (inside & sure & in_range));
  }
}

void finish_chunk(const Pass& p, const Placement& f, int begin, int n, int16_t* px, int16_t* py,
                  const uint8_t* unsure) {
  // Nearly every flag is clear: eight at a time.
  int k = 0;
  for (; k + 8 <= n; k += 8) {
    uint64_t word;
    std::memcpy(&word, unsure + k, sizeof word);
    if (word == 0) continue;
    for (int j = k; j < k + 8; ++j)
      if (unsure[j]) project_exact(p, place(f, begin + j), &px[j], &py[j]);
  }
  for (; k < n; ++k) {
    if (unsure[k]) project_exact(p, place(f, begin + k), &px[k], &py[k]);
  }
}

// A figure holds at most 32767 points: the tests fit 16-bit lanes, twice
// as many to a register as the same tests widened to 32 bits.
[[gnu::always_inline]] inline void number_body(const Line* __restrict lines, int n, int16_t points,
                                               int16_t base, int16_t empty,
                                               int16_t* __restrict out_from,
                                               int16_t* __restrict out_to) {
  const uint16_t shift = static_cast<uint16_t>(base);
  for (int i = 0; i < n; ++i) {
    const int16_t from = lines[i].from, to = lines[i].to;
    const bool colour = from == -1;
    const bool valid = (from >= 0) & (from < points) & (to >= 0) & (to < points);
    const auto moved_from = static_cast<int16_t>(static_cast<uint16_t>(from) + shift);
    const auto moved_to = static_cast<int16_t>(static_cast<uint16_t>(to) + shift);
    out_from[i] = colour ? int16_t(-1) : valid ? moved_from : empty;
    out_to[i] = colour ? to : valid ? moved_to : empty;
  }
}

}  // namespace

// The points' loop and the line entries' built three times: for processors
// with AVX-512, with AVX2, and for any x86-64; `project` and `number_lines`
// take the best the processor runs.
void span_portable(const Pass& p, const Vector* pts, int n, float scale, const Matrix33& rot,
                   const Vector& pos, int16_t* px, int16_t* py, uint8_t* unsure) {
  span_body(p, pts, n, scale, rot, pos, px, py, unsure);
}

void number_portable(const Line* lines, int n, int16_t points, int16_t base, int16_t empty,
                     int16_t* from, int16_t* to) {
  number_body(lines, n, points, base, empty, from, to);
}

#if defined(PRISMEL_PROJECTION_CLONES) && PRISMEL_PROJECTION_CLONES
// The AVX-512 of x86-64-v4, named feature by feature: both compilers
// know these names.
#define PRISMEL_X86_64_V4 "avx512f,avx512bw,avx512cd,avx512dq,avx512vl"

[[gnu::target("avx2")]] void number_avx2(const Line* lines, int n, int16_t points, int16_t base,
                                         int16_t empty, int16_t* from, int16_t* to) {
  number_body(lines, n, points, base, empty, from, to);
}

[[gnu::target(PRISMEL_X86_64_V4)]] void number_avx512(
    const Line* lines, int n, int16_t points, int16_t base, int16_t empty, int16_t* from,
    int16_t* to) {
  number_body(lines, n, points, base, empty, from, to);
}

[[gnu::target("avx2")]] void span_avx2(const Pass& p, const Vector* pts, int n, float scale,
                                       const Matrix33& rot, const Vector& pos, int16_t* px,
                                       int16_t* py, uint8_t* unsure) {
  span_body(p, pts, n, scale, rot, pos, px, py, unsure);
}

[[gnu::target(PRISMEL_X86_64_V4)]] void span_avx512(
    const Pass& p, const Vector* pts, int n, float scale, const Matrix33& rot, const Vector& pos,
    int16_t* px, int16_t* py, uint8_t* unsure) {
  span_body(p, pts, n, scale, rot, pos, px, py, unsure);
}
#endif

namespace {

template <class Span>
void project_fast(const Pass& p, const Placement& f, int n, int16_t* px, int16_t* py, Span span) {
  if (p.exact_only) return project_all_exact(p, f, n, px, py);
  uint8_t unsure[kChunk];
  for (int begin = 0; begin < n; begin += kChunk) {
    const int m = n - begin < kChunk ? n - begin : kChunk;
    span(p, f.points + begin, m, f.scale, f.rot, f.pos, px + begin, py + begin, unsure);
    finish_chunk(p, f, begin, m, px + begin, py + begin, unsure);
  }
}

}  // namespace

Pass make_pass(const Matrix33& camera_rot, const Vector& eye, float focal_dist, int screen_x_offset,
               float aspectratio) {
  Pass p;
  p.rot = camera_rot;
  const Matrix33& r = camera_rot;
  const Vector c1(r.M1.x, r.M2.x, r.M3.x), c2(r.M1.y, r.M2.y, r.M3.y), c3(r.M1.z, r.M2.z, r.M3.z);
  p.aux_A = eye - c3 * focal_dist;
  p.A_C = p.aux_A - eye;
  p.len_A_C = length(p.A_C);
  p.x_centre = static_cast<float>(320 + screen_x_offset);
  p.aspect = aspectratio;
  p.det_m = det_terms(c1, c2);
  p.det_x = det_terms(p.A_C, c2);
  p.det_y = det_terms(c1, p.A_C);
  p.cone = 0.4 * p.len_A_C;
  p.exact_only = !(p.len_A_C > 0 && p.len_A_C <= DBL_MAX);
  // Infinite or undefined camera parts take the reference steps, rather
  // than the bound's arithmetic with infinities.
  const Pass::Det* const dets[] = {&p.det_m, &p.det_x, &p.det_y};
  for (const Pass::Det* d : dets)
    for (int i = 0; i < 3; ++i)
      if (!std::isfinite(d->k[i]) || !std::isfinite(d->m[i])) p.exact_only = true;
  return p;
}

float det_exact(const Vector& a, const Vector& b, const Vector& c) {
  return static_cast<float>(Ext(a.x) * Ext(b.y) * Ext(c.z) + Ext(a.y) * Ext(b.z) * Ext(c.x) +
                            Ext(a.z) * Ext(b.x) * Ext(c.y) - Ext(b.y) * Ext(c.x) * Ext(a.z) -
                            Ext(b.z) * Ext(c.y) * Ext(a.x) - Ext(b.x) * Ext(c.z) * Ext(a.y));
}

Pass::Det det_terms(const Vector& a, const Vector& b) {
  // Products of two floats: exact in double.
  const double p0 = double(a.y) * b.z, q0 = double(b.y) * a.z;
  const double p1 = double(a.z) * b.x, q1 = double(b.z) * a.x;
  const double p2 = double(a.x) * b.y, q2 = double(b.x) * a.y;
  return {{p0 - q0, p1 - q1, p2 - q2},
          {std::fabs(p0) + std::fabs(q0), std::fabs(p1) + std::fabs(q1),
           std::fabs(p2) + std::fabs(q2)}};
}

bool det_fast(const Pass::Det& d, const Vector& c, float* out) {
  const double s = det_sum(d.k, c.x, c.y, c.z), e = det_bound(d.m, c.x, c.y, c.z);
  *out = static_cast<float>(s + e);
  return static_cast<float>(s - e) == *out;
}

double length(const Vector& v) { return std::sqrt(static_cast<double>(v | v)); }

bool cone_exact(const Pass& p, double len_A_B, float along) {
  const Ext lens = static_cast<Ext>(len_A_B) * static_cast<Ext>(p.len_A_C);
  // A point at the centre of projection, or a zero focal distance, gives
  // no direction at all (0/0): such a point is rejected.
  return lens > 0 && static_cast<Ext>(along) / lens > 0.4;
}

Cone cone_fast(const Pass& p, double len_A_B, float along) {
  if (surely_inside(len_A_B, along, p.cone)) return Cone::inside;
  if (surely_outside(len_A_B, along, p.cone)) return Cone::outside;
  return Cone::unsure;
}

void project_exact(const Pass& p, const Vector& P, int16_t* sx, int16_t* sy) {
  *sx = *sy = REJECTED_POINT;
  const Vector A_B = p.aux_A - P;
  if (!cone_exact(p, length(A_B), A_B | p.A_C)) return;
  const Matrix33& r = p.rot;
  const Vector c1(r.M1.x, r.M2.x, r.M3.x), c2(r.M1.y, r.M2.y, r.M3.y);
  float det_m = det_exact(c1, c2, A_B);
  if (det_m == 0.0f) det_m = 1.0e-5f;
  const float aux_x = det_exact(p.A_C, c2, A_B) / det_m;
  const float aux_y = det_exact(c1, p.A_C, A_B) / det_m;
  const float x = p.x_centre + aux_x;
  const double y = static_cast<double>(p.aspect * aux_y) + 175.0;
  if (std::isfinite(x) && std::isfinite(y)) {
    *sx = low16(x);
    *sy = static_cast<int16_t>(350 - low16(y));
  }
}

Vector place(const Placement& f, int k) {
  const Vector scaled = f.points[k] * f.scale;
  const Vector rotated = f.rot | scaled;
  return rotated + f.pos;
}

void project_all_exact(const Pass& p, const Placement& f, int n, int16_t* px, int16_t* py) {
  for (int k = 0; k < n; ++k) project_exact(p, place(f, k), &px[k], &py[k]);
}

bool runs_here(Build b) {
#if defined(PRISMEL_PROJECTION_CLONES) && PRISMEL_PROJECTION_CLONES
  switch (b) {
    case Build::portable:
      return true;
    case Build::avx2:
      return __builtin_cpu_supports("avx2");
    case Build::avx512:
      return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
             __builtin_cpu_supports("avx512cd") && __builtin_cpu_supports("avx512dq") &&
             __builtin_cpu_supports("avx512vl");
  }
  return false;
#else
  return b == Build::portable;
#endif
}

void project_built(Build b, const Pass& p, const Placement& f, int n, int16_t* px, int16_t* py) {
#if defined(PRISMEL_PROJECTION_CLONES) && PRISMEL_PROJECTION_CLONES
  if (b == Build::avx512) return project_fast(p, f, n, px, py, span_avx512);
  if (b == Build::avx2) return project_fast(p, f, n, px, py, span_avx2);
#endif
  (void)b;
  project_fast(p, f, n, px, py, span_portable);
}

namespace {

Build best_build() {
  static const Build best = runs_here(Build::avx512) ? Build::avx512
                            : runs_here(Build::avx2) ? Build::avx2
                                                     : Build::portable;
  return best;
}

}  // namespace

void number_lines_built(Build b, const Line* lines, int n, int16_t points, int16_t base,
                        int16_t empty, int16_t* from, int16_t* to) {
#if defined(PRISMEL_PROJECTION_CLONES) && PRISMEL_PROJECTION_CLONES
  if (b == Build::avx512) return number_avx512(lines, n, points, base, empty, from, to);
  if (b == Build::avx2) return number_avx2(lines, n, points, base, empty, from, to);
#endif
  (void)b;
  number_portable(lines, n, points, base, empty, from, to);
}

void number_lines(const Line* lines, int n, int16_t points, int16_t base, int16_t empty,
                  int16_t* from, int16_t* to) {
  number_lines_built(best_build(), lines, n, points, base, empty, from, to);
}

void project(const Pass& p, const Placement& f, int n, int16_t* px, int16_t* py) {
#if defined(PRISMEL_EXACT_PROJECTION) && PRISMEL_EXACT_PROJECTION
  project_all_exact(p, f, n, px, py);
#else
  project_built(best_build(), p, f, n, px, py);
#endif
}

}  // namespace projection
