/*
 * Turns the command line's paths into a list of figures and loads the one asked for by its index.
 * collect_figures expands files and folders into entries, check_figure_list refuses a list in
 * which nothing can be shown, and FigureList then answers for names, paths and loading. An empty
 * list_ is the switch all through FigureList: the built-in table file_name is used instead, in the
 * current folder or in supplied_. A model is converted to a temporary figure first and then loaded
 * like any other.
 */
#include "shell/figure_list.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <utility>

#include "conversion/conversion.h"
#include "host/files.h"
#include "import/model_import.h"
#include "platform/console.h"
#include "platform/graphics.h"
#include "shell/model_conversion.h"

namespace {

// The list keys count in a 16-bit index.
constexpr size_t kMaxEntries = 32767;

bool is_figure_file(const std::string& name) {
  // On a shorter name the unsigned size() - 4 would wrap round and substr would throw.
  if (name.size() < 4) return false;
  std::string ext = name.substr(name.size() - 4);
  std::transform(ext.begin(), ext.end(), ext.begin(),
                 [](unsigned char c) { return std::tolower(c); });
  return ext == ".dta";
}

// A figure or model that cannot be shown, as the loader reports a file that
// cannot be opened; the terminal keeps the reason after the next frame.
void report_unopened(const char* name, const std::string& why) {
  const std::string shown = printable_name(name);
  // A converter's reason may quote the file: one line, whatever it holds.
  const std::string reason = conversion::one_line(why, 300);
  // Page 0 is made both the page written to and the page shown, so that the message is seen
  // whichever page the last frame used.
  setactivepage(0);
  setvisualpage(0);
  gotoxy(1, 1);
  const bool stop = !reason.empty() && reason.back() == '.';
  cprintf("Cannot open input file <%s>: %s%s\n", shown.c_str(), reason.c_str(), stop ? "" : ".");
  error_printf("cannot open input file <%s>: %s\n", shown.c_str(), reason.c_str());
}

// For a converted model, path is the temporary figure while name is still the one the user knows,
// so a report never shows the temporary file.
bool open_checked(Figure& figure, const char* path, const char* name) {
  std::string fault;
  if (open_figure_checked(figure, path, name, &fault)) return true;
  report_unopened(name, fault);
  return false;
}

}  // namespace

bool collect_figures(const std::vector<std::string>& paths, std::vector<FigureEntry>* entries,
                     std::string* error) {
  // On failure the entries of the paths before the bad one stay in the list, so the caller must
  // not use it after false.
  entries->clear();
  for (const std::string& path : paths) {
    bool folder = false;
    std::string why;
    if (!path_is_folder(path, &folder, &why)) {
      *error = printable_name(path) + ": " + why;
      return false;
    }
    if (!folder) {
      // A file named outright is taken whatever its extension: what is not a model is kept as a
      // figure and judged when it is read.
      entries->push_back({path, model_import::is_model_file(path)});
      continue;
    }
    std::vector<std::string> names;
    if (!folder_names(path, &names, &why)) {
      *error = printable_name(path) + ": " + why;
      return false;
    }
    // Order is by byte: "B.dta" comes before "a.dta", and "fig10.dta" before "fig2.dta".
    std::sort(names.begin(), names.end());
    const std::string prefix = path.back() == '/' ? path : path + "/";
    // Counted for each folder, so one folder with nothing to show is an error even when other
    // paths gave figures.
    size_t found = 0;
    for (const std::string& name : names) {
      const std::string file = prefix + name;
      const bool figure = is_figure_file(name),
                 model = !figure && model_import::is_model_file(name);
      // The extension alone is not enough, since a folder may be called "old.dta".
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
  if (entries->size() > kMaxEntries) {
    error_printf("%zu figures and models given; the list keeps the first %zu\n",
                 entries->size(), kMaxEntries);
    // Too many is no error: of 40000 entries the first 32767 stay, and the highest index is 32766.
    entries->resize(kMaxEntries);
  }
  return true;
}

bool check_figure_list(const std::vector<FigureEntry>& entries, std::string* report) {
  std::string faults;
  // Stops at the first entry that can be shown and leaves the later ones unread. The collected
  // faults are used only when every entry fails.
  for (const FigureEntry& e : entries) {
    std::string fault;
    if (e.model) {
      const char* why = "";
      if (std::FILE* f = open_regular_file(e.path.c_str(), &why)) {
        std::fclose(f);
        return true;
      }
      fault = why;
    } else {
      fault = figure_file_fault(e.path.c_str());
      if (fault.empty()) return true;
    }
    faults += "\n  " + (e.name.empty() ? e.path : e.name) + ": " + fault;
  }
  *report = "nothing in the list can be shown:" + faults;
  return false;
}

std::string find_supplied_figures(const std::string& program_folder) {
  namespace fs = std::filesystem;
  const char* const first = file_name[0];
  std::error_code ec;
  // symlink_status does not follow links, so even a dangling link with the first name counts as
  // present and keeps the current folder in use.
  if (fs::exists(fs::symlink_status(first, ec)) || program_folder.empty()) return "";
  for (const char* beside : {PRISMEL_INSTALLED_FIGURES, PRISMEL_BUILT_FIGURES}) {
    // Folds any ".." in the joined path: "/opt/bin" with "../share" becomes "/opt/share".
    const fs::path folder = (fs::path(program_folder) / beside).lexically_normal();
    if (fs::is_regular_file(folder / first, ec)) {
      std::string name = folder.string();
      if (name.size() > 1 && name.back() == '/') name.pop_back();
      return name;
    }
  }
  return "";
}

void FigureList::use_supplied_folder(std::string folder) {
  supplied_ = std::move(folder);
  // A newly set folder is announced again at the next load.
  supplied_named_ = false;
  supplied_paths_.clear();
  if (supplied_.empty()) return;
  // The full paths are stored because path() hands out a bare pointer, which needs a string that
  // lives on. They share file_name's indexes, and that table ends with an empty name.
  for (int i = 0; file_name[i][0] != '\0'; ++i)
    supplied_paths_.push_back(supplied_ + "/" + file_name[i]);
}

void FigureList::convert_first_ahead() const {
  if (!list_.empty() && list_[0].model) start_conversion_ahead(list_[0].path);
}

bool FigureList::next_exists(int index) const {
  // The empty name that ends the table marks the entry before it as the last.
  if (list_.empty()) return file_name[index + 1][0] != '\0';
  return size_t(index) + 1 < list_.size();
}

const char* FigureList::path(int index) const {
  if (!list_.empty()) return list_[size_t(index)].path.c_str();
  return supplied_.empty() ? file_name[index] : supplied_paths_[size_t(index)].c_str();
}

// The built-in names stay the names shown, wherever they are opened.
const char* FigureList::name(int index) const {
  if (list_.empty()) return file_name[index];
  if (list_[size_t(index)].name.empty()) return path(index);
  return list_[size_t(index)].name.c_str();
}

bool FigureList::open(Figure& figure, int index, bool again) {
  const char* name = this->name(index);
  if (list_.empty()) {
    if (!supplied_.empty() && !supplied_named_) {
      // Set before the load, so the folder is named once even if loading fails.
      supplied_named_ = true;
      error_printf("no %s in the current folder: the figures of %s\n", file_name[0],
                   supplied_.c_str());
    }
    if (!again) return figure.Open(path(index), name);
    return open_checked(figure, path(index), name);
  }
  const FigureEntry& entry = list_[size_t(index)];
  if (!entry.model) return open_checked(figure, entry.path.c_str(), name);
  const Conversion c = convert_model_shown(entry.path, name);
  if (c.stopped) return false;  // the program is ending: nothing to tell
  if (!c.ok) {
    report_unopened(name, c.reason);
    return false;
  }
  const bool loaded = open_checked(figure, c.figure_path.c_str(), name);
  // Must follow the load, which reads this temporary file. The result is held in loaded so that
  // the file goes whether or not the load worked.
  remove_conversion(c);
  return loaded;
}
