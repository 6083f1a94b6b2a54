/*
 * Encodes palette indices as an 8-bit palette PNG through libpng. The two writers differ in how
 * they open the path: write_png empties a file already there, create_png insists on a new name.
 * Both then hand the stream to write_into, which closes it on success and failure alike and
 * removes the file when a step fails.
 */
#include "host/png_file.h"

#include <fcntl.h>
#include <png.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "host/files.h"
#include "platform/palette.h"

namespace {

// Writes the picture into `f` and closes it; removes `path` on failure.
bool write_into(FILE* f, const std::string& path, const uint8_t* pixels, int width, int height,
                std::string* error) {
  auto fail = [&](const std::string& why) {
    if (error) *error = printable_name(path) + ": " + why;
    return false;
  };
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  if (!png || !info) {
    png_destroy_write_struct(&png, nullptr);
    std::fclose(f);
    std::remove(path.c_str());
    return fail("out of memory");
  }
  // A png_ call that fails further down, a short write included, jumps back to this point, so one
  // cleanup serves them all. The jump skips destructors: keep objects that own something out of
  // the code between here and the end of the writing.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    std::fclose(f);
    std::remove(path.c_str());
    return fail("write failed");
  }
  png_init_io(png, f);
  png_set_IHDR(png, info, png_uint_32(width), png_uint_32(height), 8, PNG_COLOR_TYPE_PALETTE,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_color palette[16];
  for (int i = 0; i < 16; ++i)
    palette[i] = {kDefaultPalette[i].r, kDefaultPalette[i].g, kDefaultPalette[i].b};
  png_set_PLTE(png, info, palette, 16);
  png_write_info(png, info);
  for (int y = 0; y < height; ++y)
    png_write_row(png, const_cast<png_bytep>(pixels + size_t(y) * size_t(width)));
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  // Buffered bytes may go out only now, so a full disk can first show here; errno is saved before
  // remove can change it.
  if (std::fclose(f) != 0) {
    const int e = errno;
    std::remove(path.c_str());
    return fail(std::strerror(e));
  }
  return true;
}

}  // namespace

bool png_available() { return true; }

bool write_png(const std::string& path, const uint8_t* pixels, int width, int height,
               std::string* error) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) {
    if (error) *error = printable_name(path) + ": " + std::strerror(errno);
    return false;
  }
  return write_into(f, path, pixels, width, height, error);
}

NewPng create_png(const std::string& path, const uint8_t* pixels, int width, int height,
                  std::string* error) {
  // O_EXCL checks the name and makes the file in one step, so a file appearing meanwhile gives
  // EEXIST instead of being overwritten.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (fd < 0) {
    if (errno == EEXIST) return NewPng::taken;
    if (error) *error = printable_name(path) + ": " + std::strerror(errno);
    return NewPng::failed;
  }
  FILE* f = fdopen(fd, "wb");
  if (!f) {
    if (error) *error = printable_name(path) + ": " + std::strerror(errno);
    ::close(fd);
    std::remove(path.c_str());
    return NewPng::failed;
  }
  return write_into(f, path, pixels, width, height, error) ? NewPng::written : NewPng::failed;
}
