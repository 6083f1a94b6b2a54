// prismel-replay's pictures: the raw page by default, 4:3 on request, and
// the glasses' colours, which change the pictures and nothing else.
#include <gtest/gtest.h>
#include <png.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "../scratch_testing.h"
#include "platform/palette.h"

namespace fs = std::filesystem;

namespace {

// Runs the replay program as a child process and judges it by what it leaves on disk. replay()
// flies one fixed key script, then hands back the last frame's picture and the whole trace, so two
// runs differ only in the options given. read_png() turns colours back into palette indices, which
// lets the tests compare pixels by index. A failed read yields a 0 by 0 picture, which the size
// checks then catch.
struct Picture {
  int width = 0, height = 0;
  std::vector<uint8_t> index;  // palette indices, read back from the colours
  uint8_t at(int x, int y) const { return index[size_t(y) * width + x]; }
};

Picture read_png(const fs::path& path) {
  png_image img{};
  img.version = PNG_IMAGE_VERSION;
  Picture p;
  if (!png_image_begin_read_from_file(&img, path.c_str())) return p;
  // Set before PNG_IMAGE_SIZE, which works out the buffer from the format: three bytes a pixel
  // here.
  img.format = PNG_FORMAT_RGB;
  std::vector<uint8_t> rgb(PNG_IMAGE_SIZE(img));
  if (!png_image_finish_read(&img, nullptr, rgb.data(), 0, nullptr)) return p;
  p.width = int(img.width);
  p.height = int(img.height);
  for (size_t i = 0; i < rgb.size(); i += 3) {
    // 255 lies outside the palette's 0 to 15, so a colour not found there matches no expected
    // index.
    uint8_t found = 255;
    for (int c = 0; c < 16; ++c)
      if (kDefaultPalette[c].r == rgb[i] && kDefaultPalette[c].g == rgb[i + 1] &&
          kDefaultPalette[c].b == rgb[i + 2])
        found = uint8_t(c);
    p.index.push_back(found);
  }
  return p;
}

std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

struct Replayed {
  Picture last;
  std::string trace;
};

// The octahedron turned a little in the red/green view, 30 frames.
Replayed replay(const std::string& options) {
  Replayed r;
  const scratch_testing::ScratchDir dir("pictures");
  // The temporary stream closes at the end of this statement, so the script is on disk before the
  // command runs.
  std::ofstream(dir / "keys") << "1 press KPENTER\n2 release KPENTER\n3 press Q\n12 release Q\n";
  const std::string cmd = std::string(PRISMEL_REPLAY) + " --dir '" + PRISMEL_FIGURES +
                          "' --keys '" + (dir / "keys").string() +
                          "' --frames 30 --every 1000 --png '" + (dir / "png").string() +
                          "' --trace '" + (dir / "trace").string() + "' " + options;
  const int rc = std::system(cmd.c_str());
  EXPECT_TRUE(WIFEXITED(rc) && WEXITSTATUS(rc) == 0) << cmd;
  // Both outputs are read before `dir` goes out of scope.
  r.last = read_png(dir / "png" / "frame-00030.png");
  r.trace = slurp(dir / "trace");
  return r;
}

TEST(Pictures, GlassesChangeOnlyTheShownColours) {
  const Replayed plain = replay("");
  ASSERT_EQ(plain.last.width, 640);
  ASSERT_EQ(plain.last.height, 350) << "the raw page by default";
  struct Case {
    const char* option;
    uint8_t right, left, both;
  };
  // With red-cyan, a green pixel (2) must turn 3, and a red one (4) either stays 4 or turns 15
  // where it covers green.
  const Case cases[] = {{"--glasses red-green", 2, 4, 4},
                        {"--glasses red-cyan", 3, 4, 15},
                        {"--glasses red-blue", 1, 4, 5}};
  for (const Case& c : cases) {
    const Replayed g = replay(c.option);
    EXPECT_EQ(g.trace, plain.trace) << c.option << ": the frames are the same";
    // The loop below indexes both pictures with one counter, so a size mismatch must stop the test
    // here.
    ASSERT_EQ(g.last.index.size(), plain.last.index.size()) << c.option;
    int right = 0, left = 0, both = 0;
    for (size_t i = 0; i < g.last.index.size(); ++i) {
      const uint8_t was = plain.last.index[i], now = g.last.index[i];
      if (was == 2) {
        ASSERT_EQ(now, c.right) << c.option << " at pixel " << i << ": the right eye's colour";
        ++right;
      } else if (was == 4) {
        // Red is drawn last: where it covers green, both eyes' lines meet.
        ASSERT_TRUE(now == c.left || now == c.both) << c.option << " at pixel " << i;
        now == c.left ? ++left : ++both;
      } else {
        ASSERT_EQ(now, was) << c.option << " at pixel " << i;
      }
    }
    // Without these minimum counts, a page with no green or red lines would pass the loop
    // unnoticed.
    EXPECT_GT(right, 200) << c.option;
    EXPECT_GT(left, 200) << c.option;
    // For red-green both colours are 4, so crossings are counted as left and `both` stays 0.
    if (c.both != c.left) {
      EXPECT_GT(both, 10) << c.option << ": the two eyes' lines cross";
    }
  }
}

TEST(Pictures, FourThreeAsTheWindowShowsThePage) {
  const Replayed raw = replay("--glasses red-cyan");
  const Replayed tall = replay("--glasses red-cyan --aspect 4:3");
  ASSERT_EQ(tall.last.width, 640);
  ASSERT_EQ(tall.last.height, 480);
  EXPECT_EQ(tall.trace, raw.trace);
  // Integer division repeats 130 of the 350 rows: picture rows 0 and 1 both show page row 0, and
  // row 479 gives 349, the last.
  for (int y = 0; y < 480; ++y)
    for (int x = 0; x < 640; ++x)
      ASSERT_EQ(tall.last.at(x, y), raw.last.at(x, y * 350 / 480))
          << "picture (" << x << ", " << y << ")";
}

TEST(Pictures, TheReadmesPicturesAreAtFourThree) {
  int seen = 0;
  for (const auto& entry : fs::directory_iterator(PRISMEL_DOC_PICTURES)) {
    if (entry.path().extension() != ".png") continue;
    ++seen;
    const Picture p = read_png(entry.path());
    EXPECT_EQ(p.width, 640) << entry.path();
    EXPECT_EQ(p.height, 480) << entry.path() << ": as the window shows the page";
  }
  // An empty folder would otherwise pass, since the loop would check nothing.
  EXPECT_GT(seen, 0) << "no pictures in " << PRISMEL_DOC_PICTURES;
}

}  // namespace
