// Running one of our other programs and waiting for its end.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct ChildOptions {
  // Seconds it may run; 0: as long as it takes. A limited child runs in its
  // own process group with the default signal state, and at the limit the
  // whole group is killed, so that nothing it started outlives it.
  double time_limit = 0;
  // A limited child stays in our process group instead (a terminal's Ctrl-C
  // reaches it too), and at the limit it alone is killed.
  bool in_our_group = false;
  // Its addresses are not randomised, so that two runs map the same pages
  // and their peak memory differs only by what the program itself does.
  bool fixed_addresses = false;
  // Its standard error read into ChildResult::error (the first 4 KiB), else
  // it keeps ours (a terminal stays a terminal).
  bool capture_error = false;
  // Its standard input and output are /dev/null, else ours.
  bool quiet = false;
  // A pipe it writes a report to, as this descriptor of its own (3 and up:
  // below, it would take its standard input, output or error, and the child
  // is not started). Each whole line goes to on_report_line as it comes,
  // without its line feed; a line longer than 64 KiB is cut there.
  std::optional<int> report_fd;
  std::function<void(std::string_view line)> on_report_line;
  // Asked at least every 50 ms while it runs; false ends it at once: its
  // whole process group is killed, as at the time limit.
  std::function<bool()> keep_going;
};

struct ChildResult {
  enum class End { exited, signalled, timed_out, stopped, not_started };
  End end = End::not_started;
  int status = 0;           // the exit status, or the signal that ended it
  std::string error;        // what it wrote to its standard error, when captured
  std::string reason;       // why it could not be started
  long peak_memory_kb = 0;  // its peak resident size, once it has ended
};

// Runs `program` with `argv` (argv[0] included) and waits for it.
ChildResult run_child(const std::string& program, std::vector<std::string> argv,
                      const ChildOptions& options = {});

// run_child in two halves: the child started now and waited for later, so
// that the caller can do other work meanwhile. Its time limit runs from its
// start. Its pipes are read, and `keep_going` asked, only while wait() runs:
// a pipe that fills before then holds the child until it is read.
class StartedChild {
 public:
  StartedChild();
  StartedChild(const StartedChild&) = delete;
  StartedChild& operator=(const StartedChild&) = delete;
  // One still running is stopped, as by stop().
  ~StartedChild();

  // False when it could not be started; wait() then tells why.
  bool start(const std::string& program, std::vector<std::string> argv,
             const ChildOptions& options = {});
  // Waits for its end as run_child does, once.
  ChildResult wait();
  // Ends it at once and waits for it: its whole process group is killed
  // when it has one of its own (a time limit or `keep_going`), else the
  // child alone. Nothing it started in its group is left running.
  void stop();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// The folder of the running program's file, symbolic links resolved, with
// a '/' at its end; empty when it cannot be told.
std::string program_folder();

// Our program `name` beside the running one (they are installed, and built,
// in one folder); `name` alone, found on PATH, when the running program's
// file cannot be told.
std::string sibling_program(const char* name);

// The signal's name as the system tells it ("Segmentation fault").
std::string signal_name(int signal);
