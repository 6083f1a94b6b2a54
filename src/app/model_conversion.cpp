#include "app/model_conversion.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "app/sibling_program.h"

extern char** environ;

namespace {

std::string converter;

double seconds_since(const timespec& start) {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return double(now.tv_sec - start.tv_sec) + double(now.tv_nsec - start.tv_nsec) / 1e9;
}

// The importer's message is "prismel-import: MODEL: reason"; the viewer
// names the model itself.
std::string reason_from(const std::string& err, const std::string& model) {
  std::string line = err.substr(0, err.find('\n'));
  const std::string prefix = "prismel-import: " + model + ": ";
  if (line.rfind(prefix, 0) == 0)
    line.erase(0, prefix.size());
  else if (line.rfind("prismel-import: ", 0) == 0)
    line.erase(0, 16);
  return line.empty() ? "the converter gave no reason" : line;
}

}  // namespace

void set_converter_program(const std::string& path) { converter = path; }

std::string converter_program() {
  if (!converter.empty()) return converter;
  return sibling_program("prismel-import");
}

void remove_conversion(const Conversion& c) {
  if (!c.figure_path.empty()) unlink(c.figure_path.c_str());
}

Conversion convert_model(const std::string& model, double seconds) {
  Conversion c;
  const char* tmp = std::getenv("TMPDIR");
  std::string temp =
      std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/prismel-model-XXXXXX";
  const int fd = mkstemp(temp.data());
  if (fd < 0) {
    c.reason = std::string("cannot make a temporary file: ") + std::strerror(errno);
    return c;
  }
  close(fd);

  int err_pipe[2];
  if (pipe2(err_pipe, O_CLOEXEC) != 0) {
    unlink(temp.c_str());
    c.reason = std::string("cannot start the converter: ") + std::strerror(errno);
    return c;
  }
  const std::string program = converter_program();
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, err_pipe[1], 2);
  // Its own process group, so that whatever it starts goes with it.
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  posix_spawnattr_setflags(&attributes,
                           POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setsigdefault(&attributes, &all);
  std::vector<std::string> args = {program, "--force", "-o", temp, "--", model};
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  const int spawned =
      posix_spawn(&pid, program.c_str(), &actions, &attributes, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  close(err_pipe[1]);
  if (spawned != 0) {
    close(err_pipe[0]);
    unlink(temp.c_str());
    c.reason = "cannot start the converter " + program + ": " + std::strerror(spawned);
    return c;
  }

  std::string err;
  timespec start;
  clock_gettime(CLOCK_MONOTONIC, &start);
  bool timed_out = false;
  for (;;) {
    const double left = seconds - seconds_since(start);
    if (left <= 0) {
      timed_out = true;
      break;
    }
    pollfd p{err_pipe[0], POLLIN, 0};
    const int ready = poll(&p, 1, int(left * 1000) + 1);
    if (ready < 0 && errno != EINTR) break;
    if (ready <= 0) continue;
    char buffer[1024];
    const ssize_t n = read(err_pipe[0], buffer, sizeof buffer);
    if (n > 0) {
      if (err.size() < 4096) err.append(buffer, size_t(n));
    } else if (n == 0 || errno != EINTR) {
      break;  // the converter has closed its end: it is ending
    }
  }
  close(err_pipe[0]);
  int status = 0;
  if (timed_out) {
    kill(-pid, SIGKILL);
  } else {
    // Its end of the pipe is closed; wait for the rest of the time at most.
    while (waitpid(pid, &status, WNOHANG) == 0) {
      if (seconds_since(start) > seconds) {
        timed_out = true;
        kill(-pid, SIGKILL);
        break;
      }
      usleep(2000);
    }
  }
  if (timed_out) {
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    unlink(temp.c_str());
    c.reason = "the converter took longer than " + std::to_string(int(seconds)) + " s";
    return c;
  }
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) {
    c.ok = true;
    c.figure_path = temp;
    return c;
  }
  unlink(temp.c_str());
  if (WIFSIGNALED(status)) {
    c.reason = std::string("the converter crashed (") + strsignal(WTERMSIG(status)) + ")";
  } else if (WIFEXITED(status) && WEXITSTATUS(status) == 1) {
    c.reason = reason_from(err, model);
  } else {
    c.reason = "the converter failed (status " +
               std::to_string(WIFEXITED(status) ? WEXITSTATUS(status) : -1) +
               "): " + reason_from(err, model);
  }
  return c;
}
