#include "platform/sdl_keymap.h"

#include <initializer_list>

namespace {

struct Row {
  SDL_Scancode sc;
  uint8_t code;  // scan code
  bool e0;       // announced with the prefix E0h
};

// One row per PC key.
constexpr Row kRows[] = {
    {SDL_SCANCODE_ESCAPE, 0x01, false},        // ESC
    {SDL_SCANCODE_1, 0x02, false},             // 1
    {SDL_SCANCODE_2, 0x03, false},             // 2
    {SDL_SCANCODE_3, 0x04, false},             // 3
    {SDL_SCANCODE_4, 0x05, false},             // 4
    {SDL_SCANCODE_5, 0x06, false},             // 5
    {SDL_SCANCODE_6, 0x07, false},             // 6
    {SDL_SCANCODE_7, 0x08, false},             // 7
    {SDL_SCANCODE_8, 0x09, false},             // 8
    {SDL_SCANCODE_9, 0x0A, false},             // 9
    {SDL_SCANCODE_0, 0x0B, false},             // 0
    {SDL_SCANCODE_MINUS, 0x0C, false},         // - (apostrophe on the Spanish layout)
    {SDL_SCANCODE_EQUALS, 0x0D, false},        // =
    {SDL_SCANCODE_BACKSPACE, 0x0E, false},     // Backspace
    {SDL_SCANCODE_TAB, 0x0F, false},           // Tab
    {SDL_SCANCODE_Q, 0x10, false},             // Q
    {SDL_SCANCODE_W, 0x11, false},             // W
    {SDL_SCANCODE_E, 0x12, false},             // E
    {SDL_SCANCODE_R, 0x13, false},             // R
    {SDL_SCANCODE_T, 0x14, false},             // T
    {SDL_SCANCODE_Y, 0x15, false},             // Y
    {SDL_SCANCODE_U, 0x16, false},             // U
    {SDL_SCANCODE_I, 0x17, false},             // I
    {SDL_SCANCODE_O, 0x18, false},             // O
    {SDL_SCANCODE_P, 0x19, false},             // P
    {SDL_SCANCODE_LEFTBRACKET, 0x1A, false},   // [
    {SDL_SCANCODE_RIGHTBRACKET, 0x1B, false},  // ]
    {SDL_SCANCODE_RETURN, 0x1C, false},        // Enter
    {SDL_SCANCODE_LCTRL, 0x1D, false},         // left Ctrl
    {SDL_SCANCODE_A, 0x1E, false},             // A
    {SDL_SCANCODE_S, 0x1F, false},             // S
    {SDL_SCANCODE_D, 0x20, false},             // D
    {SDL_SCANCODE_F, 0x21, false},             // F
    {SDL_SCANCODE_G, 0x22, false},             // G
    {SDL_SCANCODE_H, 0x23, false},             // H
    {SDL_SCANCODE_J, 0x24, false},             // J
    {SDL_SCANCODE_K, 0x25, false},             // K
    {SDL_SCANCODE_L, 0x26, false},             // L
    {SDL_SCANCODE_SEMICOLON, 0x27, false},     // ;
    {SDL_SCANCODE_APOSTROPHE, 0x28, false},    // '
    {SDL_SCANCODE_GRAVE, 0x29, false},         // `
    {SDL_SCANCODE_LSHIFT, 0x2A, false},        // left Shift
    {SDL_SCANCODE_BACKSLASH, 0x2B, false},     // backslash
    {SDL_SCANCODE_Z, 0x2C, false},             // Z
    {SDL_SCANCODE_X, 0x2D, false},             // X
    {SDL_SCANCODE_C, 0x2E, false},             // C
    {SDL_SCANCODE_V, 0x2F, false},             // V
    {SDL_SCANCODE_B, 0x30, false},             // B
    {SDL_SCANCODE_N, 0x31, false},             // N
    {SDL_SCANCODE_M, 0x32, false},             // M
    {SDL_SCANCODE_COMMA, 0x33, false},         // , <
    {SDL_SCANCODE_PERIOD, 0x34, false},        // . >
    {SDL_SCANCODE_SLASH, 0x35, false},         // /
    {SDL_SCANCODE_RSHIFT, 0x36, false},        // right Shift
    {SDL_SCANCODE_KP_MULTIPLY, 0x37, false},   // keypad *
    {SDL_SCANCODE_LALT, 0x38, false},          // left Alt
    {SDL_SCANCODE_SPACE, 0x39, false},         // Space
    {SDL_SCANCODE_CAPSLOCK, 0x3A, false},      // Caps Lock
    {SDL_SCANCODE_F1, 0x3B, false},            // F1
    {SDL_SCANCODE_F2, 0x3C, false},            // F2
    {SDL_SCANCODE_F3, 0x3D, false},            // F3
    {SDL_SCANCODE_F4, 0x3E, false},            // F4
    {SDL_SCANCODE_F5, 0x3F, false},            // F5
    {SDL_SCANCODE_F6, 0x40, false},            // F6
    {SDL_SCANCODE_F7, 0x41, false},            // F7
    {SDL_SCANCODE_F8, 0x42, false},            // F8
    {SDL_SCANCODE_F9, 0x43, false},            // F9
    {SDL_SCANCODE_F10, 0x44, false},           // F10
    {SDL_SCANCODE_NUMLOCKCLEAR, 0x45, false},  // Num Lock
    {SDL_SCANCODE_SCROLLLOCK, 0x46, false},    // Scroll Lock
    {SDL_SCANCODE_KP_7, 0x47, false},          // keypad 7
    {SDL_SCANCODE_KP_8, 0x48, false},          // keypad 8
    {SDL_SCANCODE_KP_9, 0x49, false},          // keypad 9
    {SDL_SCANCODE_KP_MINUS, 0x4A, false},      // keypad -
    {SDL_SCANCODE_KP_4, 0x4B, false},          // keypad 4
    {SDL_SCANCODE_KP_5, 0x4C, false},          // keypad 5
    {SDL_SCANCODE_KP_6, 0x4D, false},          // keypad 6
    {SDL_SCANCODE_KP_PLUS, 0x4E, false},       // keypad +
    {SDL_SCANCODE_KP_1, 0x4F, false},          // keypad 1
    {SDL_SCANCODE_KP_2, 0x50, false},          // keypad 2
    {SDL_SCANCODE_KP_3, 0x51, false},          // keypad 3
    {SDL_SCANCODE_KP_0, 0x52, false},          // keypad 0
    {SDL_SCANCODE_KP_PERIOD, 0x53, false},     // keypad .
    {SDL_SCANCODE_NONUSBACKSLASH, 0x56, false},// the extra key beside left Shift
    {SDL_SCANCODE_F11, 0x57, false},           // F11
    {SDL_SCANCODE_F12, 0x58, false},           // F12
    {SDL_SCANCODE_KP_ENTER, 0x1C, true},       // keypad Enter
    {SDL_SCANCODE_RCTRL, 0x1D, true},          // right Ctrl
    {SDL_SCANCODE_KP_DIVIDE, 0x35, true},      // keypad /
    {SDL_SCANCODE_RALT, 0x38, true},           // right Alt
    {SDL_SCANCODE_HOME, 0x47, true},           // grey Home
    {SDL_SCANCODE_UP, 0x48, true},             // grey Up
    {SDL_SCANCODE_PAGEUP, 0x49, true},         // grey Page Up
    {SDL_SCANCODE_LEFT, 0x4B, true},           // grey Left
    {SDL_SCANCODE_RIGHT, 0x4D, true},          // grey Right
    {SDL_SCANCODE_END, 0x4F, true},            // grey End
    {SDL_SCANCODE_DOWN, 0x50, true},           // grey Down
    {SDL_SCANCODE_PAGEDOWN, 0x51, true},       // grey Page Down
    {SDL_SCANCODE_INSERT, 0x52, true},         // grey Insert
    {SDL_SCANCODE_DELETE, 0x53, true},         // grey Delete
    {SDL_SCANCODE_LGUI, 0x5B, true},           // left Windows key
    {SDL_SCANCODE_RGUI, 0x5C, true},           // right Windows key
    {SDL_SCANCODE_APPLICATION, 0x5D, true},    // Menu
};

}  // namespace

ScanBytes set1_bytes(SDL_Scancode sc, bool press) {
  ScanBytes out;
  auto add = [&out](uint8_t b) { out.b[out.n++] = b; };
  if (sc == SDL_SCANCODE_PAUSE) {
    if (press) {
      for (uint8_t b : {0xE1, 0x1D, 0x45, 0xE1, 0x9D, 0xC5}) add(b);
    }
    return out;
  }
  if (sc == SDL_SCANCODE_PRINTSCREEN) {
    // Wrapped in a fake left Shift, as the PC keyboard sends it.
    if (press) {
      for (uint8_t b : {0xE0, 0x2A, 0xE0, 0x37}) add(b);
    } else {
      for (uint8_t b : {0xE0, 0xB7, 0xE0, 0xAA}) add(b);
    }
    return out;
  }
  for (const Row& r : kRows) {
    if (r.sc != sc) continue;
    if (r.e0) add(0xE0);
    add(press ? r.code : uint8_t(r.code | 0x80));
    break;
  }
  return out;
}

SDL_Scancode pc_key(SDL_Scancode sc, unsigned native_keycode) {
  if (sc == SDL_SCANCODE_PAUSE || sc == SDL_SCANCODE_PRINTSCREEN) return sc;
  for (const Row& r : kRows)
    if (r.sc == sc) return sc;
  if (native_keycode <= 8) return SDL_SCANCODE_UNKNOWN;
  const unsigned code = native_keycode - 8;
  for (const Row& r : kRows)
    if (!r.e0 && r.code == code) return r.sc;
  return SDL_SCANCODE_UNKNOWN;
}
