// The arithmetic of one projection pass: figure points to screen positions.
//
// The reference steps mix float, double and x87 extended precision, and the
// screen positions are defined by them bit for bit. The fast path gets the
// same floats without x87: a product of two floats is exact in double, so
// the camera-only parts of the determinants are formed once a pass, and each
// determinant is summed in double together with a rigorous bound on how far
// that sum can lie from the extended one. When both ends of the bound round
// to the same float, that float is the reference's; otherwise (rarely) the
// point goes down the reference steps. The view-cone test is decided the
// same way away from its boundary.
//
// Used by World::Calc; the parts are public for the tests that hold the fast
// path to the reference.
#pragma once

#include <cstdint>

#include "math/matrix33.h"
#include "math/vector.h"

class Line;

namespace projection {

// What one pass needs of the camera, the eye and the screen, and the
// products that depend on nothing else, formed once.
struct Pass {
  Matrix33 rot;  // the camera's rows
  Vector aux_A;  // the centre of projection
  Vector A_C;    // from the eye to the centre of projection
  double len_A_C;
  float x_centre;  // 320 plus the pass's shift
  float aspect;
  // The determinant det[a b c] of two fixed columns a, b and the point's c,
  // as c.x k[0] + c.y k[1] + c.z k[2], and the sum of the magnitudes of its
  // six terms as |c.x| m[0] + |c.y| m[1] + |c.z| m[2].
  struct Det {
    double k[3], m[3];
  } det_m, det_x, det_y;
  double cone;  // 0.4 len_A_C: the cone's threshold for len_A_B
  // A pass whose centre of projection no fast decision covers (a zero,
  // infinite or undefined focal distance): every point takes the reference.
  bool exact_only;
};

Pass make_pass(const Matrix33& camera_rot, const Vector& eye, float focal_dist, int screen_x_offset,
               float aspectratio);

// The determinant det[a b c] (columns) with its six terms in the order and
// precision of the reference, rounded once to float.
float det_exact(const Vector& a, const Vector& b, const Vector& c);
Pass::Det det_terms(const Vector& a, const Vector& b);
// The same float from `d`, or false when the bound cannot tell.
bool det_fast(const Pass::Det& d, const Vector& c, float* out);

// The view-cone test of a point at A_B from the centre of projection, on
// len_A_B = sqrt(A_B | A_B) and along = A_B | A_C as the reference forms
// them: by the reference steps, and decided fast where that is sure.
bool cone_exact(const Pass& p, double len_A_B, float along);
enum class Cone : uint8_t { outside, inside, unsure };
Cone cone_fast(const Pass& p, double len_A_B, float along);
double length(const Vector& v);  // sqrt(v | v), the root in double

// The screen position of world point P by the reference steps;
// REJECTED_POINT in both when it is not projected.
void project_exact(const Pass& p, const Vector& P, int16_t* sx, int16_t* sy);

// Points of a figure placed by scale, rotation and position, projected
// into px[0..n), py[0..n). The fast path with its fall-backs, or, when
// built with PRISMEL_EXACT_PROJECTION, the reference steps for every point.
struct Placement {
  const Vector* points;
  float scale;
  Matrix33 rot;
  Vector pos;
};
void project(const Pass& p, const Placement& fig, int n, int16_t* px, int16_t* py);
// The reference steps for every point.
void project_all_exact(const Pass& p, const Placement& fig, int n, int16_t* px, int16_t* py);
// The fast path's loop as built for any x86-64 processor, for those with
// AVX2, and for those with AVX-512 (x86-64-v4); `project` takes the best
// the processor runs.
enum class Build { portable, avx2, avx512 };
bool runs_here(Build b);
void project_built(Build b, const Pass& p, const Placement& fig, int n, int16_t* px, int16_t* py);

// A pass's n line entries, numbered to its point slots: a colour entry
// (from -1) is kept as it is; a line joining two of the figure's `points`
// gets both ends moved up by `base` (in 16 bits); any other line is sent to
// the slot `empty`. One loop without branches, built like the points' loop.
void number_lines(const Line* lines, int n, int16_t points, int16_t base, int16_t empty,
                  int16_t* from, int16_t* to);
void number_lines_built(Build b, const Line* lines, int n, int16_t points, int16_t base,
                        int16_t empty, int16_t* from, int16_t* to);

// Point k of the figure in world coordinates, by the Vector steps.
Vector place(const Placement& fig, int k);

}  // namespace projection
