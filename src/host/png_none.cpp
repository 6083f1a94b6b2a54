// The web build has no libpng: a picture asked for is refused, saying why.
#include "host/png_file.h"

namespace {
const char* const kNoPng = "PNG pictures are not available in the web build";
}

bool png_available() { return false; }

bool write_png(const std::string& path, const uint8_t*, int, int, std::string* error) {
  *error = path + ": " + kNoPng;
  return false;
}

NewPng create_png(const std::string& path, const uint8_t*, int, int, std::string* error) {
  *error = path + ": " + kNoPng;
  return NewPng::failed;
}
