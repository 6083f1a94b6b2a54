// A recording of a live session, written as a key script while it runs.
//
// Each line goes to the file with one write as soon as it is known, so a
// session that is killed leaves a valid script up to its last line. When a
// write fails (a full disk, a size limit), the file is cut back to its last
// whole line, nothing more is written, and the failure is kept for the end.
#pragma once

#include <string>

#include "host/files.h"

class RecordingWriter {
 public:
  RecordingWriter() = default;
  ~RecordingWriter();
  RecordingWriter(const RecordingWriter&) = delete;
  RecordingWriter& operator=(const RecordingWriter&) = delete;

  // Creates or empties the file; false with the reason when it cannot.
  bool open(const std::string& path, std::string* why);
  bool is_open() const { return file_.is_open(); }

  void answer(const std::string& bytes);
  void keys(long frame, const unsigned char* bytes, size_t n);
  void clock(long frame, int hour, int min, int sec, int hund);

  // Closes the file; false when any write failed, with what happened.
  bool close(std::string* why);

 private:
  void put(const std::string& line);

  PieceFile file_{"line"};
  long last_frame_ = 0;
  std::string error_;
};
