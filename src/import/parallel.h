// Inside the import room: work split over a few threads, each with its own
// share; the caller's thread takes the first.
#pragma once

#include <thread>
#include <vector>

namespace model_import {

template <typename Work>
void on_threads(unsigned threads, Work work) {
  std::vector<std::thread> pool;
  for (unsigned t = 1; t < threads; ++t) pool.emplace_back(work, t);
  work(0u);
  for (std::thread& th : pool) th.join();
}

}  // namespace model_import
