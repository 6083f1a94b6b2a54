// make_icon PAGE.png SIZE OUT.png
// The program's icon from a picture of a page: the middle of the page as a
// 4:3 screen shows it (480 of its 640 columns, all 350 rows, square on the
// screen), scaled down to SIZE x SIZE by area averaging and brightened so
// that thin lines stay visible.
#include <png.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

struct Image {
  int width = 0, height = 0;
  std::vector<unsigned char> rgb;  // 3 bytes a pixel
};

bool read_png(const char* path, Image* img) {
  png_image p{};
  p.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&p, path)) {
    std::fprintf(stderr, "make_icon: cannot read %s: %s\n", path, p.message);
    return false;
  }
  p.format = PNG_FORMAT_RGB;
  img->width = int(p.width);
  img->height = int(p.height);
  img->rgb.resize(PNG_IMAGE_SIZE(p));
  if (!png_image_finish_read(&p, nullptr, img->rgb.data(), 0, nullptr)) {
    std::fprintf(stderr, "make_icon: cannot read %s: %s\n", path, p.message);
    return false;
  }
  return true;
}

bool write_png(const char* path, int size, const std::vector<unsigned char>& rgb) {
  png_image p{};
  p.version = PNG_IMAGE_VERSION;
  p.width = png_uint_32(size);
  p.height = png_uint_32(size);
  p.format = PNG_FORMAT_RGB;
  if (!png_image_write_to_file(&p, path, 0, rgb.data(), 0, nullptr)) {
    std::fprintf(stderr, "make_icon: cannot write %s: %s\n", path, p.message);
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  const int size = argc == 4 ? std::atoi(argv[2]) : 0;
  if (size < 16 || size > 1024) {
    std::fprintf(stderr, "usage: make_icon PAGE.png SIZE OUT.png (SIZE 16 to 1024)\n");
    return 2;
  }
  Image page;
  if (!read_png(argv[1], &page)) return 1;
  // The square of the screen: as wide as the page is high, on a 4:3 screen.
  const double x0 = page.width / 8.0, w = page.width * 0.75, h = page.height;
  std::vector<double> sum(size_t(size) * size * 3, 0.0);
  for (int y = 0; y < page.height; ++y) {
    const int iy = std::min(size - 1, int(y * size / h));
    for (int x = int(x0); x < int(x0 + w); ++x) {
      const int ix = std::min(size - 1, int((x - x0) * size / w));
      const unsigned char* px = &page.rgb[(size_t(y) * page.width + x) * 3];
      for (int c = 0; c < 3; ++c) sum[(size_t(iy) * size + ix) * 3 + c] += px[c];
    }
  }
  const double peak = *std::max_element(sum.begin(), sum.end());
  std::vector<unsigned char> out(sum.size());
  for (size_t i = 0; i < sum.size(); ++i) {
    // Square root: a line that covers a tenth of a cell still shows.
    out[i] = peak > 0 ? static_cast<unsigned char>(255.0 * std::sqrt(sum[i] / peak) + 0.5) : 0;
  }
  return write_png(argv[3], size, out) ? 0 : 1;
}
