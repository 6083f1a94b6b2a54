/*
 * Starts a child process with posix_spawn, reads its error and report pipes while it runs, and
 * turns its end into a ChildResult. start() sets up the pipes and leaves the process id, a pidfd
 * and two readers in State; wait() polls those descriptors together, then reaps the child, killing
 * it first at the time limit or when keep_going says no. A nonzero pid in State means a child
 * still has to be waited for, so wait() and stop() both call forget() once it is reaped. A failed
 * start keeps its reason in State, and the next wait() hands it out.
 */
#include "host/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/personality.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>

extern char** environ;

namespace {

// The monotonic clock is used so that setting the wall clock cannot stretch or shorten a time
// limit. A negative nanosecond difference works out: from 10.9 s to 12.1 s gives 2 - 0.8 = 1.2.
double seconds_since(const timespec& start) {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return double(now.tv_sec - start.tv_sec) + double(now.tv_nsec - start.tv_nsec) / 1e9;
}

constexpr size_t kErrorKept = 4096;
constexpr size_t kLongestLine = 64 * 1024;
// The longest poll, in milliseconds, while there is a keep_going to ask.
constexpr int kAskEveryMs = 50;

// One of the child's output pipes, read as it comes.
struct Reader {
  // -1 when there is no such pipe, or once it is closed.
  int fd = -1;
  bool lines = false;  // split into lines for on_report_line, else kept whole
  // The line read so far; it carries over from one read to the next, since a read may end in
  // mid-line.
  std::string text;

  // Reads what is there; false once the child's end is closed.
  bool read_some(const ChildOptions& options, ChildResult* result) {
    char buffer[4096];
    // Reads until the pipe is empty, which needs a non-blocking descriptor: on a blocking one the
    // loop would sit in read() and wait() could not watch the time limit.
    for (;;) {
      const ssize_t n = read(fd, buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return true;
      if (n <= 0) return false;
      if (!lines) {
        // Past the first 4096 bytes the text is still read but dropped, so that a talkative child
        // is not held up by a full pipe.
        if (result->error.size() < kErrorKept)
          result->error.append(buffer, std::min(size_t(n), kErrorKept - result->error.size()));
        continue;
      }
      for (ssize_t i = 0; i < n; ++i) {
        if (buffer[i] == '\n') {
          if (options.on_report_line) options.on_report_line(text);
          text.clear();
        } else if (text.size() < kLongestLine) {
          text += buffer[i];
        }
      }
    }
  }

  // The child has closed its end, or ended: what it wrote last, also a
  // line without its end.
  void finish(const ChildOptions& options, ChildResult* result) {
    // When read_some has already seen the end of the pipe, this second read just meets the end
    // again.
    if (fd >= 0) read_some(options, result);
    if (lines && !text.empty() && options.on_report_line) options.on_report_line(text);
    text.clear();
    close_pipe();
  }

  void close_pipe() {
    if (fd >= 0) close(fd);
    fd = -1;
  }
};

// A pidfd turns readable when the child ends, so one poll can watch the pipes and the end
// together. With -1, wait() looks for the end every 20 ms at the latest.
int open_pidfd(pid_t pid) {
#ifdef SYS_pidfd_open
  return int(syscall(SYS_pidfd_open, pid, 0));
#else
  (void)pid;
  return -1;
#endif
}

}  // namespace

struct StartedChild::State {
  // A copy, since wait() calls the callbacks after start() has returned.
  ChildOptions options;
  ChildResult result;
  bool stoppable = false;  // killed at the limit or the stop
  bool own_group = false;
  pid_t pid = 0;  // 0: not started, or waited for
  int pidfd = -1;
  timespec start{};
  Reader readers[2];

  // The child gone: its descriptors closed.
  void forget() {
    if (pidfd >= 0) close(pidfd);
    pidfd = -1;
    for (Reader& r : readers) r.close_pipe();
    // Cleared so that stop() cannot later kill another process that was given the same id.
    pid = 0;
  }
};

StartedChild::StartedChild() : state_(std::make_unique<State>()) {}

StartedChild::~StartedChild() { stop(); }

bool StartedChild::start(const std::string& program, std::vector<std::string> argv,
                         const ChildOptions& options) {
  stop();
  State& st = *state_;
  st.options = options;
  st.result = ChildResult{};
  ChildResult& result = st.result;
  const bool limited = options.time_limit > 0;
  // Without a limit or a keep_going nothing in wait() may kill the child, and it stays in our
  // process group.
  st.stoppable = limited || bool(options.keep_going);
  st.own_group = st.stoppable && !options.in_our_group;
  const bool report = options.report_fd.has_value();
  if (report && *options.report_fd < 3) {
    result.reason = "a report descriptor below 3 would take the child's standard streams";
    return false;
  }
  int err_pipe[2] = {-1, -1}, report_pipe[2] = {-1, -1};
  auto close_all = [&] {
    for (int fd : {err_pipe[0], err_pipe[1], report_pipe[0], report_pipe[1]})
      if (fd >= 0) close(fd);
  };
  if ((options.capture_error && pipe2(err_pipe, O_CLOEXEC) != 0) ||
      (report && pipe2(report_pipe, O_CLOEXEC) != 0)) {
    result.reason = std::strerror(errno);
    close_all();
    return false;
  }
  // Example: with report_fd 5 and a pipe that got 4 and 5, the write end moves to 6 or higher, and
  // the dup2 onto 5 in the child then makes a descriptor that survives the exec.
  if (report && report_pipe[1] == *options.report_fd) {
    // A dup2 onto itself would keep its close-on-exec flag.
    const int moved = fcntl(report_pipe[1], F_DUPFD_CLOEXEC, *options.report_fd + 1);
    close(report_pipe[1]);
    report_pipe[1] = moved;
    if (moved < 0) {
      result.reason = std::strerror(errno);
      close_all();
      return false;
    }
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (options.quiet) {
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  }
  // This comes before the report pipe is placed, because err_pipe[1] may have the very number
  // report_fd asks for and would then be overwritten.
  if (options.capture_error) posix_spawn_file_actions_adddup2(&actions, err_pipe[1], 2);
  if (report) posix_spawn_file_actions_adddup2(&actions, report_pipe[1], *options.report_fd);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  if (st.own_group) {
    posix_spawnattr_setflags(
        &attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    // Blocked and ignored signals are inherited through an exec, so both are reset for a child in
    // its own group.
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &all);
  }
  std::vector<char*> args;
  // The pointers reach into the strings of argv, which must stay unchanged until the spawn is
  // done.
  for (std::string& a : argv) args.push_back(a.data());
  args.push_back(nullptr);
  pid_t pid = 0;
  // The child takes the persona of the thread that starts it; ours is put
  // back at once.
  const int persona = options.fixed_addresses ? personality(0xffffffff) : -1;
  // A persona of -1 means not asked for or not readable; then nothing is changed or put back.
  if (persona != -1) personality(unsigned(persona) | ADDR_NO_RANDOMIZE);
  const int spawned =
      posix_spawn(&pid, program.c_str(), &actions, &attributes, args.data(), environ);
  if (persona != -1) personality(unsigned(persona));
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  // Our copies of the write ends must go, or the pipes would never report their end while we hold
  // them.
  for (int* end : {&err_pipe[1], &report_pipe[1]})
    if (*end >= 0) {
      close(*end);
      *end = -1;
    }
  st.readers[0] = Reader{err_pipe[0], false, {}};
  st.readers[1] = Reader{report_pipe[0], true, {}};
  if (spawned != 0) {
    for (Reader& r : st.readers) r.close_pipe();
    // posix_spawn returns its error number, so errno is not used here.
    result.reason = std::strerror(spawned);
    return false;
  }
  for (Reader& r : st.readers)
    if (r.fd >= 0) fcntl(r.fd, F_SETFL, fcntl(r.fd, F_GETFL) | O_NONBLOCK);
  clock_gettime(CLOCK_MONOTONIC, &st.start);
  st.pid = pid;
  st.pidfd = open_pidfd(pid);
  return true;
}

ChildResult StartedChild::wait() {
  State& st = *state_;
  // No child to wait for: start() failed or was not called, or the child was stopped, and the
  // stored result goes out as it is.
  if (st.pid == 0) return std::move(st.result);
  const ChildOptions& options = st.options;
  ChildResult& result = st.result;
  Reader* readers = st.readers;
  const pid_t pid = st.pid;
  const bool limited = options.time_limit > 0;
  enum class Outcome { running, ended, timed_out, stopped } outcome = Outcome::running;
  int status = 0;
  rusage usage{};
  while (outcome == Outcome::running) {
    if (options.keep_going && !options.keep_going()) {
      outcome = Outcome::stopped;
      break;
    }
    int wait_ms = -1;
    if (limited) {
      const double left = options.time_limit - seconds_since(st.start);
      if (left <= 0) {
        outcome = Outcome::timed_out;
        break;
      }
      // The added millisecond rounds up, so that 0.4 ms left waits 1 ms and does not spin on 0.
      // The cap of an hour keeps the product within an int; a longer limit just takes more turns.
      wait_ms = left > 3600 ? 3600 * 1000 : int(left * 1000) + 1;
    }
    if (options.keep_going && (wait_ms < 0 || wait_ms > kAskEveryMs)) wait_ms = kAskEveryMs;
    // Without a pidfd (an old kernel) the end is looked for now and then.
    if (st.pidfd < 0 && (wait_ms < 0 || wait_ms > 20)) wait_ms = 20;
    // Room for two pipes and the pidfd; closed ones are left out, and reader_at keeps where each
    // pipe landed.
    pollfd p[3];
    int n = 0, reader_at[2] = {-1, -1};
    for (int i = 0; i < 2; ++i)
      if (readers[i].fd >= 0) {
        reader_at[i] = n;
        p[n++] = {readers[i].fd, POLLIN, 0};
      }
    const int pid_at = st.pidfd >= 0 ? n : -1;
    if (st.pidfd >= 0) p[n++] = {st.pidfd, POLLIN, 0};
    const int ready = poll(p, nfds_t(n), wait_ms);
    if (ready < 0 && errno != EINTR) break;
    for (int i = 0; i < 2; ++i)
      if (ready > 0 && reader_at[i] >= 0 && p[reader_at[i]].revents != 0 &&
          !readers[i].read_some(options, &result))
        readers[i].finish(options, &result);
    if (pid_at < 0 || (ready > 0 && p[pid_at].revents != 0)) {
      // WNOHANG matters without a pidfd, when this is asked on every turn and the child may well
      // be running.
      const pid_t done = wait4(pid, &status, WNOHANG, &usage);
      if (done == pid) outcome = Outcome::ended;
    }
  }
  if (outcome != Outcome::ended) {
    // A negative id signals the whole group. A child that is not stoppable gets here only after a
    // failed poll, and is waited for until it ends by itself.
    if (st.stoppable) kill(st.own_group ? -pid : pid, SIGKILL);
    while (wait4(pid, &status, 0, &usage) < 0 && errno == EINTR) {
    }
  } else {
    // It may have written its last words just before it ended.
    for (int i = 0; i < 2; ++i) readers[i].finish(options, &result);
  }
  st.forget();
  result.peak_memory_kb = usage.ru_maxrss;
  if (outcome == Outcome::timed_out) {
    result.end = ChildResult::End::timed_out;
  } else if (outcome == Outcome::stopped) {
    result.end = ChildResult::End::stopped;
  } else if (WIFSIGNALED(status)) {
    result.end = ChildResult::End::signalled;
    result.status = WTERMSIG(status);
  } else {
    result.end = ChildResult::End::exited;
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  return std::move(result);
}

void StartedChild::stop() {
  State& st = *state_;
  if (st.pid == 0) return;
  // Unlike wait(), this kills a child without a limit too, but then only the child itself.
  kill(st.own_group ? -st.pid : st.pid, SIGKILL);
  int status;
  while (waitpid(st.pid, &status, 0) < 0 && errno == EINTR) {
  }
  st.forget();
}

ChildResult run_child(const std::string& program, std::vector<std::string> argv,
                      const ChildOptions& options) {
  StartedChild child;
  // A failed start needs no check here: wait() returns its reason at once.
  child.start(program, std::move(argv), options);
  return child.wait();
}

std::string signal_name(int signal) { return strsignal(signal); }

std::string program_folder() {
  char self[PATH_MAX];
  const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  // readlink adds no terminating zero, so the length makes the string. "/usr/bin/prog" gives
  // "/usr/bin/".
  if (n <= 0) return "";
  const std::string path(self, size_t(n));
  return path.substr(0, path.rfind('/') + 1);
}

std::string sibling_program(const char* name) {
  const std::string folder = program_folder();
  return folder.empty() ? name : folder + name;
}
