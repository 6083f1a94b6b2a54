// prismel's command line: what the user asked for, read before the machine
// starts. Without options the viewer runs as it always has.
#pragma once

#include <optional>
#include <string>

#include "platform/display.h"
#include "shell/figure_list.h"
#include "shell/program_options.h"
#include "shell/session_capture.h"

struct ViewerOptions {
  CaptureOptions capture;
  Glasses glasses = Glasses::red_green;
  std::string shots_dir;  // Print Screen's folder; empty for the current one
  bool watch = false;  // load the shown figure again when its file changes
  ModelOptions model;  // how models are converted
  int max_memory = 0;  // MB a model's conversion may take; 0 for the converter's default
};

// Reads the command line into viewer_options(). Returns nothing to go on, or
// the status to end with at once (0 after --help or --version, 2 after a
// usage error, with its message on stderr).
std::optional<int> read_viewer_command_line(int argc, char** argv);

const ViewerOptions& viewer_options();

// The figures the command line named, which the program steps through.
FigureList& viewer_figures();
