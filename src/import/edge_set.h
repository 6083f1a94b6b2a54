// Inside the import room: the welded faces and the edges taken from them,
// shared by the figure builder and the simplifier.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "import/model_import.h"
#include "math/vector.h"

namespace model_import {

// Faces over the welded points: a size of two is a line primitive, three or
// more a polygon. `hidden` holds, sorted, the keys of edges that no face
// of the model has (the diagonals of polygons cut into triangles).
struct FaceSet {
  std::vector<uint32_t> sizes;
  std::vector<uint32_t> starts;
  std::vector<uint32_t> indices;
  std::vector<int8_t> colours;
  std::vector<uint64_t> hidden;

  void add(const uint32_t* face, uint32_t size, int colour) {
    sizes.push_back(size);
    starts.push_back(uint32_t(indices.size()));
    indices.insert(indices.end(), face, face + size);
    colours.push_back(int8_t(colour));
  }
  size_t count() const { return sizes.size(); }
};

inline uint64_t edge_key(uint32_t a, uint32_t b) {
  return a < b ? (uint64_t(a) << 32) | b : (uint64_t(b) << 32) | a;
}

struct Edge {
  uint32_t a, b;  // welded points, a < b
  uint32_t first_face;
  int colour;  // the colour of the first face that has it
};

struct EdgeList {
  std::vector<Edge> edges;  // in the order of their first faces
  long duplicates = 0;
  long feature_dropped = 0;
  long joined = 0;  // straight runs made one line
};

// Which edges of exactly two polygons stay: with an angle of 0 or more,
// those where the normals differ by more than that many degrees. Under a
// `flat` rule only an edge inside a flat area goes: between two faces of
// one colour on either side of it (they run along it in opposite ways; two
// that run the same way lie on top of each other), and straight runs of
// kept edges are joined, but never through a line primitive.
struct EdgeRule {
  double angle = -1;  // degrees; below 0 every edge stays
  bool flat = false;
};

// Every edge of every face once, but those the rule leaves out; in the
// order of their first faces unless `ordered` is false (then in key order,
// for a tally: the same edges).
EdgeList extract_edges(const FaceSet& faces, const std::vector<Vector>& points,
                       const EdgeRule& rule, unsigned threads = 1, bool ordered = true);

// Edges in key order put in the order of their first faces, as
// extract_edges() gives them.
void in_face_order(EdgeList& list, size_t n_faces);

// How many line entries the edges make, with one colour entry for each
// colour (when colours are written) and how many points they use.
struct Tally {
  long entries = 0;
  long points = 0;
};
Tally tally(const EdgeList& list, size_t n_points, bool colours);

}  // namespace model_import

namespace model_import {

// The polygons cut into fans of triangles for the simplifier, one index
// list per colour (no colour first, then the 16 palette colours), the line
// primitives beside them, and the diagonals the fans add that are no edge
// of any face, sorted.
struct Cut {
  std::array<std::vector<uint32_t>, 17> triangles;
  FaceSet lines;
  std::vector<uint64_t> hidden;
};
Cut cut_into_triangles(const FaceSet& faces);

// Fewer triangles until the figure fits: at most `aim` line entries and
// the loader's points. The simplifier works on the cut of the faces and
// the edges are taken again from what it leaves; line primitives stay as
// they are. `all` is the tally of the whole model's edges.
struct Simplified {
  bool ok = false;
  EdgeList list;
  long triangles_before = 0, triangles_after = 0;
};
Simplified simplify_to_fit(Cut cut, const std::vector<Vector>& points, const EdgeRule& rule,
                           bool colours, const Tally& all, long aim, long max_points,
                           const Progress& progress = {});

}  // namespace model_import
