// prismel-replay: the viewer on the headless machine, driven by a key script.
#include "recorder.h"

int main(int argc, char** argv) {
  RecorderOptions options;
  if (auto status = parse_recorder_args(argc, argv, &options)) return *status;
  return run_recorder(options);
}
