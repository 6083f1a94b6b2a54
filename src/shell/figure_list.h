// The figures the list keys step through: the built-in names in the current
// folder, or the user's own figure files, folders and models.
#pragma once

#include <string>
#include <vector>

#include "app/program.h"
#include "figure/figure.h"
#include "shell/file_watch.h"

struct FigureEntry {
  std::string path;
  bool model = false;     // converted when loaded
  std::string name = {};  // as the user gave it, when `path` is not that
};

// The paths of the command line, in their order; a folder gives its figure
// files and models in name order, without going into its folders. False,
// with a message that names the path, for one that does not exist or a
// folder with nothing to show.
bool collect_figures(const std::vector<std::string>& paths, std::vector<FigureEntry>* entries,
                     std::string* error);

// Whether anything of the user's list can be shown: each figure file read
// by the loader's rules, each model opened (it is converted only when it is
// loaded). When nothing can, false with a line for each entry: its name
// and why.
bool check_figure_list(const std::vector<FigureEntry>& entries, std::string* report);

// Where the built-in names are opened when the current folder does not
// hold the first of them: the figures installed beside the program in
// `program_folder` (PREFIX/share/prismel/figures for PREFIX/bin), else
// those of the build it sits in. Empty when the current folder holds the
// first name, or neither place does.
std::string find_supplied_figures(const std::string& program_folder);

// The figures the list keys step through, handed to the program as its
// figure source: the user's list when it holds any, else the built-in
// names, in the current folder or in the folder of the supplied figures.
class FigureList : public FigureSource {
 public:
  FigureList() = default;
  explicit FigureList(std::vector<FigureEntry> entries) : list_(std::move(entries)) {}

  // The folder the built-in names are opened in from now on; empty for the
  // current folder. The first load from another folder names it on the
  // error stream.
  void use_supplied_folder(std::string folder);
  const std::string& supplied_folder() const { return supplied_; }

  // How many figures the user's list holds; 0 for the built-in list.
  int count() const { return int(list_.size()); }

  // The first figure's conversion started now when it is a model, to go on
  // while the help page shows and the window opens (start_conversion_ahead).
  void convert_first_ahead() const;

  // --watch: the shown figure's file is watched, and loaded again once it
  // has changed.
  void set_watching(bool on) { watching_ = on; }

  bool next_exists(int index) const override;
  // For a model, the model's file.
  const char* path(int index) const override;
  const char* name(int index) const override;
  // A figure of the user's list is loaded through the converter when it is
  // a model. A figure of the user's list is read whole before the figure
  // shown is let go, and so is every figure loaded again (`again`: a
  // watched file may be caught half written); one that would not load, or a
  // model that cannot be converted, is reported on page 0 and on the error
  // stream with its reason, and the figure stays as it was. The built-in
  // list is otherwise loaded as Figure::Open loads it.
  bool open(Figure& figure, int index, bool again) override;
  bool watching() const override { return watching_; }
  void watch(int index) override { watch_.watch(path(index)); }
  bool changed() override { return watch_.changed(); }

 private:
  std::vector<FigureEntry> list_;
  // The built-in names' folder, and their paths in it.
  std::string supplied_;
  std::vector<std::string> supplied_paths_;
  bool supplied_named_ = false;
  bool watching_ = false;
  FileWatch watch_;
};
