// prismel-replay in a web page: the same run, and the page told when it is
// over (a main that returns after waiting on the page ends no process).
#include <cstdio>

#include "platform/web_page.h"
#include "recorder.h"

int main(int argc, char** argv) {
  RecorderOptions options;
  int status;
  if (auto parsed = parse_recorder_args(argc, argv, &options))
    status = *parsed;
  else
    status = run_recorder(options);
  std::fflush(nullptr);
  web_page::ended(status);
  return status;
}
