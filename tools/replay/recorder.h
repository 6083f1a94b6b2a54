// Runs the program on the headless machine from a key script and records
// what it does: a trace line per frame, PNGs, the console text, the tones.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "capture/capture.h"
#include "platform/display.h"
#include "shell/figure_list.h"

struct RecorderOptions {
  std::string dir = ".";
  bool dir_given = false;            // else the supplied figures may be those installed with us
  std::vector<FigureEntry> figures;  // empty: the supplied figures in dir
  std::string first_key = "ENTER";
  bool first_key_given = false;
  KeyScript script;
  std::string script_path;
  long frames = 1;
  bool frames_given = false;
  std::string trace_path, png_dir, text_path, tones_path, gif_path;
  long every = 1;
  int clock_h = 12, clock_m = 0, clock_s = 0, clock_hund = 0;
  Glasses glasses = Glasses::red_green;
  bool aspect_4_3 = false;  // --png pictures as the window shows them
  std::vector<std::string> model_args;  // for the models' converter
};

// Parses the command line and reads the key script. Returns the status to
// end with at once (0 after --help or --version; 2 after a usage error or a
// bad script, with the message on stderr), or nothing to run.
std::optional<int> parse_recorder_args(int argc, char** argv, RecorderOptions* options);

// Runs the program once and returns its exit status. On a fatal exit of the
// program the outputs are completed before the process ends with its status.
int run_recorder(const RecorderOptions& options);
