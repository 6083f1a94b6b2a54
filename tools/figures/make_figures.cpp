// Writes the supplied figure files: spheres of radius 1 around the origin.
//
//   make_figures DIR NAME...
//
// NAME is lsphe<N> (a latitude-longitude sphere with N meridians and N/2,
// rounded up, latitude bands) or tetra<F>, octa<F>, icosa<F> (a geodesic
// sphere: each edge of the regular solid cut into F parts, each face
// triangulated, the points pushed out onto the sphere). Each becomes
// DIR/NAME.dta.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace {

// Both stereo modes draw the figure twice into one list of 15000 places, each
// pass with its own colour entry: no more line entries than this fit.
constexpr int kMaxLines = 15000 / 2 - 1 - 1;
constexpr int kMaxPoints = 5418;

struct P3 {
  double x, y, z;
};

P3 operator+(P3 a, P3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
P3 operator*(double s, P3 a) { return {s * a.x, s * a.y, s * a.z}; }
double dist(P3 a, P3 b) {
  return std::sqrt((a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y) +
                   (a.z - b.z) * (a.z - b.z));
}
P3 unit(P3 a) { return (1.0 / std::sqrt(a.x * a.x + a.y * a.y + a.z * a.z)) * a; }

struct Model {
  std::string title;
  std::vector<P3> points;
  std::vector<std::pair<int, int>> edges;
};

// The loader would take a digit in the title for the point count.
std::string words(int n) {
  static const char* const small[] = {"zero",    "one",     "two",       "three",    "four",
                                      "five",    "six",     "seven",     "eight",    "nine",
                                      "ten",     "eleven",  "twelve",    "thirteen", "fourteen",
                                      "fifteen", "sixteen", "seventeen", "eighteen", "nineteen"};
  static const char* const tens[] = {"",      "",      "twenty",  "thirty", "forty",
                                     "fifty", "sixty", "seventy", "eighty", "ninety"};
  if (n < 20) return small[n];
  std::string s = tens[n / 10];
  if (n % 10 != 0) s += std::string(" ") + small[n % 10];
  return s;
}

// Poles on the y axis; the parallels are the rings between them.
Model lat_long_sphere(int meridians) {
  const int bands = (meridians + 1) / 2;
  const double pi = std::acos(-1.0);
  Model m;
  m.title = "Latitude and longitude sphere with " + words(meridians) + " meridians";
  m.points.push_back({0, 1, 0});
  for (int i = 1; i < bands; ++i) {
    const double polar = pi * i / bands;
    for (int j = 0; j < meridians; ++j) {
      const double azimuth = 2 * pi * j / meridians;
      m.points.push_back({std::sin(polar) * std::cos(azimuth), std::cos(polar),
                          std::sin(polar) * std::sin(azimuth)});
    }
  }
  m.points.push_back({0, -1, 0});
  const int south = static_cast<int>(m.points.size()) - 1;
  auto at = [&](int ring, int j) {
    if (ring == 0) return 0;
    if (ring == bands) return south;
    return 1 + (ring - 1) * meridians + j % meridians;
  };
  for (int j = 0; j < meridians; ++j)
    for (int ring = 0; ring < bands; ++ring) m.edges.push_back({at(ring, j), at(ring + 1, j)});
  for (int ring = 1; ring < bands; ++ring)
    for (int j = 0; j < meridians; ++j) m.edges.push_back({at(ring, j), at(ring, j + 1)});
  return m;
}

struct Solid {
  const char* name;
  std::vector<P3> corners;
};

Solid regular_solid(const std::string& kind) {
  if (kind == "tetra") return {"tetrahedron", {{1, 1, 1}, {1, -1, -1}, {-1, 1, -1}, {-1, -1, 1}}};
  if (kind == "octa")
    return {"octahedron", {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}}};
  const double g = (1 + std::sqrt(5.0)) / 2;
  Solid s{"icosahedron", {}};
  for (double a : {-1.0, 1.0})
    for (double b : {-g, g}) {
      s.corners.push_back({0, a, b});
      s.corners.push_back({a, b, 0});
      s.corners.push_back({b, 0, a});
    }
  return s;
}

// The faces of these solids are exactly the triples of corners that are
// pairwise at the shortest distance.
std::vector<std::array<int, 3>> faces_of(const std::vector<P3>& c) {
  const int n = static_cast<int>(c.size());
  double edge = 1e300;
  for (int a = 0; a < n; ++a)
    for (int b = a + 1; b < n; ++b) edge = std::min(edge, dist(c[a], c[b]));
  auto joined = [&](int a, int b) { return std::fabs(dist(c[a], c[b]) - edge) < 1e-9 * edge; };
  std::vector<std::array<int, 3>> faces;
  for (int a = 0; a < n; ++a)
    for (int b = a + 1; b < n; ++b)
      for (int d = b + 1; d < n; ++d)
        if (joined(a, b) && joined(b, d) && joined(a, d)) faces.push_back({a, b, d});
  return faces;
}

Model geodesic_sphere(const std::string& kind, int frequency) {
  const Solid solid = regular_solid(kind);
  const auto faces = faces_of(solid.corners);
  Model m;
  m.title = std::string("Geodesic sphere on the ") + solid.name + ", frequency " + words(frequency);

  // A point of the subdivision is named by its corners and their integer
  // weights, so the faces sharing an edge or a corner find the same point.
  std::map<std::vector<std::pair<int, int>>, int> known;
  std::set<std::pair<int, int>> joined;
  const int f = frequency;
  for (const auto& face : faces) {
    std::vector<std::vector<int>> index(f + 1, std::vector<int>(f + 1));
    for (int i = 0; i <= f; ++i)
      for (int j = 0; i + j <= f; ++j) {
        const int w[3] = {i, j, f - i - j};
        std::vector<std::pair<int, int>> key;
        P3 p{0, 0, 0};
        for (int c = 0; c < 3; ++c) {
          if (w[c] == 0) continue;
          key.push_back({face[c], w[c]});
          p = p + (static_cast<double>(w[c]) / f) * solid.corners[face[c]];
        }
        std::sort(key.begin(), key.end());
        auto [it, is_new] = known.emplace(key, static_cast<int>(m.points.size()));
        if (is_new) m.points.push_back(unit(p));
        index[i][j] = it->second;
      }
    // The three lattice directions, each step moving one unit of weight.
    for (int i = 0; i <= f; ++i)
      for (int j = 0; i + j <= f; ++j) {
        const int k = f - i - j;
        const int a = index[i][j];
        std::vector<int> next;
        if (k > 0) {
          next.push_back(index[i + 1][j]);
          next.push_back(index[i][j + 1]);
        }
        if (j > 0) next.push_back(index[i + 1][j - 1]);
        for (int b : next)
          if (joined.insert({std::min(a, b), std::max(a, b)}).second) m.edges.push_back({a, b});
      }
  }
  return m;
}

float coordinate(double v) {
  // No "-0" or 1e-17 left over from the trigonometry.
  return std::fabs(v) < 1e-12 ? 0.0f : static_cast<float>(v);
}

bool write_figure(const std::string& path, const Model& m) {
  std::FILE* f = std::fopen(path.c_str(), "w");
  if (f == nullptr) return false;
  std::fprintf(f, "%s\n%d\n%d\n", m.title.c_str(), static_cast<int>(m.points.size()),
               static_cast<int>(m.edges.size()));
  for (const P3& p : m.points)
    std::fprintf(f, "%.9g\t%.9g\t%.9g\n", coordinate(p.x), coordinate(p.y), coordinate(p.z));
  for (const auto& [a, b] : m.edges) std::fprintf(f, "%d %d\n", a, b);
  return std::fclose(f) == 0;
}

bool make(const std::string& dir, const std::string& name) {
  const size_t digits = name.find_first_of("0123456789");
  if (digits == std::string::npos || digits == 0) return false;
  const std::string kind = name.substr(0, digits);
  const int number = std::atoi(name.c_str() + digits);
  Model m;
  if (kind == "lsphe" && number >= 3) {
    m = lat_long_sphere(number);
  } else if ((kind == "tetra" || kind == "octa" || kind == "icosa") && number >= 1) {
    // A frequency whose triangulation has too many edges to draw in every
    // view mode is lowered until it fits (icosa16 becomes frequency 15).
    const int faces = kind == "tetra" ? 4 : kind == "octa" ? 8 : 20;
    int frequency = number;
    while (frequency > 1 && 3 * faces * frequency * frequency / 2 > kMaxLines) --frequency;
    m = geodesic_sphere(kind, frequency);
  } else {
    return false;
  }
  if (m.points.size() > kMaxPoints || m.edges.size() > kMaxLines) {
    std::fprintf(stderr, "make_figures: %s is too large (%zu points, %zu lines)\n", name.c_str(),
                 m.points.size(), m.edges.size());
    return false;
  }
  if (!write_figure(dir + "/" + name + ".dta", m)) {
    std::fprintf(stderr, "make_figures: cannot write %s/%s.dta\n", dir.c_str(), name.c_str());
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: make_figures DIR NAME...\n");
    return 2;
  }
  for (int i = 2; i < argc; ++i) {
    if (!make(argv[1], argv[i])) {
      std::fprintf(stderr, "make_figures: cannot make figure '%s'\n", argv[i]);
      return 1;
    }
  }
  return 0;
}
