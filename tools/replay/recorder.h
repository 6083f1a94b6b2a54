// Runs the program on the headless machine from a key script and records
// what it does: a trace line per frame, PNGs, the console text, the tones.
#pragma once

#include <string>
#include <vector>

#include "key_script.h"

struct RecorderOptions {
  std::string dir = ".";
  std::string first_key = "ENTER";
  std::vector<KeyEvent> events;
  long frames = 1;
  std::string trace_path, png_dir, text_path, tones_path;
  long every = 1;
  int clock_h = 12, clock_m = 0, clock_s = 0, clock_hund = 0;
};

// Parses the command line; false with a message on a usage error.
bool parse_recorder_args(int argc, char** argv, RecorderOptions* options, std::string* error);

// Runs the program once and returns its exit status. On a fatal exit of the
// program the outputs are completed before the process ends with its status.
int run_recorder(const RecorderOptions& options);
