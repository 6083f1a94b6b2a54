#include "import/edge_set.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <numbers>
#include <utility>

#include "import/parallel.h"

namespace model_import {

namespace {

using Normal = std::array<double, 3>;

// Below this many corners one core is faster than several start.
constexpr size_t kParallelFrom = size_t(1) << 18;

// Newell's normal: sound for any polygon, also a non-planar or concave one.
// Its length is zero for a face without area.
Normal face_normal(const FaceSet& faces, size_t f, const std::vector<Vector>& points) {
  Normal n{0, 0, 0};
  const uint32_t* v = &faces.indices[faces.starts[f]];
  const uint32_t size = faces.sizes[f];
  for (uint32_t i = 0; i < size; ++i) {
    const Vector& p = points[v[i]];
    const Vector& q = points[v[(i + 1) % size]];
    n[0] += (double(p.y) - double(q.y)) * (double(p.z) + double(q.z));
    n[1] += (double(p.z) - double(q.z)) * (double(p.x) + double(q.x));
    n[2] += (double(p.x) - double(q.x)) * (double(p.y) + double(q.y));
  }
  return n;
}

// Whether two faces meet at more than the feature angle; a face without a
// normal cannot tell, and its edge stays.
bool is_feature(const Normal& a, const Normal& b, double cos_limit) {
  const double la = std::sqrt(a[0] * a[0] + a[1] * a[1] + a[2] * a[2]);
  const double lb = std::sqrt(b[0] * b[0] + b[1] * b[1] + b[2] * b[2]);
  if (!(la > 0) || !(lb > 0) || !std::isfinite(la * lb)) return true;
  const double c = (a[0] * b[0] + a[1] * b[1] + a[2] * b[2]) / (la * lb);
  return c < cos_limit;
}

struct HalfEdge {
  uint64_t key;
  uint32_t face;
  bool forward;  // the face runs from the key's lower point to its higher
};

// Every edge of every face, in (key, face) order. A large mesh has
// millions of them, and a comparison sort was the importer's largest cost:
// they are counted by their lower point, then put in place in face order,
// which leaves each point's bucket to be sorted by the higher point, stably.
template <typename Visit>
void each_half_edge(const FaceSet& faces, Visit visit) {
  for (size_t f = 0; f < faces.count(); ++f) {
    const uint32_t size = faces.sizes[f];
    const uint32_t* v = &faces.indices[faces.starts[f]];
    // A line primitive is one edge; a polygon closes on its first point.
    const uint32_t n_edges = size == 2 ? 1 : size >= 3 ? size : 0;
    for (uint32_t i = 0; i < n_edges; ++i) {
      const uint32_t a = v[i], b = v[(i + 1) % size];
      if (a != b) visit(a, b, uint32_t(f));
    }
  }
}

// On several cores: the faces are split between the threads, the lower
// points into runs; each thread puts its faces' half-edges into their runs
// (run by run, the threads in order, so that each run keeps face order),
// and then each run is sorted by key, stably, on its own.
std::vector<HalfEdge> sorted_half_edges_parallel(const FaceSet& faces, size_t n_points,
                                                 unsigned threads) {
  constexpr size_t kRuns = 4096;
  const size_t run_points = n_points / kRuns + 1;
  auto faces_of = [&](unsigned t) {
    return std::pair{faces.count() * t / threads, faces.count() * (t + 1) / threads};
  };
  auto each_in = [&](unsigned t, auto visit) {
    const auto [begin, end] = faces_of(t);
    for (size_t f = begin; f < end; ++f) {
      const uint32_t size = faces.sizes[f];
      const uint32_t* v = &faces.indices[faces.starts[f]];
      const uint32_t n_edges = size == 2 ? 1 : size >= 3 ? size : 0;
      for (uint32_t i = 0; i < n_edges; ++i) {
        const uint32_t a = v[i], b = v[(i + 1) % size];
        if (a != b) visit(a, b, uint32_t(f));
      }
    }
  };
  std::vector<std::vector<size_t>> next(threads, std::vector<size_t>(kRuns, 0));
  on_threads(threads, [&](unsigned t) {
    each_in(t, [&](uint32_t a, uint32_t b, uint32_t) { ++next[t][std::min(a, b) / run_points]; });
  });
  std::vector<size_t> run_start(kRuns + 1, 0);
  size_t at = 0;
  for (size_t r = 0; r < kRuns; ++r) {
    run_start[r] = at;
    for (unsigned t = 0; t < threads; ++t) {
      const size_t c = next[t][r];
      next[t][r] = at;
      at += c;
    }
  }
  run_start[kRuns] = at;
  std::vector<HalfEdge> sorted(at);
  on_threads(threads, [&](unsigned t) {
    each_in(t, [&](uint32_t a, uint32_t b, uint32_t f) {
      sorted[next[t][std::min(a, b) / run_points]++] = HalfEdge{edge_key(a, b), f, a < b};
    });
  });
  std::atomic<size_t> next_run{0};
  on_threads(threads, [&](unsigned) {
    for (size_t r; (r = next_run.fetch_add(1)) < kRuns;)
      std::stable_sort(sorted.begin() + long(run_start[r]), sorted.begin() + long(run_start[r + 1]),
                       [](const HalfEdge& x, const HalfEdge& y) { return x.key < y.key; });
  });
  return sorted;
}

std::vector<HalfEdge> sorted_half_edges(const FaceSet& faces, size_t n_points, unsigned threads) {
  if (threads > 1) return sorted_half_edges_parallel(faces, n_points, threads);
  std::vector<uint32_t> start(n_points + 1, 0);
  each_half_edge(faces,
                 [&](uint32_t a, uint32_t b, uint32_t) { ++start[size_t(std::min(a, b)) + 1]; });
  for (size_t i = 0; i < n_points; ++i) start[i + 1] += start[i];
  std::vector<HalfEdge> sorted(start[n_points]);
  {
    std::vector<uint32_t> next(start.begin(), start.end() - 1);
    each_half_edge(faces, [&](uint32_t a, uint32_t b, uint32_t f) {
      sorted[next[std::min(a, b)]++] = HalfEdge{edge_key(a, b), f, a < b};
    });
  }
  auto by_key = [](const HalfEdge& x, const HalfEdge& y) { return x.key < y.key; };
  for (size_t p = 0; p < n_points; ++p) {
    HalfEdge* first = sorted.data() + start[p];
    HalfEdge* last = sorted.data() + start[p + 1];
    if (last - first < 2) continue;  // nothing to order (and no `first + 1` past the end)
    if (last - first > 32) {
      std::stable_sort(first, last, by_key);
      continue;
    }
    // Few edges meet at a point: an insertion sort, stable, beats the rest.
    for (HalfEdge* i = first + 1; i < last; ++i) {
      const HalfEdge h = *i;
      HalfEdge* j = i;
      for (; j > first && (j - 1)->key > h.key; --j) *j = *(j - 1);
      *j = h;
    }
  }
  return sorted;
}

// The keys of the edges kept so far, for the joining of straight runs: an
// open-addressing set, since the standard one spent most of the joining's
// time in allocation. No edge has key 0 (its points differ) or all ones.
class KeySet {
 public:
  explicit KeySet(size_t expected) {
    size_t capacity = 16;
    while (capacity < expected * 2) capacity *= 2;
    slots_.assign(capacity, kEmpty);
  }
  bool contains(uint64_t key) const {
    for (size_t s = slot(key);; s = (s + 1) & (slots_.size() - 1)) {
      if (slots_[s] == key) return true;
      if (slots_[s] == kEmpty) return false;
    }
  }
  void insert(uint64_t key) {
    if (contains(key)) return;
    if ((used_ + 1) * 2 > slots_.size()) rebuild(slots_.size() * 2);
    size_t s = slot(key);
    while (slots_[s] != kEmpty && slots_[s] != kGone) s = (s + 1) & (slots_.size() - 1);
    if (slots_[s] == kEmpty) ++used_;
    slots_[s] = key;
  }
  void erase(uint64_t key) {
    for (size_t s = slot(key);; s = (s + 1) & (slots_.size() - 1)) {
      if (slots_[s] == kEmpty) return;
      if (slots_[s] == key) {
        slots_[s] = kGone;
        return;
      }
    }
  }

 private:
  static constexpr uint64_t kEmpty = 0, kGone = ~uint64_t(0);
  size_t slot(uint64_t key) const {
    uint64_t h = key * 0x9E3779B97F4A7C15ull;
    return size_t(h ^ (h >> 29)) & (slots_.size() - 1);
  }
  void rebuild(size_t capacity) {
    std::vector<uint64_t> old(capacity, kEmpty);
    old.swap(slots_);
    used_ = 0;
    for (const uint64_t k : old)
      if (k != kEmpty && k != kGone) insert(k);
  }
  std::vector<uint64_t> slots_;
  size_t used_ = 0;  // slots not empty, the erased ones too
};

// The keys of the kept edges while runs are joined: those the edges came
// with, sorted, and the few the joins take away and add.
class Keys {
 public:
  Keys(const EdgeList& list, size_t n_points) : added_(16), removed_(16) {
    initial_.reserve(list.edges.size());
    for (const Edge& e : list.edges) initial_.push_back(edge_key(e.a, e.b));
    if (!std::is_sorted(initial_.begin(), initial_.end()))
      std::sort(initial_.begin(), initial_.end());
    // Where each lower point's keys start: a look-up reads a few keys
    // beside each other instead of searching millions.
    from_.assign(n_points + 1, 0);
    for (const uint64_t key : initial_) ++from_[size_t(key >> 32) + 1];
    for (size_t p = 0; p < n_points; ++p) from_[p + 1] += from_[p];
  }
  bool contains(uint64_t key) const {
    return added_.contains(key) || (initially(key) && !removed_.contains(key));
  }
  void erase(uint64_t key) {
    added_.erase(key);
    if (initially(key)) removed_.insert(key);
  }
  void insert(uint64_t key) {
    if (initially(key))
      removed_.erase(key);
    else
      added_.insert(key);
  }

 private:
  bool initially(uint64_t key) const {
    const size_t lower = size_t(key >> 32);
    return std::binary_search(initial_.begin() + long(from_[lower]),
                              initial_.begin() + long(from_[lower + 1]), key);
  }
  std::vector<uint64_t> initial_;
  std::vector<uint32_t> from_;
  KeySet added_, removed_;
};

// Under a feature angle the kept edges of a finely meshed part run on in
// many short pieces; a point where just two of them meet in a straight line
// of one colour is no corner, and the two become one line. Edges marked in
// `fixed` are never joined.
void join_straight_runs(EdgeList& list, const std::vector<Vector>& points,
                        const std::vector<bool>& fixed) {
  constexpr uint32_t kNone = ~0u;
  std::vector<uint8_t> degree(points.size(), 0);
  for (const Edge& e : list.edges)
    for (const uint32_t p : {e.a, e.b}) degree[p] = uint8_t(std::min(degree[p] + 1, 3));
  // A closed, finely meshed surface often has no point where just two
  // meet: then there is nothing to join, nor the edges and keys to gather.
  if (std::find(degree.begin(), degree.end(), uint8_t(2)) == degree.end()) return;
  std::vector<std::array<uint32_t, 2>> at(points.size(), {kNone, kNone});
  {
    std::vector<uint8_t> seen(points.size(), 0);
    for (uint32_t i = 0; i < list.edges.size(); ++i)
      for (const uint32_t p : {list.edges[i].a, list.edges[i].b})
        if (seen[p] < 2) at[p][seen[p]++] = i;
  }
  std::vector<bool> gone(list.edges.size(), false);
  Keys keys(list, points.size());
  auto other = [](const Edge& e, uint32_t p) { return e.a == p ? e.b : e.a; };
  for (uint32_t p = 0; p < points.size(); ++p) {
    if (degree[p] != 2) continue;
    Edge& e1 = list.edges[at[p][0]];
    const uint32_t e2_index = at[p][1];
    const Edge& e2 = list.edges[e2_index];
    const uint32_t a = other(e1, p), b = other(e2, p);
    if (a == b || e1.colour != e2.colour || keys.contains(edge_key(a, b))) continue;
    if (!fixed.empty() && (fixed[at[p][0]] || fixed[e2_index])) continue;
    const Vector &o = points[p], &pa = points[a], &pb = points[b];
    const double u[3] = {double(pa.x) - o.x, double(pa.y) - o.y, double(pa.z) - o.z};
    const double v[3] = {double(pb.x) - o.x, double(pb.y) - o.y, double(pb.z) - o.z};
    const double cross[3] = {u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2],
                             u[0] * v[1] - u[1] * v[0]};
    const double dot = u[0] * v[0] + u[1] * v[1] + u[2] * v[2];
    const double lu = std::hypot(u[0], u[1], u[2]), lv = std::hypot(v[0], v[1], v[2]);
    if (!(dot < 0) || std::hypot(cross[0], cross[1], cross[2]) > 1e-6 * lu * lv) continue;
    const uint32_t e1_index = at[p][0];
    keys.erase(edge_key(e1.a, e1.b));
    keys.erase(edge_key(e2.a, e2.b));
    keys.insert(edge_key(a, b));
    e1.a = std::min(a, b);
    e1.b = std::max(a, b);
    e1.first_face = std::min(e1.first_face, e2.first_face);
    gone[e2_index] = true;
    for (uint32_t& slot : at[b])
      if (slot == e2_index) slot = e1_index;
    degree[p] = 0;
    ++list.joined;
  }
  size_t kept = 0;
  for (size_t i = 0; i < list.edges.size(); ++i)
    if (!gone[i]) list.edges[kept++] = list.edges[i];
  list.edges.resize(kept);
}

// Stable, by first face: a counting sort, linear in the edges and faces.
void by_first_face(std::vector<Edge>& edges, size_t n_faces) {
  if (edges.size() < 64) {
    std::stable_sort(edges.begin(), edges.end(),
                     [](const Edge& x, const Edge& y) { return x.first_face < y.first_face; });
    return;
  }
  std::vector<uint32_t> next(n_faces + 1, 0);
  for (const Edge& e : edges) ++next[size_t(e.first_face) + 1];
  for (size_t f = 0; f < n_faces; ++f) next[f + 1] += next[f];
  std::vector<Edge> sorted(edges.size());
  for (const Edge& e : edges) sorted[next[e.first_face]++] = e;
  edges.swap(sorted);
}

}  // namespace

namespace {

// Of the half-edges [i, j) of one key, whether its edge stays under the rule;
// `line` tells whether a line primitive has it.
bool keep_edge(const FaceSet& faces, const std::vector<Vector>& points, const EdgeRule& rule,
               double cos_limit, const HalfEdge* half, size_t count, bool* line) {
  *line = false;
  if (rule.angle < 0) return true;
  size_t polygons = 0;
  for (size_t k = 0; k < count; ++k) {
    if (faces.sizes[half[k].face] == 2)
      *line = true;
    else
      ++polygons;
  }
  if (*line || polygons != 2) return true;
  size_t first = 0;
  while (faces.sizes[half[first].face] == 2) ++first;
  size_t second = first + 1;
  while (faces.sizes[half[second].face] == 2) ++second;
  const uint32_t f1 = half[first].face, f2 = half[second].face;
  return (rule.flat && (faces.colours[f1] != faces.colours[f2] ||
                        half[first].forward == half[second].forward)) ||
         is_feature(face_normal(faces, f1, points), face_normal(faces, f2, points), cos_limit);
}

// One thread's run of the keys and the edges it keeps, in key order.
struct Share {
  EdgeList out;
  std::vector<bool> from_line;  // under a flat rule: the edges of line primitives
};

// The edges of the half-edges [begin, end), which start and end at key
// boundaries: each key once, but those hidden and those the rule leaves out.
void scan_keys(const FaceSet& faces, const std::vector<Vector>& points, const EdgeRule& rule,
               const std::vector<HalfEdge>& half, size_t begin, size_t end, Share* share) {
  const double cos_limit = std::cos(std::min(rule.angle, 180.0) * std::numbers::pi / 180.0);
  EdgeList& out = share->out;
  for (size_t i = begin; i < end;) {
    size_t j = i;
    while (j < half.size() && half[j].key == half[i].key) ++j;
    const uint64_t key = half[i].key;
    out.duplicates += long(j - i - 1);
    if (std::binary_search(faces.hidden.begin(), faces.hidden.end(), key)) {
      i = j;
      continue;
    }
    bool line = false;
    if (keep_edge(faces, points, rule, cos_limit, &half[i], j - i, &line)) {
      out.edges.push_back(
          {uint32_t(key >> 32), uint32_t(key), half[i].face, faces.colours[half[i].face]});
      if (rule.flat) share->from_line.push_back(line);
    } else {
      ++out.feature_dropped;
    }
    i = j;
  }
}

// Each thread takes a run of the keys, starting where a key starts; the
// runs' edges, one after the other, are the edges in key order.
std::vector<Share> scan_shares(const FaceSet& faces, const std::vector<Vector>& points,
                               const EdgeRule& rule, const std::vector<HalfEdge>& half,
                               unsigned threads) {
  std::vector<Share> shares(threads);
  auto boundary = [&](unsigned t) {
    size_t i = half.size() * t / threads;
    while (i > 0 && i < half.size() && half[i].key == half[i - 1].key) ++i;
    return i;
  };
  on_threads(threads, [&](unsigned t) {
    scan_keys(faces, points, rule, half, boundary(t), boundary(t + 1), &shares[t]);
  });
  return shares;
}

// The shares' edges one after the other, and their counts added up.
EdgeList joined_shares(std::vector<Share>& shares, std::vector<bool>* from_line) {
  EdgeList out = std::move(shares[0].out);
  *from_line = std::move(shares[0].from_line);
  for (size_t t = 1; t < shares.size(); ++t) {
    const Share& s = shares[t];
    out.edges.insert(out.edges.end(), s.out.edges.begin(), s.out.edges.end());
    from_line->insert(from_line->end(), s.from_line.begin(), s.from_line.end());
    out.duplicates += s.out.duplicates;
    out.feature_dropped += s.out.feature_dropped;
  }
  return out;
}

}  // namespace

EdgeList extract_edges(const FaceSet& faces, const std::vector<Vector>& points,
                       const EdgeRule& rule, unsigned threads, bool ordered) {
  if (faces.indices.size() < kParallelFrom) threads = 1;
  std::vector<Share> shares;
  {
    const std::vector<HalfEdge> half = sorted_half_edges(faces, points.size(), threads);
    shares = scan_shares(faces, points, rule, half, threads);
  }
  std::vector<bool> from_line;
  EdgeList out = joined_shares(shares, &from_line);
  std::vector<Share>().swap(shares);
  if (rule.angle >= 0) join_straight_runs(out, points, from_line);
  if (ordered) by_first_face(out.edges, faces.count());
  return out;
}

void in_face_order(EdgeList& list, size_t n_faces) { by_first_face(list.edges, n_faces); }

Tally tally(const EdgeList& list, size_t n_points, bool colours) {
  std::vector<bool> used(n_points, false);
  std::array<bool, 16> colour_seen{};
  Tally t;
  for (const Edge& e : list.edges) {
    for (uint32_t p : {e.a, e.b}) {
      if (!used[p]) {
        used[p] = true;
        ++t.points;
      }
    }
    if (colours && e.colour >= 0 && !colour_seen[size_t(e.colour)]) {
      colour_seen[size_t(e.colour)] = true;
      ++t.entries;
    }
  }
  t.entries += long(list.edges.size());
  return t;
}

}  // namespace model_import
