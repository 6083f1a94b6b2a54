// prismel-replay's run with the session recorded as the live viewer records
// it, from what the headless twin hands the program.
//   twin_record RECORDING [prismel-replay options...]
#include <cstdio>
#include <string>
#include <vector>

#include "capture/capture.h"
#include "platform/input_log.h"
#include "recorder.h"

namespace {

RecordingWriter recording;
bool answered = false;

const InputListener listener{
    [](int key) {
      if (!answered) recording.answer(std::string(1, char(key)));
      answered = true;
    },
    [](long frame, const unsigned char* b, size_t n) { recording.keys(frame, b, n); },
    [](long frame, const struct time& t) {
      recording.clock(frame, t.ti_hour, t.ti_min, t.ti_sec, t.ti_hund);
    }};

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  std::string why;
  if (!recording.open(argv[1], &why)) {
    std::fprintf(stderr, "twin_record: %s: %s\n", argv[1], why.c_str());
    return 2;
  }
  std::vector<char*> args{argv[0]};
  for (int i = 2; i < argc; ++i) args.push_back(argv[i]);
  RecorderOptions options;
  if (auto status = parse_recorder_args(int(args.size()), args.data(), &options)) return *status;
  set_input_listener(&listener);
  const int status = run_recorder(options);
  if (!recording.close(&why)) {
    std::fprintf(stderr, "twin_record: %s\n", why.c_str());
    return 1;
  }
  return status;
}
