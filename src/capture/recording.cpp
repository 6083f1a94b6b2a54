/*
 * Formats session events as script lines and sends them through put, where the first failed write
 * is kept in error_ and silences later lines until close reports it.
 */
#include "capture/recording.h"

#include "capture/key_script.h"

RecordingWriter::~RecordingWriter() {
  std::string ignored;
  close(&ignored);
}

bool RecordingWriter::open(const std::string& path, std::string* why) {
  if (!file_.open(path, why, 0644)) return false;
  last_frame_ = 0;
  error_.clear();
  put("# a session of prismel, recorded: replay it with prismel-replay --keys\n");
  return true;
}

void RecordingWriter::put(const std::string& line) {
  if (!file_.is_open() || !error_.empty()) return;
  // keys and clock move last_frame_ only while no error stands, so the message names the last
  // frame before the failed line.
  if (!file_.write(line.data(), line.size()))
    error_ = file_.error() + ", after frame " + std::to_string(last_frame_);
}

void RecordingWriter::answer(const std::string& bytes) { put(answer_line(bytes)); }

void RecordingWriter::keys(long frame, const unsigned char* bytes, size_t n) {
  if (n == 0) return;
  put(bytes_line(frame, bytes, n));
  if (error_.empty()) last_frame_ = frame;
}

void RecordingWriter::clock(long frame, int hour, int min, int sec, int hund) {
  put(clock_line(frame, hour, min, sec, hund));
  if (error_.empty()) last_frame_ = frame;
}

bool RecordingWriter::close(std::string* why) {
  std::string closing;
  // An earlier write error wins over one from closing.
  if (file_.is_open() && !file_.close(&closing) && error_.empty()) error_ = closing;
  if (error_.empty()) return true;
  *why = error_;
  return false;
}
