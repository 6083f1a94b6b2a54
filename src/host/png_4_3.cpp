/*
 * Repeats page rows rather than blending them, so every pixel stays a palette index: picture rows
 * 0 and 1 both copy page row 0.
 */
#include <cstring>

#include "host/png_file.h"

std::vector<uint8_t> picture_4_3(const uint8_t* page) {
  std::vector<uint8_t> picture(size_t(640) * PICTURE_4_3_HEIGHT);
  for (int y = 0; y < PICTURE_4_3_HEIGHT; ++y)
    std::memcpy(&picture[size_t(y) * 640], page + size_t(page_row_4_3(y)) * 640, 640);
  return picture;
}

bool write_png_4_3(const std::string& path, const uint8_t* page, std::string* error) {
  return write_png(path, picture_4_3(page).data(), 640, PICTURE_4_3_HEIGHT, error);
}
