// Key scripts: names in any case, Print Screen, and events in frame order.
#include "capture/capture.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using Bytes = std::vector<unsigned char>;

TEST(KeyScript, NamesInAnyCase) {
  for (const char* name : {"KP8", "kp8", "Kp8"})
    EXPECT_EQ(key_bytes(name, true), (Bytes{0x48})) << name;
  EXPECT_EQ(key_bytes("up", false), (Bytes{0xE0, 0xC8}));
  EXPECT_EQ(key_bytes("kpenter", true), (Bytes{0xE0, 0x1C}));
  EXPECT_EQ(first_key_answer("esc"), "\x1b");
  EXPECT_TRUE(key_bytes("kp10", true).empty());
}

TEST(KeyScript, PrintScreenAsTheKeyboardSendsIt) {
  for (const char* name : {"PRTSC", "prtsc", "PrintScreen"}) {
    EXPECT_EQ(key_bytes(name, true), (Bytes{0xE0, 0x2A, 0xE0, 0x37})) << name;
    EXPECT_EQ(key_bytes(name, false), (Bytes{0xE0, 0xB7, 0xE0, 0xAA})) << name;
  }
}

TEST(KeyScript, EventsInFrameOrder) {
  std::vector<KeyEvent> events;
  std::string error;
  ASSERT_TRUE(
      parse_key_script("1 press q\n1 release Q\n# later\n\n7 press prtsc\n", "k", &events, &error))
      << error;
  ASSERT_EQ(events.size(), 3u);
  EXPECT_EQ(events[0].bytes, (Bytes{0x10}));
  EXPECT_EQ(events[1].bytes, (Bytes{0x90}));
  EXPECT_EQ(events[2].frame, 7);

  struct Bad {
    const char* script;
    const char* message;
  };
  const Bad bad[] = {
      {"5 press Q\n3 release Q\n", "k:2: frame 3 comes after frame 5 of line 1"},
      {"2 press Q\n# note\n9 press W\n\n8 release W\n",
       "k:5: frame 8 comes after frame 9 of line 3"},
  };
  for (const Bad& b : bad) {
    events.clear();
    EXPECT_FALSE(parse_key_script(b.script, "k", &events, &error)) << b.script;
    EXPECT_EQ(error.rfind(b.message, 0), 0u) << error;
  }
}

}  // namespace
