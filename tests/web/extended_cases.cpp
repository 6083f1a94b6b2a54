// extended_cases FILE DETS CONES: writes hard cases of the reference steps
// with this build's (the hardware's) results. Only cases that the fast
// bounds cannot decide are kept, so every one of them needs the exact steps.
#include "extended_cases.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include "render/projection.h"

using extended_cases::ConeCase;
using extended_cases::DetCase;

namespace {

uint32_t bits(float f) {
  uint32_t u;
  std::memcpy(&u, &f, 4);
  return u;
}

// Three vectors close to one plane, at a random scale; now and then exactly
// in it (small integers), or with a zero, an infinity or a NaN in them.
DetCase det_case(std::mt19937_64& rng) {
  std::uniform_real_distribution<float> u(-1.0f, 1.0f);
  DetCase d;
  const float scale = std::ldexp(1.0f, int(rng() % 60) - 30);
  const int kind = int(rng() % 16);
  for (int k = 0; k < 3; ++k) {
    if (kind == 0) {
      d.a[k] = float(int(rng() % 9) - 4);
      d.b[k] = float(int(rng() % 9) - 4);
    } else {
      d.a[k] = u(rng) * scale;
      d.b[k] = u(rng) * scale;
    }
  }
  const float s = kind == 0 ? float(int(rng() % 5) - 2) : u(rng);
  const float t = kind == 0 ? float(int(rng() % 5) - 2) : u(rng);
  for (int k = 0; k < 3; ++k) d.c[k] = s * d.a[k] + t * d.b[k];
  if (kind == 1) d.c[rng() % 3] = std::nextafter(d.c[rng() % 3], 0.0f);
  if (kind == 2) {
    static const float specials[] = {0.0f, -0.0f, INFINITY, -INFINITY, NAN};
    float* v[3] = {d.a, d.b, d.c};
    v[rng() % 3][rng() % 3] = specials[rng() % 5];
  }
  return d;
}

// A point whose cosine to the axis lies within a few roundings of 0.4.
ConeCase cone_case(std::mt19937_64& rng) {
  std::uniform_real_distribution<float> u(0.5f, 2.0f);
  std::uniform_real_distribution<double> v(0.5, 2.0);
  ConeCase c;
  c.along = std::ldexp(u(rng), int(rng() % 200) - 100);
  c.len_A_C = std::ldexp(v(rng), int(rng() % 40) - 20);
  c.len_A_B = c.along / (0.4 * c.len_A_C);
  for (int steps = int(rng() % 7) - 3; steps != 0; steps += steps > 0 ? -1 : 1)
    c.len_A_B = std::nextafter(c.len_A_B, steps > 0 ? INFINITY : 0.0);
  return c;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: extended_cases FILE DETS CONES\n");
    return 2;
  }
  const uint32_t want_dets = uint32_t(std::strtoul(argv[2], nullptr, 10));
  const uint32_t want_cones = uint32_t(std::strtoul(argv[3], nullptr, 10));
  std::mt19937_64 rng(20261225);
  std::vector<DetCase> dets;
  dets.reserve(want_dets);
  while (dets.size() < want_dets) {
    DetCase d = det_case(rng);
    const Vector a{d.a[0], d.a[1], d.a[2]}, b{d.b[0], d.b[1], d.b[2]}, c{d.c[0], d.c[1], d.c[2]};
    float fast;
    const bool finite = std::isfinite(d.a[0] + d.a[1] + d.a[2] + d.b[0] + d.b[1] + d.b[2]);
    if (finite && projection::det_fast(projection::det_terms(a, b), c, &fast)) continue;
    d.expected = bits(projection::det_exact(a, b, c));
    dets.push_back(d);
  }
  std::vector<ConeCase> cones;
  cones.reserve(want_cones);
  projection::Pass p{};
  while (cones.size() < want_cones) {
    ConeCase c = cone_case(rng);
    p.len_A_C = c.len_A_C;
    p.cone = 0.4 * c.len_A_C;
    if (projection::cone_fast(p, c.len_A_B, c.along) != projection::Cone::unsure) continue;
    c.expected = projection::cone_exact(p, c.len_A_B, c.along);
    cones.push_back(c);
  }
  std::FILE* f = std::fopen(argv[1], "wb");
  const extended_cases::Header h{extended_cases::kMagic, want_dets, want_cones};
  const bool ok = f && std::fwrite(&h, sizeof h, 1, f) == 1 &&
                  std::fwrite(dets.data(), sizeof(DetCase), dets.size(), f) == dets.size() &&
                  std::fwrite(cones.data(), sizeof(ConeCase), cones.size(), f) == cones.size();
  if (!ok || std::fclose(f) != 0) {
    std::fprintf(stderr, "extended_cases: cannot write %s\n", argv[1]);
    return 1;
  }
  return 0;
}
