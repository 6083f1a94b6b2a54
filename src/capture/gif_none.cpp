// The web build has no giflib: an animated picture asked for is refused at
// once, saying why, and the writer is never open.
#include "capture/gif_writer.h"

GifWriter::~GifWriter() = default;

bool GifWriter::open(const std::string&, const Rgb (&)[16], std::string* why) {
  *why = "GIF pictures are not available in the web build";
  return false;
}

void GifWriter::add(const uint8_t*, long long) {}

bool GifWriter::close(long long, std::string* why) {
  *why = "GIF pictures are not available in the web build";
  return false;
}
