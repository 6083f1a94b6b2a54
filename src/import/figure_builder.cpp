// From the parts of a model to a figure: welding, edges, fitting, size.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "import/edge_set.h"
#include "import/model_axes.h"
#include "import/model_import.h"

namespace model_import {

namespace {

constexpr uint32_t kNone = std::numeric_limits<uint32_t>::max();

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
    const std::array<uint32_t, 3> bits = {bits_of(p.x), bits_of(p.y), bits_of(p.z)};
    __builtin_prefetch(&slots_[hash(bits) & (slots_.size() - 1)]);
  }

  uint32_t add(const Vector& p) {
    if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.z)) return kNone;
    const std::array<uint32_t, 3> bits = {bits_of(p.x), bits_of(p.y), bits_of(p.z)};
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
  static uint32_t bits_of(float f) {
    if (f == 0.0f) f = 0.0f;
    uint32_t u;
    std::memcpy(&u, &f, sizeof u);
    return u;
  }
  static size_t hash(const std::array<uint32_t, 3>& k) {
    uint64_t h = k[0] * 0x9E3779B97F4A7C15ull;
    h ^= (h >> 29) + k[1] * 0xBF58476D1CE4E5B9ull;
    h ^= (h >> 31) + k[2] * 0x94D049BB133111EBull;
    return size_t(h ^ (h >> 32));
  }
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

// The parts' faces over welded points. A face with an index out of range or
// a point that is not finite is left out, and counted.
FaceSet weld(const Model& model, std::vector<Vector>* points, Report* report) {
  size_t vertices = 0, indices = 0, faces = 0;
  for (const MeshPart& part : model.parts) {
    vertices += part.positions.size();
    indices += part.indices.size();
    faces += part.face_sizes.size();
  }
  // Files of separate triangles (STL) repeat every corner about six times;
  // a quarter of the vertices is room enough to start with, and the table
  // doubles when it is not.
  Welder welder(std::min<size_t>(vertices / 4, size_t(1) << 26));
  FaceSet out;
  out.sizes.reserve(faces);
  out.starts.reserve(faces);
  out.colours.reserve(faces);
  out.indices.reserve(indices);
  std::vector<uint32_t> ids, face;
  for (const MeshPart& part : model.parts) {
    ids.resize(part.positions.size());
    // The table is far larger than the caches: the slot of a vertex some
    // way ahead is fetched while this one is looked up.
    constexpr size_t kAhead = 16;
    const size_t n = part.positions.size();
    for (size_t i = 0; i < n; ++i) {
      if (i + kAhead < n) welder.prefetch(part.positions[i + kAhead]);
      ids[i] = welder.add(part.positions[i]);
    }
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
        const uint32_t id = index < ids.size() ? ids[index] : kNone;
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
  }
  report->merged_points = long(vertices) - long(welder.points.size());
  *points = std::move(welder.points);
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

Result build_figure(const Model& model, const Options& options) {
  Result result;
  Report& report = result.report;
  size_t vertices = 0;
  for (const MeshPart& part : model.parts) vertices += part.positions.size();
  if (vertices >= size_t(std::numeric_limits<int32_t>::max())) {
    result.error = "too many vertices (" + std::to_string(vertices) + ")";
    return result;
  }
  std::vector<Vector> welded;
  const FaceSet faces = weld(model, &welded, &report);
  const EdgeRule rule = edge_rule(options);
  EdgeList list = extract_edges(faces, welded, rule);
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
    Simplified s = simplify_to_fit(faces, welded, rule, options.colours, all, aim, kMaxPoints);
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
