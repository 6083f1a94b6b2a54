// Running a program of the build as a child, with a time limit, its output
// kept apart.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

// With timed_out set the child was killed, so signal is then normally SIGKILL and status stays -1;
// check timed_out before taking the signal for a crash.
struct ProgramRun {
  int status = -1;  // exit status, or -1
  int signal = 0;   // the signal that ended it
  bool timed_out = false;
  std::string out, err;
};

// A sanitizer's finding ends the child with this status, so that it is
// never taken for a refusal (status 1).
constexpr int kSanitizerStatus = 86;

// The first entry of args must be the program's path, since execv does not search PATH. A program
// that cannot be started, or a folder that cannot be entered, shows as status 127. An empty dir
// leaves the working directory as it is.
inline ProgramRun run_program(const std::vector<std::string>& args, const std::string& dir,
                              double seconds) {
  int out_pipe[2], err_pipe[2];
  ProgramRun run;
  if (pipe2(out_pipe, O_CLOEXEC) != 0 || pipe2(err_pipe, O_CLOEXEC) != 0) return run;
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(out_pipe[1], 1);
    dup2(err_pipe[1], 2);
    if (!dir.empty() && chdir(dir.c_str()) != 0) _exit(127);
    auto add = [](const char* name, const std::string& option) {
      const char* old = std::getenv(name);
      // The new option goes last, after a colon, so the caller's own settings survive:
      // "verbosity=1" becomes "verbosity=1:exitcode=86".
      const std::string value = std::string(old ? old : "") + (old && *old ? ":" : "") + option;
      setenv(name, value.c_str(), 1);
    };
    add("ASAN_OPTIONS", "exitcode=86");
    add("UBSAN_OPTIONS", "exitcode=86");
    add("LSAN_OPTIONS", "print_suppressions=0:suppressions=" PRISMEL_LEAK_SUPPRESSIONS);
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(127);
  }
  // The parent must give up its write ends, or the reads below would never see the end of the
  // child's output.
  close(out_pipe[1]);
  close(err_pipe[1]);
  timespec start;
  clock_gettime(CLOCK_MONOTONIC, &start);
  pollfd fds[2] = {{out_pipe[0], POLLIN, 0}, {err_pipe[0], POLLIN, 0}};
  int open_fds = 2;
  // Both pipes are drained in one loop, so a child that fills one of them is not left blocked
  // while the parent waits on the other.
  while (open_fds > 0) {
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    const double used =
        double(now.tv_sec - start.tv_sec) + double(now.tv_nsec - start.tv_nsec) / 1e9;
    if (used > seconds) {
      run.timed_out = true;
      kill(pid, SIGKILL);
      break;
    }
    // Waking every 100 ms lets the time limit be noticed while the child is silent.
    if (poll(fds, 2, 100) <= 0) continue;
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP))) continue;
      char buffer[4096];
      const ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
      if (n > 0) {
        (i == 0 ? run.out : run.err).append(buffer, size_t(n));
      } else {
        close(fds[i].fd);
        // poll skips a negative descriptor, so the finished pipe can keep its place in the array.
        fds[i].fd = -1;
        --open_fds;
      }
    }
  }
  for (const pollfd& p : fds)
    if (p.fd >= 0) close(p.fd);
  int status = 0;
  waitpid(pid, &status, 0);
  if (WIFEXITED(status)) run.status = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) run.signal = WTERMSIG(status);
  return run;
}
