// Helpers shared by the World tests: figures built in memory and a camera
// with an exact attitude.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "bodies/camera.h"
#include "figure/figure.h"
#include "math/matrix33.h"
#include "math/vector.h"

// A figure whose arrays belong to the test, not to the Figure.
class MemFigure {
 public:
  MemFigure(std::vector<Vector> points, std::vector<Line> lines, float scale = 1.0f)
      : points_(std::move(points)), lines_(std::move(lines)) {
    fig.scale = scale;
    fig.n_point = static_cast<int16_t>(points_.size());
    fig.point = points_.data();
    fig.n_line = static_cast<int16_t>(lines_.size());
    fig.fline = lines_.data();
    fig.mem_allocated = 0;
  }
  ~MemFigure() {
    fig.point = nullptr;
    fig.fline = nullptr;
    fig.n_point = 0;
    fig.n_line = 0;
  }
  MemFigure(const MemFigure&) = delete;
  MemFigure& operator=(const MemFigure&) = delete;

  Figure fig;

 private:
  std::vector<Vector> points_;
  std::vector<Line> lines_;
};

inline Line L(int from, int to) {
  return Line{static_cast<int16_t>(from), static_cast<int16_t>(to)};
}

inline Matrix33 Rows(Vector a, Vector b, Vector c) { return Matrix33(a, b, c); }

// The camera at `pos` with the given attitude rows and focal distance.
inline void PlaceCamera(Camera& camera, Vector pos, const Matrix33& rot, float focal) {
  camera.Pos = pos;
  camera.Rot = rot;
  camera.focal_dist = focal;
}
