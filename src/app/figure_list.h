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

// Loads the figure at `index` into `figure`, a model through the converter.
// A model that cannot be converted is reported on page 0 like a figure file
// that cannot be opened, and the figure stays as it was. True once loaded.
bool open_figure(Figure& figure, int index);
