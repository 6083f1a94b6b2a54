/*
 * Scales the page once, then tries numbered names in turn until one is created or an attempt fails
 * for a reason other than a taken name. The save uses only the folder it is passed; the one stored
 * here has to be handed in by the caller.
 */
#include "platform/screenshot.h"

#include <unistd.h>

#include <cstdio>
#include <vector>

#include "host/files.h"
#include "host/png_file.h"
#include "platform/display.h"
#include "platform/screen.h"

namespace {

std::string shots_folder;

// A figure's name as a file name: letters, digits, '-', '_' and '.' kept,
// anything else (a space, a slash) made '_'.
std::string file_stem(const std::string& figure) {
  if (figure.empty()) return "prismel";
  std::string out;
  // Goes byte by byte, so a two-byte UTF-8 letter becomes two underscores.
  for (char c : figure) {
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                       c == '-' || c == '_' || c == '.';
    out += plain ? c : '_';
  }
  if (out[0] == '.') out[0] = '_';  // never a hidden file
  return out;
}

}  // namespace

void set_screenshot_folder(const char* folder) { shots_folder = folder ? folder : ""; }

const std::string& screenshot_folder() { return shots_folder; }

std::string save_screenshot(const uint8_t* page, const std::string& figure,
                            const std::string& folder) {
  std::string where = folder;
  if (where.empty()) {
    char cwd[4096];
    where = getcwd(cwd, sizeof cwd) ? std::string(cwd) : std::string(".");
  }
  // `where` serves only the messages. The path stays relative for the current folder, so saving
  // does not depend on getcwd succeeding.
  const std::string prefix = folder.empty() ? "" : folder + "/";
  const std::vector<uint8_t> picture = picture_4_3(page);
  const std::string stem = file_stem(figure);
  for (int n = 1; n <= 9999; ++n) {
    char number[16];
    std::snprintf(number, sizeof number, "-%04d.png", n);
    const std::string name = stem + number;
    std::string error;
    switch (create_png(prefix + name, picture.data(), SCREEN_WIDTH, PICTURE_4_3_HEIGHT, &error)) {
      case NewPng::written:
        return "Saved the screen as " + printable_name(where + "/" + name) + "\n";
      case NewPng::taken:
        // Continues the for loop, not the switch: -0001 taken leads to -0002.
        continue;
      case NewPng::failed:
        return "Could not save the screen: " + error + "\n";
    }
  }
  return "Could not save the screen: " + printable_name(where) + " already holds " + stem +
         "-0001.png to " + stem + "-9999.png\n";
}
