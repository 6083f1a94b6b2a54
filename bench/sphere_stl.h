// The benchmarks' large model as the viewer's second open is timed on it: a
// closed, finely meshed sphere as a binary STL (big_models.h).
#pragma once

#include <string>

#include "../tests/scratch_testing.h"
#include "big_models.h"

namespace bench {

inline std::string sphere_stl(long triangles) {
  const std::string path =
      (scratch_testing::process_dir() / ("sphere_" + std::to_string(triangles) + ".stl")).string();
  return write_stl(path, triangles, false) ? path : "";
}

}  // namespace bench
