// The figures the list keys step through: the built-in names in the current
// folder, or the user's own figure files, folders and models.
#pragma once

#include <string>
#include <vector>

#include "figure/figure.h"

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

// The list to step through; an empty one is the built-in list.
void use_figure_list(std::vector<FigureEntry> entries);

// How many figures the user's list holds; 0 for the built-in list.
int figure_count();

// Whether a figure follows the one at `index`.
bool next_figure_exists(int index);

// The file of the figure at `index` (for a model, the model's file).
const char* figure_path(int index);

// The figure's file as the user named it: what the screen and the trace show.
const char* figure_name(int index);

// Where the built-in names are opened when the current folder does not
// hold the first of them: the figures installed beside the program in
// `program_folder` (PREFIX/share/prismel/figures for PREFIX/bin), else
// those of the build it sits in. Empty when the current folder holds the
// first name, or neither place does.
std::string find_supplied_figures(const std::string& program_folder);

// The folder the built-in names are opened in from now on; empty for the
// current folder. The first load from another folder names it on the
// error stream.
void use_supplied_folder(std::string folder);
const std::string& supplied_folder();

// Loads the figure at `index` into `figure`, a model through the converter.
// A figure of the user's list is read whole before the figure shown is let
// go, and so is every figure loaded again (`again`: a watched file may be
// caught half written); one that would not load, or a model that cannot be
// converted, is reported on page 0 and on the error stream with its reason,
// and the figure stays as it was. The built-in list is otherwise loaded as
// Figure::Open loads it. True once loaded.
bool open_figure(Figure& figure, int index, bool again = false);
