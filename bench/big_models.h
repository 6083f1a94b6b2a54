// The large models of the import benchmarks: a closed sphere of quads cut
// into triangles as a binary STL (every corner repeated, as scanners write
// them), the same sphere as an OBJ of shared vertices and quads (triangles
// round the poles), and a noisy terrain as a binary STL: two smooth
// waves of hills with seeded noise of 0.2 % of its width on every vertex.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

namespace bench {

// The terrain's height over (x, y) in [-1, 1]: on grid vertex (row, column),
// which the noise is seeded by.
inline float terrain_height(int row, int column, int rows, int columns) {
  const double x = double(column) / columns * 2 - 1, y = double(row) / rows * 2 - 1;
  uint32_t h = uint32_t(row) * 2654435761u ^ uint32_t(column) * 40503u;
  h ^= h >> 15;
  h *= 2246822519u;
  h ^= h >> 13;
  const double noise = (double(h % 10000) / 10000 - 0.5) * 0.004;
  return float(0.15 * std::sin(3 * x) * std::cos(2 * y) +
               0.05 * std::sin(7 * x + 1) * std::sin(5 * y) + noise);
}

// The grid of about `triangles` triangles, two a cell: rows x columns cells.
inline void grid_of(long triangles, int* rows, int* columns) {
  *columns = int(std::sqrt(double(triangles)));
  *rows = int(triangles / (2L * *columns));
}

inline void sphere_point(int ring, int segment, int rings, int segments, float* out) {
  const double t = M_PI * ring / rings, p = 2 * M_PI * (segment % segments) / segments;
  out[0] = float(std::sin(t) * std::cos(p));
  out[1] = float(std::sin(t) * std::sin(p));
  out[2] = float(std::cos(t));
}

// Writes the model; false when the file cannot be written.
inline bool write_stl(const std::string& path, long triangles, bool terrain) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return false;
  int rows, columns;
  grid_of(triangles, &rows, &columns);
  char header[80] = "prismel benchmark model";
  std::fwrite(header, 1, sizeof header, f);
  const uint32_t count = uint32_t(2L * rows * columns);
  std::fwrite(&count, 4, 1, f);
  auto point = [&](int r, int c, float* out) {
    if (!terrain) return sphere_point(r, c, rows, columns, out);
    out[0] = float(double(c) / columns * 2 - 1);
    out[1] = float(double(r) / rows * 2 - 1);
    out[2] = terrain_height(r, c, rows, columns);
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
  for (int r = 0; r < rows; ++r) {
    for (int c = 0; c < columns; ++c) {
      float a[3], b[3], cc[3], d[3];
      point(r, c, a);
      point(r + 1, c, b);
      point(r + 1, c + 1, cc);
      point(r, c + 1, d);
      facet(a, b, cc);
      facet(a, cc, d);
    }
  }
  return std::fclose(f) == 0;
}

// The sphere as an OBJ of about `triangles` triangles' worth of quads.
inline bool write_quads_obj(const std::string& path, long triangles) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return false;
  const long quads = triangles / 2;
  const int segments = int(std::sqrt(double(quads) * 2));
  const int rings = int(quads / segments);
  for (int r = 1; r < rings; ++r) {
    for (int s = 0; s < segments; ++s) {
      float p[3];
      sphere_point(r, s, rings, segments, p);
      std::fprintf(f, "v %.6f %.6f %.6f\n", p[0], p[1], p[2]);
    }
  }
  std::fprintf(f, "v 0 0 1\nv 0 0 -1\n");
  const long north = long(rings - 1) * segments + 1, south = north + 1;
  auto id = [&](int r, int s) { return long(r - 1) * segments + (s % segments) + 1; };
  for (int s = 0; s < segments; ++s)
    std::fprintf(f, "f %ld %ld %ld\n", north, id(1, s), id(1, s + 1));
  for (int r = 1; r + 1 < rings; ++r)
    for (int s = 0; s < segments; ++s)
      std::fprintf(f, "f %ld %ld %ld %ld\n", id(r, s), id(r + 1, s), id(r + 1, s + 1),
                   id(r, s + 1));
  for (int s = 0; s < segments; ++s)
    std::fprintf(f, "f %ld %ld %ld\n", south, id(rings - 1, s + 1), id(rings - 1, s));
  return std::fclose(f) == 0;
}

}  // namespace bench
