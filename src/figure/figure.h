// The wire-frame model: points and the line entries that join them, loaded
// from a ".dta" text file.
//
// File layout: an optional title without digits, the point count, the line
// count, then x y z of each point and the two indices of each line entry.
// A line entry whose first index is -1 is a colour entry: its second value is
// the colour of the lines that follow it in the same projection pass.
#pragma once

#include <cstdint>
#include <string>

#include "math/vector.h"

class Line {
 public:
  int16_t from;  // first point, or -1 for a colour entry
  int16_t to;    // second point, or the colour of a colour entry
};

class Figure {
 public:
  float radio;  // 1.0 after every load; nothing reads it
  float scale;  // applied to every point when projected; loading keeps it
  int16_t n_point;
  Vector* point;  // n_point points, in file order
  int16_t n_line;
  Line* fline;  // n_line entries, colour entries included

  // An empty figure: no points, no lines, nothing to free.
  Figure();
  ~Figure();
  Figure(const Figure&) = delete;
  Figure& operator=(const Figure&) = delete;

  // Loads the named file in place of the current figure, printing its
  // progress at the top of graphics page 0. A file that cannot be opened is
  // reported and leaves the current figure as it was; any later failure
  // (unreadable numbers, a block too large) ends the program with status 0.
  // The messages name `shown_name` when given: the model a file was made
  // from. True once the file is loaded.
  bool Open(const char* file_name, const char* shown_name = nullptr);
  // Frees the blocks; the figure is empty afterwards.
  void Close();

  int mem_allocated;  // 1 while point and fline hold heap blocks
};

// A figure file read by the loader's own rules, all of it, before anything
// is let go: for files that must not end the program when they are bad.

// Why `file_path` would not load (it cannot be opened, its counts cannot be
// read or lie outside the limits, a record cannot be read); empty when
// Figure::Open would load it.
std::string figure_file_fault(const char* file_path);

// Loads the file into `figure` as Figure::Open does, with Open's messages,
// once the whole file has been read. A file that Open would not load leaves
// the figure as it was, prints nothing, and gives its reason in `fault`.
bool open_figure_checked(Figure& figure, const char* file_path, const char* shown_name,
                         std::string* fault);
