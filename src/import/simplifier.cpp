// Fitting a model into a figure's limits with meshoptimizer. The polygons
// are cut into fans of triangles, one index list per colour so that every
// part keeps its colour, and simplified together by one ratio, which is
// searched for: as many lines as fit, never more.
#include <meshoptimizer.h>

#include <algorithm>
#include <array>
#include <cmath>

#include "import/edge_set.h"

namespace model_import {

namespace {

constexpr int kGroups = 17;  // no colour, then the 16 palette colours
using Groups = std::array<std::vector<uint32_t>, kGroups>;

// Past this error the simplifier would stop early; the count decides here.
constexpr float kAnyError = 1e10f;
// Close enough to the aim to stop searching.
constexpr double kNearEnough = 0.95;
constexpr int kMaxSteps = 24;
// The sloppy first pass: how many times the first guess it leaves, and
// from what size of a colour's mesh it pays.
constexpr double kFirstPassMargin = 6.0;
constexpr size_t kFirstPassAbove = 100000;

size_t triangles(const Groups& g) {
  size_t n = 0;
  for (const auto& list : g) n += list.size() / 3;
  return n;
}

}  // namespace

Cut cut_into_triangles(const FaceSet& faces) {
  Cut cut;
  std::array<size_t, kGroups> corners{};
  for (size_t f = 0; f < faces.count(); ++f)
    if (faces.sizes[f] >= 3) corners[size_t(faces.colours[f] + 1)] += 3 * (faces.sizes[f] - 2);
  for (size_t c = 0; c < kGroups; ++c) cut.triangles[c].reserve(corners[c]);
  std::vector<uint64_t> diagonals;
  for (size_t f = 0; f < faces.count(); ++f) {
    const uint32_t size = faces.sizes[f];
    const uint32_t* v = &faces.indices[faces.starts[f]];
    if (size == 2) {
      cut.lines.add(v, 2, faces.colours[f]);
      continue;
    }
    auto& list = cut.triangles[size_t(faces.colours[f] + 1)];
    for (uint32_t i = 1; i + 1 < size; ++i) {
      if (v[0] == v[i] || v[i] == v[i + 1] || v[0] == v[i + 1]) continue;
      list.insert(list.end(), {v[0], v[i], v[i + 1]});
      if (i >= 2) diagonals.push_back(edge_key(v[0], v[i]));
    }
  }
  if (diagonals.empty()) return cut;  // triangles only: nothing to hide
  // A diagonal that is an edge of some face stays.
  std::vector<uint64_t> real;
  real.reserve(faces.indices.size());
  for (size_t f = 0; f < faces.count(); ++f) {
    const uint32_t size = faces.sizes[f];
    const uint32_t* v = &faces.indices[faces.starts[f]];
    if (size == 2) continue;
    for (uint32_t i = 0; i < size; ++i) real.push_back(edge_key(v[i], v[(i + 1) % size]));
  }
  std::sort(real.begin(), real.end());
  std::sort(diagonals.begin(), diagonals.end());
  std::set_difference(diagonals.begin(), diagonals.end(), real.begin(), real.end(),
                      std::back_inserter(cut.hidden));
  cut.hidden.erase(std::unique(cut.hidden.begin(), cut.hidden.end()), cut.hidden.end());
  return cut;
}

namespace {

EdgeList edges_of(const Cut& cut, const Groups& g, const std::vector<Vector>& points,
                  const EdgeRule& rule) {
  FaceSet faces = cut.lines;
  faces.hidden = cut.hidden;
  for (int c = 0; c < kGroups; ++c)
    for (size_t i = 0; i + 2 < g[size_t(c)].size(); i += 3) faces.add(&g[size_t(c)][i], 3, c - 1);
  return extract_edges(faces, points, rule);
}

// Each colour's triangles down to `ratio` of the original count, starting
// from `from` (the original or an earlier, larger result).
Groups reduce(const Groups& original, const Groups& from, double ratio, bool sloppy,
              const std::vector<Vector>& points, size_t* target_total) {
  Groups out;
  *target_total = 0;
  for (size_t c = 0; c < kGroups; ++c) {
    const auto& in = from[c];
    const size_t target = size_t(std::floor(double(original[c].size() / 3) * ratio)) * 3;
    *target_total += target / 3;
    if (target >= in.size()) {
      out[c] = in;
      continue;
    }
    out[c].resize(in.size());
    const float* xyz = &points[0].x;
    const size_t n =
        sloppy ? meshopt_simplifySloppy(out[c].data(), in.data(), in.size(), xyz, points.size(),
                                        sizeof(Vector), target, kAnyError, nullptr)
               : meshopt_simplify(out[c].data(), in.data(), in.size(), xyz, points.size(),
                                  sizeof(Vector), target, kAnyError, 0, nullptr);
    out[c].resize(n);
  }
  return out;
}

// The sloppy first pass, for each colour of more than kFirstPassAbove
// triangles; smaller ones stay for the careful passes.
Groups first_pass(const Groups& original, double ratio, const std::vector<Vector>& points) {
  Groups out;
  for (size_t c = 0; c < kGroups; ++c) {
    const auto& in = original[c];
    const size_t target = size_t(std::floor(double(in.size() / 3) * ratio)) * 3;
    if (in.size() / 3 <= kFirstPassAbove || target >= in.size()) {
      out[c] = in;
      continue;
    }
    out[c].resize(in.size());
    out[c].resize(meshopt_simplifySloppy(out[c].data(), in.data(), in.size(), &points[0].x,
                                         points.size(), sizeof(Vector), target, kAnyError,
                                         nullptr));
  }
  return out;
}

// The points that the line primitives and `g` use, numbered anew in their
// order (so that every edge's key keeps its order), into `sub_points`; the
// lines, the hidden diagonals and `g` take the new numbers. Returns the old
// number of each new one.
std::vector<uint32_t> renumber(Cut* cut, Groups* g, const std::vector<Vector>& points,
                               std::vector<Vector>* sub_points) {
  constexpr uint32_t kNone = ~0u;
  std::vector<uint32_t> number(points.size(), kNone);
  for (const uint32_t v : cut->lines.indices) number[v] = 0;
  for (const auto& list : *g)
    for (const uint32_t v : list) number[v] = 0;
  std::vector<uint32_t> used;
  for (size_t i = 0; i < points.size(); ++i) {
    if (number[i] == kNone) continue;
    number[i] = uint32_t(used.size());
    used.push_back(uint32_t(i));
    sub_points->push_back(points[i]);
  }
  for (uint32_t& v : cut->lines.indices) v = number[v];
  for (auto& list : *g)
    for (uint32_t& v : list) v = number[v];
  size_t kept = 0;
  for (const uint64_t key : cut->hidden) {
    const uint32_t a = number[key >> 32], b = number[uint32_t(key)];
    if (a != kNone && b != kNone) cut->hidden[kept++] = edge_key(a, b);
  }
  cut->hidden.resize(kept);
  return used;
}

}  // namespace

Simplified simplify_to_fit(Cut cut, const std::vector<Vector>& points, const EdgeRule& rule,
                           bool colours, const Tally& all, long aim, long max_points,
                           const Progress& progress) {
  static_assert(sizeof(Vector) == 3 * sizeof(float),
                "the simplifier reads the points as packed floats");
  Simplified best;
  if (progress) progress(Stage::simplifying, 0);
  const Groups& original = cut.triangles;  // global numbers; only its counts are read below
  best.triangles_before = long(triangles(original));

  // What can never go: the line primitives. When they alone do not fit,
  // nothing will.
  best.list = edges_of(cut, Groups{}, points, rule);
  const Tally fixed = tally(best.list, points.size(), colours);
  if (best.triangles_before == 0 || fixed.entries > aim || fixed.points > max_points) return best;

  if (progress) progress(Stage::simplifying, 0.4);
  auto shrink = [&](const Tally& t) {
    const double by_lines =
        double(aim - fixed.entries) / double(std::max(1L, t.entries - fixed.entries));
    const double by_points = double(max_points) / double(std::max(1L, t.points));
    return std::min(by_lines, by_points);
  };

  Groups larger;  // the smallest result known to be too large
  double too_large = 1.0, fits = 0.0;
  double ratio = shrink(all);
  bool subset = false;
  // On a large mesh a sloppy pass by clustering comes first, to a few
  // times the first guess: it is an order of magnitude faster than the
  // careful one, which then starts from far fewer triangles.
  if (ratio * kFirstPassMargin < 1.0) {
    const double first = ratio * kFirstPassMargin;
    Groups g = first_pass(original, first, points);
    const Tally t = tally(edges_of(cut, g, points, rule), points.size(), colours);
    if (t.entries > aim || t.points > max_points) {
      too_large = first;
      larger = std::move(g);
      subset = true;
    }
  }
  if (!subset) larger = original;
  // After it, the careful passes work on the points that are left alone:
  // the simplifier's and the edges' tables are as large as the points
  // they are given, and would otherwise be rebuilt for millions of them
  // at every step.
  std::vector<uint32_t> used;
  std::vector<Vector> sub_points;
  if (subset) used = renumber(&cut, &larger, points, &sub_points);
  const std::vector<Vector>& pts = subset ? sub_points : points;
  auto global = [&](EdgeList list) {
    if (subset) {
      for (Edge& e : list.edges) {
        e.a = used[e.a];
        e.b = used[e.b];
      }
    }
    return list;
  };
  long best_entries = -1;
  bool sloppy = false;
  for (int step = 0; step < kMaxSteps && ratio > 0; ++step) {
    // Most fits are found in a few steps: each is told as half of what is left.
    if (progress) progress(Stage::simplifying, 1.0 - 0.6 * std::pow(0.5, step));
    size_t target = 0;
    Groups g = reduce(original, larger, ratio, sloppy, pts, &target);
    if (!sloppy && triangles(g) > target + target / 10 + 16) {
      // Locked borders or seams keep the careful simplifier from its aim;
      // the sloppy one ignores the topology and gets there.
      sloppy = true;
      g = reduce(original, larger, ratio, sloppy, pts, &target);
    }
    EdgeList list = edges_of(cut, g, pts, rule);
    const Tally t = tally(list, pts.size(), colours);
    if (t.entries > 0 && t.entries <= aim && t.points <= max_points) {
      fits = ratio;
      if (t.entries > best_entries) {
        best_entries = t.entries;
        best.ok = true;
        best.list = global(std::move(list));
        best.triangles_after = long(triangles(g));
      }
      if (t.entries >= kNearEnough * double(aim) || t.points >= kNearEnough * double(max_points))
        break;
    } else {
      too_large = ratio;
      larger = std::move(g);
      if (!best.ok) best.list = global(std::move(list));  // for the counts of a refusal
    }
    ratio = fits > 0 ? (fits + too_large) / 2 : ratio * std::min(0.95, shrink(t));
    if (too_large - fits < 1e-12) break;
  }
  return best;
}

}  // namespace model_import
