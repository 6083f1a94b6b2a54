// The window's title line: what the viewer shows, in a few words.
#pragma once

#include <string>

struct TitleParts {
  std::string failed;  // the file that could not be opened last, until the next change of figure
  std::string figure;  // the shown figure's short name; empty before one is shown
  std::string view;    // "white", "red/green", "split"
  unsigned lines = 0;  // lines drawn
};

// "cannot open fake.obj - lsphe12 - white - 132 lines": the parts there
// are, in this order; the machine puts the program's name in front.
std::string window_title(const TitleParts& parts);
