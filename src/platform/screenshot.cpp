#include "platform/screenshot.h"

#include <unistd.h>

#include <cstdio>

#include "platform/png_file.h"
#include "platform/screen.h"

std::string save_screenshot(const uint8_t* page) {
  char cwd[4096];
  const std::string folder = getcwd(cwd, sizeof cwd) ? std::string(cwd) : std::string(".");
  for (int n = 1; n <= 9999; ++n) {
    char name[32];
    std::snprintf(name, sizeof name, "prismel-%04d.png", n);
    std::string error;
    switch (create_png(name, page, SCREEN_WIDTH, SCREEN_HEIGHT, &error)) {
      case NewPng::written:
        return "Saved the screen as " + folder + "/" + name + "\n";
      case NewPng::taken:
        continue;
      case NewPng::failed:
        return "Could not save the screen: " + error + "\n";
    }
  }
  return "Could not save the screen: " + folder +
         " already holds prismel-0001.png to prismel-9999.png\n";
}
