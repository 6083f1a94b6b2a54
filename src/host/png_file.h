// Saving a page as a palette PNG file.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Whether this build can write PNG files at all (the web build cannot).
bool png_available();

// `pixels` are width x height palette indices 0..15, row-major. Returns
// false and a reason on failure; a partly written file is removed.
bool write_png(const std::string& path, const uint8_t* pixels, int width, int height,
               std::string* error);

enum class NewPng { written, taken, failed };

// As write_png, but only as a new file: a name that exists, also as a
// symbolic link (dangling or not), is `taken` and left as it is.
NewPng create_png(const std::string& path, const uint8_t* pixels, int width, int height,
                  std::string* error);

// The page as a 4:3 screen shows it: 640x480, row y of the picture being
// row floor(y * 350 / 480) of the page.
constexpr int PICTURE_4_3_HEIGHT = 480;
inline int page_row_4_3(int y) { return y * 350 / PICTURE_4_3_HEIGHT; }
// A 640x350 page stretched to 640x480, as above.
std::vector<uint8_t> picture_4_3(const uint8_t* page);
// A 640x350 page saved at 4:3, as above.
bool write_png_4_3(const std::string& path, const uint8_t* page, std::string* error);
