// The wire-frame model: points and the line entries that join them, loaded
// from a ".dta" text file.
//
// File layout: an optional title without digits, the point count, the line
// count, then x y z of each point and the two indices of each line entry.
// A line entry whose first index is -1 is a colour entry: its second value is
// the colour of the lines that follow it in the same projection pass.
#pragma once

#include <cstdint>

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
