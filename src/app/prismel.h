// The main module: start-up, the scene, the frame loop and shutdown.
#pragma once

#include <cstdint>

#include "bodies/box.h"
#include "bodies/camera.h"
#include "figure/figure.h"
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

// Lets a recorder look at each frame: after the projection (before it is
// drawn) and after the drawing. Unset in the viewer itself.
enum class FramePhase { projected, drawn };
using FrameObserver = void (*)(const Scene&, FramePhase);
void set_frame_observer(FrameObserver observer);

void InitGraphics();
void print_help();
