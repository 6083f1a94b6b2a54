#include "render/world.h"

#include <cstdlib>
#include <type_traits>

#include "app/prismel.h"
#include "platform/console.h"
#include "platform/graphics.h"
#include "platform/interrupts.h"
#include "platform/process.h"
#include "render/projection.h"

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
  const int n_line = fig.n_line;
  const Line* const fline = fig.fline;
  int16_t* const out_from = wline_from;
  int16_t* const out_to = wline_to;
  auto walk = [&](auto checked) {
    unsigned counted = 0;
    for (int i = 0; i < n_line && counted < limit; ++i) {
      const Line l = fline[i];
      int from = -1, to = l.to;
      if (l.from != -1) {
        const bool valid =
            static_cast<unsigned>(l.from) < n_point && static_cast<unsigned>(l.to) < n_point;
        from = valid ? l.from + base : empty_slot;
        to = valid ? l.to + base : empty_slot;
        ++counted;
      }
      out_from[lines] = static_cast<int16_t>(from);
      out_to[lines] = static_cast<int16_t>(to);
      ++lines;
      if constexpr (decltype(checked)::value) {
        if (lines >= MAX_LINE) buffer_full("Can't continue. Increase value of MAX_LINE");
      }
    }
  };
  // The walk appends at most n_line entries: when they all fit, none needs
  // its own test. When no count can stop it either (the usual case: as
  // many lines to draw as the figure has entries), every entry is read
  // alike, in the vector loop of the projection's build for this processor.
  if (lines + n_line < MAX_LINE && n_line > 0 && limit >= unsigned(n_line)) {
    projection::number_lines(fline, n_line, static_cast<int16_t>(n_point),
                             static_cast<int16_t>(base), static_cast<int16_t>(empty_slot),
                             out_from + lines, out_to + lines);
    lines += n_line;
  } else if (lines + n_line < MAX_LINE) {
    walk(std::false_type{});
  } else {
    walk(std::true_type{});
  }
  world_line_index = static_cast<int16_t>(lines);

  // The eye and the camera's axes do not change during a pass.
  const projection::Pass pass =
      projection::make_pass(camera.Rot, camera.Pos + camera_eye_offset_Pos, camera.focal_dist,
                            screen_x_offset, aspectratio);
  const projection::Placement placement{fig.point, fig.scale, m_rotation, v_pos};
  // The pass ends the program once the last of the slots is written.
  const int room = MAX_POINT - base;
  const int n = static_cast<int>(n_point) < room ? static_cast<int>(n_point) : room;
  projection::project(pass, placement, n, point_x + base, point_y + base);
  if (n > 0) {
    v_point = fig.point[n - 1] * fig.scale;
    v_rotated_point = m_rotation | v_point;
    v_point = v_rotated_point + v_pos;
  }
  world_point_index = static_cast<int16_t>(base + n);
  if (base + n >= MAX_POINT) buffer_full("Can't continue. Increase value of MAX_POINT");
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

  // Locals: every pixel stored may alias the members, which would then be
  // read again for each line.
  const int16_t* const px = point_x;
  const int16_t* const py = point_y;
  const int16_t* const line_from = wline_from;
  const int16_t* const line_to = wline_to;
  const int n = world_line_index;
  for (int i = 0; i < n; ++i) {
    const int from = line_from[i];
    const int to = line_to[i];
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
