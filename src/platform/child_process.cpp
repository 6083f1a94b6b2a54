/*
 * Starts a program with posix_spawn, optionally collects its error stream through a pipe, and
 * reaps it. Reading the pipe and waiting for the exit share one deadline counted from the same
 * start time. If it passes in either phase, the child's process group is killed before the final
 * wait. A failure to set up or start returns early with a reason and leaves the result's end at
 * not_started.
 */
#include "platform/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>

extern char** environ;

namespace {

// The monotonic clock is not moved by setting the system time. A negative nanosecond difference is
// fine: from 1.9 s to 2.1 s is 1 - 0.8 = 0.2.
double seconds_since(const timespec& start) {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return double(now.tv_sec - start.tv_sec) + double(now.tv_nsec - start.tv_nsec) / 1e9;
}

// Reads the child's error stream until it closes its end or the time is up.
// False when the time ran out.
bool read_error(int fd, const ChildOptions& options, const timespec& start, std::string* err) {
  for (;;) {
    int wait_ms = -1;
    if (options.time_limit > 0) {
      const double left = options.time_limit - seconds_since(start);
      if (left <= 0) return false;
      // Rounded up, so that with less than a millisecond left poll still sleeps instead of
      // spinning with a timeout of 0.
      wait_ms = int(left * 1000) + 1;
    }
    pollfd p{fd, POLLIN, 0};
    const int ready = poll(&p, 1, wait_ms);
    if (ready < 0 && errno != EINTR) return true;
    // A timeout or a signal goes back to the top, where the remaining time is computed afresh.
    if (ready <= 0) continue;
    char buffer[1024];
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n > 0) {
      // Output past the cap is still read and thrown away; otherwise the child could block on a
      // full pipe.
      if (err->size() < 4096) err->append(buffer, size_t(n));
    } else if (n == 0 || errno != EINTR) {
      return true;  // the child has closed its end: it is ending
    }
  }
}

}  // namespace

ChildResult run_child(const std::string& program, std::vector<std::string> argv,
                      const ChildOptions& options) {
  ChildResult result;
  const bool limited = options.time_limit > 0;
  int err_pipe[2] = {-1, -1};
  // Close-on-exec keeps both pipe ends out of the child. The copy that dup2 puts on descriptor 2
  // does not inherit the flag and stays open there.
  if (options.capture_error && pipe2(err_pipe, O_CLOEXEC) != 0) {
    result.reason = std::strerror(errno);
    return result;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (options.quiet) {
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  }
  if (options.capture_error) posix_spawn_file_actions_adddup2(&actions, err_pipe[1], 2);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  if (limited) {
    // The group attribute is left at its default 0, which makes the child leader of a new group
    // numbered by its pid; the kill below relies on that.
    posix_spawnattr_setflags(
        &attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &all);
  }
  std::vector<char*> args;
  // The pointers lead into argv's own strings, so argv must not change until the spawn is done.
  for (std::string& a : argv) args.push_back(a.data());
  args.push_back(nullptr);
  pid_t pid = 0;
  const int spawned =
      posix_spawn(&pid, program.c_str(), &actions, &attributes, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  // Our copy of the write end has to go before reading, or the pipe would never report its end.
  if (options.capture_error) close(err_pipe[1]);
  // posix_spawn returns the error number itself and need not set errno.
  if (spawned != 0) {
    if (options.capture_error) close(err_pipe[0]);
    result.reason = std::strerror(spawned);
    return result;
  }

  timespec start;
  clock_gettime(CLOCK_MONOTONIC, &start);
  bool timed_out = false;
  if (options.capture_error) {
    // The end of the stream comes when its last holder closes it, which includes processes the
    // child started that inherited it.
    timed_out = !read_error(err_pipe[0], options, start, &result.error);
    close(err_pipe[0]);
  }
  int status = 0;
  if (limited && !timed_out) {
    // Its error stream may be closed already; wait for the rest of the time at most.
    while (waitpid(pid, &status, WNOHANG) == 0) {
      if (seconds_since(start) > options.time_limit) {
        timed_out = true;
        break;
      }
      usleep(2000);
    }
  }
  // A negative pid addresses the whole group. The child has not been reaped yet, so its number
  // cannot have passed to another process.
  if (timed_out) kill(-pid, SIGKILL);
  // A limited child that ended in time was reaped by the polling loop; the other cases still need
  // this wait, also to leave no zombie after a kill.
  if (timed_out || !limited) {
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }
  if (timed_out) {
    result.end = ChildResult::End::timed_out;
  } else if (WIFSIGNALED(status)) {
    result.end = ChildResult::End::signalled;
    result.status = WTERMSIG(status);
  } else {
    result.end = ChildResult::End::exited;
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  return result;
}

std::string signal_name(int signal) { return strsignal(signal); }

std::string program_folder() {
  char self[PATH_MAX];
  // readlink adds no terminating zero, so the string is built from the returned length.
  const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) return "";
  const std::string path(self, size_t(n));
  return path.substr(0, path.rfind('/') + 1);
}

std::string sibling_program(const char* name) {
  const std::string folder = program_folder();
  return folder.empty() ? name : folder + name;
}
