// Start-up and shutdown on the headless machine: the help page, the first
// key, the graphics error path.
#include <gtest/gtest.h>

#include <cstdio>
#include <ostream>
#include <string>

#include "app/keyb.h"
#include "app/prismel.h"
#include "platform/graphics.h"
#include "platform/headless.h"
#include "platform/interrupts.h"
#include "platform/process.h"

namespace {

// Runs program_main and print_help on the headless machine with scripted input, then inspects the
// transcript, the display count and the keyboard vector. Input arrives by two routes: characters
// queued for getch answer the text-mode prompts, while scheduled scan codes reach the running
// program through the keyboard driver. Both must be set up after headless::reset and before
// program_main, which returns only when the program ends. This text is the expected page for the
// tests that compare the transcript.
const std::string kHelpPage =
    "- ESC Exit -------Programmed by: Ostrevan 3/97------- F1 Help -\n"
    "\n"
    "CURSOR UP / DOWN:     Load  Next / Previous  figure\n"
    "\n"
    "-------------------------------FIGURE MOVEMENT--------------------------------\n"
    "'Q'-'A'  'W'-'S'  'E'-'D':            Rotate    figure\n"
    "CTRL and 'Q'-'A'  'W'-'S'  'E'-'D':   Translate figure\n"
    "'>' '<'            increment / decrement Sphere Radio\n"
    "'INSERT' 'DELETE'  increment / decrement Number of lines to be drawn\n"
    "\n"
    "-------------------------------CAMERA MOVEMENT--------------------------------\n"
    "PAD '4' '6':           Rotate          Left / Right\n"
    "PAD '8' '2':           Rotate            Up / Down\n"
    "PAD '7' '9':           Rotate     Clockwise / AntiClockwise\n"
    "\n"
    "PAD '+' '-':           Translate    Forward / Backward\n"
    "PAD '0' and '4' '6':   Translate       Left / Right\n"
    "PAD '0' and '8' '2':   Translate         Up / Down\n"
    "'SPACE':               Place camera in the center of the sphere.\n"
    "\n"
    "CURSOR LEFT / RIGHT:   Separate / Close Stereo Points of view\n"
    "PAD 'ENTER':     Togle stereo mode: * MONO\n"
    "                                    * STEREO red & green filters\n"
    "                                    * STEREO split screen\n";

TEST(Startup, EscAtTheHelpPageEndsAtOnceInTextMode) {
  headless::reset();
  // This is the character code of ESC, read as text; the scan code 01h used further down belongs
  // to the keyboard driver's route.
  headless::queue_getch("\x1b");
  EXPECT_EQ(program_main(), 0);
  EXPECT_EQ(headless::transcript(), kHelpPage) << "the help page must be exactly its 24 lines, and nothing more";
  EXPECT_EQ(headless::display_opens(), 0) << "ESC at the help page must not enter graphics mode";
  EXPECT_NE(getvect(9), &KeyHandler);
}

TEST(Startup, HelpPageHasTwentyFourLinesWithTheBlankOnes) {
  headless::reset();
  print_help();
  const std::string& page = headless::transcript();
  // Stops here on an empty page, since calling back() on an empty string is undefined.
  ASSERT_FALSE(page.empty());
  EXPECT_EQ(page.back(), '\n') << "every line ends with a line end";
  std::vector<std::string> lines;
  std::string line;
  // A line is stored only when its line end arrives, so the check on the last character above also
  // guarantees that no unfinished tail is dropped.
  for (char c : page) {
    if (c == '\n') {
      lines.push_back(line);
      line.clear();
    } else {
      line += c;
    }
  }
  ASSERT_EQ(lines.size(), 24u);
  std::vector<int> blank;
  for (size_t i = 0; i < lines.size(); ++i)
    if (lines[i].empty()) blank.push_back(int(i) + 1);
  // Line numbers here count from 1, and a line holding only spaces would not count as blank.
  EXPECT_EQ(blank, (std::vector<int>{2, 4, 10, 15, 20}));
  for (size_t i : {22u, 23u}) {
    EXPECT_EQ(lines[i].find_first_not_of(' '), 36u) << "line " << i + 1 << " begins with 36 spaces";
  }
}

struct FirstKey {
  const char* name;
  // A std::string can carry the leading zero byte of a two-byte key, but it must be built with an
  // explicit length: from the plain literal "\0;" it would come out empty.
  std::string bytes;
};

void PrintTo(const FirstKey& c, std::ostream* os) { *os << c.name; }


class AnyOtherFirstKey : public ::testing::TestWithParam<FirstKey> {};

TEST_P(AnyOtherFirstKey, EntersGraphicsWithTheDriverAndLeavesCleanly) {
  headless::reset();
  headless::queue_getch(GetParam().bytes);
  // The queued bytes only get past the help page; this scan code is what ends the run once
  // graphics mode is on.
  headless::schedule_keyboard(3, {0x01});  // ESC, after a few frames
  EXPECT_EQ(program_main(), 0);
  EXPECT_EQ(headless::display_opens(), 1) << GetParam().name;
  EXPECT_FALSE(headless::graphics_on()) << "graphics mode must be left at the end";
  EXPECT_NE(getvect(9), &KeyHandler) << "the previous keyboard handler must be back";
  // Compares only the beginning, so text printed later is allowed. A transcript shorter than the
  // page gives a shorter substring and fails.
  EXPECT_EQ(headless::transcript().substr(0, kHelpPage.size()), kHelpPage);
}

INSTANTIATE_TEST_SUITE_P(Keys, AnyOtherFirstKey,
                         ::testing::Values(FirstKey{"ENTER", "\r"}, FirstKey{"letter", "a"},
                                           FirstKey{"F1 (0, then 59)", std::string("\0;", 2)},
                                           FirstKey{"cursor UP (0, then 72)", std::string("\0H", 2)}),
                         [](const auto& info) { return "key" + std::to_string(info.index); });

// EXPECT_EXIT runs the block in a child process, so the missing display does not affect other
// tests. The pattern is matched against the child's stderr, which is why the exit hook copies the
// transcript there. Should program_main return, status 99 fails the test.
TEST(StartupDeathTest, WithoutADisplayTheGraphicsErrorEndsWithStatusZero) {
  EXPECT_EXIT(
      {
        headless::reset();
        headless::set_display_available(false);
        headless::queue_getch("\r");  // the first key; the halt prompt then reads the end of input
        headless::on_exit([](int) { std::fputs(headless::transcript().c_str(), stderr); });
        program_main();
        std::exit(99);  // not reached
      },
      ::testing::ExitedWithCode(0),
      "\\* STEREO split screen\nGraphics error: [^\n]*no display available[^\n]*\nPress any key to halt:\n$");
}

}  // namespace
