// The figure file: its text, and writing it so that it appears whole or not
// at all.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "import/model_import.h"

namespace model_import {

std::string figure_title(const std::string& model_path) {
  std::string name = model_path.substr(model_path.find_last_of('/') + 1);
  const size_t dot = name.find_last_of('.');
  if (dot != std::string::npos && dot > 0) name.erase(dot);
  std::string title;
  for (const char c : name) {
    // A digit would be read as the point count; a line end would end the
    // title early, which is harmless but untidy.
    if (std::isdigit(static_cast<unsigned char>(c))) continue;
    title += c == '\n' || c == '\r' ? ' ' : c;
  }
  return title;
}

std::string figure_text(const FigureData& figure, const std::string& title) {
  std::string text;
  text.reserve(64 + figure.points.size() * 40 + figure.lines.size() * 12);
  if (!title.empty()) text += title + "\n";
  text += std::to_string(figure.points.size()) + "\n" + std::to_string(figure.lines.size()) + "\n";
  char buffer[96];
  for (const Vector& p : figure.points) {
    // Nine significant digits give back the same float.
    std::snprintf(buffer, sizeof buffer, "%.9g\t%.9g\t%.9g\n", double(p.x), double(p.y),
                  double(p.z));
    text += buffer;
  }
  for (const Line& l : figure.lines) {
    std::snprintf(buffer, sizeof buffer, "%d %d\n", l.from, l.to);
    text += buffer;
  }
  return text;
}

namespace {

std::string reason() { return std::strerror(errno); }

bool write_all(int fd, const std::string& text) {
  size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += size_t(n);
  }
  return true;
}

// The signals that end a program at a user's word wait while the file is
// written, so that it is never left half done or under its temporary name.
class HeldSignals {
 public:
  HeldSignals() {
    sigset_t set;
    sigemptyset(&set);
    for (const int s : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) sigaddset(&set, s);
    sigprocmask(SIG_BLOCK, &set, &old_);
  }
  ~HeldSignals() { sigprocmask(SIG_SETMASK, &old_, nullptr); }

 private:
  sigset_t old_;
};

}  // namespace

bool write_figure_file(const std::string& path, const std::string& text, bool overwrite,
                       std::string* error) {
  const HeldSignals held;
  std::string temp = path + ".XXXXXX";
  const int fd = ::mkstemp(temp.data());
  if (fd < 0) {
    *error = "cannot write beside " + path + ": " + reason();
    return false;
  }
  const mode_t mask = ::umask(0);
  ::umask(mask);
  bool ok = ::fchmod(fd, 0666 & ~mask) == 0 && write_all(fd, text);
  if (!ok) *error = "cannot write " + temp + ": " + reason();
  if (::close(fd) != 0 && ok) {
    ok = false;
    *error = "cannot write " + temp + ": " + reason();
  }
  if (ok) {
    // Without leave to overwrite, the name is taken only if it is free, in
    // one step, so that a file made meanwhile is not lost either.
    int placed =
        overwrite ? ::rename(temp.c_str(), path.c_str())
                  : ::renameat2(AT_FDCWD, temp.c_str(), AT_FDCWD, path.c_str(), RENAME_NOREPLACE);
    if (placed != 0 && !overwrite && errno == EINVAL) {  // a file system without that step
      placed = ::link(temp.c_str(), path.c_str());
    }
    if (placed != 0) {
      ok = false;
      *error = errno == EEXIST ? path + " exists (--force overwrites it)"
                               : "cannot write " + path + ": " + reason();
    }
  }
  if (!ok) ::unlink(temp.c_str());
  return ok;
}

}  // namespace model_import
