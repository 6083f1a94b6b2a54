// Running one of our other programs and waiting for its end.
#pragma once

#include <string>
#include <vector>

struct ChildOptions {
  // Seconds it may run; 0: as long as it takes. A limited child runs in its
  // own process group with the default signal state, and at the limit the
  // whole group is killed, so that nothing it started outlives it.
  double time_limit = 0;
  // Its standard error read into ChildResult::error (the first 4 KiB), else
  // it keeps ours (a terminal stays a terminal).
  bool capture_error = false;
  // Its standard input and output are /dev/null, else ours.
  bool quiet = false;
};

struct ChildResult {
  enum class End { exited, signalled, timed_out, not_started };
  End end = End::not_started;
  int status = 0;      // the exit status, or the signal that ended it
  std::string error;   // what it wrote to its standard error, when captured
  std::string reason;  // why it could not be started
};

// Runs `program` with `argv` (argv[0] included) and waits for it.
ChildResult run_child(const std::string& program, std::vector<std::string> argv,
                      const ChildOptions& options = {});

// The folder of the running program's file, symbolic links resolved, with
// a '/' at its end; empty when it cannot be told.
std::string program_folder();

// Our program `name` beside the running one (they are installed, and built,
// in one folder); `name` alone, found on PATH, when the running program's
// file cannot be told.
std::string sibling_program(const char* name);

// The signal's name as the system tells it ("Segmentation fault").
std::string signal_name(int signal);
