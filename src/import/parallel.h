// Inside the import room: work split over a few threads, each with its own
// share; the caller's thread takes the first.
#pragma once

#include <exception>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace model_import {

// What a thread throws (memory running out, as a rule) is thrown again in
// the caller's, once every thread is done: out of a thread of its own it
// would end the process instead of being told.
class Rethrow {
 public:
  template <typename Work>
  void run(Work& work) {
    try {
      work();
    } catch (...) {
      const std::lock_guard<std::mutex> lock(mutex_);
      if (!error_) error_ = std::current_exception();
    }
  }
  void rethrow() {
    if (error_) std::rethrow_exception(std::exchange(error_, nullptr));
  }

 private:
  std::mutex mutex_;
  std::exception_ptr error_;
};

template <typename Work>
void on_threads(unsigned threads, Work work) {
  Rethrow errors;
  std::vector<std::thread> pool;
  for (unsigned t = 1; t < threads; ++t)
    pool.emplace_back([&, t] {
      auto share = [&] { work(t); };
      errors.run(share);
    });
  auto first = [&] { work(0u); };
  errors.run(first);
  for (std::thread& th : pool) th.join();
  errors.rethrow();
}

}  // namespace model_import
