// What the viewer tells the window (its title line) and the Home key, on the
// headless machine.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "app/keyb.h"
#include "app/prismel.h"
#include "app/window_title.h"
#include "platform/headless.h"
#include "platform/process.h"

namespace {

struct Frame {
  std::string status, figure;
  Vector camera_pos, camera_vel, camera_velang, box_pos, box_vel, box_velang;
  Matrix33 camera_rot, box_rot;
  float eye_distance = 0, aspectratio = 0, scale = 0;
};

std::vector<Frame> frames;

// Exact: Home sets the very start values, not ones close to them.
bool same(const Vector& a, const Vector& b) { return a.x == b.x && a.y == b.y && a.z == b.z; }
bool same(const Matrix33& a, const Matrix33& b) {
  return same(a.M1, b.M1) && same(a.M2, b.M2) && same(a.M3, b.M3);
}

void observe(const Scene& s, FramePhase phase) {
  if (phase != FramePhase::drawn) return;
  Frame f;
  f.status = headless::display_status();
  f.figure = headless::display_figure();
  f.camera_pos = s.camera.Pos;
  f.camera_vel = s.camera.Vel;
  f.camera_velang = s.camera.VelAng;
  f.camera_rot = s.camera.Rot;
  f.box_pos = s.box.Pos;
  f.box_vel = s.box.Vel;
  f.box_velang = s.box.VelAng;
  f.box_rot = s.box.Rot;
  f.eye_distance = s.world->eye_distance;
  f.aspectratio = s.world->aspectratio;
  f.scale = s.figure.scale;
  frames.push_back(f);
}

struct Press {
  long frame;  // the key goes down before this frame's key tests (from 1)
  std::vector<unsigned char> down, up;
  long held = 1;  // frames
};

// Runs the viewer in the supplied figures' folder for `n` frames.
void run(const std::vector<Press>& presses, long n) {
  frames.clear();
  ASSERT_EQ(chdir(PRISMEL_FIGURES), 0);
  headless::reset();
  for (auto& k : key) k = 0;  // the ESC that ended the last run is still down
  headless::queue_getch("\r");
  for (const Press& p : presses) {
    headless::schedule_keyboard(p.frame - 1, p.down);
    headless::schedule_keyboard(p.frame - 1 + p.held, p.up);
  }
  headless::schedule_keyboard(n, {0x01});
  set_frame_observer(observe);
  program_main();
  set_frame_observer(nullptr);
  ASSERT_GE(frames.size(), size_t(n));
}

const std::vector<unsigned char> kKpEnter{0xE0, 0x1C}, kKpEnterUp{0xE0, 0x9C};
const std::vector<unsigned char> kUp{0xE0, 0x48}, kUpUp{0xE0, 0xC8};
const std::vector<unsigned char> kDelete{0xE0, 0x53}, kDeleteUp{0xE0, 0xD3};
const std::vector<unsigned char> kHome{0xE0, 0x47}, kHomeUp{0xE0, 0xC7};

TEST(Desktop, TitleShowsFigureViewAndLinesAsTheyChange) {
  run({{3, kKpEnter, kKpEnterUp},
       {6, kKpEnter, kKpEnterUp},
       {9, kUp, kUpUp},
       {12, kDelete, kDeleteUp, 3}},
      20);
  struct Want {
    size_t frame;
    const char* status;
  };
  const Want want[] = {
      {1, "lsphe04 - white - 12 lines"},  {3, "lsphe04 - red/green - 12 lines"},
      {6, "lsphe04 - split - 12 lines"},  {9, "lsphe05 - split - 25 lines"},
      {12, "lsphe05 - split - 24 lines"}, {14, "lsphe05 - split - 22 lines"},
      {20, "lsphe05 - split - 22 lines"},
  };
  for (const Want& w : want) EXPECT_EQ(frames[w.frame - 1].status, w.status) << "frame " << w.frame;
  EXPECT_EQ(frames[0].figure, "lsphe04");
  EXPECT_EQ(frames[19].figure, "lsphe05");
  // Told once per change, not once per frame: start, two views, the next
  // figure, three lines fewer.
  EXPECT_EQ(headless::display_status_changes(), 7);
}

TEST(Desktop, HomePutsTheViewBackAsItWasAtStart) {
  // Fly, turn the figure, push it, move the eyes apart, change the aspect
  // and the scale; then Home.
  const std::vector<unsigned char> kp_plus{0x4E}, kp_plus_up{0xCE}, kp4{0x4B}, kp4_up{0xCB};
  const std::vector<unsigned char> q{0x10}, q_up{0x90}, ctrl_w{0x1D, 0x11}, ctrl_w_up{0x91, 0x9D};
  const std::vector<unsigned char> right{0xE0, 0x4D}, right_up{0xE0, 0xCD}, zero{0x0B},
      zero_up{0x8B};
  const std::vector<unsigned char> comma{0x33}, comma_up{0xB3};
  run({{1, kp_plus, kp_plus_up, 25},
       {1, kp4, kp4_up, 25},
       {1, q, q_up, 25},
       {10, ctrl_w, ctrl_w_up, 10},
       {2, right, right_up, 5},
       {2, zero, zero_up},
       {2, comma, comma_up, 3},
       {40, kHome, kHomeUp}},
      42);
  const Frame& moved = frames[38];
  ASSERT_NE(moved.camera_pos.z, 28000.0f) << "the flight must have moved the camera";
  ASSERT_NE(moved.box_pos.y, 0.0f) << "and pushed the figure";
  ASSERT_NE(moved.eye_distance, kStartEyeDistance);
  ASSERT_FALSE(same(moved.box_rot, Box().Rot)) << "and turned it";

  const Camera fresh_camera(0.5236f);
  const Box fresh_box;
  for (size_t i : {size_t(39), size_t(40)}) {
    const Frame& f = frames[i];
    SCOPED_TRACE("frame " + std::to_string(i + 1));
    EXPECT_TRUE(same(f.camera_pos, Vector(0, 0, 28000))) << "camera_pos";
    EXPECT_TRUE(same(f.camera_vel, Vector(0, 0, 0))) << "camera_vel";
    EXPECT_TRUE(same(f.camera_velang, Vector(0, 0, 0))) << "camera_velang";
    EXPECT_TRUE(same(f.camera_rot, fresh_camera.Rot)) << "the camera's attitude";
    EXPECT_TRUE(same(f.box_pos, Vector(0, 0, 0))) << "box_pos";
    EXPECT_TRUE(same(f.box_vel, Vector(0, 0, 0))) << "box_vel";
    EXPECT_TRUE(same(f.box_velang, Vector(0, 0, 0))) << "box_velang";
    EXPECT_TRUE(same(f.box_rot, fresh_box.Rot)) << "the figure's attitude";
    EXPECT_EQ(f.eye_distance, kStartEyeDistance);
    EXPECT_EQ(f.aspectratio, kStartAspectRatio);
  }
  EXPECT_EQ(frames[40].scale, moved.scale) << "Home leaves the figure's scale as the user set it";
}

// The title line's parts, each only when there is something to say.
TEST(WindowTitle, PartsInTheirOrder) {
  struct Case {
    TitleParts parts;
    const char* title;
  } cases[] = {
      {{"", "lsphe12", "white", 132}, "lsphe12 - white - 132 lines"},
      {{"fake.obj", "lsphe12", "white", 132}, "cannot open fake.obj - lsphe12 - white - 132 lines"},
      {{"fake.obj", "", "white", 0}, "cannot open fake.obj - white - 0 lines"},
      {{"", "", "red/cyan", 0}, "red/cyan - 0 lines"},
      {{"", "one", "split", 1}, "one - split - 1 line"},
  };
  for (const Case& c : cases) EXPECT_EQ(window_title(c.parts), c.title);
}

}  // namespace
