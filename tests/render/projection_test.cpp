// The fast projection held to the extended-precision reference steps:
// determinants near zero, cone tests near the cone's edge, and whole passes
// through every build of the loop the processor runs.
#include "render/projection.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <limits>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "app/prismel.h"
#include "bodies/camera.h"
#include "figure/figure.h"
#include "platform/graphics.h"
#include "platform/headless.h"
#include "render/world.h"

// The long run (ctest -L long) builds this file with a larger scale.
#ifndef PRISMEL_CASE_SCALE
#define PRISMEL_CASE_SCALE 1
#endif

namespace {

using namespace projection;

#if defined(__SANITIZE_ADDRESS__)
constexpr long kSanitized = 1;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr long kSanitized = 1;
#else
constexpr long kSanitized = 0;
#endif
#else
constexpr long kSanitized = 0;
#endif

// Cases in each row of the tables below: a few million in all, a fifth of
// that under the sanitizers.
constexpr long kCases = (kSanitized ? 100000 : 500000) * long(PRISMEL_CASE_SCALE);

struct Random {
  std::mt19937_64 gen;
  explicit Random(uint64_t seed) : gen(seed) {}
  double uniform(double lo, double hi) {
    return std::uniform_real_distribution<double>(lo, hi)(gen);
  }
  int integer(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(gen); }
  bool chance(double p) { return uniform(0, 1) < p; }
  // A magnitude spread evenly over the decades from lo to hi.
  double decades(double lo, double hi) { return std::exp(uniform(std::log(lo), std::log(hi))); }
  double sign() { return chance(0.5) ? -1.0 : 1.0; }
  Vector unit() {
    for (;;) {
      const double x = uniform(-1, 1), y = uniform(-1, 1), z = uniform(-1, 1);
      const double n = std::sqrt(x * x + y * y + z * z);
      if (n > 0.1 && n <= 1) return Vector(float(x / n), float(y / n), float(z / n));
    }
  }
};

// Camera attitudes as the program makes them: single rotations, long
// products of small steps that have drifted from orthonormal, and, since
// nothing may assume it is a rotation, any matrix at all.
Matrix33 Attitude(Random& r) {
  Matrix33 m(1);
  switch (r.integer(0, 2)) {
    case 0: {
      const Vector axis = r.unit();
      const float angle = float(r.uniform(-7, 7));
      m.RotationMatrix(Vector(axis.x * angle, axis.y * angle, axis.z * angle));
      break;
    }
    case 1:
      for (int i = r.integer(1, 60); i > 0; --i) {
        Matrix33 step;
        const Vector axis = r.unit();
        const float angle = float(r.uniform(-0.3, 0.3));
        step.RotationMatrix(Vector(axis.x * angle, axis.y * angle, axis.z * angle));
        m = m * step;
      }
      break;
    default:
      m = Matrix33(
          Vector(float(r.uniform(-1, 1)), float(r.uniform(-1, 1)), float(r.uniform(-1, 1))),
          Vector(float(r.uniform(-1, 1)), float(r.uniform(-1, 1)), float(r.uniform(-1, 1))),
          Vector(float(r.uniform(-1, 1)), float(r.uniform(-1, 1)), float(r.uniform(-1, 1))));
      break;
  }
  return m;
}

Vector Column(const Matrix33& m, int j) {
  return j == 0   ? Vector(m.M1.x, m.M2.x, m.M3.x)
         : j == 1 ? Vector(m.M1.y, m.M2.y, m.M3.y)
                  : Vector(m.M1.z, m.M2.z, m.M3.z);
}

Vector Scaled(const Vector& v, double s) {
  return Vector(float(v.x * s), float(v.y * s), float(v.z * s));
}

// The same float, where a zero's sign counts for nothing: the projection
// replaces a zero det_m and adds the others to a non-zero centre.
bool SameFloat(float a, float b) {
  if (a == 0.0f && b == 0.0f) return true;
  uint32_t x, y;
  std::memcpy(&x, &a, 4);
  std::memcpy(&y, &b, 4);
  return x == y;
}

std::string Hex(const Vector& v) {
  char s[128];
  std::snprintf(s, sizeof s, "(%a, %a, %a)", v.x, v.y, v.z);
  return s;
}

// ---------------------------------------------------------------------------
// Determinants

// The two fixed columns of one of the three determinants of a pass, and the
// point's column.
struct DetCase {
  Vector a, b, c;
};

// A camera's two fixed columns: det_m's c1 and c2, or det_x's and det_y's
// with A_C = -f c3 in place of one of them.
void FixedColumns(Random& r, Vector* a, Vector* b) {
  const Matrix33 m = Attitude(r);
  const Vector c1 = Column(m, 0), c2 = Column(m, 1);
  const Vector A_C = Scaled(Column(m, 2), -r.decades(0.01, 1e5));
  switch (r.integer(0, 2)) {
    case 0:
      *a = c1, *b = c2;
      break;
    case 1:
      *a = A_C, *b = c2;
      break;
    default:
      *a = c1, *b = A_C;
      break;
  }
}

DetCase Generic(Random& r, const Vector& a, const Vector& b) {
  DetCase d{a, b, {}};
  d.c = Scaled(r.unit(), r.sign() * r.decades(1e-3, 1e6));
  return d;
}

// A point column almost in the plane of the fixed two: the determinant is
// a small difference of large terms.
DetCase NearZero(Random& r, const Vector& a, const Vector& b) {
  DetCase d{a, b, {}};
  const double size = r.decades(1, 1e5);
  const double alpha = r.uniform(-size, size), beta = r.uniform(-size, size);
  const double off = size * std::pow(10.0, -r.uniform(0, 12));
  const Vector n = r.unit();
  d.c = Vector(float(alpha * d.a.x + beta * d.b.x + off * n.x),
               float(alpha * d.a.y + beta * d.b.y + off * n.y),
               float(alpha * d.a.z + beta * d.b.z + off * n.z));
  return d;
}

// Small whole numbers: sums without rounding, so exact zeros and values
// half-way between two floats turn up often.
DetCase Whole(Random& r, const Vector&, const Vector&) {
  auto w = [&] {
    const int bits = r.integer(1, 13);
    return float(r.integer(-(1 << bits), 1 << bits));
  };
  return {{w(), w(), w()}, {w(), w(), w()}, {w(), w(), w()}};
}

// Components of very different sizes.
DetCase Spread(Random& r, const Vector&, const Vector&) {
  auto f = [&] {
    return float(r.sign() * r.uniform(0.5, 1) * std::ldexp(1.0, r.integer(-60, 60)));
  };
  return {{f(), f(), f()}, {f(), f(), f()}, {f(), f(), f()}};
}

struct DetRow {
  const char* name;
  DetCase (*make)(Random&, const Vector& a, const Vector& b);  // a, b: a camera's columns
  double least_decided;  // the share the bound must settle without the reference
};

void PrintTo(const DetRow& row, std::ostream* os) { *os << row.name; }

class DeterminantTest : public ::testing::TestWithParam<DetRow> {};

TEST_P(DeterminantTest, FastFloatIsTheReferenceFloatWheneverTheBoundIsSure) {
  const DetRow& row = GetParam();
  Random r(std::hash<std::string>()(row.name));
  Vector a, b;
  long decided = 0, failures = 0;
  for (long i = 0; i < kCases && failures < 5; ++i) {
    // A new camera now and then: making one costs more than many cases.
    if (i % 64 == 0) FixedColumns(r, &a, &b);
    const DetCase d = row.make(r, a, b);
    float fast = 0;
    if (!det_fast(det_terms(d.a, d.b), d.c, &fast)) continue;
    ++decided;
    const float ref = det_exact(d.a, d.b, d.c);
    if (!SameFloat(fast, ref)) {
      ++failures;
      ADD_FAILURE() << "det[a b c] with a = " << Hex(d.a) << ", b = " << Hex(d.b)
                    << ", c = " << Hex(d.c) << ": fast " << std::hexfloat << fast << ", reference "
                    << ref;
    }
  }
  EXPECT_GE(double(decided) / double(kCases), row.least_decided)
      << decided << " of " << kCases << " settled without the reference";
}

INSTANTIATE_TEST_SUITE_P(Columns, DeterminantTest,
                         ::testing::Values(DetRow{"generic", Generic, 0.999},
                                           DetRow{"near_zero", NearZero, 0.4},
                                           DetRow{"whole_numbers", Whole, 0.85},
                                           DetRow{"spread", Spread, 0.99}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// The view cone

Pass RandomPass(Random& r) {
  const Vector eye = Scaled(r.unit(), r.decades(1, 1e5));
  return make_pass(Attitude(r), eye, float(r.decades(0.01, 1e5)), 0, 0.84f);
}

struct ConeCase {
  double len;
  float along;
};

// A direction at an angle whose cosine is within a small factor of 0.4
// from the viewing axis; the float rounding of the ray scatters it further.
ConeCase NearTheEdge(Random& r, const Pass& p) {
  const Vector u = Scaled(p.A_C, 1 / p.len_A_C);
  Vector w = u & r.unit();
  w = Scaled(w, 1 / std::sqrt(double(w | w)));
  const double cosine = 0.4 * (1 + r.sign() * std::pow(10.0, -r.uniform(0, 10)));
  const double sine = std::sqrt(1 - cosine * cosine), len = r.decades(1e-3, 1e6);
  const Vector A_B(float(len * (cosine * u.x + sine * w.x)),
                   float(len * (cosine * u.y + sine * w.y)),
                   float(len * (cosine * u.z + sine * w.z)));
  return {length(A_B), A_B | p.A_C};
}

// The float nearest to the threshold and its neighbours, for any length:
// the values the quotient can come closest to 0.4 with.
ConeCase NextToTheThreshold(Random& r, const Pass& p) {
  const double len = std::sqrt(double(float(r.decades(1e-6, 1e12))));
  float along = float(0.4 * len * p.len_A_C);
  for (int steps = r.integer(-2, 2); steps != 0; steps += steps < 0 ? 1 : -1)
    along = std::nextafter(along, steps < 0 ? -INFINITY : INFINITY);
  return {len, along};
}

// Any length may come in, so the length that puts the quotient nearest to
// 0.4 for a given dot product, and lengths a few units of its last place
// away: the quotient then lies within 2^-53 to 2^-40 of 0.4, where the
// double threshold's own roundings matter.
ConeCase LengthsAtTheThreshold(Random& r, const Pass& p) {
  const float along = float(r.decades(1e-6, 1e12));
  using Ext = long double;
  const double len = double(Ext(along) / (Ext(0.4) * Ext(p.len_A_C)));
  const double steps = r.sign() * std::ldexp(1.0, r.integer(0, 12)) * r.integer(0, 1);
  return {len * (1 + steps * 0x1p-52), along};
}

ConeCase Anywhere(Random& r, const Pass& p) {
  const Vector A_B = Scaled(r.unit(), r.decades(1e-3, 1e6));
  return {length(A_B), A_B | p.A_C};
}

struct ConeRow {
  const char* name;
  ConeCase (*make)(Random&, const Pass&);
  double least_decided;
};

void PrintTo(const ConeRow& row, std::ostream* os) { *os << row.name; }

class ConeTest : public ::testing::TestWithParam<ConeRow> {};

TEST_P(ConeTest, FastVerdictIsTheReferenceVerdictWheneverItIsSure) {
  const ConeRow& row = GetParam();
  Random r(std::hash<std::string>()(row.name));
  Pass p = RandomPass(r);
  long decided = 0, failures = 0;
  for (long i = 0; i < kCases && failures < 5; ++i) {
    if (i % 64 == 0) p = RandomPass(r);
    const ConeCase c = row.make(r, p);
    const Cone fast = cone_fast(p, c.len, c.along);
    if (fast == Cone::unsure) continue;
    ++decided;
    const bool ref = cone_exact(p, c.len, c.along);
    if ((fast == Cone::inside) != ref) {
      ++failures;
      ADD_FAILURE() << std::hexfloat << "len_A_B " << c.len << ", along " << c.along << ", len_A_C "
                    << p.len_A_C << ": fast says " << (fast == Cone::inside ? "inside" : "outside")
                    << ", the reference " << (ref ? "inside" : "outside");
    }
  }
  EXPECT_GE(double(decided) / double(kCases), row.least_decided)
      << decided << " of " << kCases << " settled without the reference";
}

INSTANTIATE_TEST_SUITE_P(
    Rays, ConeTest,
    ::testing::Values(ConeRow{"near_the_edge", NearTheEdge, 0.99},
                      ConeRow{"next_to_the_threshold", NextToTheThreshold, 0.99},
                      ConeRow{"lengths_at_the_threshold", LengthsAtTheThreshold, 0.3},
                      ConeRow{"anywhere", Anywhere, 0.999}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ConeEdgeCases, NoDirectionOrNoNumberIsNeverDecidedAgainstTheReference) {
  const Pass p = make_pass(Matrix33(1), Vector(0, 0, 0), 300.0f, 0, 0.84f);
  const double inf = std::numeric_limits<double>::infinity();
  const float finf = std::numeric_limits<float>::infinity(), fnan = std::nanf("");
  const struct {
    const char* name;
    ConeCase c;
  } cases[] = {
      {"at the centre of projection", {0.0, 0.0f}},
      {"no length, some dot product", {0.0, 5.0f}},
      {"infinite length", {inf, 1e30f}},
      {"infinite length and dot product", {inf, finf}},
      {"infinite dot product", {10.0, finf}},
      {"minus infinite dot product", {10.0, -finf}},
      {"undefined length", {std::nan(""), 1.0f}},
      {"undefined dot product", {10.0, fnan}},
      {"behind", {10.0, -3000.0f}},
      {"on the axis", {10.0, 3000.0f}},
      {"square angle", {10.0, 0.0f}},
  };
  for (const auto& k : cases) {
    const Cone fast = cone_fast(p, k.c.len, k.c.along);
    if (fast != Cone::unsure) {
      EXPECT_EQ(fast == Cone::inside, cone_exact(p, k.c.len, k.c.along)) << k.name;
    }
  }
  EXPECT_EQ(cone_fast(p, 10.0, 3000.0f), Cone::inside);
  EXPECT_EQ(cone_fast(p, 10.0, -3000.0f), Cone::outside);
  EXPECT_EQ(cone_fast(p, 0.0, 0.0f), Cone::outside);
  // A pass whose eye swallowed its focal distance: no cone at all.
  const Pass flat = make_pass(Matrix33(1), Vector(0, 0, 1e5f), 0.001f, 0, 0.84f);
  ASSERT_EQ(flat.len_A_C, 0.0);
  EXPECT_FALSE(cone_exact(flat, 10.0, 1e-30f));
  EXPECT_NE(cone_fast(flat, 10.0, 1e-30f), Cone::inside);
}

// ---------------------------------------------------------------------------
// Whole passes: the loop as dispatched, each build of it this processor
// runs, and the reference steps for every point give the same slots.

struct Scene {
  Pass pass;
  Placement placement;
  std::vector<Vector> points;
};

void ExpectSameSlots(const Scene& s, const std::string& what) {
  const int n = int(s.points.size());
  std::vector<int16_t> ex(n), ey(n);
  project_all_exact(s.pass, s.placement, n, ex.data(), ey.data());
  struct Way {
    const char* name;
    std::function<void(int16_t*, int16_t*)> run;
  };
  std::vector<Way> ways = {{"dispatched", [&](int16_t* x, int16_t* y) {
                              project(s.pass, s.placement, n, x, y);
                            }}};
  const std::pair<Build, const char*> builds[] = {
      {Build::portable, "portable"}, {Build::avx2, "AVX2"}, {Build::avx512, "AVX-512"}};
  for (const auto& [b, name] : builds) {
    if (!runs_here(b)) continue;
    ways.push_back({name, [&s, n, b = b](int16_t* x, int16_t* y) {
                      project_built(b, s.pass, s.placement, n, x, y);
                    }});
  }
  for (const Way& way : ways) {
    std::vector<int16_t> fx(n), fy(n);
    way.run(fx.data(), fy.data());
    int shown = 0;
    for (int k = 0; k < n && shown < 5; ++k) {
      if (fx[k] != ex[k] || fy[k] != ey[k]) {
        ++shown;
        ADD_FAILURE() << what << ", point " << k << " " << Hex(s.points[k]) << ": reference ("
                      << ex[k] << ", " << ey[k] << "), " << way.name << " (" << fx[k] << ", "
                      << fy[k] << ")";
      }
    }
  }
}

// Points around the view, on the cone's edge, at and behind the centre of
// projection, and a few that overflow or are not numbers.
std::vector<Vector> Cloud(Random& r, const Pass& p, const Placement& f, int n) {
  std::vector<Vector> pts;
  const float huge = std::numeric_limits<float>::max();
  while (int(pts.size()) < n) {
    Vector world;
    switch (r.integer(0, 9)) {
      case 0:
        world = p.aux_A;
        break;
      case 1: {
        const Vector u = Scaled(p.A_C, -1 / p.len_A_C);
        Vector w = u & r.unit();
        w = Scaled(w, 1 / std::sqrt(double(w | w)));
        const double c = 0.4 * (1 + r.sign() * std::pow(10.0, -r.uniform(3, 9)));
        const double s = std::sqrt(1 - c * c), len = r.decades(1, 1e6);
        world = p.aux_A - Vector(float(len * (c * u.x + s * w.x)), float(len * (c * u.y + s * w.y)),
                                 float(len * (c * u.z + s * w.z)));
        break;
      }
      case 2:
        world = Vector(r.chance(0.5) ? huge : -huge, float(r.uniform(-1e30, 1e30)), std::nanf(""));
        break;
      default:
        world = p.aux_A + Scaled(r.unit(), r.decades(1e-2, 1e6));
        break;
    }
    // Back into figure coordinates, near enough: the placement then puts
    // the point close to where it was meant to be.
    const Vector local = Scaled(f.rot & (world - f.pos), 1 / double(f.scale));
    pts.push_back(r.chance(0.02) ? world : local);
  }
  return pts;
}

TEST(WholePassTest, RandomScenesGiveTheReferenceSlots) {
  Random r(14);
  const int sizes[] = {0, 1, 7, 255, 256, 257, 600, 3000};
  const int scenes = kSanitized ? 40 : 200;
  for (int i = 0; i < scenes; ++i) {
    Scene s;
    const Vector eye = Scaled(r.unit(), r.decades(1, 1e5));
    s.pass = make_pass(Attitude(r), eye, float(r.decades(0.1, 1e4)), r.integer(-1, 1) * 80,
                       r.chance(0.5) ? 0.84f : 1.0f);
    s.placement.scale = float(r.decades(1e-2, 1e4));
    s.placement.rot = Attitude(r);
    s.placement.pos = Scaled(r.unit(), r.decades(1, 1e5));
    s.points = Cloud(r, s.pass, s.placement, sizes[i % 8]);
    s.placement.points = s.points.data();
    ExpectSameSlots(s, "scene " + std::to_string(i));
  }
}

TEST(WholePassTest, CamerasWithInfiniteOrUndefinedAxesGiveTheReferenceSlots) {
  const float inf = std::numeric_limits<float>::infinity();
  const Matrix33 attitudes[] = {
      Matrix33(Vector(inf, 0, 0), Vector(0, 1, 0), Vector(0, 0, 1)),
      Matrix33(Vector(1, inf, 0), Vector(0, -inf, 0), Vector(0, 0, 1)),
      Matrix33(Vector(1, 0, 0), Vector(0, 1, std::nanf("")), Vector(0, 0, 1)),
  };
  Random r(5);
  for (const Matrix33& rot : attitudes) {
    Scene s;
    s.pass = make_pass(rot, Vector(0, 0, -500), 300.0f, 0, 0.84f);
    s.placement = {nullptr, 1.0f, Matrix33(1), Vector(0, 0, 0)};
    for (int k = 0; k < 300; ++k) s.points.push_back(Scaled(r.unit(), r.decades(1, 1e4)));
    s.placement.points = s.points.data();
    ExpectSameSlots(s, "camera rows " + testing::PrintToString(rot.M1.x) + " ...");
  }
}

TEST(WholePassTest, PassesWithoutACentreOfProjectionRejectEveryPoint) {
  for (float focal : {0.0f, std::numeric_limits<float>::infinity(), std::nanf("")}) {
    Scene s;
    s.pass = make_pass(Matrix33(1), Vector(0, 0, 0), focal, 0, 0.84f);
    s.points = {{0, 0, 1000}, {10, 10, 10}, {0, 0, -1000}};
    s.placement = {s.points.data(), 1.0f, Matrix33(1), Vector(0, 0, 0)};
    ExpectSameSlots(s, "focal distance " + std::to_string(focal));
    int16_t x[3], y[3];
    project(s.pass, s.placement, 3, x, y);
    for (int k = 0; k < 3; ++k)
      EXPECT_EQ(x[k], REJECTED_POINT) << "focal " << focal << ", point " << k;
  }
}

// Every supplied figure from the start, from the centre and from random
// places, with both eyes of the stereo views.
TEST(WholePassTest, SuppliedFiguresGiveTheReferenceSlots) {
  headless::reset();
  int driver = VGA, mode = VGAMED;
  initgraph(&driver, &mode, "");
  Random r(70);
  for (int i = 0; file_name[i][0]; ++i) {
    Figure fig;
    fig.Open((std::string(PRISMEL_FIGURES) + "/" + file_name[i]).c_str());
    ASSERT_GT(fig.n_point, 0) << file_name[i];
    Camera camera(0.5236f);
    const Vector places[] = {{0, 0, 28000}, {0, 0, 0}, Scaled(r.unit(), r.decades(100, 60000))};
    for (const Vector& where : places) {
      for (float eye : {0.0f, 300.0f, -300.0f}) {
        const Matrix33 rot = r.chance(0.3) ? camera.Rot : Attitude(r);
        const Vector c1(rot.M1.x, rot.M2.x, rot.M3.x);
        Scene s;
        s.pass = make_pass(rot, where + c1 * eye, camera.focal_dist,
                           eye > 0   ? 80
                           : eye < 0 ? -80
                                     : 0,
                           0.84f);
        s.points.assign(fig.point, fig.point + fig.n_point);
        s.placement = {s.points.data(), 10000.0f, Attitude(r), Vector(0, 0, 0)};
        ExpectSameSlots(s, std::string(file_name[i]));
      }
    }
  }
  closegraph();
}

// The numbering of a pass's line entries, as the walk over them did it
// entry by entry: ends compared as unsigned, moved in int and kept in 16
// bits.
void NumberOneByOne(const std::vector<Line>& lines, int16_t points, int16_t base, int16_t empty,
                    int16_t* from, int16_t* to) {
  for (size_t i = 0; i < lines.size(); ++i) {
    const Line l = lines[i];
    const bool valid = unsigned(l.from) < unsigned(points) && unsigned(l.to) < unsigned(points);
    from[i] = l.from == -1 ? int16_t(-1) : valid ? int16_t(l.from + base) : empty;
    to[i] = l.from == -1 ? l.to : valid ? int16_t(l.to + base) : empty;
  }
}

// Colour entries of any value, ends one past either side of the points,
// the extremes of 16 bits, and slots moved past 32767, over lengths that
// end inside and on a vector's width.
TEST(LineNumberingTest, EveryBuildNumbersEntriesAsOneByOne) {
  Random r(22);
  struct Case {
    int16_t points, base;
  };
  const Case cases[] = {{2252, 1}, {1, 1}, {0, 1}, {32767, 1}, {20000, 14000}, {6000, 9001}};
  const int16_t extremes[] = {-32768, -2, -1, 0, 1, 32767};
  for (const Case& c : cases) {
    for (int n : {1, 7, 16, 31, 33, 64, 1000}) {
      std::vector<Line> lines(static_cast<size_t>(n));
      for (Line& l : lines) {
        auto end = [&]() -> int16_t {
          if (r.chance(0.1)) return extremes[r.integer(0, 5)];
          return int16_t(r.integer(-2, c.points + 1));
        };
        l.from = r.chance(0.1) ? int16_t(-1) : end();
        l.to = end();
      }
      const int16_t empty = int16_t(c.base - 1);
      std::vector<int16_t> want_from(static_cast<size_t>(n)), want_to(static_cast<size_t>(n));
      NumberOneByOne(lines, c.points, c.base, empty, want_from.data(), want_to.data());
      std::vector<std::pair<const char*, Build>> builds = {{"dispatched", Build::portable}};
      for (auto [b, name] : {std::pair{Build::portable, "portable"}, std::pair{Build::avx2, "AVX2"},
                             std::pair{Build::avx512, "AVX-512"}})
        if (runs_here(b)) builds.push_back({name, b});
      for (size_t k = 0; k < builds.size(); ++k) {
        std::vector<int16_t> from(static_cast<size_t>(n) + 1, 77), to(static_cast<size_t>(n) + 1, 77);
        if (k == 0)
          number_lines(lines.data(), n, c.points, c.base, empty, from.data(), to.data());
        else
          number_lines_built(builds[k].second, lines.data(), n, c.points, c.base, empty,
                             from.data(), to.data());
        for (int i = 0; i < n; ++i) {
          ASSERT_EQ(from[size_t(i)], want_from[size_t(i)])
              << builds[k].first << ", points " << c.points << ", entry " << i << " of " << n
              << ": (" << lines[size_t(i)].from << ", " << lines[size_t(i)].to << ")";
          ASSERT_EQ(to[size_t(i)], want_to[size_t(i)])
              << builds[k].first << ", points " << c.points << ", entry " << i << " of " << n
              << ": (" << lines[size_t(i)].from << ", " << lines[size_t(i)].to << ")";
        }
        EXPECT_EQ(from[size_t(n)], 77) << builds[k].first << ": wrote past " << n << " entries";
        EXPECT_EQ(to[size_t(n)], 77) << builds[k].first << ": wrote past " << n << " entries";
      }
    }
  }
}

}  // namespace
