// Host keys become the PC keyboard's bytes, for every key the program reads.
#include "platform/sdl_keymap.h"

#include <gtest/gtest.h>

#include <set>
#include <vector>

namespace {

// The bytes one host key sends when pressed or released, as numbers that a failure can print;
// empty when the PC keyboard has no such key.
std::vector<int> bytes(SDL_Scancode sc, bool press) {
  ScanBytes b = set1_bytes(sc, press);
  return std::vector<int>(b.b, b.b + b.n);
}

// An empty list is a claim too: nothing may be sent for that half of the keystroke.
struct KeyCase {
  const char* name;
  SDL_Scancode sc;
  std::vector<int> press, release;
};

TEST(Keymap, EveryKeyTheProgramReads) {
  // A release is the press with 80h added to its code, as 1Eh and 9Eh for A. The grey keys share
  // their codes with the keypad and differ by E0h alone: keypad 8 sends 48h, grey UP sends E0h
  // 48h. Dropping the prefix would make them one key. Pause has no release, and Print Screen's
  // release undoes its two wrapped codes in reverse order.
  const KeyCase cases[] = {
      {"ESC", SDL_SCANCODE_ESCAPE, {0x01}, {0x81}},
      {"4", SDL_SCANCODE_4, {0x05}, {0x85}},
      {"5", SDL_SCANCODE_5, {0x06}, {0x86}},
      {"6", SDL_SCANCODE_6, {0x07}, {0x87}},
      {"9", SDL_SCANCODE_9, {0x0A}, {0x8A}},
      {"0", SDL_SCANCODE_0, {0x0B}, {0x8B}},
      {"Q", SDL_SCANCODE_Q, {0x10}, {0x90}},
      {"W", SDL_SCANCODE_W, {0x11}, {0x91}},
      {"E", SDL_SCANCODE_E, {0x12}, {0x92}},
      {"left Ctrl", SDL_SCANCODE_LCTRL, {0x1D}, {0x9D}},
      {"A", SDL_SCANCODE_A, {0x1E}, {0x9E}},
      {"S", SDL_SCANCODE_S, {0x1F}, {0x9F}},
      {"D", SDL_SCANCODE_D, {0x20}, {0xA0}},
      {"comma", SDL_SCANCODE_COMMA, {0x33}, {0xB3}},
      {"full stop", SDL_SCANCODE_PERIOD, {0x34}, {0xB4}},
      {"SPACE", SDL_SCANCODE_SPACE, {0x39}, {0xB9}},
      {"F1", SDL_SCANCODE_F1, {0x3B}, {0xBB}},
      {"F2", SDL_SCANCODE_F2, {0x3C}, {0xBC}},
      {"keypad 7", SDL_SCANCODE_KP_7, {0x47}, {0xC7}},
      {"keypad 8", SDL_SCANCODE_KP_8, {0x48}, {0xC8}},
      {"keypad 9", SDL_SCANCODE_KP_9, {0x49}, {0xC9}},
      {"keypad -", SDL_SCANCODE_KP_MINUS, {0x4A}, {0xCA}},
      {"keypad 4", SDL_SCANCODE_KP_4, {0x4B}, {0xCB}},
      {"keypad 6", SDL_SCANCODE_KP_6, {0x4D}, {0xCD}},
      {"keypad +", SDL_SCANCODE_KP_PLUS, {0x4E}, {0xCE}},
      {"keypad 2", SDL_SCANCODE_KP_2, {0x50}, {0xD0}},
      {"keypad 0", SDL_SCANCODE_KP_0, {0x52}, {0xD2}},
      {"keypad ENTER", SDL_SCANCODE_KP_ENTER, {0xE0, 0x1C}, {0xE0, 0x9C}},
      {"right Ctrl", SDL_SCANCODE_RCTRL, {0xE0, 0x1D}, {0xE0, 0x9D}},
      {"grey UP", SDL_SCANCODE_UP, {0xE0, 0x48}, {0xE0, 0xC8}},
      {"grey LEFT", SDL_SCANCODE_LEFT, {0xE0, 0x4B}, {0xE0, 0xCB}},
      {"grey RIGHT", SDL_SCANCODE_RIGHT, {0xE0, 0x4D}, {0xE0, 0xCD}},
      {"grey DOWN", SDL_SCANCODE_DOWN, {0xE0, 0x50}, {0xE0, 0xD0}},
      {"grey INSERT", SDL_SCANCODE_INSERT, {0xE0, 0x52}, {0xE0, 0xD2}},
      {"grey DELETE", SDL_SCANCODE_DELETE, {0xE0, 0x53}, {0xE0, 0xD3}},
      {"keypad /", SDL_SCANCODE_KP_DIVIDE, {0xE0, 0x35}, {0xE0, 0xB5}},
      {"right Alt", SDL_SCANCODE_RALT, {0xE0, 0x38}, {0xE0, 0xB8}},
      {"Pause", SDL_SCANCODE_PAUSE, {0xE1, 0x1D, 0x45, 0xE1, 0x9D, 0xC5}, {}},
      {"Print Screen",
       SDL_SCANCODE_PRINTSCREEN,
       {0xE0, 0x2A, 0xE0, 0x37},
       {0xE0, 0xB7, 0xE0, 0xAA}},
      {"a key the PC lacks", SDL_SCANCODE_AUDIOPLAY, {}, {}},
  };
  for (const KeyCase& c : cases) {
    // EXPECT, not ASSERT, so one wrong key does not hide the others; the name in the message tells
    // which it was.
    EXPECT_EQ(bytes(c.sc, true), c.press) << c.name << " press";
    EXPECT_EQ(bytes(c.sc, false), c.release) << c.name << " release";
  }
}

TEST(Keymap, NoTwoKeysShareBytes) {
  // Holds the whole sequence of each key, not its last byte, since left and right Ctrl both end in
  // 1Dh and differ by the prefix.
  std::set<std::vector<int>> seen;
  for (int sc = 0; sc < SDL_NUM_SCANCODES; ++sc) {
    auto b = bytes(SDL_Scancode(sc), true);
    // Scancodes the PC keyboard lacks all give the empty sequence, which would count as shared
    // from the second one on.
    if (b.empty()) continue;
    EXPECT_TRUE(seen.insert(b).second) << "scancode " << sc << " sends the bytes of another key";
  }
}

// Host key events as SDL gives them where it cannot tell the layout of a
// French keyboard: scancodes follow the symbols, so the digit row's keys
// (& é " ' ( - è _ ç à without Shift) have none, or one the program does not
// read; the X11 keycode still tells the key's place.
TEST(Keymap, KeysFollowTheirSymbolThenTheirPlace) {
  struct Case {
    const char* what;
    SDL_Scancode sc;
    unsigned keycode;
    std::vector<int> press;
  };
  // For the main keys here the X11 keycode is the set-1 code plus 8: 10 gives 02h and 19 gives
  // 0Bh. The printed A shows which wins: its keycode 24 would give 10h, the place of Q, yet 1Eh is
  // expected, because a scancode the program knows goes before the place. With no scancode the
  // place decides, and with neither nothing is sent.
  const Case cases[] = {
      {"& on the 1 key", SDL_SCANCODE_UNKNOWN, 10, {0x02}},
      {"' on the 4 key", SDL_SCANCODE_UNKNOWN, 13, {0x05}},
      {"( on the 5 key", SDL_SCANCODE_UNKNOWN, 14, {0x06}},
      {"- on the 6 key", SDL_SCANCODE_UNKNOWN, 15, {0x07}},
      {"c cedilla on the 9 key", SDL_SCANCODE_UNKNOWN, 18, {0x0A}},
      {"a grave on the 0 key", SDL_SCANCODE_UNKNOWN, 19, {0x0B}},
      {"the printed A, where US keyboards have Q", SDL_SCANCODE_A, 24, {0x1E}},
      {"the printed Q, where US keyboards have A", SDL_SCANCODE_Q, 38, {0x10}},
      {"keypad 8 as its own key", SDL_SCANCODE_KP_8, 80, {0x48}},
      {"grey UP as its own key", SDL_SCANCODE_UP, 111, {0xE0, 0x48}},
      {"Print Screen as its own key", SDL_SCANCODE_PRINTSCREEN, 107, {0xE0, 0x2A, 0xE0, 0x37}},
      {"no symbol and no place", SDL_SCANCODE_UNKNOWN, 0, {}},
      {"a place the PC keyboard lacks", SDL_SCANCODE_UNKNOWN, 200, {}},
  };
  for (const Case& c : cases) {
    // The two steps of a host key event: pc_key settles which key is meant, then set1_bytes turns
    // it into bytes.
    const SDL_Scancode key = pc_key(c.sc, c.keycode);
    EXPECT_EQ(bytes(key, true), c.press) << c.what;
    // A key that sends nothing when pressed has nothing to release. For the others it is enough
    // that a release exists, since a press without one would leave the key held; the exact bytes
    // are compared in EveryKeyTheProgramReads.
    if (!c.press.empty()) {
      EXPECT_FALSE(bytes(key, false).empty()) << c.what << " release";
    }
  }
}

}  // namespace
