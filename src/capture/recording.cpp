#include "capture/recording.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "capture/key_script.h"

RecordingWriter::~RecordingWriter() {
  std::string ignored;
  close(&ignored);
}

bool RecordingWriter::open(const std::string& path, std::string* why) {
  fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd_ < 0) {
    *why = std::strerror(errno);
    return false;
  }
  written_ = 0;
  last_frame_ = 0;
  error_.clear();
  put("# a session of prismel, recorded: replay it with prismel-replay --keys\n");
  return true;
}

void RecordingWriter::put(const std::string& line) {
  if (fd_ < 0 || !error_.empty()) return;
  size_t done = 0;
  while (done < line.size()) {
    const ssize_t n = ::write(fd_, line.data() + done, line.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      error_ = n < 0 ? std::strerror(errno) : "nothing could be written";
      // A cut line would end the script with an error: take it back.
      if (done > 0 && ::ftruncate(fd_, written_) != 0) error_ += " (and its last line is cut)";
      error_ += ", after frame " + std::to_string(last_frame_);
      return;
    }
    done += size_t(n);
  }
  written_ += (long long)line.size();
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
  if (fd_ >= 0) {
    if (::close(fd_) != 0 && error_.empty()) error_ = std::strerror(errno);
    fd_ = -1;
  }
  if (error_.empty()) return true;
  *why = error_;
  return false;
}
