// Large models: the work split over several cores gives the figure one
// core gives, bit for bit, and binary STL files read without the model
// library give the part the library gives.
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>
#include <utility>
#include <vector>

#include "import/parallel.h"
#include "import_testing.h"

using model_import::FigureData;
using model_import::MeshPart;
using model_import::Model;
using model_import::Options;
using model_import::Result;

namespace {

// Separate triangles, every corner repeated, as a scanner writes them: a
// box of side 2 whose sides are cut into n x n squares.
MeshPart fine_box_triangles(int n) {
  MeshPart part;
  for (int axis = 0; axis < 3; ++axis) {
    for (int sign = -1; sign <= 1; sign += 2) {
      const int u = (axis + 1) % 3, v = (axis + 2) % 3;
      auto corner = [&](int i, int j) {
        float p[3];
        p[axis] = float(sign);
        p[u] = float(-1 + 2.0 * i / n);
        p[v] = float(-1 + 2.0 * j / n);
        part.positions.emplace_back(p[0], p[1], p[2]);
      };
      for (int i = 0; i < n; ++i) {
        for (int j = 0; j < n; ++j) {
          corner(i, j), corner(i + 1, j), corner(i + 1, j + 1);
          corner(i, j), corner(i + 1, j + 1), corner(i, j + 1);
        }
      }
    }
  }
  for (uint32_t i = 0; i < part.positions.size(); ++i) part.indices.push_back(i);
  part.face_sizes.assign(part.positions.size() / 3, 3);
  return part;
}

// A wavy sheet of n x n squares as separate triangles, with the faults a
// file may have: a corner as -0 where another is +0, a corner not finite,
// an index past the end, and a second part that shares the first one's
// border, in another colour, with a line primitive.
Model wavy_sheet(int n) {
  auto height = [](int i, int j) { return float(0.1 * std::sin(i * 0.37) * std::cos(j * 0.23)); };
  Model m;
  for (int half = 0; half < 2; ++half) {
    MeshPart part;
    part.colour = half == 0 ? -1 : 4;
    auto corner = [&](int i, int j) {
      const float x = float(i) / float(n) - 0.5f;
      // -0 on one side of the shared border, +0 on the other.
      part.positions.emplace_back(x == 0.0f && half == 1 ? -0.0f : x, float(j) / float(n),
                                  height(i, j));
    };
    for (int i = half * n / 2; i < (half + 1) * n / 2; ++i) {
      for (int j = 0; j < n; ++j) {
        corner(i, j), corner(i + 1, j), corner(i + 1, j + 1);
        corner(i, j), corner(i + 1, j + 1), corner(i, j + 1);
      }
    }
    for (uint32_t i = 0; i < part.positions.size(); ++i) part.indices.push_back(i);
    part.face_sizes.assign(part.positions.size() / 3, 3);
    m.parts.push_back(std::move(part));
  }
  MeshPart& second = m.parts[1];
  second.positions[7].y = std::numeric_limits<float>::infinity();
  second.face_sizes.push_back(3);
  second.indices.insert(second.indices.end(), {0, 1, uint32_t(second.positions.size() + 5)});
  second.face_sizes.push_back(2);
  second.indices.insert(second.indices.end(), {0, 4});
  return m;
}

void expect_same_figure(const Result& a, const Result& b, const std::string& what) {
  ASSERT_EQ(a.ok, b.ok) << what;
  EXPECT_EQ(a.error, b.error) << what;
  ASSERT_EQ(a.figure.points.size(), b.figure.points.size()) << what;
  EXPECT_EQ(std::memcmp(a.figure.points.data(), b.figure.points.data(),
                        a.figure.points.size() * sizeof(Vector)),
            0)
      << what << ": the points differ";
  ASSERT_EQ(a.figure.lines.size(), b.figure.lines.size()) << what;
  for (size_t i = 0; i < a.figure.lines.size(); ++i) {
    ASSERT_EQ(a.figure.lines[i].from, b.figure.lines[i].from) << what << ": line " << i;
    ASSERT_EQ(a.figure.lines[i].to, b.figure.lines[i].to) << what << ": line " << i;
  }
  EXPECT_EQ(model_import::report_line(a.report), model_import::report_line(b.report)) << what;
}

Options feature(double degrees) {
  Options o;
  o.feature_angle = degrees;
  return o;
}

Options all_edges() {
  Options o;
  o.all_edges = true;
  return o;
}

Options on_cores(Options o, int threads) {
  o.threads = threads;
  return o;
}

TEST(Cores, ManyGiveTheFigureOneGives) {
  // Enough corners that the weld, the sort of the edges and their scan
  // split; 3 cores split the work unevenly.
  const Model sheet = wavy_sheet(220);
  struct Case {
    const char* what;
    Options options;
  } cases[] = {
      {"by default, simplified", {}},
      {"every edge, simplified further", all_edges()},
      {"without colours",
       [] {
         Options o;
         o.colours = false;
         o.max_lines = 2000;
         return o;
       }()},
  };
  for (const Case& c : cases) {
    const Result one = model_import::build_figure(sheet, on_cores(c.options, 1));
    ASSERT_TRUE(one.ok) << c.what << ": " << one.error;
    EXPECT_TRUE(one.report.simplified) << c.what;
    EXPECT_EQ(one.report.bad_faces, 2) << c.what;
    for (const int threads : {3, 8})
      expect_same_figure(one, model_import::build_figure(sheet, on_cores(c.options, threads)),
                         std::string(c.what) + " on " + std::to_string(threads) + " cores");
  }
}

TEST(Cores, AFineBoxKeepsItsTwelveEdgesOnEvery) {
  Model box;
  box.parts.push_back(fine_box_triangles(150));  // 810 000 corners
  const Result one = model_import::build_figure(box, on_cores(feature(30), 1));
  ASSERT_TRUE(one.ok) << one.error;
  EXPECT_FALSE(one.report.simplified);
  EXPECT_EQ(one.figure.points.size(), 8u);
  EXPECT_EQ(one.figure.lines.size(), 12u);
  EXPECT_GT(one.report.joined_edges, 1000);
  expect_same_figure(one, model_import::build_figure(box, on_cores(feature(30), 5)), "5 cores");
  const Result by_default = model_import::build_figure(box, {});
  EXPECT_EQ(by_default.figure.points.size(), 8u) << "by default";
  EXPECT_EQ(by_default.figure.lines.size(), 12u) << "by default";
}

TEST(Cores, ManyVerticesWeldInTheOrderTheyFirstAppear) {
  // The four corners of a tetrahedron, its faces repeated over many more
  // corners than the weld takes in one group; a corner comes back as -0.
  const Vector d{0, 0, 3}, b{0, 2, 0}, a{0, 0, 0}, c{1, 0, 0}, a_minus{-0.0f, 0, -0.0f};
  MeshPart part;
  const std::array<Vector, 3> faces[] = {{d, b, a}, {c, b, a}, {c, d, a_minus}, {b, c, d}};
  for (int repeat = 0; repeat < 25000; ++repeat)
    for (const auto& face : faces)
      part.positions.insert(part.positions.end(), face.begin(), face.end());
  for (uint32_t i = 0; i < part.positions.size(); ++i) part.indices.push_back(i);
  part.face_sizes.assign(part.positions.size() / 3, 3);
  Model m;
  m.parts.push_back(std::move(part));
  Options o;
  o.keep_units = true;
  o.all_edges = true;
  for (const int threads : {1, 3, 8}) {
    const Result r = model_import::build_figure(m, on_cores(o, threads));
    ASSERT_TRUE(r.ok) << r.error;
    const std::vector<Vector> in_order = {d, b, a, c};
    ASSERT_EQ(r.figure.points.size(), in_order.size()) << threads << " cores";
    EXPECT_EQ(std::memcmp(r.figure.points.data(), in_order.data(), sizeof(Vector) * 4), 0)
        << threads << " cores: the points are not in the order of their first vertices";
    EXPECT_EQ(r.figure.lines.size(), 6u) << threads << " cores";
    EXPECT_EQ(r.report.merged_points, 300000 - 4) << threads << " cores";
  }
}

TEST(Cores, WhatAShareThrowsIsThrownToTheCallerOnceAllAreDone) {
  // Memory running out on a thread of its own would end the process
  // instead of being told.
  for (const unsigned thrower : {0u, 2u}) {
    std::atomic<int> done{0};
    EXPECT_THROW(model_import::on_threads(4,
                                          [&](unsigned t) {
                                            if (t == thrower) throw std::bad_alloc();
                                            ++done;
                                          }),
                 std::bad_alloc)
        << "share " << thrower;
    EXPECT_EQ(done.load(), 3) << "share " << thrower;
  }
  int runs = 0;
  model_import::on_threads(1, [&](unsigned) { ++runs; });
  EXPECT_EQ(runs, 1);
}

TEST(Cores, AModelGivenAwayGivesTheSameFigureAndLetsGoOfItsParts) {
  Model sheet = wavy_sheet(220);
  const Result kept = model_import::build_figure(sheet, {});
  const Result given = model_import::build_figure(std::move(sheet), {});
  expect_same_figure(kept, given, "given away");
  for (const MeshPart& part : sheet.parts) {  // NOLINT: what the move left
    EXPECT_TRUE(part.positions.empty());
    EXPECT_TRUE(part.indices.empty());
  }
}

// A binary STL of the triangles: an 80-byte header, the count, then for
// each a normal, three corners and two bytes of attribute.
std::string binary_stl(const std::vector<std::array<float, 9>>& triangles, long count = -1) {
  // A header that names a colour, as some programs write it: the file
  // still has no material of its own.
  std::string s(80, ' ');
  const char colour[] = {'C', 'O', 'L', 'O', 'R', '=', '\xff', '\0', '\0', '\xff'};
  s.replace(0, sizeof colour, colour, sizeof colour);
  const uint32_t n = uint32_t(count >= 0 ? count : long(triangles.size()));
  s.append(reinterpret_cast<const char*>(&n), 4);
  for (const auto& t : triangles) {
    const float normal[3] = {0, 0, 1};
    s.append(reinterpret_cast<const char*>(normal), 12);
    s.append(reinterpret_cast<const char*>(t.data()), 36);
    s.append(2, '\0');
  }
  return s;
}

TEST(BinaryStl, GivesThePartTheLibraryGivesForTheSameTriangles) {
  const std::string dir = test_folder();
  const std::vector<std::array<float, 9>> triangles = {
      {0, 0, 0, 1, 0, 0, 0, 1, 0},
      {-0.0f, 0.5f, -0.0f, 1.25f, -3, 2, 0, 1, 0},
      {1, 0, 0, 1, 1, 0, 0, 1, 0},
  };
  std::string text = "solid text\n";
  for (const auto& t : triangles) {
    text += " facet normal 0 0 1\n  outer loop\n";
    for (int k = 0; k < 3; ++k)
      text +=
          "   vertex " + xyz({t[size_t(3 * k)], t[size_t(3 * k + 1)], t[size_t(3 * k + 2)]}) + "\n";
    text += "  endloop\n endfacet\n";
  }
  text += "endsolid text\n";
  Model from_text, from_binary, upper_case;
  std::string error;
  ASSERT_TRUE(model_import::read_model(write_file(dir, "text.stl", text), &from_text, &error))
      << error;
  ASSERT_TRUE(model_import::read_model(write_file(dir, "binary.stl", binary_stl(triangles)),
                                       &from_binary, &error))
      << error;
  ASSERT_TRUE(model_import::read_model(write_file(dir, "BINARY.STL", binary_stl(triangles)),
                                       &upper_case, &error))
      << error;
  for (const Model* m : {&from_binary, &upper_case}) {
    ASSERT_EQ(m->parts.size(), 1u);
    const MeshPart& a = m->parts[0];
    const MeshPart& b = from_text.parts[0];
    ASSERT_EQ(a.positions.size(), 9u);
    ASSERT_EQ(a.positions.size(), b.positions.size());
    for (size_t i = 0; i < a.positions.size(); ++i) {
      EXPECT_EQ(std::memcmp(&a.positions[i], &b.positions[i], sizeof(Vector)), 0) << "corner " << i;
      EXPECT_FALSE(std::signbit(a.positions[i].x) || std::signbit(a.positions[i].z))
          << "corner " << i << ": -0 is read as 0";
    }
    EXPECT_EQ(a.face_sizes, b.face_sizes);
    EXPECT_EQ(a.indices, b.indices);
    EXPECT_EQ(a.colour, -1) << "a binary STL carries no material of its own";
    EXPECT_EQ(m->up, from_text.up);
    EXPECT_EQ(m->front, from_text.front);
  }
  // The whole import too: the same figure, bit for bit.
  expect_same_figure(model_import::build_figure(from_text, {}),
                     model_import::build_figure(from_binary, {}), "binary against text");
}

TEST(BinaryStl, ALargeFileGivesEveryTriangleInItsPlace) {
  // Enough triangles that the file is read in shares on several cores.
  constexpr int kTriangles = 150001;
  std::vector<std::array<float, 9>> triangles(kTriangles);
  for (int i = 0; i < kTriangles; ++i)
    for (int k = 0; k < 3; ++k) {
      triangles[size_t(i)][size_t(3 * k)] = float(i);
      triangles[size_t(i)][size_t(3 * k + 1)] = i % 7 == 0 ? -0.0f : float(k) + 0.5f;
      triangles[size_t(i)][size_t(3 * k + 2)] = -float(i) / 8.0f;
    }
  Model m;
  std::string error;
  ASSERT_TRUE(model_import::read_model(
      write_file(test_folder(), "large.stl", binary_stl(triangles)), &m, &error))
      << error;
  ASSERT_EQ(m.parts.size(), 1u);
  const MeshPart& part = m.parts[0];
  ASSERT_EQ(part.positions.size(), size_t(3 * kTriangles));
  ASSERT_EQ(part.indices.size(), size_t(3 * kTriangles));
  EXPECT_EQ(part.face_sizes, std::vector<uint32_t>(kTriangles, 3));
  size_t wrong = 0, first_wrong = 0;
  for (size_t i = 0; i < part.positions.size(); ++i) {
    const auto& t = triangles[i / 3];
    const Vector want(t[3 * (i % 3)] + 0.0f, t[3 * (i % 3) + 1] + 0.0f, t[3 * (i % 3) + 2] + 0.0f);
    const bool same = std::memcmp(&part.positions[i], &want, sizeof(Vector)) == 0 &&
                      !std::signbit(part.positions[i].y) && part.indices[i] == i;
    if (!same && wrong++ == 0) first_wrong = i;
  }
  EXPECT_EQ(wrong, 0u) << "first at corner " << first_wrong;
}

TEST(BinaryStl, FilesThatAreNotWholeAreLeftToTheLibrary) {
  const std::string dir = test_folder();
  const std::vector<std::array<float, 9>> one = {{0, 0, 0, 1, 0, 0, 0, 1, 0}};
  struct Case {
    const char* what;
    std::string bytes;
  } cases[] = {
      {"counting more triangles than it holds", binary_stl(one, 2)},
      {"counting fewer", binary_stl(one, 0) + std::string(50, '\0')},
      {"counting none", binary_stl({}, 0)},
      {"cut inside the header", std::string(40, 'x')},
  };
  for (const Case& c : cases) {
    Model m;
    std::string error;
    EXPECT_FALSE(model_import::read_model(write_file(dir, "cut.stl", c.bytes), &m, &error))
        << c.what;
    EXPECT_FALSE(error.empty()) << c.what;
  }
}

}  // namespace
