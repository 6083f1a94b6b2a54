// Models become figures: a 3-D model file (anything the model library reads)
// is turned into the points and line entries of a ".dta" figure file.
//
// The steps, each usable alone: read_model() reads the file, places every
// node's meshes with the node's whole transform and notes which way the
// model's up and front point; build_figure() welds equal positions, takes
// every edge of every face once (polygons stay polygons) but those inside
// flat areas, keeps line primitives, colours the lines from the materials,
// turns the model upright with its front to the viewer, centres and scales,
// and simplifies until the figure loads and shows in every view;
// write_figure_file() writes it under a temporary name and renames it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <functional>
#include <string>
#include <vector>

#include "figure/figure.h"
#include "math/vector.h"

namespace model_import {

// What a figure may hold: the loader's block limit for points, and the
// World's buffers, which take every line entry once per eye in the stereo
// views (fewer entries than the loader's own limit for them).
constexpr int kMaxPoints = 5418;
constexpr int kMaxShownEntries = 7498;

// The deepest node tree read_model() takes, in levels below its root; a
// deeper one is refused.
constexpr int kMaxNodeDepth = 1000;
// The stack the library's readers want for their recursion (a deeply
// nested file), to run read_model() on with run_with_stack().
constexpr size_t kReaderStackBytes = size_t(256) << 20;
// The memory a conversion may take unless told: half the machine's, at most
// 4096 MB.
int default_memory_limit_mb();

// One mesh as placed in the scene. Faces are given by their sizes and
// their indices into `positions`, one after the other: a face of one index
// is a point, of two a line primitive, of three or more a closed polygon.
struct MeshPart {
  std::vector<Vector> positions;
  std::vector<uint32_t> face_sizes;
  std::vector<uint32_t> indices;
  int colour = -1;  // palette colour of its material, -1 for none
};

// One of the six directions along the axes, +X ... -Z.
struct Direction {
  int axis = 1;  // 0 x, 1 y, 2 z
  int sign = 1;  // 1 or -1
  bool operator==(const Direction&) const = default;
};

// "+X", "-X", "+Y", "-Y", "+Z" or "-Z" (lower case too); false for anything else.
bool parse_direction(const std::string& text, Direction* direction);
std::string direction_name(Direction direction);

struct Model {
  std::vector<MeshPart> parts;
  // Which way the model's up and its front point in its own coordinates:
  // as the file says (glTF, FBX), or by its format's custom (Z up for STL,
  // 3MF, AMF, PLY, OFF and Blender, Y up for the rest). The default is the
  // figure's own frame, up +Y and the front towards the viewer at -Z, which
  // turns nothing.
  Direction up{1, 1};
  Direction front{2, -1};
};

// How far a long import has gone: its stage and the share of that stage
// done, 0 .. 1. Told now and then (often enough for a progress bar); the
// listener decides what to show.
enum class Stage { reading, welding, simplifying, writing };
using Progress = std::function<void(Stage stage, double done)>;

struct Options {
  bool colours = true;      // colour entries from the materials
  bool keep_units = false;  // no centring and scaling, and no turn without `up`
  // Degrees: an edge of exactly two faces stays only where their normals
  // differ by more. Below 0, the default: only the edges inside flat areas
  // (normals within kFlatDegrees, the faces of one colour) go, or, with
  // `all_edges`, none.
  double feature_angle = -1;
  bool all_edges = false;
  std::optional<Direction> up;       // the model's up in place of the file's
  int max_lines = kMaxShownEntries;  // aim for the line entries, 1 .. kMaxShownEntries
  Progress progress = {};            // welding and simplifying, when given
  int threads = 0;                   // cores for the work that splits; 0: the machine's, up to 8
};

// Faces closer to one plane than this are one flat area.
constexpr double kFlatDegrees = 0.1;

// What the build did, for the importer's one line of report.
struct Report {
  int points = 0;  // points written
  int lines = 0;   // line entries written, colour entries included
  int colour_entries = 0;
  long merged_points = 0;    // vertices that welded onto an earlier equal position
  long dropped_points = 0;   // welded points that no line uses
  long duplicate_edges = 0;  // edges met again in another face or part
  long feature_dropped = 0;  // edges left out by the feature angle
  long flat_dropped = 0;     // edges inside flat areas left out
  long joined_edges = 0;     // pieces of straight runs joined into one line
  long bad_faces = 0;        // faces with an index out of range or a point not finite
  bool simplified = false;
  long edges_before = 0;  // line entries before simplifying
  long triangles_before = 0, triangles_after = 0;
};

struct FigureData {
  std::vector<Vector> points;
  std::vector<Line> lines;  // colour entries have from == -1
};

struct Result {
  bool ok = false;
  std::string error;  // why the model gives no figure, when !ok
  FigureData figure;
  Report report;
};

// Reads a model file. False with the reason in `error` when it cannot: it
// is not a regular file, its header declares more than the file can hold,
// it refers to a file outside its own folder, its node tree is too deep, or
// the library cannot read it. Running out of memory throws std::bad_alloc.
bool read_model(const std::string& path, Model* model, std::string* error,
                const Progress& progress = {});

Result build_figure(const Model& model, const Options& options);
// The same, letting go of each part's arrays as soon as it is welded.
Result build_figure(Model&& model, const Options& options);

// The nearest of the 16 palette colours to a colour of components 0 .. 1.
int nearest_palette_colour(float r, float g, float b);

// The file extensions the reader knows, lower case with their dots.
std::vector<std::string> model_extensions();
bool is_model_file(const std::string& path);

// A title the figure loader skips: the name without its digits.
std::string figure_title(const std::string& model_path);

// The figure file's text.
std::string figure_text(const FigureData& figure, const std::string& title);

// Writes `text` to `path` under a temporary name beside it, then renames
// it into place; without `overwrite` an existing file stays and it fails.
// Nothing is left behind on failure, nor by a signal that ends the program
// while the file is written.
bool write_figure_file(const std::string& path, const std::string& text, bool overwrite,
                       std::string* error);

// The report line: what was written and what was merged, dropped or
// simplified.
std::string report_line(const Report& report);

}  // namespace model_import
