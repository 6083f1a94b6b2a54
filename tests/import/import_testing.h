// What the import tests share: models written by the tests themselves, and
// the shapes whose edges can be counted.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "../file_testing.h"
#include "../scratch_testing.h"
#include "import/model_import.h"

// A folder of the test's own, empty, in the process's scratch folder.
inline std::string test_folder() {
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  std::string name = std::string(info->test_suite_name()) + "_" + info->name();
  for (char& c : name)
    if (c == '/') c = '_';
  return scratch_testing::fresh_subdir("import_" + name).string();
}

inline std::string write_file(const std::string& dir, const std::string& name,
                              const std::string& text) {
  return file_testing::write_file(dir + "/" + name, text);
}

inline bool file_exists(const std::string& path) { return ::access(path.c_str(), F_OK) == 0; }

inline std::string read_text(const std::string& path) {
  std::string out;
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) return out;
  char buffer[4096];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) out.append(buffer, n);
  std::fclose(f);
  return out;
}

using Point = std::array<double, 3>;
using Triangle = std::array<Point, 3>;

inline std::string xyz(const Point& p, const char* between = " ") {
  char s[96];
  std::snprintf(s, sizeof s, "%g%s%g%s%g", p[0], between, p[1], between, p[2]);
  return s;
}

// An ASCII STL file of the triangles.
inline std::string stl_triangles(const std::vector<Triangle>& list) {
  std::string s = "solid shape\n";
  for (const auto& t : list) {
    s += " facet normal 0 0 0\n  outer loop\n";
    for (const Point& p : t) s += "   vertex " + xyz(p) + "\n";
    s += "  endloop\n endfacet\n";
  }
  return s + "endsolid shape\n";
}

// A box from `lo` to `hi`, each side in two triangles.
inline std::vector<Triangle> box_triangles(const Point& lo, const Point& hi) {
  std::vector<Triangle> out;
  for (size_t axis = 0; axis < 3; ++axis) {
    const size_t u = (axis + 1) % 3, v = (axis + 2) % 3;
    for (const double side : {lo[axis], hi[axis]}) {
      Point q[4];
      const double us[4] = {lo[u], hi[u], hi[u], lo[u]}, vs[4] = {lo[v], lo[v], hi[v], hi[v]};
      for (int k = 0; k < 4; ++k) {
        q[k][axis] = side;
        q[k][u] = us[k];
        q[k][v] = vs[k];
      }
      out.push_back({q[0], q[1], q[2]});
      out.push_back({q[0], q[2], q[3]});
    }
  }
  return out;
}

// A cube of six quads, corners at +-1.
inline std::string cube_obj(const std::string& extra = "") {
  return extra +
         "v -1 -1 -1\nv 1 -1 -1\nv 1 1 -1\nv -1 1 -1\n"
         "v -1 -1 1\nv 1 -1 1\nv 1 1 1\nv -1 1 1\n"
         "f 1 4 3 2\nf 5 6 7 8\nf 1 2 6 5\nf 2 3 7 6\nf 3 4 8 7\nf 4 1 5 8\n";
}

// An ASCII STL tetrahedron: every facet repeats its corners.
inline std::string tetrahedron_stl() {
  const char* corners[4] = {"1 1 1", "1 -1 -1", "-1 1 -1", "-1 -1 1"};
  const int facets[4][3] = {{0, 1, 2}, {0, 3, 1}, {0, 2, 3}, {1, 3, 2}};
  std::string s = "solid tetra\n";
  for (const auto& f : facets) {
    s += " facet normal 0 0 0\n  outer loop\n";
    for (int k : f) s += std::string("   vertex ") + corners[k] + "\n";
    s += "  endloop\n endfacet\n";
  }
  return s + "endsolid tetra\n";
}

// A box of side 2 whose every side is cut into n x n squares, each in two
// triangles: 12 n^2 triangles, 8 corners, 12 real edges.
inline std::string fine_box_obj(int n) {
  std::string s;
  int base = 1;
  // Each side: a fixed axis and sign, and two axes across it.
  for (int axis = 0; axis < 3; ++axis) {
    for (int sign = -1; sign <= 1; sign += 2) {
      const int u = (axis + 1) % 3, v = (axis + 2) % 3;
      for (int i = 0; i <= n; ++i) {
        for (int j = 0; j <= n; ++j) {
          double p[3];
          p[axis] = sign;
          p[u] = -1 + 2.0 * i / n;
          p[v] = -1 + 2.0 * j / n;
          s += "v " + std::to_string(p[0]) + " " + std::to_string(p[1]) + " " +
               std::to_string(p[2]) + "\n";
        }
      }
      for (int i = 0; i < n; ++i) {
        for (int j = 0; j < n; ++j) {
          const int a = base + i * (n + 1) + j, b = a + 1, c = a + n + 1, d = c + 1;
          s += "f " + std::to_string(a) + " " + std::to_string(c) + " " + std::to_string(d) + "\n";
          s += "f " + std::to_string(a) + " " + std::to_string(d) + " " + std::to_string(b) + "\n";
        }
      }
      base += (n + 1) * (n + 1);
    }
  }
  return s;
}

// A sphere of `rings` x `segments` quads (triangles at the poles), radius 1.
inline std::string sphere_obj(int rings, int segments) {
  std::string s = "v 0 0 1\n";
  for (int r = 1; r < rings; ++r) {
    const double t = M_PI * r / rings;
    for (int k = 0; k < segments; ++k) {
      const double p = 2 * M_PI * k / segments;
      char line[128];
      std::snprintf(line, sizeof line, "v %.9f %.9f %.9f\n", std::sin(t) * std::cos(p),
                    std::sin(t) * std::sin(p), std::cos(t));
      s += line;
    }
  }
  s += "v 0 0 -1\n";
  auto at = [&](int r, int k) { return 2 + (r - 1) * segments + (k % segments); };
  const int south = 2 + (rings - 1) * segments;
  for (int k = 0; k < segments; ++k) {
    s += "f 1 " + std::to_string(at(1, k)) + " " + std::to_string(at(1, k + 1)) + "\n";
    s += "f " + std::to_string(south) + " " + std::to_string(at(rings - 1, k + 1)) + " " +
         std::to_string(at(rings - 1, k)) + "\n";
  }
  for (int r = 1; r + 1 < rings; ++r)
    for (int k = 0; k < segments; ++k)
      s += "f " + std::to_string(at(r, k)) + " " + std::to_string(at(r + 1, k)) + " " +
           std::to_string(at(r + 1, k + 1)) + " " + std::to_string(at(r, k + 1)) + "\n";
  return s;
}

// For the data URIs of glTF files.
inline std::string base64(const std::vector<unsigned char>& bytes) {
  static const char* table = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  for (size_t i = 0; i < bytes.size(); i += 3) {
    const unsigned n = unsigned(bytes[i]) << 16 |
                       (i + 1 < bytes.size() ? unsigned(bytes[i + 1]) << 8 : 0) |
                       (i + 2 < bytes.size() ? bytes[i + 2] : 0);
    out += table[(n >> 18) & 63];
    out += table[(n >> 12) & 63];
    out += i + 1 < bytes.size() ? table[(n >> 6) & 63] : '=';
    out += i + 2 < bytes.size() ? table[n & 63] : '=';
  }
  return out;
}

inline int colour_entries(const model_import::FigureData& f) {
  int n = 0;
  for (const Line& l : f.lines) n += l.from == -1;
  return n;
}
