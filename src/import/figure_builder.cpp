// From the parts of a model to a figure: welding, edges, fitting, size.
#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <thread>

#include "import/edge_set.h"
#include "import/model_axes.h"
#include "import/model_import.h"
#include "import/parallel.h"

namespace model_import {

namespace {

constexpr uint32_t kNone = std::numeric_limits<uint32_t>::max();
// Below this many vertices one core welds faster than several start.
constexpr size_t kParallelWeldFrom = size_t(1) << 18;

unsigned thread_count(const Options& options) {
  if (options.threads > 0) return unsigned(options.threads);
  return std::clamp(std::thread::hardware_concurrency(), 1u, 8u);
}

uint32_t bits_of(float f) {
  if (f == 0.0f) f = 0.0f;
  uint32_t u;
  std::memcpy(&u, &f, sizeof u);
  return u;
}

using Bits = std::array<uint32_t, 3>;

Bits bits_of(const Vector& p) { return {bits_of(p.x), bits_of(p.y), bits_of(p.z)}; }

uint64_t hash_of(const Bits& k) {
  uint64_t h = k[0] * 0x9E3779B97F4A7C15ull;
  h ^= (h >> 29) + k[1] * 0xBF58476D1CE4E5B9ull;
  h ^= (h >> 31) + k[2] * 0x94D049BB133111EBull;
  return h ^ (h >> 32);
}

bool finite(const Vector& p) {
  return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z);
}

// Equal positions become one point, across parts too. Positions compare
// exactly, with -0 equal to 0; a position that is not finite welds nowhere.
class Welder {
 public:
  // Room for `expected` points at the start; it grows past them.
  explicit Welder(size_t expected) {
    size_t capacity = 16;
    while (capacity < expected * 2) capacity *= 2;
    slots_.assign(capacity, Slot{{0, 0, 0}, kNone});
  }

  void prefetch(const Vector& p) const {
    const Bits bits = bits_of(p);
    __builtin_prefetch(&slots_[hash(bits) & (slots_.size() - 1)]);
  }

  uint32_t add(const Vector& p) {
    if (!finite(p)) return kNone;
    const Bits bits = bits_of(p);
    size_t slot = hash(bits) & (slots_.size() - 1);
    // The key beside the id in one slot: one cache miss a vertex, not two.
    while (slots_[slot].id != kNone) {
      const auto& k = slots_[slot].bits;
      if (k[0] == bits[0] && k[1] == bits[1] && k[2] == bits[2]) return slots_[slot].id;
      slot = (slot + 1) & (slots_.size() - 1);
    }
    const uint32_t id = uint32_t(points.size());
    slots_[slot] = Slot{bits, id};
    points.push_back(p);
    if (points.size() * 2 > slots_.size()) grow();
    return id;
  }

  std::vector<Vector> points;

 private:
  struct Slot {
    std::array<uint32_t, 3> bits;
    uint32_t id;
  };
  static size_t hash(const Bits& k) { return size_t(hash_of(k)); }
  void grow() {
    std::vector<Slot> old(slots_.size() * 2, Slot{{0, 0, 0}, kNone});
    slots_.swap(old);
    for (const Slot& s : old) {
      if (s.id == kNone) continue;
      size_t slot = hash(s.bits) & (slots_.size() - 1);
      while (slots_[slot].id != kNone) slot = (slot + 1) & (slots_.size() - 1);
      slots_[slot] = s;
    }
  }

  std::vector<Slot> slots_;
};

// All the parts' vertices, one after the other.
class Vertices {
 public:
  explicit Vertices(const Model& model) : model_(model) {
    for (const MeshPart& part : model.parts) {
      starts_.push_back(size_);
      counts_.push_back(part.positions.size());
      size_ += part.positions.size();
    }
  }
  size_t size() const { return size_; }
  size_t count(size_t part) const { return counts_[part]; }
  // f(i, position) for every vertex i in [begin, end), in order.
  template <typename F>
  void each(size_t begin, size_t end, F f) const {
    size_t p =
        size_t(std::upper_bound(starts_.begin(), starts_.end(), begin) - starts_.begin()) - 1;
    for (size_t i = begin; i < end; ++p) {
      const std::vector<Vector>& positions = model_.parts[p].positions;
      const size_t stop = std::min(end, starts_[p] + positions.size());
      for (; i < stop; ++i) f(i, positions[i - starts_[p]]);
    }
  }

 private:
  const Model& model_;
  std::vector<size_t> starts_, counts_;  // counted at the start: the arrays may go
  size_t size_ = 0;
};

// Welding on several cores. The vertices are split by their hash into
// groups, each small enough for the caches, and each group finds for every
// vertex the first one equal to it (or kNone for a point not finite); the
// numbers then follow in one pass in the vertices' order, so the points
// come out in the order of the one-core weld.
std::vector<uint32_t> first_equal(const Vertices& vertices, unsigned threads) {
  constexpr int kGroupBits = 9;
  constexpr size_t kGroups = size_t(1) << kGroupBits;
  const size_t n = vertices.size();
  auto group_of = [](const Vector& p) { return size_t(hash_of(bits_of(p)) >> (64 - kGroupBits)); };
  std::vector<uint32_t> first(n, kNone);
  // Each thread's share of the vertices, counted by group, then placed.
  std::vector<std::vector<uint32_t>> counts(threads, std::vector<uint32_t>(kGroups + 1, 0));
  auto share = [&](unsigned t) { return std::pair{n * t / threads, n * (t + 1) / threads}; };
  auto on_all = [&](auto work) { on_threads(threads, work); };
  on_all([&](unsigned t) {
    const auto [begin, end] = share(t);
    vertices.each(begin, end, [&](size_t, const Vector& p) {
      if (finite(p)) ++counts[t][group_of(p)];
    });
  });
  // Group by group, within each the threads in order: the vertices of a
  // group lie in their own order.
  std::vector<size_t> group_start(kGroups + 1, 0);
  {
    size_t at = 0;
    for (size_t g = 0; g < kGroups; ++g) {
      group_start[g] = at;
      for (unsigned t = 0; t < threads; ++t) {
        const uint32_t c = counts[t][g];
        counts[t][g] = uint32_t(at);
        at += c;
      }
    }
    group_start[kGroups] = at;
  }
  // The keys go with the numbers, so that each group reads only its own.
  struct Keyed {
    Bits bits;
    uint32_t index;
  };
  std::vector<Keyed> order(group_start[kGroups]);
  on_all([&](unsigned t) {
    const auto [begin, end] = share(t);
    vertices.each(begin, end, [&](size_t i, const Vector& p) {
      if (finite(p)) order[counts[t][group_of(p)]++] = Keyed{bits_of(p), uint32_t(i)};
    });
  });
  std::atomic<size_t> next_group{0};
  on_all([&](unsigned) {
    std::vector<uint32_t> slots;  // places in `order`
    for (size_t g; (g = next_group.fetch_add(1)) < kGroups;) {
      const size_t begin = group_start[g], end = group_start[g + 1];
      size_t capacity = 16;
      while (capacity < (end - begin) * 2) capacity *= 2;
      slots.assign(capacity, kNone);
      for (size_t k = begin; k < end; ++k) {
        const Keyed& v = order[k];
        for (size_t slot = size_t(hash_of(v.bits)) & (capacity - 1);;
             slot = (slot + 1) & (capacity - 1)) {
          if (slots[slot] == kNone) {
            slots[slot] = uint32_t(k);
            first[v.index] = v.index;
            break;
          }
          const Bits& other = order[slots[slot]].bits;
          if (other[0] == v.bits[0] && other[1] == v.bits[1] && other[2] == v.bits[2]) {
            first[v.index] = order[slots[slot]].index;
            break;
          }
        }
      }
    }
  });
  return first;
}

// The parts' faces over welded points. A face with an index out of range or
// a point that is not finite is left out, and counted.
// With `owned` (the same parts, to be let go), each part's arrays are
// freed as soon as it is welded: of a large scan they are the largest
// thing held.
FaceSet weld(const Model& model, Model* owned, unsigned threads, std::vector<Vector>* points,
             Report* report) {
  size_t indices = 0, faces = 0;
  for (const MeshPart& part : model.parts) {
    indices += part.indices.size();
    faces += part.face_sizes.size();
  }
  const Vertices vertices(model);
  const size_t n = vertices.size();
  // Each vertex's point, across all parts.
  std::vector<uint32_t> ids(n);
  if (threads > 1 && n >= kParallelWeldFrom) {
    const std::vector<uint32_t> first = first_equal(vertices, threads);
    vertices.each(0, n, [&](size_t i, const Vector& p) {
      if (first[i] == kNone) {
        ids[i] = kNone;
      } else if (first[i] == i) {
        ids[i] = uint32_t(points->size());
        points->push_back(p);
      } else {
        ids[i] = ids[first[i]];
      }
    });
  } else {
    // Files of separate triangles (STL) repeat every corner about six
    // times; a quarter of the vertices is room enough to start with, and
    // the table doubles when it is not.
    Welder welder(std::min<size_t>(n / 4, size_t(1) << 26));
    // The table is far larger than the caches: the slot of a vertex some
    // way ahead is fetched while this one is looked up.
    constexpr size_t kAhead = 16;
    size_t at_vertex = 0;
    for (const MeshPart& part : model.parts) {
      const size_t count = part.positions.size();
      for (size_t i = 0; i < count; ++i) {
        if (i + kAhead < count) welder.prefetch(part.positions[i + kAhead]);
        ids[at_vertex + i] = welder.add(part.positions[i]);
      }
      at_vertex += count;
    }
    *points = std::move(welder.points);
  }
  if (owned != nullptr)
    for (MeshPart& part : owned->parts) std::vector<Vector>().swap(part.positions);

  FaceSet out;
  out.sizes.reserve(faces);
  out.starts.reserve(faces);
  out.colours.reserve(faces);
  out.indices.reserve(indices);
  std::vector<uint32_t> face;
  size_t base = 0;  // the part's first vertex in `ids`
  for (size_t p = 0; p < model.parts.size(); ++p) {
    const MeshPart& part = model.parts[p];
    const size_t count = vertices.count(p);
    const int colour = part.colour >= 0 && part.colour < 16 ? part.colour : -1;
    size_t at = 0;
    for (size_t f = 0; f < part.face_sizes.size(); ++f) {
      const uint32_t size = part.face_sizes[f];
      if (size > part.indices.size() - at) {  // the sizes run past the indices
        report->bad_faces += long(part.face_sizes.size() - f);
        break;
      }
      face.clear();
      bool good = true;
      for (uint32_t k = 0; k < size; ++k) {
        const uint32_t index = part.indices[at + k];
        const uint32_t id = index < count ? ids[base + index] : kNone;
        good = good && id != kNone;
        face.push_back(id);
      }
      at += size;
      if (!good) {
        ++report->bad_faces;
      } else if (size >= 2) {
        out.add(face.data(), size, colour);
      }
    }
    base += count;
    if (owned != nullptr) owned->parts[p] = MeshPart{};
  }
  report->merged_points = long(n) - long(points->size());
  return out;
}

// Centred on its bounding box and scaled so that its farthest point lies at
// distance 1.
void normalise(std::vector<Vector>& points) {
  if (points.empty()) return;
  double lo[3], hi[3];
  for (int k = 0; k < 3; ++k) {
    lo[k] = std::numeric_limits<double>::infinity();
    hi[k] = -lo[k];
  }
  for (const Vector& p : points) {
    const double c[3] = {p.x, p.y, p.z};
    for (int k = 0; k < 3; ++k) {
      lo[k] = std::min(lo[k], c[k]);
      hi[k] = std::max(hi[k], c[k]);
    }
  }
  const double centre[3] = {lo[0] / 2 + hi[0] / 2, lo[1] / 2 + hi[1] / 2, lo[2] / 2 + hi[2] / 2};
  double farthest = 0;
  for (const Vector& p : points) {
    const double d[3] = {double(p.x) - centre[0], double(p.y) - centre[1], double(p.z) - centre[2]};
    farthest = std::max(farthest, std::hypot(d[0], d[1], d[2]));
  }
  const double scale = farthest > 0 && std::isfinite(farthest) ? 1.0 / farthest : 1.0;
  for (Vector& p : points) {
    p = Vector(float((double(p.x) - centre[0]) * scale), float((double(p.y) - centre[1]) * scale),
               float((double(p.z) - centre[2]) * scale));
  }
}

// The used points in welded order, and the line entries: lines without a
// colour first (they take each view's own colour), then each colour's lines
// after its colour entry.
FigureData emit(const EdgeList& list, const std::vector<Vector>& welded, bool colours) {
  std::vector<uint32_t> number(welded.size(), kNone);
  for (const Edge& e : list.edges) number[e.a] = number[e.b] = 0;
  FigureData out;
  for (size_t i = 0; i < welded.size(); ++i) {
    if (number[i] != kNone) {
      number[i] = uint32_t(out.points.size());
      out.points.push_back(welded[i]);
    }
  }
  auto line = [&](const Edge& e) {
    out.lines.push_back(Line{int16_t(number[e.a]), int16_t(number[e.b])});
  };
  std::vector<int> order;  // colours in the order they first appear
  for (const Edge& e : list.edges) {
    if (!colours || e.colour < 0) {
      line(e);
    } else if (std::find(order.begin(), order.end(), e.colour) == order.end()) {
      order.push_back(e.colour);
    }
  }
  for (const int c : order) {
    out.lines.push_back(Line{-1, int16_t(c)});
    for (const Edge& e : list.edges)
      if (e.colour == c) line(e);
  }
  return out;
}

// By default the edges inside flat areas go: the diagonals a triangle mesh
// cuts every flat face into.
EdgeRule edge_rule(const Options& options) {
  if (options.feature_angle >= 0) return EdgeRule{options.feature_angle, false};
  if (options.all_edges) return EdgeRule{};
  return EdgeRule{kFlatDegrees, true};
}

std::string counts(long entries, long points) {
  return std::to_string(entries) + " line entries and " + std::to_string(points) + " points";
}

}  // namespace

namespace {

Result build(const Model& model, Model* owned, const Options& options) {
  Result result;
  Report& report = result.report;
  size_t vertices = 0;
  for (const MeshPart& part : model.parts) vertices += part.positions.size();
  if (vertices >= size_t(std::numeric_limits<int32_t>::max())) {
    result.error = "too many vertices (" + std::to_string(vertices) + ")";
    return result;
  }
  std::vector<Vector> welded;
  if (options.progress) options.progress(Stage::welding, 0);
  const FaceSet faces = weld(model, owned, thread_count(options), &welded, &report);
  if (options.progress) options.progress(Stage::welding, 0.5);
  const EdgeRule rule = edge_rule(options);
  EdgeList list = extract_edges(faces, welded, rule, thread_count(options));
  if (options.progress) options.progress(Stage::welding, 1);
  report.duplicate_edges = list.duplicates;
  if (options.feature_angle >= 0)
    report.feature_dropped = list.feature_dropped;
  else
    report.flat_dropped = list.feature_dropped;
  report.joined_edges = list.joined;
  if (list.edges.empty()) {
    result.error = "no edges to draw (no faces or lines, or only points)";
    return result;
  }
  const Tally all = tally(list, welded.size(), options.colours);
  report.dropped_points = long(welded.size()) - all.points;
  report.edges_before = all.entries;

  const long aim = std::clamp(options.max_lines, 1, kMaxShownEntries);
  if (all.entries > aim || all.points > kMaxPoints) {
    Simplified s = simplify_to_fit(faces, welded, rule, options.colours, all, aim, kMaxPoints,
                                   options.progress);
    if (!s.ok) {
      const Tally left = tally(s.list, welded.size(), options.colours);
      result.error = "cannot fit: " + counts(all.entries, all.points) + ", and still " +
                     counts(left.entries, left.points) +
                     " after simplifying; a figure shows at most " + counts(aim, kMaxPoints);
      return result;
    }
    list = std::move(s.list);
    report.simplified = true;
    report.triangles_before = s.triangles_before;
    report.triangles_after = s.triangles_after;
  }

  result.figure = emit(list, welded, options.colours);
  // The file's own coordinates stay, unless asked to turn them.
  if (!options.keep_units || options.up)
    turn_upright(upright_axes(model, options.up), &result.figure.points);
  if (!options.keep_units) normalise(result.figure.points);
  report.points = int(result.figure.points.size());
  report.lines = int(result.figure.lines.size());
  for (const Line& l : result.figure.lines) report.colour_entries += l.from == -1;
  result.ok = true;
  return result;
}

}  // namespace

Result build_figure(const Model& model, const Options& options) {
  return build(model, nullptr, options);
}

Result build_figure(Model&& model, const Options& options) { return build(model, &model, options); }

std::string report_line(const Report& r) {
  std::string s = std::to_string(r.points) + " points, " + std::to_string(r.lines) + " lines";
  if (r.colour_entries > 0)
    s += " (" + std::to_string(r.colour_entries) +
         (r.colour_entries == 1 ? " colour entry)" : " colour entries)");
  std::string done;
  auto add = [&](long n, const std::string& what) {
    if (n > 0) done += (done.empty() ? "" : ", ") + std::to_string(n) + " " + what;
  };
  add(r.merged_points, "equal vertices merged");
  add(r.duplicate_edges, "shared edges merged");
  add(r.dropped_points, "unused points dropped");
  add(r.feature_dropped, "edges within the feature angle dropped");
  add(r.flat_dropped, "edges inside flat areas dropped");
  add(r.joined_edges, "straight pieces joined");
  add(r.bad_faces, "faulty faces dropped");
  if (r.simplified) {
    done += (done.empty() ? "" : ", ") + std::string("simplified from ") +
            std::to_string(r.edges_before) + " lines (" + std::to_string(r.triangles_before) +
            " to " + std::to_string(r.triangles_after) + " triangles)";
  }
  return done.empty() ? s : s + "; " + done;
}

}  // namespace model_import
