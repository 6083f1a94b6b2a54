// From the parts of a model to a figure: welding, edges, fitting, size.
#include <meshoptimizer.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <thread>
#include <utility>

#include "import/edge_set.h"
#include "import/model_axes.h"
#include "import/model_import.h"
#include "import/parallel.h"

namespace model_import {

namespace {

constexpr uint32_t kNone = std::numeric_limits<uint32_t>::max();
// Below this many vertices one core welds faster than several start.
constexpr size_t kParallelWeldFrom = size_t(1) << 18;
// From this many faces the cut for the simplifier is made beside the edges.
constexpr size_t kCutBesideFrom = size_t(1) << 16;

unsigned thread_count(const Options& options) {
  if (options.threads > 0) return unsigned(options.threads);
  return std::clamp(std::thread::hardware_concurrency(), 1u, 8u);
}

uint32_t bits_of(float f) {
  uint32_t u;
  std::memcpy(&u, &f, sizeof u);
  return u;
}

// meshoptimizer welds vertices whose bytes are equal, and -0 and +0 are one
// position with different bytes: adding +0 makes -0 into +0 and changes
// nothing else.
Vector comparable(const Vector& p) { return Vector(p.x + 0.0f, p.y + 0.0f, p.z + 0.0f); }

uint64_t hash_of(const Vector& p) {
  uint64_t h = bits_of(p.x) * 0x9E3779B97F4A7C15ull;
  h ^= (h >> 29) + bits_of(p.y) * 0xBF58476D1CE4E5B9ull;
  h ^= (h >> 31) + bits_of(p.z) * 0x94D049BB133111EBull;
  return h ^ (h >> 32);
}

bool finite(const Vector& p) {
  return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z);
}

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

// The vertices grouped by the hash of their position, each group's in
// their own order, with the number of each.
struct Grouped {
  std::vector<size_t> start;      // of each group, and the end
  std::vector<Vector> positions;  // comparable ones
  std::vector<uint32_t> index;
};

// The finite vertices only: one that is not finite welds nowhere.
Grouped group_vertices(const Vertices& vertices, unsigned threads, int group_bits) {
  const size_t groups = size_t(1) << group_bits;
  const size_t n = vertices.size();
  auto group_of = [&](const Vector& p) {
    return group_bits == 0 ? 0 : size_t(hash_of(p) >> (64 - group_bits));
  };
  // Each thread's share of the vertices, counted by group, then placed.
  std::vector<std::vector<size_t>> next(threads, std::vector<size_t>(groups, 0));
  auto share = [&](unsigned t) { return std::pair{n * t / threads, n * (t + 1) / threads}; };
  on_threads(threads, [&](unsigned t) {
    const auto [begin, end] = share(t);
    vertices.each(begin, end, [&](size_t, const Vector& p) {
      if (finite(p)) ++next[t][group_of(comparable(p))];
    });
  });
  // Group by group, within each the threads in order: the vertices of a
  // group lie in their own order.
  Grouped out;
  out.start.assign(groups + 1, 0);
  size_t at = 0;
  for (size_t g = 0; g < groups; ++g) {
    out.start[g] = at;
    for (unsigned t = 0; t < threads; ++t) at += std::exchange(next[t][g], at);
  }
  out.start[groups] = at;
  out.positions.resize(at);
  out.index.resize(at);
  on_threads(threads, [&](unsigned t) {
    const auto [begin, end] = share(t);
    vertices.each(begin, end, [&](size_t i, const Vector& p) {
      if (!finite(p)) return;
      const Vector q = comparable(p);
      const size_t k = next[t][group_of(q)]++;
      out.positions[k] = q;
      out.index[k] = uint32_t(i);
    });
  });
  return out;
}

// For every vertex the first one equal to it, or kNone for a point not
// finite: equal positions become one point, across parts too, compared
// exactly, with -0 equal to 0. meshoptimizer finds the equal ones, group by
// group: the vertices are split by their hash into groups, each small
// enough for the caches, which the machine's cores share out. One call over
// all the positions at once (import/weld_one_call) took longer than this
// whole weld, numbering included: its table of millions misses the caches
// at every vertex, on one core.
std::vector<uint32_t> first_equal(const Vertices& vertices, unsigned threads) {
  const size_t n = vertices.size();
  // Below this many vertices one group, on one core, is fastest.
  const bool small = n < kParallelWeldFrom;
  if (small) threads = 1;
  const Grouped grouped = group_vertices(vertices, threads, small ? 0 : 9);
  const size_t groups = grouped.start.size() - 1;
  std::vector<uint32_t> first(n, kNone);
  std::atomic<size_t> next_group{0};
  on_threads(threads, [&](unsigned) {
    std::vector<unsigned> remap;
    std::vector<size_t> first_of;  // each new number's first place in the group
    for (size_t g; (g = next_group.fetch_add(1)) < groups;) {
      const size_t begin = grouped.start[g], count = grouped.start[g + 1] - begin;
      remap.resize(count);
      first_of.resize(count);
      // Numbered in the order of first appearance.
      meshopt_generateVertexRemap(remap.data(), static_cast<const unsigned*>(nullptr), count,
                                  grouped.positions.data() + begin, count, sizeof(Vector));
      const uint32_t* index = grouped.index.data() + begin;
      unsigned numbered = 0;
      for (size_t k = 0; k < count; ++k) {
        if (remap[k] == numbered) first_of[numbered++] = k;
        first[index[k]] = index[first_of[remap[k]]];
      }
    }
  });
  return first;
}

// Each vertex's point, across all parts, numbered in the vertices' order,
// from the first vertex equal to each; the points, each at its first
// vertex's position, into `points`. On several cores each share of the
// vertices numbers its own first ones, from where the shares before it
// end, and the others then take their first one's number.
std::vector<uint32_t> point_numbers(const Vertices& vertices, const std::vector<uint32_t>& first,
                                    unsigned threads, std::vector<Vector>* points) {
  const size_t n = vertices.size();
  if (n < kParallelWeldFrom) threads = 1;
  auto share = [&](unsigned t) { return std::pair{n * t / threads, n * (t + 1) / threads}; };
  std::vector<size_t> from(threads + 1, 0);
  on_threads(threads, [&](unsigned t) {
    const auto [begin, end] = share(t);
    for (size_t i = begin; i < end; ++i) from[t + 1] += first[i] == i;
  });
  for (unsigned t = 0; t < threads; ++t) from[t + 1] += from[t];
  std::vector<uint32_t> ids(n);
  points->resize(from[threads]);
  on_threads(threads, [&](unsigned t) {
    const auto [begin, end] = share(t);
    size_t next = from[t];
    vertices.each(begin, end, [&](size_t i, const Vector& p) {
      if (first[i] != i) return;
      ids[i] = uint32_t(next);
      (*points)[next++] = p;
    });
  });
  // A first one lies before every vertex equal to it.
  on_threads(threads, [&](unsigned t) {
    const auto [begin, end] = share(t);
    for (size_t i = begin; i < end; ++i)
      if (first[i] != i) ids[i] = first[i] == kNone ? kNone : ids[first[i]];
  });
  return ids;
}

// A part of triangles only, one after the other, as a binary STL is:
// its faces go over on several cores.
bool only_triangles(const MeshPart& part) {
  return part.indices.size() == 3 * part.face_sizes.size() &&
         std::all_of(part.face_sizes.begin(), part.face_sizes.end(),
                     [](uint32_t size) { return size == 3; });
}

void add_triangles(const MeshPart& part, const uint32_t* ids, size_t count, int colour,
                   unsigned threads, FaceSet* out, Report* report) {
  const size_t faces = part.face_sizes.size();
  if (faces < kParallelWeldFrom) threads = 1;
  auto share = [&](unsigned t) {
    return std::pair{faces * t / threads, faces * (t + 1) / threads};
  };
  auto id = [&](size_t corner) {
    const uint32_t index = part.indices[corner];
    return index < count ? ids[index] : kNone;
  };
  auto good = [&](size_t f) {
    return id(3 * f) != kNone && id(3 * f + 1) != kNone && id(3 * f + 2) != kNone;
  };
  std::vector<size_t> from(threads + 1, 0);
  on_threads(threads, [&](unsigned t) {
    const auto [begin, end] = share(t);
    for (size_t f = begin; f < end; ++f) from[t + 1] += good(f);
  });
  for (unsigned t = 0; t < threads; ++t) from[t + 1] += from[t];
  const size_t first_face = out->count(), first_index = out->indices.size();
  out->sizes.resize(first_face + from[threads], 3);
  out->colours.resize(first_face + from[threads], int8_t(colour));
  out->starts.resize(first_face + from[threads]);
  out->indices.resize(first_index + 3 * from[threads]);
  on_threads(threads, [&](unsigned t) {
    const auto [begin, end] = share(t);
    size_t k = from[t];
    for (size_t f = begin; f < end; ++f) {
      if (!good(f)) continue;
      out->starts[first_face + k] = uint32_t(first_index + 3 * k);
      for (size_t c = 0; c < 3; ++c) out->indices[first_index + 3 * k + c] = id(3 * f + c);
      ++k;
    }
  });
  report->bad_faces += long(faces - from[threads]);
}

// The part's faces over the points; a face with an index out of range or a
// point that is not finite is left out, and counted.
void add_faces(const MeshPart& part, const uint32_t* ids, size_t count, int colour, FaceSet* out,
               Report* report) {
  std::vector<uint32_t> face;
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
      const uint32_t id = index < count ? ids[index] : kNone;
      good = good && id != kNone;
      face.push_back(id);
    }
    at += size;
    if (!good) {
      ++report->bad_faces;
    } else if (size >= 2) {
      out->add(face.data(), size, colour);
    }
  }
}

// The parts' faces over welded points.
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
  const std::vector<uint32_t> ids =
      point_numbers(vertices, first_equal(vertices, threads), threads, points);
  if (owned != nullptr)
    for (MeshPart& part : owned->parts) std::vector<Vector>().swap(part.positions);

  FaceSet out;
  out.sizes.reserve(faces);
  out.starts.reserve(faces);
  out.colours.reserve(faces);
  out.indices.reserve(indices);
  size_t base = 0;  // the part's first vertex in `ids`
  for (size_t p = 0; p < model.parts.size(); ++p) {
    const MeshPart& part = model.parts[p];
    const size_t count = vertices.count(p);
    const int colour = part.colour >= 0 && part.colour < 16 ? part.colour : -1;
    if (only_triangles(part))
      add_triangles(part, ids.data() + base, count, colour, threads, &out, report);
    else
      add_faces(part, ids.data() + base, count, colour, &out, report);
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
  // A model of many polygons is most likely simplified: its cut into
  // triangles for the simplifier is made beside the edges, on a core of
  // its own.
  Cut cut;
  Rethrow cut_error;
  std::jthread cutting;
  if (thread_count(options) > 1 && faces.count() >= kCutBesideFrom) {
    cutting = std::jthread([&] {
      auto work = [&] { cut = cut_into_triangles(faces); };
      cut_error.run(work);
    });
  }
  // In key order for the tally: a model that is simplified needs no order
  // of the whole model's edges.
  EdgeList list = extract_edges(faces, welded, rule, thread_count(options), false);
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
    std::vector<Edge>().swap(list.edges);  // only its counts are wanted now
    if (cutting.joinable()) {
      cutting.join();
      cut_error.rethrow();
    } else {
      cut = cut_into_triangles(faces);
    }
    Simplified s = simplify_to_fit(std::move(cut), welded, rule, options.colours, all, aim,
                                   kMaxPoints, options.progress);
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
  } else {
    in_face_order(list, faces.count());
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
