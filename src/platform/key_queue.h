// Key bytes on their way from the keyboard to the handler at vector 9.
//
// The keyboard's side puts each key's bytes in as they come, from any
// thread. The program's flow hands over everything that has come, at the
// points a recording names: as a retrace wait ends, and in a wait for a key
// (its first look and each pause). A key let go and pressed again while the
// program was busy thus reaches the key table whole before the wait looks,
// as the PC's keyboard interrupt would already have applied both bytes.
// Each hand-over is one group for the recording, so that a replay hands the
// same bytes over together.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <vector>

class KeyQueue {
 public:
  void put(const unsigned char* bytes, size_t n);
  // Waits at most `timeout` for bytes; true when some are there.
  bool wait(std::chrono::milliseconds timeout);
  void clear();

  // The flow's hand-overs, named by the retrace waits ended so far (this
  // one included, as a retrace wait ends). They return the bytes handed
  // over, empty when none had come; valid until the next hand-over.
  const std::vector<unsigned char>& retrace_ended(long retraces);
  const std::vector<unsigned char>& in_wait(long retraces);

 private:
  const std::vector<unsigned char>& hand_over(long frame);

  std::mutex m_;
  std::condition_variable cv_;
  std::vector<unsigned char> waiting_;
  std::vector<unsigned char> taken_;  // the flow's own
};
