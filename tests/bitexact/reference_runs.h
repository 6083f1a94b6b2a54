// The fixed recorder runs that pin down every pixel and every float the
// program produces, and what is kept of them as reference. Shared by the
// test and by the tool that writes the references (make_references.cpp).
#pragma once

#include <png.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace bitexact {

namespace fs = std::filesystem;

struct ReferenceRun {
  const char* name;  // NAME.keys is its key script
  long frames;
  bool keep_trace;             // the whole trace as NAME.jsonl; otherwise digests only
  std::vector<long> pictures;  // frames kept as NAME-NNNNN.png
};

// flight: small figures, every control; tour: every figure in every view,
// from the start position and from the centre.
inline const std::vector<ReferenceRun>& reference_runs() {
  static const std::vector<ReferenceRun> runs = {
      {"flight", 150, true, {1, 45, 65, 75, 100, 140}},
      {"tour", 280, false, {86, 134, 137, 184}},
  };
  return runs;
}

inline std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

inline std::vector<std::string> split_lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) out.push_back(line);
  return out;
}

inline uint64_t fnv1a(const void* data, size_t n) {
  const auto* p = static_cast<const unsigned char*>(data);
  uint64_t h = 14695981039346656037ull;
  for (size_t i = 0; i < n; ++i) {
    h ^= p[i];
    h *= 1099511628211ull;
  }
  return h;
}

inline std::string hex(uint64_t v) {
  char buf[17];
  std::snprintf(buf, sizeof buf, "%016llx", static_cast<unsigned long long>(v));
  return buf;
}

inline std::string picture_name(long frame) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "frame-%05ld.png", frame);
  return buf;
}

struct Picture {
  int width = 0, height = 0;
  std::vector<uint8_t> pixels;  // palette indices, row-major
};

// Reads a palette PNG as the recorder writes it. False with a reason.
inline bool read_picture(const fs::path& path, Picture* out, std::string* error) {
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) {
    *error = path.string() + ": cannot open";
    return false;
  }
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  if (!png || !info) {
    png_destroy_read_struct(&png, nullptr, nullptr);
    std::fclose(f);
    *error = "out of memory";
    return false;
  }
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    std::fclose(f);
    *error = path.string() + ": not a readable PNG";
    return false;
  }
  png_init_io(png, f);
  png_read_info(png, info);
  if (png_get_color_type(png, info) != PNG_COLOR_TYPE_PALETTE ||
      png_get_bit_depth(png, info) != 8) {
    png_destroy_read_struct(&png, &info, nullptr);
    std::fclose(f);
    *error = path.string() + ": not an 8-bit palette PNG";
    return false;
  }
  out->width = int(png_get_image_width(png, info));
  out->height = int(png_get_image_height(png, info));
  out->pixels.assign(size_t(out->width) * size_t(out->height), 0);
  for (int y = 0; y < out->height; ++y)
    png_read_row(png, &out->pixels[size_t(y) * size_t(out->width)], nullptr);
  png_read_end(png, nullptr);
  png_destroy_read_struct(&png, &info, nullptr);
  std::fclose(f);
  return true;
}

// What one run produced, in `dir`: trace.jsonl, png/frame-NNNNN.png for
// every frame, text.txt, tones.txt.
struct Recording {
  fs::path dir;
  int status = -1;
  std::string err;
};

inline std::string quote(const fs::path& p) { return "'" + p.string() + "'"; }

inline Recording record(const std::string& replay, const std::string& figures, const fs::path& keys,
                        long frames, const fs::path& dir) {
  Recording r;
  r.dir = dir;
  fs::remove_all(dir);
  fs::create_directories(dir);
  const std::string cmd = quote(replay) + " --dir " + quote(figures) + " --keys " + quote(keys) +
                          " --frames " + std::to_string(frames) + " --trace " +
                          quote(dir / "trace.jsonl") + " --png " + quote(dir / "png") +
                          " --every 1 --text " + quote(dir / "text.txt") + " --tones " +
                          quote(dir / "tones.txt") + " 2>" + quote(dir / "err.txt");
  const int rc = std::system(cmd.c_str());
  r.status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
  r.err = slurp(dir / "err.txt");
  return r;
}

// One line per frame: "FRAME TRACE-DIGEST PICTURE-DIGEST". A frame whose
// picture cannot be read gets the digest "unreadable".
inline std::vector<std::string> frame_digests(const Recording& r) {
  std::vector<std::string> out;
  const std::vector<std::string> trace = split_lines(slurp(r.dir / "trace.jsonl"));
  for (size_t i = 0; i < trace.size(); ++i) {
    const long frame = long(i) + 1;
    Picture pic;
    std::string error;
    const std::string pixels = read_picture(r.dir / "png" / picture_name(frame), &pic, &error)
                                   ? hex(fnv1a(pic.pixels.data(), pic.pixels.size()))
                                   : "unreadable";
    out.push_back(std::to_string(frame) + " " + hex(fnv1a(trace[i].data(), trace[i].size())) + " " +
                  pixels);
  }
  return out;
}

}  // namespace bitexact
