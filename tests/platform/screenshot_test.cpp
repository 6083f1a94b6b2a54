// Print Screen saves the shown page as a new file, and only as a new file,
// as the window shows it (640x480), named after the figure.
#include "platform/screenshot.h"

#include <gtest/gtest.h>
#include <png.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "platform/palette.h"
#include "platform/screen.h"

namespace fs = std::filesystem;

namespace {

// Binary mode keeps the bytes as they are. A file that cannot be opened reads as an empty string,
// which the comparisons below report as a mismatch.
std::string read_all(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The picture in the file, as RGB triples.
std::vector<uint8_t> png_rgb(const fs::path& p) {
  png_image image{};
  // libpng refuses the structure unless its version is set before the first call.
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, p.c_str())) return {};
  // Asks libpng to convert whatever the file holds to three bytes a pixel. PNG_IMAGE_SIZE depends
  // on the format, so this has to come before the buffer is made.
  image.format = PNG_FORMAT_RGB;
  std::vector<uint8_t> rgb(PNG_IMAGE_SIZE(image));
  // A picture of the wrong size gives the same empty result as an unreadable one; expect_page_in
  // then fails on the size.
  if (image.width != SCREEN_WIDTH || image.height != 480 ||
      !png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr))
    return {};
  return rgb;
}

// Each test runs inside a new folder of its own, made the current one, because save_screenshot
// without a folder writes there. The tests share no files, and page_ is the picture they all save.
class Screenshot : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the real name over the X's, so this must be an array of its own and not a
    // pointer to a literal.
    char tmpl[] = "/tmp/prismel-screenshot-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    // The expected messages are built from dir_, so it must be the path with links resolved, as
    // the current folder is reported.
    dir_ = fs::canonical(tmpl);
    old_ = fs::current_path();
    fs::current_path(dir_);
    // Neighbours in a row differ by 7 modulo 16 (0, 7, 14, 5, ...) and each row starts one colour
    // after the row above: pixel 640 gives 4480 + 1, which is colour 1. A picture shifted by a row
    // or a column therefore fails.
    for (size_t i = 0; i < page_.size(); ++i) page_[i] = uint8_t((i * 7 + i / SCREEN_WIDTH) % 16);
  }
  void TearDown() override {
    // Steps out before the folder is deleted, and leaves the next test a current folder that
    // exists.
    fs::current_path(old_);
    fs::remove_all(dir_);
  }

  // Row y of the picture is row floor(y * 350 / 480) of the page.
  void expect_page_in(const fs::path& p) {
    const std::vector<uint8_t> rgb = png_rgb(p);
    ASSERT_EQ(rgb.size(), size_t(SCREEN_WIDTH) * 480 * 3) << p << " is not a 640x480 PNG";
    for (int y = 0; y < 480; ++y) {
      for (int x = 0; x < SCREEN_WIDTH; ++x) {
        // The integer division is the floor: rows 0 and 1 both show page row 0, row 2 shows 700 /
        // 480 = 1, and row 479 shows 349, the last one.
        const auto& c = kDefaultPalette[page_[size_t(y * 350 / 480) * SCREEN_WIDTH + x]];
        const size_t i = (size_t(y) * SCREEN_WIDTH + x) * 3;
        // ASSERT leaves at the first wrong pixel; a shifted picture would otherwise report
        // hundreds of thousands.
        ASSERT_TRUE(rgb[i] == c.r && rgb[i + 1] == c.g && rgb[i + 2] == c.b)
            << "pixel (" << x << ", " << y << ") of " << p;
      }
    }
  }

  fs::path dir_, old_;
  // One byte a pixel, holding an index into kDefaultPalette, row after row.
  std::vector<uint8_t> page_ = std::vector<uint8_t>(size_t(SCREEN_WIDTH) * SCREEN_HEIGHT);
};

TEST_F(Screenshot, TakesTheFirstFreeNameAndLeavesTheOthersAlone) {
  // prepare fills the empty folder before the save, and untouched checks afterwards that what it
  // put there is unchanged.
  struct Case {
    const char* what;
    std::function<void()> prepare;
    const char* saved_as;
    std::function<void()> untouched;
  };
  const Case cases[] = {
      {"an empty folder", [] {}, "prismel-0001.png", [] {}},
      {"a file in the way", [] { std::ofstream("prismel-0001.png") << "keep"; }, "prismel-0002.png",
       [] { EXPECT_EQ(read_all("prismel-0001.png"), "keep"); }},
      {"a dangling link in the way", [] { fs::create_symlink("target.png", "prismel-0001.png"); },
       "prismel-0002.png",
       [] {
         // exists() follows links, so a dangling one looks like a free name to it; a file here
         // would mean the save had written through the link.
         EXPECT_FALSE(fs::exists("target.png")) << "the link was followed";
         EXPECT_TRUE(fs::is_symlink("prismel-0001.png"));
       }},
      {"a link to a file in the way",
       [] {
         std::ofstream("other") << "keep";
         fs::create_symlink("other", "prismel-0001.png");
       },
       "prismel-0002.png", [] { EXPECT_EQ(read_all("other"), "keep"); }},
      {"a gap after taken names",
       [] {
         // Names 1, 2 and 4 are taken, so the answer is 3, the first gap, and not 5, one past the
         // highest.
         std::ofstream("prismel-0001.png") << "a";
         std::ofstream("prismel-0002.png") << "b";
         std::ofstream("prismel-0004.png") << "d";
       },
       "prismel-0003.png", [] { EXPECT_EQ(read_all("prismel-0004.png"), "d"); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case counts from 0001 again, which needs the files of the last case gone. remove()
    // deletes a link itself, not what it points to.
    for (const auto& e : fs::directory_iterator(dir_)) fs::remove(e.path());
    c.prepare();
    EXPECT_EQ(save_screenshot(page_.data()),
              "Saved the screen as " + (dir_ / c.saved_as).string() + "\n");
    expect_page_in(c.saved_as);
    c.untouched();
  }
}

TEST_F(Screenshot, NamedAfterTheFigureInTheFolderAsked) {
  struct Case {
    const char* figure;
    const char* folder;  // under the test's folder; "" for the current one
    const char* saved_as;
  };
  // The order matters, as the folder is not emptied between cases: the second lsphe12 gets 0002
  // because the first is still there. Another figure, or another folder, starts its own count at
  // 0001.
  const Case cases[] = {
      {"lsphe12", "", "lsphe12-0001.png"},
      {"lsphe12", "", "lsphe12-0002.png"},  // the same figure again
      {"icosa04", "", "icosa04-0001.png"},
      {"lsphe12", "shots", "shots/lsphe12-0001.png"},
      {"my model/../x", "", "my_model_.._x-0001.png"},  // never a path of its own
      {".hidden", "", "_hidden-0001.png"},
  };
  fs::create_directory(dir_ / "shots");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.saved_as);
    const std::string folder = *c.folder ? (dir_ / c.folder).string() : std::string();
    EXPECT_EQ(save_screenshot(page_.data(), c.figure, folder),
              "Saved the screen as " + (dir_ / c.saved_as).string() + "\n");
    expect_page_in(dir_ / c.saved_as);
  }
}

TEST_F(Screenshot, SaysSoWhenEveryNameIsTaken) {
  for (int n = 1; n <= 9999; ++n) {
    char name[32];
    std::snprintf(name, sizeof name, "prismel-%04d.png", n);
    // Each file holds its own number, so the check below can tell that the last one was not
    // overwritten.
    std::ofstream(name) << n;
  }
  EXPECT_EQ(save_screenshot(page_.data()),
            "Could not save the screen: " + dir_.string() +
                " already holds prismel-0001.png to prismel-9999.png\n");
  EXPECT_EQ(read_all("prismel-9999.png"), "9999");
  // A count of 9999 also shows that the failed save left no extra file behind.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 9999);
}

// Every message names the folder on one line, whatever its name holds.
TEST_F(Screenshot, AnOddFolderNameStaysOnOneLine) {
  const fs::path odd = dir_ / "odd\nshots\t";
  fs::create_directory(odd);
  // The message spells the newline and the tab as a backslash and a letter, while the folder on
  // disk keeps the real characters.
  const std::string shown = dir_.string() + "/odd\\nshots\\t";
  EXPECT_EQ(save_screenshot(page_.data(), "lsphe12", odd.string()),
            "Saved the screen as " + shown + "/lsphe12-0001.png\n");
  expect_page_in(odd / "lsphe12-0001.png");
  // Starts at 2 because the save above has already taken 0001.
  for (int n = 2; n <= 9999; ++n) {
    char name[32];
    std::snprintf(name, sizeof name, "lsphe12-%04d.png", n);
    std::ofstream(odd / name) << n;
  }
  EXPECT_EQ(save_screenshot(page_.data(), "lsphe12", odd.string()),
            "Could not save the screen: " + shown +
                " already holds lsphe12-0001.png to lsphe12-9999.png\n");
}

TEST_F(Screenshot, ReportsAFolderThatCannotTakeTheFile) {
  fs::current_path(old_);
  const fs::path gone = dir_ / "gone";
  fs::create_directory(gone);
  fs::current_path(gone);
  // The process now stands in a deleted folder, where no file can be created, whatever the user's
  // rights.
  fs::remove(gone);
  const std::string said = save_screenshot(page_.data());
  fs::current_path(old_);
  // rfind from position 0 tests for a beginning only. The reason that follows is left open; it is
  // printed if the test fails.
  EXPECT_EQ(said.rfind("Could not save the screen: prismel-0001.png: ", 0), 0u) << said;
}

}  // namespace
