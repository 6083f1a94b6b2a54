// The figure file: its text, and writing it so that it appears whole or not
// at all.
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "host/files.h"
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

bool write_figure_file(const std::string& path, const std::string& text, bool overwrite,
                       std::string* error) {
  WholeFileFault fault;
  if (write_whole_file(path, text, overwrite, &fault)) return true;
  const std::string reason = std::strerror(fault.error);
  switch (fault.step) {
    case WholeFileFault::Step::beside:
      *error = "cannot write beside " + path + ": " + reason;
      break;
    case WholeFileFault::Step::temporary:
      *error = "cannot write " + fault.temporary + ": " + reason;
      break;
    case WholeFileFault::Step::place:
      *error = fault.error == EEXIST ? path + " exists (--force overwrites it)"
                                     : "cannot write " + path + ": " + reason;
      break;
  }
  return false;
}

}  // namespace model_import
