// Saving a page as a palette PNG file.
#pragma once

#include <cstdint>
#include <string>

// `pixels` are width x height palette indices 0..15, row-major. Returns
// false and a reason on failure; a partly written file is removed.
bool write_png(const std::string& path, const uint8_t* pixels, int width, int height,
               std::string* error);

enum class NewPng { written, taken, failed };

// As write_png, but only as a new file: a name that exists, also as a
// symbolic link (dangling or not), is `taken` and left as it is.
NewPng create_png(const std::string& path, const uint8_t* pixels, int width, int height,
                  std::string* error);
