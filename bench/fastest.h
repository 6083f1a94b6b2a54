// On a shared, noisy machine other work only ever adds time: the fastest
// repetition is the steadiest figure, and the report uses it.
#pragma once

#include <algorithm>
#include <vector>

namespace bench {

inline double fastest(const std::vector<double>& v) {
  return v.empty() ? 0.0 : *std::min_element(v.begin(), v.end());
}

}  // namespace bench
