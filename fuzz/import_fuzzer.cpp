// Arbitrary meshes into the figure builder: welding, edges, the feature
// angle, colours and the fitting to the figure's limits. A mesh either
// gives a figure that keeps every rule of the figure file, or a reason.
//
// Input: an options byte, the feature angle, the line aim, then parts. A
// part is a small list of points (their coordinates drawn from values that
// weld, and from ones that must not: NaN, infinities, -0), faces of 0 to 5
// indices (some out of range), or a generated grid of up to 80 x 80
// squares, folded by the input, large enough to need simplifying.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <set>
#include <string>

#include "import/model_import.h"

namespace {

// Turns the fuzzer's raw bytes into choices. Reading past the end gives 0 instead of failing, so a
// truncated input still decodes to a complete mesh: a part cut short gets zero counts or zero
// indices. Since zeros never run out, a loop that consumes parts has to stop on empty().
class Bytes {
 public:
  Bytes(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  bool empty() const { return at_ >= size_; }
  uint8_t next() { return at_ < size_ ? data_[at_++] : 0; }

 private:
  const uint8_t* data_;
  size_t size_, at_ = 0;
};

// Bytes 0 to 15 pick a special value. The rest map to eighths, from -15 for byte 16 through 0 for
// 136 to 14.875 for 255. Eighths are exact in a float, so equal bytes give identical coordinates
// that can weld.
float coordinate(uint8_t b) {
  static const float special[] = {0.0f,
                                  -0.0f,
                                  1.0f,
                                  -1.0f,
                                  0.5f,
                                  1e30f,
                                  -1e30f,
                                  1e-30f,
                                  std::numeric_limits<float>::quiet_NaN(),
                                  std::numeric_limits<float>::infinity(),
                                  -std::numeric_limits<float>::infinity(),
                                  std::numeric_limits<float>::denorm_min(),
                                  3.4e38f,
                                  -3.4e38f,
                                  1e-7f,
                                  7.0f};
  return b < 16 ? special[b] : float(int(b) - 136) / 8.0f;
}

// Aborting is what makes libFuzzer record the input as a crash; a plain return would count as a
// pass.
[[noreturn]] void fault(const char* what) {
  std::fprintf(stderr, "import_fuzzer: %s\n", what);
  std::abort();
}

void check(bool ok, const char* what) {
  if (!ok) fault(what);
}

model_import::MeshPart small_part(Bytes& in) {
  model_import::MeshPart part;
  const int points = in.next() % 24;
  for (int i = 0; i < points; ++i) {
    // Separate declarators are evaluated left to right. Calls placed directly in the argument list
    // could run in any order, and a saved input could then decode to another mesh.
    const float x = coordinate(in.next()), y = coordinate(in.next()), z = coordinate(in.next());
    part.positions.emplace_back(x, y, z);
  }
  const int faces = in.next() % 32;
  for (int f = 0; f < faces; ++f) {
    // Sizes 0 to 2 are degenerate faces, kept on purpose. Indices run to 25 while a part has at
    // most 23 points, so 23 to 25 are out of range in every part.
    const uint32_t size = in.next() % 6;
    part.face_sizes.push_back(size);
    for (uint32_t k = 0; k < size; ++k) part.indices.push_back(in.next() % 26);
  }
  // Now and then sizes that run past the indices.
  if (in.next() == 0xEE) part.face_sizes.push_back(9);
  return part;
}

model_import::MeshPart grid_part(Bytes& in) {
  model_import::MeshPart part;
  // Both counts are squares, from 2 to 80, so the largest grid has 81 x 81 = 6561 points.
  const int n = 2 + in.next() % 79, m = 2 + in.next() % 79;
  const float fold = float(in.next()) / 16.0f, wave = float(in.next()) / 64.0f;
  const bool quads = in.next() & 1;
  for (int i = 0; i <= n; ++i)
    for (int j = 0; j <= m; ++j)
      part.positions.emplace_back(float(i), float(j),
                                  std::sin(float(i) * wave) * fold + (i > n / 2 ? fold * j : 0));
  // A row holds m + 1 points, one more than its squares: with m = 2, at(1, 0) is 3.
  auto at = [&](int i, int j) { return uint32_t(i * (m + 1) + j); };
  for (int i = 0; i < n; ++i) {
    for (int j = 0; j < m; ++j) {
      if (quads) {
        part.face_sizes.push_back(4);
        part.indices.insert(part.indices.end(),
                            {at(i, j), at(i + 1, j), at(i + 1, j + 1), at(i, j + 1)});
      } else {
        // Both triangles run the same way round and share the diagonal from (i, j) to (i + 1, j +
        // 1).
        part.face_sizes.insert(part.face_sizes.end(), {3, 3});
        part.indices.insert(part.indices.end(), {at(i, j), at(i + 1, j), at(i + 1, j + 1), at(i, j),
                                                 at(i + 1, j + 1), at(i, j + 1)});
      }
    }
  }
  return part;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Bytes in(data, size);
  model_import::Options options;
  const uint8_t flags = in.next();
  options.colours = flags & 1;
  options.keep_units = flags & 2;
  // The angle byte is consumed only when its flag is set, so this flag shifts the meaning of every
  // later byte.
  options.feature_angle = flags & 4 ? double(in.next() % 181) : -1.0;
  options.all_edges = flags & 16;
  // The top three bits give 0 to 7; both 0 and 7 leave the default direction. Otherwise pairs
  // share an axis, odd being positive: 4 gives axis 1, sign -1.
  if (const int up = (flags >> 5) % 7; up > 0)
    options.up = model_import::Direction{(up - 1) / 2, up % 2 ? 1 : -1};
  const int aim_byte = in.next();
  // The aim ranges from 1 to 7396 entries. Its byte is read even when the flag is off.
  options.max_lines = flags & 8 ? 1 + aim_byte * 29 : model_import::kMaxShownEntries;

  model_import::Model model;
  for (int parts = 0; parts < 6 && !in.empty(); ++parts) {
    const uint8_t kind = in.next();
    model_import::MeshPart part = kind % 5 == 0 ? grid_part(in) : small_part(in);
    part.colour = int(kind >> 3) - 8;  // -8 .. 23: some outside the palette
    model.parts.push_back(std::move(part));
  }

  const model_import::Result r = model_import::build_figure(model, options);
  if (!r.ok) {
    check(!r.error.empty(), "a refusal without a reason");
    return 0;
  }
  const model_import::FigureData& f = r.figure;
  const int n = int(f.points.size());
  check(n >= 2 && n <= model_import::kMaxPoints, "point count outside the loader's limits");
  check(!f.lines.empty() && int(f.lines.size()) <= options.max_lines,
        "more line entries than the aim");
  check(r.report.points == n && r.report.lines == int(f.lines.size()),
        "the report's counts differ");
  // Pairs are stored smaller index first, so 5-2 after 2-5 counts as a repeat.
  std::set<std::pair<int, int>> seen;
  std::set<int> colours;
  std::vector<bool> used(size_t(n), false);
  for (const Line& l : f.lines) {
    // A from of -1 marks a colour entry whose to is the colour. It must be skipped before the
    // index checks, as it names no points.
    if (l.from == -1) {
      check(options.colours, "a colour entry with colours off");
      check(l.to >= 0 && l.to < 16, "a colour outside the palette");
      check(colours.insert(l.to).second, "a colour entry twice");
      continue;
    }
    // Has to pass before used is indexed below.
    check(l.from >= 0 && l.from < n && l.to >= 0 && l.to < n, "an index outside the points");
    check(l.from != l.to, "a line from a point to itself");
    check(seen.insert({std::min(l.from, l.to), std::max(l.from, l.to)}).second, "a line twice");
    used[size_t(l.from)] = used[size_t(l.to)] = true;
  }
  for (int i = 0; i < n; ++i) check(used[size_t(i)], "a point that no line uses");
  for (const Vector& p : f.points) {
    check(std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z), "a point not finite");
    // The distance limit holds only when the figure is fitted; with keep_units the size is the
    // model's own. The small margin allows for float rounding.
    if (!options.keep_units)
      check(std::hypot(double(p.x), double(p.y), double(p.z)) <= 1.0 + 1e-6,
            "a point beyond distance 1");
  }
  // The name passed in contains neither "nan" nor "inf", so it cannot trigger the search itself.
  const std::string text = model_import::figure_text(f, "fuzz");
  check(text.find("nan") == std::string::npos && text.find("inf") == std::string::npos,
        "a number the loader cannot read");
  return 0;
}
