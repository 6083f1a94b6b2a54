// The web page's keys: KeyboardEvent.code names reach the same set-1 bytes
// as the window's keys.
#include "platform/pc_keys.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "platform/mouse_keys.h"
#include "platform/sdl_keymap.h"

namespace {

// Only the first n entries of b count, so a key without bytes becomes an empty vector. As ints the
// bytes compare with the plain numbers of the tables below, and a failure prints them as numbers.
std::vector<int> bytes(const ScanBytes& s) { return std::vector<int>(s.b, s.b + s.n); }

TEST(PcKeys, DomCodesSendTheKeysBytes) {
  struct Case {
    const char* code;
    std::vector<int> press, release;
  };
  // For a one-byte key the release is the press plus 80h: 0Bh becomes 8Bh. An extended key repeats
  // E0h before it. Pause sends both its make and its break codes when pressed, so its release must
  // be empty.
  const Case cases[] = {
      {"Escape", {0x01}, {0x81}},
      {"KeyQ", {0x10}, {0x90}},
      {"Digit0", {0x0B}, {0x8B}},
      {"ArrowUp", {0xE0, 0x48}, {0xE0, 0xC8}},
      {"NumpadEnter", {0xE0, 0x1C}, {0xE0, 0x9C}},
      {"NumpadAdd", {0x4E}, {0xCE}},
      {"Numpad5", {0x4C}, {0xCC}},
      {"IntlBackslash", {0x56}, {0xD6}},
      {"ControlRight", {0xE0, 0x1D}, {0xE0, 0x9D}},
      {"Pause", {0xE1, 0x1D, 0x45, 0xE1, 0x9D, 0xC5}, {}},
      {"PrintScreen", {0xE0, 0x2A, 0xE0, 0x37}, {0xE0, 0xB7, 0xE0, 0xAA}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    const int usage = pc_keys::usage_of_dom_code(c.code);
    // 0 means the name is unknown. Going on with it would only hide the cause behind two
    // mismatches of bytes.
    ASSERT_NE(usage, 0);
    EXPECT_EQ(bytes(pc_keys::set1_bytes(usage, true)), c.press);
    EXPECT_EQ(bytes(pc_keys::set1_bytes(usage, false)), c.release);
  }
}

TEST(PcKeys, UnknownCodesSendNothing) {
  // The case of a name counts: KeyQ is a key, keyq is none.
  for (const char* code : {"", "Fn", "AudioVolumeUp", "keyq", "Lang1"}) {
    SCOPED_TRACE(code);
    EXPECT_EQ(pc_keys::usage_of_dom_code(code), 0);
  }
  // The 0 of an unknown name can go straight into set1_bytes, which answers with a count of zero.
  EXPECT_EQ(pc_keys::set1_bytes(0, true).n, 0);
}

TEST(PcKeys, EveryKeyOfTheWindowHasOneDomCode) {
  // Every SDL scancode the window turns into bytes is reached by exactly one
  // code name, with the same bytes.
  static const char* const names[] = {
      "Escape", "Digit1", "Digit2", "Digit3", "Digit4", "Digit5", "Digit6", "Digit7", "Digit8",
      "Digit9", "Digit0", "Minus", "Equal", "Backspace", "Tab", "KeyQ", "KeyW", "KeyE", "KeyR",
      "KeyT", "KeyY", "KeyU", "KeyI", "KeyO", "KeyP", "BracketLeft", "BracketRight", "Enter",
      "ControlLeft", "KeyA", "KeyS", "KeyD", "KeyF", "KeyG", "KeyH", "KeyJ", "KeyK", "KeyL",
      "Semicolon", "Quote", "Backquote", "ShiftLeft", "Backslash", "KeyZ", "KeyX", "KeyC", "KeyV",
      "KeyB", "KeyN", "KeyM", "Comma", "Period", "Slash", "ShiftRight", "NumpadMultiply",
      "AltLeft", "Space", "CapsLock", "F1", "F2", "F3", "F4", "F5", "F6", "F7", "F8", "F9", "F10",
      "NumLock", "ScrollLock", "Numpad7", "Numpad8", "Numpad9", "NumpadSubtract", "Numpad4",
      "Numpad5", "Numpad6", "NumpadAdd", "Numpad1", "Numpad2", "Numpad3", "Numpad0",
      "NumpadDecimal", "IntlBackslash", "F11", "F12", "NumpadEnter", "ControlRight",
      "NumpadDivide", "AltRight", "Home", "ArrowUp", "PageUp", "ArrowLeft", "ArrowRight", "End",
      "ArrowDown", "PageDown", "Insert", "Delete", "MetaLeft", "MetaRight", "ContextMenu", "Pause",
      "PrintScreen"};
  std::set<int> usages;
  for (const char* name : names) {
    SCOPED_TRACE(name);
    const int usage = pc_keys::usage_of_dom_code(name);
    ASSERT_NE(usage, 0);
    EXPECT_TRUE(usages.insert(usage).second) << "two names for one key";
    // SDL numbers its keyboard scancodes by USB usage, so the usage can be cast to one without a
    // lookup.
    EXPECT_EQ(bytes(pc_keys::set1_bytes(usage, true)),
              bytes(set1_bytes(SDL_Scancode(usage), true)));
  }
  int keys = 0;
  // Counts from the window's side: a key that has bytes there but no name above makes this number
  // the larger one.
  for (int sc = 0; sc < SDL_NUM_SCANCODES; ++sc)
    if (set1_bytes(SDL_Scancode(sc), true).n > 0) ++keys;
  EXPECT_EQ(keys, int(usages.size()));
}

TEST(PcKeys, TheMouseHoldsETurnsWSAndTheKeypadsPlusMinus) {
  // In the order of MouseKeys::usage(i). The loop indexes this list up to kKeys, so a key added
  // there needs its bytes here.
  const std::vector<std::vector<int>> expected = {{0x12}, {0x20}, {0x11}, {0x1F}, {0x4E}, {0x4A}};
  for (int i = 0; i < MouseKeys::kKeys; ++i)
    EXPECT_EQ(bytes(pc_keys::set1_bytes(MouseKeys::usage(i), true)), expected[size_t(i)]) << i;
}

}  // namespace
