#include "render/world.h"

#include <cmath>
#include <cstdlib>

#include "app/prismel.h"
#include "platform/console.h"
#include "platform/graphics.h"
#include "platform/interrupts.h"
#include "platform/process.h"

Vector World::v_point;
Vector World::v_rotated_point;

namespace {

constexpr size_t kPointBytes = MAX_POINT * sizeof(int16_t);
constexpr size_t kLineBytes = MAX_LINE * sizeof(int16_t);
// The original memory model could not hand out larger blocks.
static_assert(kPointBytes <= 65024 && kLineBytes <= 65024);

constexpr int kStatusPort = 0x3DA;
constexpr unsigned char kInRetrace = 8;
constexpr int32_t kHundredthsPerHour = 360000;

int16_t* allocate(size_t bytes, const char* message) {
  auto* p = static_cast<int16_t*>(std::malloc(bytes));
  if (p == nullptr) {
    cprintf("%s", message);
    exit_program(0);
  }
  return p;
}

[[noreturn]] void buffer_full(const char* message) {
  cprintf("%s", message);
  exit_program(1);
}

// Truncates toward zero and keeps the low 16 bits, as the 16-bit machine
// stored its screen coordinates. Exact for every finite value: far off-screen
// points wrap the same way instead of hitting an undefined conversion.
inline int16_t low16(double v) {
  if (v > -2147483648.0 && v < 2147483648.0) return static_cast<int16_t>(static_cast<int32_t>(v));
  return static_cast<int16_t>(static_cast<int32_t>(std::fmod(std::trunc(v), 65536.0)));
}

}  // namespace

World::World(Camera& cameraVal)
    : aspectratio(0.0f),
      current_time{},
      last_ti_hund(0),
      eye_distance(0.0f),
      camera(cameraVal),
      world_point_index(0),
      point_x(nullptr),
      point_y(nullptr),
      world_line_index(0),
      wline_from(nullptr),
      wline_to(nullptr),
      color(15),
      camera_eye_offset_Pos(0, 0, 0),
      screen_x_offset(0) {
  Clear();
  extern_dt = 0.01f;
  gettime(&current_time);
  // The hundredths alone, not the count Print measures with: the first
  // measurement then normally comes out at the cap.
  last_ti_hund = current_time.ti_hund;
  aspectratio = kStartAspectRatio;
  eye_distance = kStartEyeDistance;
  point_x = allocate(kPointBytes, "Can't allocate world.point_x\n");
  point_y = allocate(kPointBytes, "Can't allocate world.point_y\n");
  wline_from = allocate(kLineBytes, "Can't allocate world.fline_from\n");
  wline_to = allocate(kLineBytes, "Can't allocate world.fline_to\n");
}

World::~World() {
  std::free(point_x);
  std::free(point_y);
  std::free(wline_from);
  std::free(wline_to);
}

void World::Clear() {
  world_point_index = 0;
  world_line_index = 0;
}

void World::Calc(const Figure& fig, Vector& v_pos, Matrix33& m_rotation) {
  // Counts live in locals: the buffers are int16_t too, so stores through
  // them would otherwise force the members to be reloaded every step.
  int lines = world_line_index;
  auto append = [&](int from, int to) {
    wline_from[lines] = static_cast<int16_t>(from);
    wline_to[lines] = static_cast<int16_t>(to);
    if (++lines >= MAX_LINE) buffer_full("Can't continue. Increase value of MAX_LINE");
  };

  append(-1, color);

  const int empty_slot = world_point_index;
  if (empty_slot + 1 >= MAX_POINT) buffer_full("Can't continue. Increase value of MAX_POINT");
  const int base = empty_slot + 1;
  // Lines of this pass that name no point of the figure are sent to the
  // slot passed over, so they are never drawn and never read past the
  // points of their own pass.
  point_x[empty_slot] = REJECTED_POINT;
  point_y[empty_slot] = REJECTED_POINT;

  if (static_cast<uint16_t>(fig.n_line) < lines_to_draw) {
    lines_to_draw = static_cast<uint16_t>(fig.n_line);
  }

  const unsigned n_point = fig.n_point > 0 ? static_cast<unsigned>(fig.n_point) : 0u;
  const unsigned limit = lines_to_draw;
  unsigned counted = 0;
  for (int i = 0; i < fig.n_line && counted < limit; ++i) {
    const Line& l = fig.fline[i];
    if (l.from == -1) {
      append(-1, l.to);
      continue;
    }
    if (static_cast<unsigned>(l.from) < n_point && static_cast<unsigned>(l.to) < n_point) {
      append(l.from + base, l.to + base);
    } else {
      append(empty_slot, empty_slot);
    }
    ++counted;
  }
  world_line_index = static_cast<int16_t>(lines);

  // The eye and the camera's axes do not change during a pass.
  using Ext = long double;
  const Matrix33& rot = camera.Rot;
  const float m1x = rot.M1.x, m1y = rot.M1.y, m1z = rot.M1.z;
  const float m2x = rot.M2.x, m2y = rot.M2.y, m2z = rot.M2.z;
  const float m3x = rot.M3.x, m3y = rot.M3.y, m3z = rot.M3.z;
  const Vector c3(m1z, m2z, m3z);
  const Vector eye = camera.Pos + camera_eye_offset_Pos;
  const Vector aux_A = eye - c3 * camera.focal_dist;
  const Vector A_C = aux_A - eye;
  const double len_A_C = std::sqrt(static_cast<double>(A_C | A_C));
  const Ext acx = A_C.x, acy = A_C.y, acz = A_C.z;
  const float x_centre = static_cast<float>(320 + screen_x_offset);
  const float aspect = aspectratio;

  int slot = base;
  for (unsigned k = 0; k < n_point; ++k) {
    v_point = fig.point[k] * fig.scale;
    v_rotated_point = m_rotation | v_point;
    v_point = v_rotated_point + v_pos;
    const Vector A_B = aux_A - v_point;

    int16_t sx = REJECTED_POINT, sy = REJECTED_POINT;
    const double len_A_B = std::sqrt(static_cast<double>(A_B | A_B));
    const Ext lens = static_cast<Ext>(len_A_B) * static_cast<Ext>(len_A_C);
    // A point at the centre of projection, or a zero focal distance, gives
    // no direction at all (0/0): such a point is rejected.
    if (lens > 0 && static_cast<Ext>(A_B | A_C) / lens > 0.4) {
      const Ext abx = A_B.x, aby = A_B.y, abz = A_B.z;
      float det_m = static_cast<float>(Ext(m1x) * Ext(m2y) * abz + Ext(m2x) * Ext(m3y) * abx +
                                       Ext(m3x) * Ext(m1y) * aby - Ext(m2y) * abx * Ext(m3x) -
                                       Ext(m3y) * aby * Ext(m1x) - Ext(m1y) * abz * Ext(m2x));
      if (det_m == 0.0f) det_m = 1.0e-5f;
      const float det_x =
          static_cast<float>(acx * Ext(m2y) * abz + acy * Ext(m3y) * abx + acz * Ext(m1y) * aby -
                             Ext(m2y) * abx * acz - Ext(m3y) * aby * acx - Ext(m1y) * abz * acy);
      const float det_y =
          static_cast<float>(Ext(m1x) * acy * abz + Ext(m2x) * acz * abx + Ext(m3x) * acx * aby -
                             acy * abx * Ext(m3x) - acz * aby * Ext(m1x) - acx * abz * Ext(m2x));
      const float aux_x = det_x / det_m;
      const float aux_y = det_y / det_m;
      const float x = x_centre + aux_x;
      const double y = static_cast<double>(aspect * aux_y) + 175.0;
      if (std::isfinite(x) && std::isfinite(y)) {
        sx = low16(x);
        sy = static_cast<int16_t>(350 - low16(y));
      }
    }
    point_x[slot] = sx;
    point_y[slot] = sy;
    if (++slot >= MAX_POINT) {
      world_point_index = static_cast<int16_t>(slot);
      buffer_full("Can't continue. Increase value of MAX_POINT");
    }
  }
  world_point_index = static_cast<int16_t>(slot);
}

void World::Calc(const Figure& fig, Vector& v_pos, Matrix33& m_rotation, StereoMode stereo_mode) {
  const Vector c1(camera.Rot.M1.x, camera.Rot.M2.x, camera.Rot.M3.x);
  const float d = eye_distance;
  switch (stereo_mode) {
    case SM_STEREO_COLOR:
      color = 2;
      camera_eye_offset_Pos = c1 * d;
      Calc(fig, v_pos, m_rotation);
      color = 4;
      camera_eye_offset_Pos = c1 * (-d);
      Calc(fig, v_pos, m_rotation);
      break;
    case SM_STEREO_LENS:
      color = 15;
      camera_eye_offset_Pos = c1 * d;
      screen_x_offset = 80;
      Calc(fig, v_pos, m_rotation);
      camera_eye_offset_Pos = c1 * (-d);
      screen_x_offset = -80;
      Calc(fig, v_pos, m_rotation);
      break;
    default:
      color = 15;
      camera_eye_offset_Pos = Vector(0, 0, 0);
      screen_x_offset = 0;
      Calc(fig, v_pos, m_rotation);
      break;
  }
}

void World::Print() {
  static int page = 0;
  static uint8_t count = 0;

  setvisualpage(page);
  page = page == 0 ? 1 : 0;
  while (!(inportb(kStatusPort) & kInRetrace)) {
  }
  while (inportb(kStatusPort) & kInRetrace) {
  }
  setactivepage(page);
  clearviewport();
  gotoxy(1, 1);

  const int16_t* const px = point_x;
  const int16_t* const py = point_y;
  for (int i = 0; i < world_line_index; ++i) {
    const int from = wline_from[i];
    const int to = wline_to[i];
    if (from == -1) {
      setcolor(to);
    } else if (px[from] != REJECTED_POINT && px[to] != REJECTED_POINT) {
      line(px[from], py[from], px[to], py[to]);
    }
  }

  if (count == 0) {
    gettime(&current_time);
    const int32_t aux =
        current_time.ti_min * 6000 + current_time.ti_sec * 100 + current_time.ti_hund;
    int32_t elapsed = aux - last_ti_hund;
    // The count leaves out the hour: across the hour it runs backwards.
    if (elapsed < 0) elapsed += kHundredthsPerHour;
    extern_dt = static_cast<float>(elapsed) / 100.0f;
    if (!(extern_dt <= 1.0f)) extern_dt = 1.0f;
    last_ti_hund = aux;
    count = 20;
  } else {
    --count;
  }
}
