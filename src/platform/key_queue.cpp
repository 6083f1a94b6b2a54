#include "platform/key_queue.h"

#include "platform/machine.h"

void KeyQueue::put(const unsigned char* bytes, size_t n) {
  if (n == 0) return;
  {
    std::lock_guard<std::mutex> lock(m_);
    waiting_.insert(waiting_.end(), bytes, bytes + n);
  }
  cv_.notify_all();
}

bool KeyQueue::wait(std::chrono::milliseconds timeout) {
  std::unique_lock<std::mutex> lock(m_);
  return cv_.wait_for(lock, timeout, [this] { return !waiting_.empty(); });
}

void KeyQueue::clear() {
  std::lock_guard<std::mutex> lock(m_);
  waiting_.clear();
}

// Bytes taken as a retrace wait ends arrive before the next frame's key
// tests; bytes taken while the program waits for a key count for the frame
// after the one in progress, where a replay takes a wait's next line from.
const std::vector<unsigned char>& KeyQueue::retrace_ended(long retraces) {
  return hand_over(retraces + 1);
}

const std::vector<unsigned char>& KeyQueue::in_wait(long retraces) {
  return hand_over(retraces + 2);
}

const std::vector<unsigned char>& KeyQueue::hand_over(long frame) {
  taken_.clear();
  {
    std::lock_guard<std::mutex> lock(m_);
    if (waiting_.empty()) return taken_;  // most frames: no key, and no allocation
    taken_.swap(waiting_);
  }
  machine_core::deliver_keys(frame, taken_.data(), taken_.size());
  return taken_;
}
