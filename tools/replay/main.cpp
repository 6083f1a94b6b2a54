// prismel-replay: the viewer on the headless machine, driven by a key script.
#include <cstdio>
#include <string>

#include "recorder.h"

int main(int argc, char** argv) {
  RecorderOptions options;
  std::string error;
  if (!parse_recorder_args(argc, argv, &options, &error)) {
    std::fprintf(stderr, "prismel-replay: %s\n", error.c_str());
    std::fprintf(stderr,
                 "usage: prismel-replay [--dir DIR] [--first-key KEY] [--keys FILE] [--frames N]\n"
                 "                      [--trace FILE] [--png DIR] [--every K] [--text FILE] [--tones FILE]\n"
                 "                      [--clock HH:MM:SS.hh] [--gif FILE]\n");
    return 2;
  }
  return run_recorder(options);
}
