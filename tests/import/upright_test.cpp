// Models as the viewer first shows them: upright, their front to the
// camera. Each model is shown by the headless twin (prismel-replay, which
// converts it with the prismel-import beside it), and the first frame's
// projected points are read from its trace.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <utility>
#include <vector>

#include "import_testing.h"
#include "run_program.h"

namespace {

// A letter F in its own plane: r to the right, u up, as it reads.
constexpr int kOutline[10][2] = {{0, 0}, {1, 0}, {1, 2}, {2, 2}, {2, 3},
                                 {1, 3}, {1, 4}, {3, 4}, {3, 5}, {0, 5}};
// The same letter in rectangles: the stem, the middle bar, the top bar.
constexpr int kRectangles[3][4] = {{0, 0, 1, 5}, {1, 2, 2, 3}, {1, 4, 3, 5}};

// Where the letter's (r, u) lies in the file's coordinates.
using Place = std::function<Point(double r, double u)>;

// Ten points in the ring order of kOutline, counter-clockwise as the letter is read. The polygon
// writers number them by this order, so their face lists hold only while the outline keeps its ten
// corners.
std::vector<Point> outline(const Place& place) {
  std::vector<Point> out;
  for (const auto& c : kOutline) out.push_back(place(c[0], c[1]));
  return out;
}

// Two triangles for each rectangle, turning the same way as the outline.
std::vector<Triangle> triangles(const Place& place) {
  std::vector<Triangle> out;
  for (const auto& q : kRectangles) {
    // The corners run counter-clockwise from the lower left. The stem {0, 0, 1, 5} gives a (0,0),
    // b (1,0), c (1,5) and d (0,5), cut along the diagonal from a to c. Three rectangles make six
    // triangles, eighteen points with repeats.
    const Point a = place(q[0], q[1]), b = place(q[2], q[1]), c = place(q[2], q[3]),
                d = place(q[0], q[3]);
    out.push_back({a, b, c});
    out.push_back({a, c, d});
  }
  return out;
}

// One face of ten corners, with the indices from 1 as OBJ counts them.
std::string obj_polygon(const Place& place) {
  std::string s;
  for (const Point& p : outline(place)) s += "v " + xyz(p) + "\n";
  return s + "f 1 2 3 4 5 6 7 8 9 10\n";
}

// The library's OFF reader takes no face of ten corners: triangles.
std::string off_triangles(const Place& place) {
  const auto list = triangles(place);
  // The header gives the vertices, the faces and the edges, here "18 6 0". No vertex is shared
  // between triangles, so triangle i owns the vertices 3i to 3i + 2: the third one, i = 2, is
  // written as "3 6 7 8".
  std::string s =
      "OFF\n" + std::to_string(list.size() * 3) + " " + std::to_string(list.size()) + " 0\n";
  for (const auto& t : list)
    for (const Point& p : t) s += xyz(p) + "\n";
  for (size_t i = 0; i < list.size(); ++i)
    s += "3 " + std::to_string(3 * i) + " " + std::to_string(3 * i + 1) + " " +
         std::to_string(3 * i + 2) + "\n";
  return s;
}

// The face row begins with its own length, 10, and then counts the vertices from 0, where OBJ
// counts from 1. The header's vertex count must agree with the outline's.
std::string ply_polygon(const Place& place) {
  std::string s =
      "ply\nformat ascii 1.0\nelement vertex 10\nproperty float x\nproperty float y\n"
      "property float z\nelement face 1\nproperty list uchar int vertex_indices\nend_header\n";
  for (const Point& p : outline(place)) s += xyz(p) + "\n";
  return s + "10 0 1 2 3 4 5 6 7 8 9\n";
}

// The primitive has no index accessor, so each three positions in a row form a triangle. The
// buffer is embedded as a base64 data URI, which keeps the model in one file.
std::string gltf_triangles(const Place& place) {
  std::vector<float> positions;
  for (const auto& t : triangles(place))
    for (const Point& p : t)
      for (double c : p) positions.push_back(float(c));
  // Eighteen points of three floats make 216 bytes. The floats are copied as they lie in memory,
  // while glTF wants them little-endian, so the host must be little-endian too.
  std::vector<unsigned char> buffer(positions.size() * sizeof(float));
  std::memcpy(buffer.data(), positions.data(), buffer.size());
  const std::string n = std::to_string(positions.size() / 3), bytes = std::to_string(buffer.size());
  // Component type 5126 is glTF's 32-bit float. The min and max are loose bounds, not the letter's
  // real ones: its coordinates stay between -5 and 5 in the places used here, so a place reaching
  // beyond 10 would need wider ones.
  return "{\"asset\":{\"version\":\"2.0\"},\"scene\":0,\"scenes\":[{\"nodes\":[0]}],"
         "\"nodes\":[{\"mesh\":0}],\"meshes\":[{\"primitives\":[{\"attributes\":{\"POSITION\":0}}]}"
         "],"
         "\"buffers\":[{\"byteLength\":" +
         bytes + ",\"uri\":\"data:application/octet-stream;base64," + base64(buffer) +
         "\"}],\"bufferViews\":[{\"buffer\":0,\"byteOffset\":0,\"byteLength\":" + bytes +
         "}],\"accessors\":[{\"bufferView\":0,\"componentType\":5126,\"count\":" + n +
         ",\"type\":\"VEC3\",\"min\":[-10,-10,-10],\"max\":[10,10,10]}]}";
}

// An FBX file whose global settings name its up and front axes.
std::string fbx_polygon(const Place& place, int up, int up_sign, int front, int front_sign) {
  // Writes one integer property in the form of the Properties70 block. The axes are numbered 0, 1,
  // 2 for x, y, z, with the direction in a separate sign property, so front -Y is the pair 1 and
  // -1.
  auto setting = [](const char* name, int value) {
    return std::string("\t\tP: \"") + name + "\", \"int\", \"Integer\", \"\"," +
           std::to_string(value) + "\n";
  };
  std::string vertices;
  for (const Point& p : outline(place)) vertices += (vertices.empty() ? "" : ",") + xyz(p, ",");
  // FBX marks the end of a polygon by storing its last index i as -i - 1, which is why corner 9
  // appears as -10. The 30 vertex values are ten points of three coordinates. The connections hang
  // the geometry 1000 on the model 2000, and the model on the root, 0.
  return "; FBX 7.4.0 project file\nFBXHeaderExtension:  {\n\tFBXHeaderVersion: 1003\n"
         "\tFBXVersion: 7400\n}\nGlobalSettings:  {\n\tVersion: 1000\n\tProperties70:  {\n" +
         setting("UpAxis", up) + setting("UpAxisSign", up_sign) + setting("FrontAxis", front) +
         setting("FrontAxisSign", front_sign) + setting("CoordAxis", 0) +
         setting("CoordAxisSign", 1) +
         "\t}\n}\nObjects:  {\n\tGeometry: 1000, \"Geometry::F\", \"Mesh\" {\n"
         "\t\tVertices: *30 {\n\t\t\ta: " +
         vertices +
         "\n\t\t}\n\t\tPolygonVertexIndex: *10 {\n\t\t\ta: 0,1,2,3,4,5,6,7,8,-10\n\t\t}\n\t}\n"
         "\tModel: 2000, \"Model::F\", \"Mesh\" {\n\t\tVersion: 232\n\t}\n}\n"
         "Connections:  {\n\tC: \"OO\",1000,2000\n\tC: \"OO\",2000,0\n}\n";
}

// The up axis goes in as Collada's own word, "Z_UP" or "Y_UP". The asset names no front, so unlike
// the FBX cases only the up direction is told to the importer. The array's count of 30 and the
// accessor's count of 10 with stride 3 must follow the outline.
std::string collada_polygon(const Place& place, const char* up_axis) {
  std::string floats;
  for (const Point& p : outline(place)) floats += (floats.empty() ? "" : " ") + xyz(p);
  return std::string(
             "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
             "<COLLADA xmlns=\"http://www.collada.org/2005/11/COLLADASchema\" version=\"1.4.1\">\n"
             "<asset><up_axis>") +
         up_axis +
         "</up_axis></asset>\n<library_geometries><geometry id=\"f\"><mesh>\n"
         "<source id=\"p\"><float_array id=\"pa\" count=\"30\">" +
         floats +
         "</float_array><technique_common><accessor source=\"#pa\" count=\"10\" stride=\"3\">"
         "<param name=\"X\" type=\"float\"/><param name=\"Y\" type=\"float\"/>"
         "<param name=\"Z\" type=\"float\"/></accessor></technique_common></source>\n"
         "<vertices id=\"v\"><input semantic=\"POSITION\" source=\"#p\"/></vertices>\n"
         "<polylist count=\"1\"><input semantic=\"VERTEX\" source=\"#v\" offset=\"0\"/>"
         "<vcount>10</vcount><p>0 1 2 3 4 5 6 7 8 9</p></polylist>\n"
         "</mesh></geometry></library_geometries>\n"
         "<library_visual_scenes><visual_scene id=\"s\"><node id=\"n\">"
         "<instance_geometry url=\"#f\"/></node></visual_scene></library_visual_scenes>\n"
         "<scene><instance_visual_scene url=\"#s\"/></scene>\n</COLLADA>\n";
}

// The letter's places: in the plane the file's front looks at, the right
// and the up of that view.
Point y_up_front_z(double r, double u) { return {r, u, 0}; }         // seen from +Z
// Looking from -Z with Y up, the viewer's right is -X, so r is negated; without that the letter
// would be mirrored.
Point y_up_front_minus_z(double r, double u) { return {-r, u, 0}; }  // seen from -Z
// Looking from -Y with Z up, the right is still +X and the letter's height runs along Z.
Point z_up_front_minus_y(double r, double u) { return {r, 0, u}; }   // seen from -Y

// The screen points of the first frame: x to the right, y down.
struct Screen {
  // The bounds below are the smallest box around these points. As y grows downwards, y0 is the top
  // of the picture and y1 the bottom.
  std::vector<std::pair<int, int>> points;
  int x0 = 0, x1 = 0, y0 = 0, y1 = 0;
  int width() const { return x1 - x0; }
  int height() const { return y1 - y0; }
};

// Shows the model for one frame in the headless program, then reads that frame's points and their
// bounds from the trace written into dir. A failure is reported to gtest without stopping the
// caller, which gets an empty Screen if no frame could be read.
Screen first_frame(const std::string& dir, const std::string& model,
                   const std::vector<std::string>& options) {
  std::vector<std::string> args{PRISMEL_REPLAY, "--figure",         model, "--frames", "1",
                                "--trace",      dir + "/trace.json"};
  args.insert(args.end(), options.begin(), options.end());
  const ProgramRun run = run_program(args, dir, 120);
  Screen s;
  EXPECT_EQ(run.status, 0) << model << ": " << run.err;
  const std::string trace = read_text(dir + "/trace.json");
  // The trace holds one JSON value per line, and only the first line is parsed. The false turns
  // off exceptions: an empty or broken trace gives a discarded value, which is not an object and
  // so lands in the failure branch with the program's error output.
  const nlohmann::json frame =
      nlohmann::json::parse(trace.substr(0, trace.find('\n')), nullptr, false);
  if (!frame.is_object() || !frame.contains("points")) {
    ADD_FAILURE() << model << ": no frame in the trace: " << trace << run.err;
    return s;
  }
  // Entries that are not arrays carry no position and are passed over.
  for (const auto& p : frame["points"])
    if (p.is_array()) s.points.emplace_back(p[0].get<int>(), p[1].get<int>());
  EXPECT_GE(s.points.size(), 4u) << model;
  // The bounds start from the first point, so an empty list has to leave here. Starting from zero
  // instead would stretch the box to the screen's corner.
  if (s.points.empty()) return s;
  s.x0 = s.x1 = s.points[0].first;
  s.y0 = s.y1 = s.points[0].second;
  for (const auto& [x, y] : s.points) {
    EXPECT_GT(x, -10000) << model << ": a point the camera does not see";
    s.x0 = std::min(s.x0, x), s.x1 = std::max(s.x1, x);
    s.y0 = std::min(s.y0, y), s.y1 = std::max(s.y1, y);
  }
  return s;
}

// An F reads as one when it is taller than wide, its stem on the left runs
// from the top to the bottom, and only the top bar reaches the right. A
// mirrored F has its stem on the right, one upside down its long bar at the
// bottom, one on its side is wider than tall.
void expect_reads_as_f(const Screen& s, const std::string& what) {
  // A point this close to the left or right edge of the bounds counts as lying on it, and the stem
  // may miss the top or bottom by as much.
  constexpr int kNear = 3;  // pixels
  EXPECT_GT(s.height(), s.width()) << what << ": an F stands";
  // Each value starts at the end opposite to the one it is moved towards, so the first point near
  // an edge replaces it. Points near the left edge show how far the stem reaches up and down;
  // points near the right edge show how low anything reaches there.
  int left_top = s.y1, left_bottom = s.y0, right_lowest = s.y0;
  for (const auto& [x, y] : s.points) {
    if (x <= s.x0 + kNear) left_top = std::min(left_top, y), left_bottom = std::max(left_bottom, y);
    if (x >= s.x1 - kNear) right_lowest = std::max(right_lowest, y);
  }
  EXPECT_LE(left_top, s.y0 + kNear) << what << ": the stem on the left reaches the top";
  EXPECT_GE(left_bottom, s.y1 - kNear) << what << ": the stem on the left reaches the bottom";
  // The top bar is one fifth of the letter's height. On a letter 100 pixels high its lower edge
  // lies about 20 below the top, within the 25 allowed. The middle bar ends at two thirds of the
  // width and so does not count as near the right edge. A stem on the right would give about 100.
  EXPECT_LE(right_lowest, s.y0 + s.height() / 4) << what << ": only the top bar reaches the right";
}

// The file's text is held as a function, so the model is built when its test runs and not while
// the cases are being registered.
struct LetterCase {
  const char* what;
  const char* file;
  std::function<std::string()> text;
  std::vector<std::string> options = {};
};

// gtest calls this to describe the parameter; otherwise it would fall back to dumping the struct's
// bytes.
void PrintTo(const LetterCase& c, std::ostream* os) { *os << c.what; }

class Letters : public ::testing::TestWithParam<LetterCase> {};

TEST_P(Letters, ReadAsAnFInTheFirstPicture) {
  const LetterCase& c = GetParam();
  const std::string dir = test_folder();
  const std::string model = write_file(dir, c.file, c.text());
  expect_reads_as_f(first_frame(dir, model, c.options), c.what);
}

// Cases without options test what the importer assumes or reads from the file itself; those with
// --up test the override against the format's usual axis. The numbers given to fbx_polygon are up,
// its sign, front and its sign: 2, 1, 1, -1 says up +Z and front -Y.
INSTANTIATE_TEST_SUITE_P(
    Files, Letters,
    ::testing::Values(
        LetterCase{"OBJ, Y up, its front at +Z", "f.obj", [] { return obj_polygon(y_up_front_z); }},
        LetterCase{"glTF, Y up and its front at +Z by definition", "f.gltf",
                   [] { return gltf_triangles(y_up_front_z); }},
        LetterCase{"STL, Z up, its front at -Y", "f.stl",
                   [] { return stl_triangles(triangles(z_up_front_minus_y)); }},
        LetterCase{"PLY, Z up", "f.ply", [] { return ply_polygon(z_up_front_minus_y); }},
        LetterCase{"OFF, Z up", "f.off", [] { return off_triangles(z_up_front_minus_y); }},
        LetterCase{"FBX saying Z up, front -Y", "f.fbx",
                   [] { return fbx_polygon(z_up_front_minus_y, 2, 1, 1, -1); }},
        LetterCase{"FBX saying Y up, front +Z", "f.fbx",
                   [] { return fbx_polygon(y_up_front_z, 1, 1, 2, 1); }},
        LetterCase{"FBX saying Y up, front -Z", "f.fbx",
                   [] { return fbx_polygon(y_up_front_minus_z, 1, 1, 2, -1); }},
        LetterCase{"Collada saying Z up", "f.dae",
                   [] { return collada_polygon(z_up_front_minus_y, "Z_UP"); }},
        LetterCase{"Collada saying Y up", "f.dae",
                   [] { return collada_polygon(y_up_front_z, "Y_UP"); }},
        LetterCase{"OBJ, up +Z given: its front at -Y",
                   "f.obj",
                   [] { return obj_polygon(z_up_front_minus_y); },
                   {"--up", "+Z"}},
        LetterCase{"STL, up +y given: its front at +Z",
                   "f.stl",
                   [] { return stl_triangles(triangles(y_up_front_z)); },
                   {"--up", "+y"}},
        LetterCase{"OBJ upside down, up -Y given: turned about its front",
                   "f.obj",
                   [] { return obj_polygon([](double r, double u) {
                          // Negating both r and u is a half turn about Z, not a mirroring, so the
                          // front stays at +Z. The letter's top, u = 5, lies at y = -5, which is
                          // highest once -Y is up.
                          return Point{-r, -u, 0};
                        }); },
                   {"--up", "-Y"}}),
    [](const auto& info) {
      // gtest takes only letters, digits and underscores in a test name, and the names must
      // differ. Spelling out the signs keeps "front +Z" and "front -Z" apart: the first ends in
      // "front_plusZ", the second in "front_minusZ".
      std::string name;
      for (const char* p = info.param.what; *p; ++p)
        name += *p == '+'                         ? std::string("plus")
                : *p == '-'                       ? std::string("minus")
                : std::isalnum((unsigned char)*p) ? std::string(1, *p)
                                                  : std::string("_");
      return name;
    });

TEST(Boxes, ATallZUpBoxStandsAndLiesDownWhenYIsUp) {
  const std::string dir = test_folder();
  // 2 wide (x), 1 deep (y), 4 high (z).
  const std::string model =
      write_file(dir, "tall.stl", stl_triangles(box_triangles({0, 0, 0}, {2, 1, 4})));
  const Screen standing = first_frame(dir, model, {});
  // From the front the box is 4 high and 2 wide, a ratio of 2, and the bound asks for more than
  // 1.5. Lying on its back it could not reach that.
  EXPECT_GT(standing.height(), 3 * standing.width() / 2)
      << standing.width() << " x " << standing.height() << ": stands";
  // With Y up the height is the box's 1 and the length of 4 runs in depth, so the front face is 2
  // wide and 1 high.
  const Screen lying = first_frame(dir, model, {"--up", "+Y"});
  EXPECT_GT(lying.width(), 3 * lying.height() / 2)
      << lying.width() << " x " << lying.height() << ": lies";
}

// No --up is given, so the importer has to find the upright position of a Blender file by itself.
// Only the proportions are judged: the figure must be more than half again as tall as it is wide.
TEST(Boxes, TheBlenderHumanStands) {
  const std::string dir = test_folder();
  const Screen s = first_frame(dir, std::string(PRISMEL_TEST_MODELS) + "/BLEND/HUMAN.blend", {});
  EXPECT_GT(s.height(), 3 * s.width() / 2) << s.width() << " x " << s.height();
}

}  // namespace
