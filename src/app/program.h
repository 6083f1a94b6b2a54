// The program, as the rooms around it see it: run it (program_main, which
// the machine starts), hand it the figures to step through, watch its
// frames, and read the scene a frame shows.
#pragma once

#include <cstdint>

#include "bodies/box.h"
#include "bodies/camera.h"
#include "figure/figure.h"
#include "platform/process.h"
#include "render/world.h"

// Figure lines that each projection pass takes; 65535 stands for all.
extern uint16_t lines_to_draw;

// The figure files, in the order the list keys step through them; the
// empty name marks the end.
extern const char* const file_name[46];

// What main owns while it runs.
struct Scene {
  Camera camera{0.5236f};
  Box box;
  Figure figure;
  World* world = nullptr;
  int16_t stereo_mode = 0;
  int16_t current_figure = 0;
  int16_t loaded_figure = -1;  // the list position of the figure shown; -1 before one loads
  int16_t failed_figure = -1;  // the list position whose load failed last; -1 after a load
  int16_t dl_index = 0;        // the figure line the line-editing keys work on
  int16_t from = 0, to = 0;    // the end points they hold aside
};

// Where the figures that UP and DOWN step through come from. Without one
// handed to it, the program opens its own names in the current folder.
class FigureSource {
 public:
  virtual ~FigureSource() = default;
  // Whether a figure follows the one at `index`.
  virtual bool next_exists(int index) const = 0;
  // The file of the figure at `index`: what is watched, and the title's name.
  virtual const char* path(int index) const = 0;
  // The figure as the user named it: what a failed load and the trace show.
  virtual const char* name(int index) const = 0;
  // Loads it; `again` when it is loaded once more after a change on disk.
  // True once loaded; the figure stays as it was otherwise.
  virtual bool open(Figure& figure, int index, bool again) = 0;
  // Whether the shown figure's file is watched for changes on disk.
  virtual bool watching() const { return false; }
  // The figure at `index` is about to be read: its file is looked at from now on.
  virtual void watch(int /*index*/) {}
  // One look at the watched file: true once it has changed and held still.
  virtual bool changed() { return false; }
};

// The figures the program steps through from its next start; null for its
// own names. The source must outlive the run.
void use_figure_source(FigureSource* source);

// The name of the figure the scene is on, as its source names it.
const char* scene_figure_name(const Scene& s);

// Lets a recorder look at each frame: after the projection (before it is
// drawn) and after the drawing. Unset in the viewer itself.
enum class FramePhase { projected, drawn };
using FrameObserver = void (*)(const Scene&, FramePhase);
void set_frame_observer(FrameObserver observer);
