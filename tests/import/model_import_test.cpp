// The importer's steps on shapes whose points and edges can be counted.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <set>
#include <utility>
#include <vector>

#include "import_testing.h"
#include "platform/palette.h"

using model_import::FigureData;
using model_import::Model;
using model_import::Options;
using model_import::Result;

namespace {

// Checks the model importer from file text or hand-built parts to the finished figure. The helpers
// write small shapes in OBJ, STL or glTF, or fill a Model directly; read_model turns a file into a
// Model, and build_figure turns that into points, lines and a report of what was merged or
// dropped. Expected counts are worked out from the geometry, so a wrong weld or a lost edge shows
// as a wrong number. expect_well_formed holds the rules that do not depend on the shape, and the
// last tests cover names, directions and the wording of the report.
Result import_text(const std::string& name, const std::string& text, const Options& options = {}) {
  const std::string path = write_file(test_folder(), name, text);
  Model model;
  std::string error;
  Result r;
  // A model that failed to read never reaches build_figure. The prefix tells such an error from
  // one that build_figure gives itself.
  if (!model_import::read_model(path, &model, &error)) {
    r.error = "read: " + error;
    return r;
  }
  return model_import::build_figure(model, options);
}

// What every figure must be: indices within its points, no line from a
// point to itself, no line twice, colours of the palette, finite points.
void expect_well_formed(const FigureData& f) {
  // Pairs go in with the smaller index first, so a line from 2 to 1 collides with one from 1 to 2.
  std::set<std::pair<int, int>> seen;
  for (const Line& l : f.lines) {
    // An entry with from at -1 is no line but a change of colour, and its to is a palette index
    // from 0 to 15. It has to be passed over before the index checks, which would reject the -1.
    if (l.from == -1) {
      EXPECT_GE(l.to, 0);
      EXPECT_LT(l.to, 16);
      continue;
    }
    // ASSERT leaves this function at the first bad index, and it must: the loops below use from
    // and to as subscripts of a vector. The test that called goes on all the same.
    ASSERT_GE(l.from, 0);
    ASSERT_LT(size_t(l.from), f.points.size());
    ASSERT_GE(l.to, 0);
    ASSERT_LT(size_t(l.to), f.points.size());
    EXPECT_NE(l.from, l.to);
    EXPECT_TRUE(seen.insert({std::min(l.from, l.to), std::max(l.from, l.to)}).second)
        << "line " << l.from << " " << l.to << " twice";
  }
  // Welding and dropping edges can leave points behind that nothing refers to, so each point must
  // be the end of at least one line.
  std::vector<bool> used(f.points.size(), false);
  for (const Line& l : f.lines)
    if (l.from >= 0) used[size_t(l.from)] = used[size_t(l.to)] = true;
  EXPECT_EQ(std::count(used.begin(), used.end(), false), 0) << "points no line uses";
  for (const Vector& p : f.points)
    EXPECT_TRUE(std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z));
}

// Distance from the origin, not from the middle of the points, so a figure that is off centre
// shows up as well as one of the wrong scale. It gives 0 when there are no points.
double farthest(const FigureData& f) {
  double d = 0;
  for (const Vector& p : f.points)
    d = std::max(d, std::hypot(double(p.x), double(p.y), double(p.z)));
  return d;
}

// A glTF file with one triangle mesh that the given nodes all use.
std::string gltf_triangle(const std::vector<std::string>& node_transforms) {
  // Each transform string is pasted straight after the mesh number inside the node's braces. It
  // must therefore be empty or begin with a comma, as in ,"scale":[2,2,2].
  std::vector<unsigned char> buffer;
  const float positions[9] = {0, 0, 0, 1, 0, 0, 0, 1, 0};
  // The mesh uses three indices. The fourth is padding that brings the buffer from 42 to 44 bytes,
  // a multiple of four, and the second buffer view leaves it out with its length of 6.
  const uint16_t indices[4] = {0, 1, 2, 0};
  buffer.resize(sizeof positions + sizeof indices);
  std::memcpy(buffer.data(), positions, sizeof positions);
  // The indices start right after the nine floats, at byte 36. The byteOffset and byteLength
  // values in the text below are fixed to this layout and must change with it.
  std::memcpy(buffer.data() + sizeof positions, indices, sizeof indices);
  std::string nodes, list;
  for (size_t i = 0; i < node_transforms.size(); ++i) {
    nodes += std::string(i ? "," : "") + "{\"mesh\":0" + node_transforms[i] + "}";
    list += std::string(i ? "," : "") + std::to_string(i);
  }
  return "{\"asset\":{\"version\":\"2.0\"},\"scene\":0,\"scenes\":[{\"nodes\":[" + list +
         "]}],\"nodes\":[" + nodes +
         "],\"meshes\":[{\"primitives\":[{\"attributes\":{\"POSITION\":0},\"indices\":1}]}],"
         "\"buffers\":[{\"byteLength\":" +
         std::to_string(buffer.size()) + ",\"uri\":\"data:application/octet-stream;base64," +
         base64(buffer) +
         "\"}],\"bufferViews\":[{\"buffer\":0,\"byteOffset\":0,\"byteLength\":36},"
         "{\"buffer\":0,\"byteOffset\":36,\"byteLength\":6}],"
         "\"accessors\":[{\"bufferView\":0,\"componentType\":5126,\"count\":3,\"type\":\"VEC3\","
         "\"min\":[0,0,0],\"max\":[1,1,0]},"
         "{\"bufferView\":1,\"componentType\":5123,\"count\":3,\"type\":\"SCALAR\"}]}";
}

// Writes three vertices of its own for every triangle, even where corners coincide, so the
// importer has to weld them. OBJ counts vertices from 1: triangle 0 is "f 1 2 3" and triangle 1 is
// "f 4 5 6".
std::string obj_of(const std::vector<Triangle>& triangles) {
  std::string s;
  for (const Triangle& t : triangles)
    for (const Point& p : t) s += "v " + xyz(p) + "\n";
  for (size_t i = 0; i < triangles.size(); ++i)
    s += "f " + std::to_string(3 * i + 1) + " " + std::to_string(3 * i + 2) + " " +
         std::to_string(3 * i + 3) + "\n";
  return s;
}

// A square plate of side 4 with a square hole of side 2, in 8 triangles.
std::string plate_with_a_hole() {
  // Corner k of the outer ring faces corner k of the inner one. Both rings run the same way round,
  // so all the triangles wind alike.
  const Point outer[4] = {{0, 0, 0}, {4, 0, 0}, {4, 4, 0}, {0, 4, 0}};
  const Point inner[4] = {{1, 1, 0}, {3, 1, 0}, {3, 3, 0}, {1, 3, 0}};
  std::vector<Triangle> t;
  // Fills the strip between outer side k and inner side k, cut along the diagonal from outer[k] to
  // inner[n]. In all that makes 4 outer, 4 inner, 4 corner-to-corner and 4 diagonal edges: 16 with
  // every edge, 8 when those inside the flat area go.
  for (int k = 0; k < 4; ++k) {
    const int n = (k + 1) % 4;
    t.push_back({outer[k], outer[n], inner[n]});
    t.push_back({outer[k], inner[n], inner[k]});
  }
  return obj_of(t);
}

// A closed cylinder of 24 sides in triangles: each side cut in two, each
// end a fan round its centre.
std::string cylinder_stl() {
  constexpr int kSides = 24;
  std::vector<Triangle> t;
  // The modulo makes corner 24 the very same point as corner 0. Taking the cosine and sine of a
  // full turn instead would give slightly different coordinates, and the seam might not weld.
  auto at = [](int k, double z) {
    const double a = 2 * M_PI * (k % kSides) / kSides;
    return Point{std::cos(a), std::sin(a), z};
  };
  // The four triangles all wind outwards, which is why the bottom fan takes k + 1 before k and the
  // top fan the reverse. The 96 triangles have 144 edges and 50 points. By default the fans and
  // side diagonals go, and the two centres with them, leaving 48 rim edges, 24 upright ones and 48
  // points.
  for (int k = 0; k < kSides; ++k) {
    t.push_back({at(k, 0), at(k + 1, 0), at(k + 1, 2)});
    t.push_back({at(k, 0), at(k + 1, 2), at(k, 2)});
    t.push_back({Point{0, 0, 0}, at(k + 1, 0), at(k, 0)});
    t.push_back({Point{0, 0, 2}, at(k, 2), at(k + 1, 2)});
  }
  return stl_triangles(t);
}

// Two triangles on the edge from (0,0,0) to (0,1,0), the second folded up
// out of the first one's plane by `degrees`.
std::string folded_pair(double degrees) {
  // The fourth vertex is 1 away from the shared edge, so a height of tan(degrees) tilts its
  // triangle by just that angle. For 0.2 degrees the height is about 0.0035.
  const double h = std::tan(degrees * M_PI / 180);
  char s[200];
  // Twelve decimals keep the tiny heights apart from zero and from each other; for 0.05 degrees it
  // is about 0.00087. The two faces run along the shared edge in opposite directions, so they wind
  // alike and the fold is the one difference between their planes.
  std::snprintf(s, sizeof s, "v 0 0 0\nv 0 1 0\nv 1 0.5 0\nv -1 0.5 %.12f\nf 1 3 2\nf 1 2 4\n", h);
  return s;
}

// One row of the table of counted shapes. The number in lines takes in colour entries as well as
// real lines, since both stand in the figure's line list.
struct CountCase {
  const char* what;
  const char* file;
  std::string text;
  Options options;
  int points, lines;
};

Options with_colours(bool on) {
  Options o;
  o.colours = on;
  return o;
}

// The angle is in degrees. It is the bend between two faces from which their common edge counts as
// a feature; edges on the rim of a surface stay whatever the angle.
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

// Pure red and pure blue, which the palette has as entries 4 and 1. The file must be written as
// two.mtl, the name on the mtllib line of the models that use it.
const std::string two_colour_mtl = "newmtl red\nKd 1 0 0\nnewmtl blue\nKd 0 0 1\n";
// Two squares side by side that share one edge, each in its own material.
const std::string two_squares =
    "mtllib two.mtl\nv 0 0 0\nv 1 0 0\nv 2 0 0\nv 0 1 0\nv 1 1 0\nv 2 1 0\n"
    "usemtl red\nf 1 2 5 4\nusemtl blue\nf 2 3 6 5\n";

// GoogleTest finds this by argument lookup, so it must stay in the same namespace as CountCase.
// Without it a failing case would be shown as the raw bytes of the struct.
void PrintTo(const CountCase& c, std::ostream* os) { *os << c.what; }

class CountedShapes : public ::testing::TestWithParam<CountCase> {};

TEST_P(CountedShapes, GiveTheirPointsAndLines) {
  const CountCase& c = GetParam();
  const std::string dir = test_folder();
  // Written for every case, before the model is read, since an OBJ that names a material library
  // needs it beside it. The other shapes do not refer to it.
  write_file(dir, "two.mtl", two_colour_mtl);
  const std::string path = write_file(dir, c.file, c.text);
  Model model;
  std::string error;
  ASSERT_TRUE(model_import::read_model(path, &model, &error)) << error;
  const Result r = model_import::build_figure(model, c.options);
  ASSERT_TRUE(r.ok) << r.error;
  // The figure and the report are checked against the same numbers, so the report cannot drift
  // from what was really built.
  EXPECT_EQ(int(r.figure.points.size()), c.points);
  EXPECT_EQ(int(r.figure.lines.size()), c.lines);
  EXPECT_EQ(r.report.points, c.points);
  EXPECT_EQ(r.report.lines, c.lines);
  // These shapes are small enough to fit as they are. A simplified one could reach the right
  // counts by chance with the wrong edges.
  EXPECT_FALSE(r.report.simplified);
  expect_well_formed(r.figure);
}

// Some counts show a rule. Three faces on one edge give 1 + 3 * 2 = 7 lines: the edge stays
// although two of the faces are coplanar. The two squares have 4 + 4 - 1 = 7 lines and 2 colour
// entries. The scaled glTF triangle shares just the origin, so 3 + 3 - 1 = 5 points, and its sides
// that lie over the smaller ones still count, as lines are equal only when both ends are.
INSTANTIATE_TEST_SUITE_P(
    Models, CountedShapes,
    ::testing::Values(
        CountCase{"cube of quads: no diagonals", "cube.obj", cube_obj(), {}, 8, 12},
        CountCase{"STL tetrahedron, corners welded", "tetra.stl", tetrahedron_stl(), {}, 4, 6},
        CountCase{"line primitives kept, a polyline is not closed",
                  "lines.obj",
                  "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nl 1 2 3 4\n",
                  {},
                  4,
                  3},
        CountCase{"points alone add no lines",
                  "mixed.obj",
                  cube_obj("v 5 5 5\nv 6 6 6\np 1\np 2\n"),
                  {},
                  8,
                  12},
        CountCase{"unused vertices dropped", "unused.obj", "v 9 9 9\n" + cube_obj(), {}, 8, 12},
        CountCase{"a face and a line on the same edge: once",
                  "face_line.obj",
                  "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\nl 1 2\n",
                  {},
                  3,
                  3},
        CountCase{"two materials: a shared edge once, each colour once",
                  "two.obj",
                  two_squares,
                  {},
                  6,
                  7 + 2},
        CountCase{"--no-colours", "two.obj", two_squares, with_colours(false), 6, 7},
        CountCase{"fine box with a feature angle: its 12 edges", "box.obj", fine_box_obj(8),
                  feature(30), 8, 12},
        CountCase{"fine box with every edge", "box.obj", fine_box_obj(2), all_edges(), 26, 72},
        CountCase{"feature angle keeps outlines", "square.obj",
                  "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nf 1 2 3 4\n", feature(30), 4, 4},
        CountCase{"fine box by default: its 12 edges", "box.obj", fine_box_obj(8), {}, 8, 12},
        CountCase{"triangulated cube by default: its 12 edges",
                  "cube.stl",
                  stl_triangles(box_triangles({-1, -1, -1}, {1, 1, 1})),
                  {},
                  8,
                  12},
        CountCase{"triangulated cube with every edge", "cube.stl",
                  stl_triangles(box_triangles({-1, -1, -1}, {1, 1, 1})), all_edges(), 8, 18},
        CountCase{"plate with a hole by default: its two outlines",
                  "plate.obj",
                  plate_with_a_hole(),
                  {},
                  8,
                  8},
        CountCase{"plate with a hole with every edge", "plate.obj", plate_with_a_hole(),
                  all_edges(), 8, 16},
        CountCase{"cylinder by default: its curved side keeps its edges",
                  "cylinder.stl",
                  cylinder_stl(),
                  {},
                  48,
                  24 + 48},
        CountCase{"cylinder with every edge", "cylinder.stl", cylinder_stl(), all_edges(), 50, 144},
        CountCase{"folded by 0.2 degrees: the fold stays", "fold.obj", folded_pair(0.2), {}, 4, 5},
        CountCase{"folded by 0.05 degrees: flat", "fold.obj", folded_pair(0.05), {}, 4, 4},
        CountCase{"an edge of three faces stays, two of them in one plane",
                  "fin.obj",
                  "v 0 0 0\nv 0 1 0\nv 1 0.5 0\nv -1 0.5 0\nv 0 0.5 1\n"
                  "f 1 3 2\nf 1 2 4\nf 1 2 5\n",
                  {},
                  5,
                  7},
        CountCase{"the same face twice: on top of each other, not a flat area",
                  "twice.obj",
                  "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\nf 1 2 3\n",
                  {},
                  3,
                  3},
        CountCase{"a straight polyline stays in its pieces",
                  "polyline.obj",
                  "v 0 0 0\nv 1 0 0\nv 2 0 0\nv 2 1 0\nl 1 2 3 4\n",
                  {},
                  4,
                  3},
        CountCase{"glTF mesh used by two nodes: twice",
                  "two_nodes.gltf",
                  gltf_triangle({",\"translation\":[0,0,0]", ",\"translation\":[5,0,0]"}),
                  {},
                  6,
                  6},
        CountCase{"glTF nodes with the same place: welded",
                  "same_place.gltf",
                  gltf_triangle({"", ""}),
                  {},
                  3,
                  3},
        CountCase{"glTF node scaled: the corner at the origin shared",
                  "flat.gltf",
                  gltf_triangle({"", ",\"scale\":[2,2,2]"}),
                  {},
                  5,
                  6}),
    [](const auto& info) {
      // GoogleTest accepts only letters, digits and underscores in these names, so "--no-colours"
      // becomes "__no_colours". Names must also be unique within the suite: two descriptions that
      // differ in nothing but punctuation would clash.
      std::string name;
      for (const char* p = info.param.what; *p; ++p)
        name += std::isalnum((unsigned char)*p) ? *p : '_';
      return name;
    });

TEST(Colours, MaterialsTakeTheNearestPaletteColour) {
  const std::string dir = test_folder();
  write_file(dir, "two.mtl", two_colour_mtl);
  Model model;
  std::string error;
  ASSERT_TRUE(model_import::read_model(write_file(dir, "two.obj", two_squares), &model, &error))
      << error;
  const Result r = model_import::build_figure(model, {});
  ASSERT_TRUE(r.ok) << r.error;
  // Red first, as the file has it: its four lines, then blue's three.
  ASSERT_EQ(r.figure.lines.size(), 9u);
  // A colour entry stands before the lines it applies to: red at 0, its lines at 1 to 4, blue at
  // 5, its lines at 6 to 8. Blue has three because the shared edge is already among red's.
  EXPECT_EQ(r.figure.lines[0].from, -1);
  EXPECT_EQ(r.figure.lines[0].to, 4);
  EXPECT_EQ(r.figure.lines[5].from, -1);
  EXPECT_EQ(r.figure.lines[5].to, 1);
}

TEST(Colours, NearestPaletteColour) {
  // The last case, 2, -1, -1, lies outside the range 0 to 1 and must still come out as red, 4.
  struct Case {
    float r, g, b;
    int colour;
  } cases[] = {{0, 0, 0, 0},          {1, 1, 1, 15},         {1, 0, 0, 4},
               {0, 0, 1, 1},          {0.6f, 0.6f, 0.6f, 7}, {1, 1, 0.3f, 14},
               {0.3f, 0.3f, 0.3f, 8}, {0.66f, 0.33f, 0, 6},  {2, -1, -1, 4}};
  for (const Case& c : cases)
    EXPECT_EQ(model_import::nearest_palette_colour(c.r, c.g, c.b), c.colour)
        << c.r << " " << c.g << " " << c.b;
  // Each palette colour is its own nearest.
  for (int i = 0; i < 16; ++i) {
    // Palette components run from 0 to 255 and the function takes 0 to 1. This holds only while
    // the 16 colours all differ, as two equal ones could not both give their own index.
    const Rgb& p = kDefaultPalette[i];
    EXPECT_EQ(model_import::nearest_palette_colour(p.r / 255.0f, p.g / 255.0f, p.b / 255.0f), i);
  }
}

TEST(Size, CentredAndScaledToTheUnitSphere) {
  // A box from (10, 20, 30) to (14, 22, 31): its centre goes to the origin
  // and its corners to distance 1.
  const std::string text =
      "v 10 20 30\nv 14 20 30\nv 14 22 30\nv 10 22 30\nv 10 20 31\nv 14 20 31\nv 14 22 31\nv 10 22 "
      "31\n"
      "f 1 2 3 4\nf 5 6 7 8\n";
  // The box measures 4 by 2 by 1 round the centre (12, 20 + 1, 30.5). Half its diagonal is the
  // root of 4 + 1 + 0.25, about 2.29, so everything is divided by that to bring the corners to
  // distance 1.
  const Result r = import_text("offset.obj", text);
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_NEAR(farthest(r.figure), 1.0, 1e-6);
  float lo[3] = {1e9f, 1e9f, 1e9f}, hi[3] = {-1e9f, -1e9f, -1e9f};
  for (const Vector& p : r.figure.points) {
    const float c[3] = {p.x, p.y, p.z};
    for (int k = 0; k < 3; ++k) lo[k] = std::min(lo[k], c[k]), hi[k] = std::max(hi[k], c[k]);
  }
  // On a centred axis the lowest and highest values are opposites, so their sum is zero. This
  // tests the middle of the bounding box, not the average of the points.
  for (int k = 0; k < 3; ++k) EXPECT_NEAR(lo[k] + hi[k], 0.0, 1e-6) << "axis " << k;

  Options keep;
  keep.keep_units = true;
  const Result kept = import_text("offset.obj", text, keep);
  ASSERT_TRUE(kept.ok);
  // Exact comparison is right here: with the units kept nothing is moved or scaled, and whole
  // numbers of this size are exact in a float. The subscripts also rely on the points staying in
  // file order, with (14, 22, 31) at 6.
  EXPECT_EQ(kept.figure.points[0].x, 10.0f);
  EXPECT_EQ(kept.figure.points[6].y, 22.0f);
  EXPECT_EQ(kept.figure.points[6].z, 31.0f);

  // Asked to, it turns them still, exactly: Z up puts z up and the front,
  // now -Y, to the viewer at -Z.
  keep.up = model_import::Direction{2, 1};
  // The corner (14, 22, 31) becomes (-14, 31, 22), that is (-x, z, y). The minus on x keeps this a
  // rotation; swapping y and z alone would mirror the model.
  const Result turned = import_text("offset.obj", text, keep);
  ASSERT_TRUE(turned.ok);
  EXPECT_EQ(turned.figure.points[6].x, -14.0f);
  EXPECT_EQ(turned.figure.points[6].y, 31.0f);
  EXPECT_EQ(turned.figure.points[6].z, 22.0f);
}

// Parts built by hand, as the reader gives them.
model_import::MeshPart part(std::vector<Vector> positions, std::vector<uint32_t> sizes,
                            std::vector<uint32_t> indices, int colour = -1) {
  // Faces take their corners from indices one after another, as many as their entry in sizes says:
  // 3 is a triangle, 2 a line and 1 a lone point. With the colour left at -1 the part brings no
  // colour entry.
  model_import::MeshPart p;
  p.positions = std::move(positions);
  p.face_sizes = std::move(sizes);
  p.indices = std::move(indices);
  p.colour = colour;
  return p;
}

TEST(Welding, EqualPositionsAcrossPartsAreOnePoint) {
  Model m;
  // Six corners less 2 merged give 4 points, and six edges less 1 duplicate give 5 lines. The
  // shared edge is expected to stay though both triangles lie in z = 0; they run along it in the
  // same direction, so they wind opposite ways.
  m.parts.push_back(part({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {3}, {0, 1, 2}));
  // The same corner, once as -0: one point; the shared edge once.
  m.parts.push_back(part({{-0.0f, 0, 0}, {1, 0, 0}, {0, -1, 0}}, {3}, {0, 1, 2}));
  const Result r = model_import::build_figure(m, {});
  ASSERT_TRUE(r.ok) << r.error;
  // Zero and minus zero compare equal but differ in their bits, so welding by raw bytes would give
  // 5 points here.
  EXPECT_EQ(r.figure.points.size(), 4u);
  EXPECT_EQ(r.figure.lines.size(), 5u);
  EXPECT_EQ(r.report.merged_points, 2);
  EXPECT_EQ(r.report.duplicate_edges, 1);
  expect_well_formed(r.figure);
}

TEST(Welding, FaultyFacesAreLeftOutAndCounted) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  Model m;
  // The sizes ask for 3 + 3 + 3 + 5 = 14 indices and there are 11. The faces read 0 1 2, then 0 1
  // 3, then 0 1 9, and the last finds two of its five. One sound triangle is left, with its 3
  // points and 3 lines.
  m.parts.push_back(part({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {nan, 0, 0}}, {3, 3, 3, 5},
                         {0, 1, 2, 0, 1, 3, 0, 1, 9, 0, 1}));
  const Result r = model_import::build_figure(m, {});
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(r.figure.points.size(), 3u);
  EXPECT_EQ(r.figure.lines.size(), 3u);
  EXPECT_EQ(r.report.bad_faces,
            3);  // a point not finite, an index past the end, sizes past the indices
}

struct RefusalCase {
  const char* what;
  Model model;
  const char* words;  // part of the message
};

// Makes n lines through n + 1 points. Since x grows with each step no two points are equal, so
// nothing welds and the counts stay exactly as given.
Model line_strip(int n) {
  model_import::MeshPart p;
  for (int i = 0; i <= n; ++i) p.positions.emplace_back(float(i), float(i % 7), 0.0f);
  for (int i = 0; i < n; ++i) {
    p.face_sizes.push_back(2);
    p.indices.insert(p.indices.end(), {uint32_t(i), uint32_t(i + 1)});
  }
  Model m;
  m.parts.push_back(std::move(p));
  return m;
}

TEST(Refusals, SayWhyAndGiveTheCounts) {
  // Faces of one corner are points, which have no edge to draw.
  Model points_only;
  points_only.parts.push_back(part({{0, 0, 0}, {1, 1, 1}}, {1, 1}, {0, 1}));
  Model degenerate;  // every corner in one place
  // The three corners weld into one point, so each side would run from that point to itself and
  // none is left.
  degenerate.parts.push_back(part({{1, 1, 1}, {1, 1, 1}, {1, 1, 1}}, {3}, {0, 1, 2}));
  // The last row is too large but is refused, not simplified: its entries are lines, with no
  // triangles to reduce. The message has to carry both counts.
  const RefusalCase cases[] = {
      {"nothing", Model{}, "no edges"},
      {"points only", points_only, "no edges"},
      {"a face without extent", degenerate, "no edges"},
      {"too many line primitives", line_strip(8000), "8000 line entries and 8001 points"},
  };
  for (const RefusalCase& c : cases) {
    const Result r = model_import::build_figure(c.model, {});
    EXPECT_FALSE(r.ok) << c.what;
    EXPECT_NE(r.error.find(c.words), std::string::npos) << c.what << ": " << r.error;
  }
}

TEST(Fitting, LinePrimitivesThatFitAreKeptWhole) {
  // Together with the refusal of 8000 lines this brackets the default limit: 5000 must pass with
  // nothing dropped or merged.
  const Result r = model_import::build_figure(line_strip(5000), {});
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(r.figure.lines.size(), 5000u);
  EXPECT_EQ(r.figure.points.size(), 5001u);
}

TEST(Fitting, AFineSphereIsSimplifiedToFitEveryView) {
  const std::string dir = test_folder();
  Model model;
  std::string error;
  ASSERT_TRUE(model_import::read_model(write_file(dir, "sphere.obj", sphere_obj(100, 200)), &model,
                                       &error));
  struct Case {
    int max_lines;
  } cases[] = {{model_import::kMaxShownEntries}, {1000}, {40}};
  for (const Case& c : cases) {
    // Keeping all edges also makes the count before simplifying predictable: each of the 200
    // slices has 100 edges from pole to pole and 99 on the rings between, so 200 * 199 = 39800.
    Options o = all_edges();  // the fans round the poles are flat within the default's angle
    o.max_lines = c.max_lines;
    const Result r = model_import::build_figure(model, o);
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_TRUE(r.report.simplified);
    EXPECT_EQ(r.report.edges_before, 200 * 199);
    EXPECT_LE(int(r.figure.lines.size()), c.max_lines);
    // The lower bound stops a simplifier that overshoots from passing. With a limit of 40 the
    // result must have between 20 and 40 lines.
    EXPECT_GE(int(r.figure.lines.size()), c.max_lines / 2) << "kept as many lines as fit";
    EXPECT_LE(int(r.figure.points.size()), model_import::kMaxPoints);
    EXPECT_LT(r.report.triangles_after, r.report.triangles_before);
    expect_well_formed(r.figure);
    // Still a sphere: every point near the unit sphere, its farthest at 1.
    EXPECT_NEAR(farthest(r.figure), 1.0, 1e-6);
    // The bound is loose because a sphere of at most 40 lines is very coarse. It catches points
    // pulled towards the middle when corners are joined.
    for (const Vector& p : r.figure.points)
      EXPECT_GT(std::hypot(double(p.x), double(p.y), double(p.z)), 0.5) << "a point fell inside";
  }
}

TEST(Fitting, TooManyPointsAloneIsSimplifiedToo) {
  // Few enough lines with the feature angle, but a fine mesh has far too
  // many points before it.
  const std::string dir = test_folder();
  Model model;
  std::string error;
  ASSERT_TRUE(
      model_import::read_model(write_file(dir, "box.obj", fine_box_obj(40)), &model, &error));
  // A side cut 40 by 40 gives 6 * 1600 + 2 = 9602 points and 18 * 1600 = 28800 edges in triangles.
  // All but the 12 box edges go, and with them all but 8 points.
  const Result r = model_import::build_figure(model, feature(30));
  ASSERT_TRUE(r.ok) << r.error;
  // This depends on the order of steps: flat edges and the points they leave unused must go before
  // the size is judged, or the box would be simplified for nothing.
  EXPECT_FALSE(r.report.simplified) << "unused points are dropped, not simplified";
  EXPECT_EQ(r.figure.points.size(), 8u);
  EXPECT_EQ(r.figure.lines.size(), 12u);
  EXPECT_GT(r.report.feature_dropped, 1000);
}

TEST(Fitting, SimplifyingKeepsEachPartsColour) {
  const std::string dir = test_folder();
  write_file(dir, "two.mtl", two_colour_mtl);
  // Two fine hemispheres of different colours.
  std::string text = "mtllib two.mtl\nusemtl red\n" + sphere_obj(60, 120);
  // The red part is a sphere and the blue one a box. The lines put before the sphere's text add no
  // vertices, so its face numbers still hold.
  Model model;
  std::string error;
  ASSERT_TRUE(model_import::read_model(write_file(dir, "red.obj", text), &model, &error));
  Model blue;
  ASSERT_TRUE(model_import::read_model(
      write_file(dir, "blue.obj", "mtllib two.mtl\nusemtl blue\n" + fine_box_obj(30)), &blue,
      &error));
  // Each part has its own positions and indices, so parts of two models can be joined without
  // renumbering.
  for (auto& p : blue.parts) model.parts.push_back(std::move(p));
  const Result r = model_import::build_figure(model, {});
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_TRUE(r.report.simplified);
  // Exactly two entries means the lines stay grouped by colour after simplifying. The set below
  // cannot show that, as it drops repeats.
  EXPECT_EQ(colour_entries(r.figure), 2);
  std::set<int> colours;
  for (const Line& l : r.figure.lines)
    if (l.from == -1) colours.insert(l.to);
  EXPECT_EQ(colours, (std::set<int>{4, 1}));
  expect_well_formed(r.figure);
}

TEST(Names, TitleIsTheNameWithoutDigits) {
  // The folder goes first, then the last extension, then the digits: "/home/a1/models/part42b.stl"
  // becomes "part42b" and then "partb". Other dots stay, and a name of digits alone gives an empty
  // title.
  const std::pair<const char*, const char*> cases[] = {
      {"teapot.obj", "teapot"}, {"/home/a1/models/part42b.stl", "partb"},
      {"2024.ply", ""},         {"no_extension", "no_extension"},
      {"a.b.c.obj", "a.b.c"},   {"v1.2-3.glb", "v.-"},
  };
  for (const auto& [path, title] : cases)
    EXPECT_EQ(model_import::figure_title(path), title) << path;
}

TEST(Names, ModelFilesAreKnownByTheirExtension) {
  // Case does not matter, and the extension must belong to the file itself: "folder.obj/readme"
  // has it on the folder, and "obj" has no dot.
  const std::pair<const char*, bool> cases[] = {
      {"a.obj", true},  {"B.STL", true},        {"c.ply", true},      {"d.off", true},
      {"e.gltf", true}, {"f.glb", true},        {"g.3ds", true},      {"h.dae", true},
      {"i.fbx", true},  {"lsphe04.dta", false}, {"notes.txt", false}, {"folder.obj/readme", false},
      {"obj", false},
  };
  for (const auto& [path, model] : cases)
    EXPECT_EQ(model_import::is_model_file(path), model) << path;
}

TEST(Report, SaysWhatWasDone) {
  const Result r = import_text("tetra.stl", tetrahedron_stl());
  ASSERT_TRUE(r.ok) << r.error;
  const std::string line = model_import::report_line(r.report);
  // STL repeats corners: 4 triangles bring 12, of which 4 remain, so 8 merged, and their 12 sides
  // make 6 edges. No flat areas were found, so that part of the sentence is absent.
  EXPECT_EQ(line, "4 points, 6 lines; 8 equal vertices merged, 6 shared edges merged") << line;
  const Result cube = import_text("cube.stl", stl_triangles(box_triangles({0, 0, 0}, {1, 1, 1})));
  ASSERT_TRUE(cube.ok) << cube.error;
  // Twelve triangles bring 36 corners and 36 sides. 36 - 8 = 28 corners and 36 - 18 = 18 sides
  // merge, then the 6 face diagonals go, which leaves 12 lines.
  EXPECT_EQ(model_import::report_line(cube.report),
            "8 points, 12 lines; 28 equal vertices merged, 18 shared edges merged, 6 edges inside "
            "flat areas dropped");
}

TEST(Names, DirectionsReadAndWrite) {
  const std::pair<const char*, model_import::Direction> good[] = {{"+X", {0, 1}}, {"-X", {0, -1}},
                                                                  {"+Y", {1, 1}}, {"-y", {1, -1}},
                                                                  {"+z", {2, 1}}, {"-Z", {2, -1}}};
  for (const auto& [text, direction] : good) {
    // Starts from a value that is no direction, so a parser that returns true without setting its
    // output fails the comparison.
    model_import::Direction d{-9, 0};
    EXPECT_TRUE(model_import::parse_direction(text, &d)) << text;
    EXPECT_EQ(d, direction) << text;
    std::string upper = text;
    // Small letters are accepted when reading, but writing gives capitals: "-y" comes back as
    // "-Y".
    upper[1] = char(std::toupper(upper[1]));
    EXPECT_EQ(model_import::direction_name(direction), upper);
  }
  // A direction is exactly a sign and then one of the three letters. The cases break that by a
  // missing sign or letter, a wrong one, an extra character or the reverse order.
  for (const char* bad : {"", "X", "+", "+W", "++X", "+XY", "*Z", "z+"}) {
    model_import::Direction d;
    EXPECT_FALSE(model_import::parse_direction(bad, &d)) << bad;
  }
}

}  // namespace
