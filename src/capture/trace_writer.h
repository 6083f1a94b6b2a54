// The trace of a flight: one JSON line per frame, after its projection,
// with the time step, the view, both bodies and the World's buffers.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "bodies/box.h"
#include "bodies/camera.h"
#include "figure/figure.h"
#include "render/world.h"

// What a frame is, as its owner hands it over.
struct FrameView {
  long frame;  // from 1
  const char* figure_name;
  int stereo_mode;
  uint16_t lines_to_draw;
  const Camera& camera;
  const Box& box;
  const Figure& figure;
  const World& world;
};

class TraceWriter {
 public:
  TraceWriter() = default;
  ~TraceWriter();
  TraceWriter(const TraceWriter&) = delete;
  TraceWriter& operator=(const TraceWriter&) = delete;

  // Creates or empties the file; false with the reason when it cannot.
  bool open(const std::string& path, std::string* why);
  bool is_open() const { return file_ != nullptr; }
  // After the first failed write nothing more is written.
  void write(const FrameView& f);
  // Closes the file; false when a write or the close failed, with the reason.
  bool close(std::string* why);

 private:
  FILE* file_ = nullptr;
  std::string line_;
  std::string error_;
};
