// Key scripts: names in any case, Print Screen, lines in any order, and
// the lines of a recording: the help page's answer and the clock readings.
#include <gtest/gtest.h>

#include <iterator>
#include <string>
#include <vector>

#include "capture/capture.h"

namespace {

using Bytes = std::vector<unsigned char>;

// Turns key names and script texts into bytes, events and clock readings, and compares them with
// what is expected. The first tests ask for a single name; the later ones parse a text into a
// fresh KeyScript, with "k" or "rec" as the name that heads error messages, and stop there if the
// parse fails. One test parses text made by the functions that write recording lines, so the two
// sides must agree on the format.
TEST(KeyScript, NamesInAnyCase) {
  for (const char* name : {"KP8", "kp8", "Kp8"})
    EXPECT_EQ(key_bytes(name, true), (Bytes{0x48})) << name;
  // A release is the press code with its high bit set: 0x48 + 0x80 = 0xC8. The prefix 0xE0 tells
  // this arrow from KP8, which has the same code without it.
  EXPECT_EQ(key_bytes("up", false), (Bytes{0xE0, 0xC8}));
  EXPECT_EQ(key_bytes("kpenter", true), (Bytes{0xE0, 0x1C}));
  // An answer is the character the key gives, not its scan code: 0x1B here, while the press of
  // this key is the byte 0x01.
  EXPECT_EQ(first_key_answer("esc"), "\x1b");
  // An unknown name is reported by an empty list, so callers must test for that before using the
  // bytes.
  EXPECT_TRUE(key_bytes("kp10", true).empty());
}

TEST(KeyScript, PrintScreenAsTheKeyboardSendsIt) {
  for (const char* name : {"PRTSC", "prtsc", "PrintScreen"}) {
    // One key sends two prefixed codes. The release takes them back in reverse order, 0x37 as 0xB7
    // first and then 0x2A as 0xAA.
    EXPECT_EQ(key_bytes(name, true), (Bytes{0xE0, 0x2A, 0xE0, 0x37})) << name;
    EXPECT_EQ(key_bytes(name, false), (Bytes{0xE0, 0xB7, 0xE0, 0xAA})) << name;
  }
}

TEST(KeyScript, EventsInFrameOrder) {
  KeyScript script;
  // A reference to the script's own list, so it shows what the parse below fills in.
  const std::vector<KeyEvent>& events = script.events;
  std::string error;
  ASSERT_TRUE(
      parse_key_script("1 press q\n1 release Q\n# later\n\n7 press prtsc\n", "k", &script, &error))
      << error;
  ASSERT_EQ(events.size(), 3u);
  EXPECT_EQ(events[0].bytes, (Bytes{0x10}));
  EXPECT_EQ(events[1].bytes, (Bytes{0x90}));
  EXPECT_EQ(events[2].frame, 7);
}

// A script written by hand, grouped by key: each line takes its place by its
// frame, and lines of one frame keep the file's order.
TEST(KeyScript, EventsInAnyOrderTakeTheirPlaceByFrame) {
  const std::string grouped =
      "3 press Q\n"
      "20 release Q\n"
      "15 press W\n"
      "20 press E      # after Q's release, as in the file\n"
      "15 release W\n"
      "2 bytes 4E\n"
      "20 release E\n";
  KeyScript script;
  std::string error;
  ASSERT_TRUE(parse_key_script(grouped, "k", &script, &error)) << error;
  struct Want {
    long frame;
    Bytes bytes;
  };
  const Want want[] = {{2, {0x4E}},  {3, {0x10}},  {15, {0x11}}, {15, {0x91}},
                       {20, {0x90}}, {20, {0x12}}, {20, {0x92}}};
  // Stops the test on a wrong count, since the loop below indexes both lists with the same i.
  ASSERT_EQ(script.events.size(), std::size(want));
  for (size_t i = 0; i < std::size(want); ++i) {
    EXPECT_EQ(script.events[i].frame, want[i].frame) << "event " << i;
    EXPECT_EQ(script.events[i].bytes, want[i].bytes) << "event " << i;
  }
  EXPECT_EQ(script.last_frame, 20);
}

TEST(KeyScript, ClockLinesTakeTheirPlaceByFrameOncePerFrame) {
  KeyScript script;
  std::string error;
  ASSERT_TRUE(parse_key_script("44 clock 12:00:00.60\n2 bytes 4E\n1 clock 12:00:00.00\n"
                               "23 clock 12:00:00.30\n",
                               "k", &script, &error))
      << error;
  ASSERT_EQ(script.clock.size(), 3u);
  EXPECT_EQ(script.clock[0].frame, 1);
  // The line number is the one in the file and survives the sorting: frame 1 comes first here but
  // was written third.
  EXPECT_EQ(script.clock[0].line, 3);
  EXPECT_EQ(script.clock[1].frame, 23);
  EXPECT_EQ(script.clock[1].hund, 30);
  EXPECT_EQ(script.clock[2].frame, 44);
  EXPECT_EQ(script.clock[2].line, 1);
  // Clock lines count towards the last frame as well; the only key event is at frame 2.
  EXPECT_EQ(script.last_frame, 44);
}

TEST(KeyScript, RecordingLinesReadBackAsWritten) {
  const unsigned char up[] = {0xE0, 0x48};
  const unsigned char esc[] = {0x01};
  // The lines are counted from 1 with the comment included: comment 1, answer 2, clock 3, bytes 4,
  // clock 5, bytes 6. The line checks below rest on this.
  const std::string text = "# recorded\n" + answer_line("\r") + clock_line(1, 23, 59, 7, 5) +
                           bytes_line(3, up, 2) + clock_line(3, 0, 0, 0, 99) +
                           bytes_line(40, esc, 1);
  KeyScript script;
  std::string error;
  ASSERT_TRUE(parse_key_script(text, "rec", &script, &error)) << error << "\n" << text;
  ASSERT_TRUE(script.answer.has_value());
  EXPECT_EQ(*script.answer, "\r");
  ASSERT_EQ(script.events.size(), 2u);
  EXPECT_EQ(script.events[0].frame, 3);
  EXPECT_EQ(script.events[0].bytes, (Bytes{0xE0, 0x48}));
  EXPECT_EQ(script.events[1].frame, 40);
  EXPECT_EQ(script.events[1].bytes, (Bytes{0x01}));
  ASSERT_EQ(script.clock.size(), 2u);
  const ClockReading& c = script.clock[0];
  EXPECT_EQ(c.frame, 1);
  EXPECT_EQ(c.hour, 23);
  EXPECT_EQ(c.min, 59);
  EXPECT_EQ(c.sec, 7);
  // Five hundredths must come back as 5, not 50, so the written field needs its leading zero.
  EXPECT_EQ(c.hund, 5);
  EXPECT_EQ(c.line, 3);
  EXPECT_EQ(script.clock[1].hund, 99);
  EXPECT_EQ(script.clock[1].line, 5);
  EXPECT_EQ(script.last_frame, 40);
}

TEST(KeyScript, AnswersByNameOrBytes) {
  struct Case {
    const char* line;
    std::string answer;
  };
  // The length 2 is given because the F1 answer starts with a zero byte; built from the literal
  // alone, the string would end there and be empty.
  const Case cases[] = {
      {"answer ENTER", "\r"},
      {"answer f1", std::string("\0;", 2)},
      {"ANSWER bytes 78", "x"},
      {"answer bytes 00 3b  # F1 as the key service gives it", std::string("\0;", 2)},
  };
  for (const Case& c : cases) {
    KeyScript script;
    std::string error;
    // These texts have no newline at the end, so a last line without one must be read too.
    ASSERT_TRUE(parse_key_script(c.line, "k", &script, &error)) << error;
    ASSERT_TRUE(script.answer.has_value()) << c.line;
    EXPECT_EQ(*script.answer, c.answer) << c.line;
    EXPECT_TRUE(script.events.empty()) << c.line;
  }
}

TEST(KeyScript, BadRecordingLinesNameTheirLine) {
  struct Bad {
    const char* script;
    const char* message;
  };
  const Bad bad[] = {
      {"1 clock 12:00:00\n", "k:1: expected a time of day HH:MM:SS.hh after clock"},
      {"1 clock 24:00:00.00\n", "k:1: expected a time of day"},
      {"1 clock 12:60:00.00\n", "k:1: expected a time of day"},
      {"1 clock 12:00:00.00 extra\n", "k:1: expected a time of day"},
      {"2 clock 12:00:00.00\n2 clock 12:00:00.10\n",
       "k:2: a second clock line for frame 2 (line 1)"},
      {"9 clock 12:00:00.00\n4 bytes 4E\n2 clock 12:00:00.10\n9 clock 12:00:00.20\n",
       "k:4: a second clock line for frame 9 (line 1)"},
      {"answer ENTER\nanswer ESC\n", "k:2: the help page is answered once"},
      {"answer LCTRL\n", "k:1: 'LCTRL' is not a key that answers the help page"},
      {"answer bytes\n", "k:1: expected at least one byte"},
      {"answer bytes 1G\n", "k:1: '1G' is not a hexadecimal byte"},
      {"answer\n", "k:1: expected a key name or bytes after answer"},
      {"3 tick\n", "k:1: unknown action 'tick'"},
  };
  for (const Bad& b : bad) {
    KeyScript script;
    std::string error;
    EXPECT_FALSE(parse_key_script(b.script, "k", &script, &error)) << b.script;
    // Searching backwards from position 0 can match only at the start, which makes this a prefix
    // test; that is why some messages above may be cut short.
    EXPECT_EQ(error.rfind(b.message, 0), 0u) << error;
  }
}

}  // namespace
