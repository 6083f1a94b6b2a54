// The trace of a flight: one JSON line per frame, after its projection,
// with the time step, the view, both bodies and the World's buffers.
//
// Each line goes to the file whole as soon as it is made, so a session that
// is killed leaves a trace of whole lines. When a write fails (a full disk,
// a size limit), the file is cut back to its last whole line and nothing
// more is written.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "bodies/box.h"
#include "bodies/camera.h"
#include "figure/figure.h"
#include "host/files.h"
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
  bool is_open() const { return file_.is_open(); }
  // After the first failed write nothing more is written.
  void write(const FrameView& f);
  // The lines the file holds whole.
  long lines_written() const { return lines_; }
  // Closes the file; false when a write or the close failed, with the reason.
  bool close(std::string* why);

 private:
  PieceFile file_;
  std::string line_;
  std::string error_;
  long lines_ = 0;
};

// `text` as a JSON string, quotes included. Bytes that are no UTF-8 are
// written as the characters U+0080..U+00FF of the same values.
std::string json_string(std::string_view text);
