// The benchmarks' large model: a closed, finely meshed sphere as a binary
// STL, every corner repeated as scanners write them.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "../tests/scratch_testing.h"

namespace bench {

// A sphere of about `triangles` triangles: rings x segments quads, each in
// two triangles.
inline std::string sphere_stl(long triangles) {
  const int segments = int(std::sqrt(double(triangles)));
  const int rings = int(triangles / (2 * segments));
  const std::string path =
      (scratch_testing::process_dir() / ("sphere_" + std::to_string(triangles) + ".stl")).string();
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return "";
  char header[80] = "prismel benchmark sphere";
  std::fwrite(header, 1, sizeof header, f);
  const uint32_t count = uint32_t(2L * rings * segments);
  std::fwrite(&count, 4, 1, f);
  auto point = [&](int r, int s, float* out) {
    const double t = M_PI * r / rings, p = 2 * M_PI * (s % segments) / segments;
    out[0] = float(std::sin(t) * std::cos(p));
    out[1] = float(std::sin(t) * std::sin(p));
    out[2] = float(std::cos(t));
  };
  auto facet = [&](const float* a, const float* b, const float* c) {
    float record[12] = {0, 0, 0};
    std::memcpy(record + 3, a, 12);
    std::memcpy(record + 6, b, 12);
    std::memcpy(record + 9, c, 12);
    const uint16_t attribute = 0;
    std::fwrite(record, 4, 12, f);
    std::fwrite(&attribute, 2, 1, f);
  };
  for (int r = 0; r < rings; ++r) {
    for (int s = 0; s < segments; ++s) {
      float a[3], b[3], c[3], d[3];
      point(r, s, a);
      point(r + 1, s, b);
      point(r + 1, s + 1, c);
      point(r, s + 1, d);
      facet(a, b, c);
      facet(a, c, d);
    }
  }
  std::fclose(f);
  return path;
}

}  // namespace bench
