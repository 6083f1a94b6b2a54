/*
 * Holds the user's list of figures and falls back on the built-in names while that list is empty.
 * collect_figures turns paths into entries without touching the list; use_figure_list then
 * installs them, and the functions that take an index read from it. An entry marked as a model is
 * opened through a temporary converted file. Indexes are not checked here, so callers must keep
 * them within the list in use.
 */
#include "app/figure_list.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <utility>

#include "app/model_conversion.h"
#include "app/prismel.h"
#include "conversion/conversion.h"
#include "import/model_import.h"
#include "platform/console.h"
#include "platform/files.h"
#include "platform/graphics.h"

namespace {

std::vector<FigureEntry> list;

// The list keys count in a 16-bit index.
constexpr size_t kMaxEntries = 32767;

// Compares the last four characters with case ignored, so "CUBE.DTA" counts as a figure.
bool is_figure_file(const std::string& name) {
  if (name.size() < 4) return false;
  std::string ext = name.substr(name.size() - 4);
  std::transform(ext.begin(), ext.end(), ext.begin(),
                 [](unsigned char c) { return std::tolower(c); });
  return ext == ".dta";
}

// stat follows links, so a link to a folder counts as one. A path that cannot be examined counts
// as no folder, which leaves a dangling "x.dta" link in the list.
bool is_folder(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

// Stops at the first bad path, with the entries of the earlier paths still in the output, so use
// them only after a true result.
bool collect_figures(const std::vector<std::string>& paths, std::vector<FigureEntry>* entries,
                     std::string* error) {
  entries->clear();
  for (const std::string& path : paths) {
    struct stat st;
    if (stat(path.c_str(), &st) != 0) {
      *error = printable_name(path) + ": " + std::strerror(errno);
      return false;
    }
    // A file named outright is taken whatever its extension; the name decides only whether it
    // needs converting.
    if (!S_ISDIR(st.st_mode)) {
      entries->push_back({path, model_import::is_model_file(path)});
      continue;
    }
    DIR* dir = opendir(path.c_str());
    if (dir == nullptr) {
      *error = printable_name(path) + ": " + std::strerror(errno);
      return false;
    }
    std::vector<std::string> names;
    while (const dirent* e = readdir(dir)) names.push_back(e->d_name);
    closedir(dir);
    // readdir promises no order. The sort is by bytes: "B.dta" comes before "a.dta", and
    // "fig10.dta" before "fig2.dta".
    std::sort(names.begin(), names.end());
    const std::string prefix = path.back() == '/' ? path : path + "/";
    size_t found = 0;
    for (const std::string& name : names) {
      const std::string file = prefix + name;
      const bool figure = is_figure_file(name),
                 model = !figure && model_import::is_model_file(name);
      if ((figure || model) && !is_folder(file)) {
        entries->push_back({file, model});
        ++found;
      }
    }
    if (found == 0) {
      *error = printable_name(path) + ": no figure files or models in this folder";
      return false;
    }
  }
  // With 32767 entries the last index is 32766, so even the index after it fits in 16 bits.
  if (entries->size() > kMaxEntries) {
    error_printf("%zu figures and models given; the list keeps the first %zu\n",
                 entries->size(), kMaxEntries);
    entries->resize(kMaxEntries);
  }
  return true;
}

void use_figure_list(std::vector<FigureEntry> entries) { list = std::move(entries); }

int figure_count() { return int(list.size()); }

bool next_figure_exists(int index) {
  // The built-in names end with an empty string, so the name just before it has no successor.
  if (list.empty()) return file_name[index + 1][0] != '\0';
  return size_t(index) + 1 < list.size();
}

const char* figure_path(int index) {
  return list.empty() ? file_name[index] : list[size_t(index)].path.c_str();
}

const char* figure_name(int index) {
  if (list.empty() || list[size_t(index)].name.empty()) return figure_path(index);
  return list[size_t(index)].name.c_str();
}

bool open_figure(Figure& figure, int index) {
  if (list.empty() || !list[size_t(index)].model)
    return figure.Open(figure_path(index), figure_name(index));
  const char* model = figure_name(index);
  const Conversion c = convert_model_shown(list[size_t(index)].path, model);
  if (c.stopped) return false;  // the program is ending: nothing to tell
  if (!c.ok) {
    const std::string shown = printable_name(model);
    setactivepage(0);
    setvisualpage(0);
    gotoxy(1, 1);
    // The converter's reason may quote the file: one line, whatever it holds.
    const std::string reason = conversion::one_line(c.reason, 300);
    // A reason that already ends in a full stop does not get a second one on the screen.
    const bool stop = !reason.empty() && reason.back() == '.';
    cprintf("Cannot open input file <%s>: %s%s\n", shown.c_str(), reason.c_str(), stop ? "" : ".");
    error_printf("cannot open input file <%s>: %s\n", shown.c_str(), reason.c_str());
    return false;
  }
  // The result is held first so that the temporary file goes whether or not the figure loaded.
  const bool loaded = figure.Open(c.figure_path.c_str(), model);
  remove_conversion(c);
  return loaded;
}
