// The projection and drawing engine.
//
// Each frame: the stereo Calc runs one or two projection passes into the
// point and line buffers, Print draws them on the hidden page and shows it
// on the next call, Clear empties the buffers.
#pragma once

#include <cstdint>

#include "bodies/camera.h"
#include "figure/figure.h"
#include "math/matrix33.h"
#include "math/vector.h"
#include "platform/clock.h"

// Time step of the moving bodies, in seconds. Written only by the World.
extern float extern_dt;

enum StereoMode : int16_t {
  SM_MONO = 0,
  SM_STEREO_COLOR = 1,
  SM_STEREO_LENS = 2,
  MAX_STEREO_MODE = 3,
};

constexpr int MAX_POINT = 15000;
constexpr int MAX_LINE = 15000;
// A point slot whose point was not projected.
constexpr int16_t REJECTED_POINT = -10000;

// What a World starts with, and what the view's reset returns to.
constexpr float kStartAspectRatio = 0.84f;
constexpr float kStartEyeDistance = 300.0f;

class World {
 public:
  float aspectratio;
  struct time current_time;
  int32_t last_ti_hund;
  float eye_distance;
  Camera& camera;
  int16_t world_point_index;
  int16_t* point_x;
  int16_t* point_y;
  int16_t world_line_index;
  int16_t* wline_from;  // -1 marks a colour entry
  int16_t* wline_to;    // the colour number of a colour entry
  static Vector v_point;
  static Vector v_rotated_point;
  int color;
  Vector camera_eye_offset_Pos;
  int screen_x_offset;

  explicit World(Camera& cameraVal);
  ~World();
  World(const World&) = delete;
  World& operator=(const World&) = delete;

  void Clear();
  // One projection pass with the current color, eye offset and x shift.
  void Calc(const Figure& fig, Vector& v_pos, Matrix33& m_rotation);
  // The passes of the mode: one white view, or a right and a left eye.
  void Calc(const Figure& fig, Vector& v_pos, Matrix33& m_rotation, StereoMode stereo_mode);
  // Shows the page drawn last, draws the buffers on the other one and
  // measures the time step every 21 calls.
  void Print();
};
