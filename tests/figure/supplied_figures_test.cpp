// The 45 figure files the build writes: each loads, is a unit sphere of the
// size its name promises, and is a proper wire frame on the sphere.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "figure/figure.h"
#include "platform/graphics.h"
#include "platform/headless.h"

namespace {

const char* const kNames[] = {
    "lsphe04", "lsphe05", "lsphe06", "lsphe07", "lsphe08", "lsphe09", "lsphe10", "lsphe11",
    "lsphe12", "lsphe13", "lsphe14", "lsphe15", "lsphe16", "lsphe17", "lsphe18", "lsphe19",
    "lsphe20", "lsphe21", "lsphe22", "lsphe23", "lsphe24", "lsphe25", "lsphe26", "lsphe27",
    "lsphe28", "lsphe29", "lsphe30", "lsphe40", "lsphe80", "tetra01", "tetra02", "tetra04",
    "tetra08", "tetra16", "tetra32", "octa01",  "octa02",  "octa04",  "octa08",  "octa16",
    "icosa01", "icosa02", "icosa04", "icosa08", "icosa16"};

// Both stereo passes, each with its colour entry, share 15000 list places.
constexpr int kMaxDrawableLines = 15000 / 2 - 1 - 1;

struct Expected {
  int points, lines, faces;
  bool triangles_only;
};

// From the name alone, by formula.
Expected expected_for(const std::string& name) {
  const size_t d = name.find_first_of("0123456789");
  const std::string kind = name.substr(0, d);
  const int n = std::atoi(name.c_str() + d);
  if (kind == "lsphe") {
    const int bands = (n + 1) / 2;  // latitude bands; bands - 1 parallels
    return {2 + n * (bands - 1), n * bands + n * (bands - 1), n * bands, false};
  }
  const int solid_faces = kind == "tetra" ? 4 : kind == "octa" ? 8 : 20;
  // icosa16 would have 7680 edges, too many for the stereo modes.
  const int f = name == "icosa16" ? 15 : n;
  const int faces = solid_faces * f * f;
  // Each face has three edges, each edge two faces; Euler gives the points.
  const int edges = 3 * faces / 2;
  return {2 + edges - faces, edges, faces, true};
}

struct D3 {
  double x, y, z;
};
D3 sub(D3 a, D3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
double dot(D3 a, D3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
D3 cross(D3 a, D3 b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
double norm(D3 a) { return std::sqrt(dot(a, a)); }

// Faces of the graph as drawn on the sphere: at every point its neighbours
// are ordered by angle around the outward normal, and each face is traced
// by turning at every corner to the next neighbour in that order.
std::vector<int> face_sizes(const std::vector<D3>& p, const std::vector<std::vector<int>>& adj_in) {
  std::vector<std::vector<int>> adj = adj_in;
  for (size_t v = 0; v < p.size(); ++v) {
    const D3 n = p[v];
    const D3 a = std::fabs(n.x) < 0.9 ? D3{1, 0, 0} : D3{0, 1, 0};
    D3 e1 = cross(n, a);
    e1 = {e1.x / norm(e1), e1.y / norm(e1), e1.z / norm(e1)};
    const D3 e2 = cross(n, e1);
    auto angle = [&](int w) {
      const D3 d = sub(p[w], p[v]);
      return std::atan2(dot(d, e2), dot(d, e1));
    };
    std::sort(adj[v].begin(), adj[v].end(), [&](int a1, int a2) { return angle(a1) < angle(a2); });
  }
  std::vector<std::vector<char>> used(p.size());
  for (size_t v = 0; v < p.size(); ++v) used[v].assign(adj[v].size(), 0);
  auto slot_of = [&](int v, int w) {
    return static_cast<int>(std::find(adj[v].begin(), adj[v].end(), w) - adj[v].begin());
  };
  std::vector<int> sizes;
  for (size_t v0 = 0; v0 < p.size(); ++v0)
    for (size_t k0 = 0; k0 < adj[v0].size(); ++k0) {
      if (used[v0][k0]) continue;
      int v = static_cast<int>(v0), k = static_cast<int>(k0), size = 0;
      while (!used[v][k]) {
        used[v][k] = 1;
        ++size;
        const int w = adj[v][k];
        k = (slot_of(w, v) + 1) % static_cast<int>(adj[w].size());
        v = w;
      }
      sizes.push_back(size);
    }
  return sizes;
}

class SuppliedFigure : public ::testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    // A load that ends the program would end it with status 0.
    headless::on_exit([](int status) {
      std::fprintf(stderr, "FAILED: the figure load ended the program (exit_program(%d))\n",
                   status);
      std::fflush(stderr);
      std::_Exit(1);
    });
    headless::reset();
    int driver = VGA, mode = VGAMED;
    initgraph(&driver, &mode, "");
    ASSERT_EQ(graphresult(), grOk);
  }
  void TearDown() override {
    headless::reset();
    headless::on_exit(nullptr);
  }
};

TEST_P(SuppliedFigure, IsAUnitSphereWireFrame) {
  const std::string name = GetParam();
  const std::string path = std::string(PRISMEL_FIGURES) + "/" + name + ".dta";
  const Expected want = expected_for(name);

  Figure fig;
  fig.Open(path.c_str());
  const std::string& out = headless::transcript();
  ASSERT_TRUE(out.ends_with("Done.")) << "loading " << path << " printed:\n" << out;
  ASSERT_EQ(fig.n_point, want.points);
  ASSERT_EQ(fig.n_line, want.lines);
  EXPECT_LE(fig.n_line, kMaxDrawableLines) << "too many lines for the stereo modes";

  std::vector<D3> p(fig.n_point);
  for (int i = 0; i < fig.n_point; ++i) {
    p[i] = {fig.point[i].x, fig.point[i].y, fig.point[i].z};
    EXPECT_NEAR(norm(p[i]), 1.0, 1e-6) << "point " << i;
  }

  // No point twice: neighbours in x order within a small distance.
  std::vector<int> by_x(p.size());
  for (size_t i = 0; i < p.size(); ++i) by_x[i] = static_cast<int>(i);
  std::sort(by_x.begin(), by_x.end(), [&](int a, int b) { return p[a].x < p[b].x; });
  int duplicates = 0;
  for (size_t i = 0; i < by_x.size(); ++i)
    for (size_t j = i + 1; j < by_x.size() && p[by_x[j]].x - p[by_x[i]].x < 1e-4; ++j)
      if (norm(sub(p[by_x[i]], p[by_x[j]])) < 1e-4) {
        if (++duplicates <= 5)
          ADD_FAILURE() << "points " << by_x[i] << " and " << by_x[j] << " coincide";
      }
  EXPECT_EQ(duplicates, 0);

  // Every entry a line between two different points, none twice, no colours.
  std::set<std::pair<int, int>> edges;
  std::vector<std::vector<int>> adj(p.size());
  for (int i = 0; i < fig.n_line; ++i) {
    const int a = fig.fline[i].from, b = fig.fline[i].to;
    ASSERT_TRUE(a >= 0 && a < fig.n_point && b >= 0 && b < fig.n_point)
        << "line " << i << " is " << a << " " << b << ", points are 0.." << fig.n_point - 1;
    ASSERT_NE(a, b) << "line " << i << " joins point " << a << " to itself";
    ASSERT_TRUE(edges.insert({std::min(a, b), std::max(a, b)}).second)
        << "line " << i << " (" << a << " " << b << ") appears twice";
    adj[a].push_back(b);
    adj[b].push_back(a);
  }

  // On the sphere the lines cut it into faces with V - E + F = 2: the
  // geodesic spheres into triangles only, the latitude spheres into a ring
  // of triangles at each pole and quadrilaterals between.
  const std::vector<int> sizes = face_sizes(p, adj);
  const int faces = static_cast<int>(sizes.size());
  EXPECT_EQ(fig.n_point - fig.n_line + faces, 2)
      << "V=" << fig.n_point << " E=" << fig.n_line << " F=" << faces;
  EXPECT_EQ(faces, want.faces);
  const int triangles = static_cast<int>(std::count(sizes.begin(), sizes.end(), 3));
  if (want.triangles_only) {
    EXPECT_EQ(triangles, faces) << "faces that are not triangles";
  } else {
    const int quads = static_cast<int>(std::count(sizes.begin(), sizes.end(), 4));
    const int meridians = std::atoi(name.c_str() + 5);
    EXPECT_EQ(triangles, 2 * meridians);
    EXPECT_EQ(quads, faces - 2 * meridians);
  }
}

INSTANTIATE_TEST_SUITE_P(All, SuppliedFigure, ::testing::ValuesIn(kNames),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                           return std::string(info.param);
                         });

}  // namespace
