#include "platform/pc_keys.h"

#include <cstring>
#include <initializer_list>

namespace pc_keys {

namespace {

struct Row {
  uint16_t usage;    // USB HID usage of the keyboard page
  uint8_t code;      // scan code
  bool e0;           // announced with the prefix E0h
  const char* dom;   // KeyboardEvent.code
};

// One row per PC key.
constexpr Row kRows[] = {
    {41, 0x01, false, "Escape"},                // ESC
    {30, 0x02, false, "Digit1"},                // 1
    {31, 0x03, false, "Digit2"},                // 2
    {32, 0x04, false, "Digit3"},                // 3
    {33, 0x05, false, "Digit4"},                // 4
    {34, 0x06, false, "Digit5"},                // 5
    {35, 0x07, false, "Digit6"},                // 6
    {36, 0x08, false, "Digit7"},                // 7
    {37, 0x09, false, "Digit8"},                // 8
    {38, 0x0A, false, "Digit9"},                // 9
    {39, 0x0B, false, "Digit0"},                // 0
    {45, 0x0C, false, "Minus"},                 // - (apostrophe on the Spanish layout)
    {46, 0x0D, false, "Equal"},                 // =
    {42, 0x0E, false, "Backspace"},             // Backspace
    {43, 0x0F, false, "Tab"},                   // Tab
    {20, 0x10, false, "KeyQ"},                  // Q
    {26, 0x11, false, "KeyW"},                  // W
    {8, 0x12, false, "KeyE"},                   // E
    {21, 0x13, false, "KeyR"},                  // R
    {23, 0x14, false, "KeyT"},                  // T
    {28, 0x15, false, "KeyY"},                  // Y
    {24, 0x16, false, "KeyU"},                  // U
    {12, 0x17, false, "KeyI"},                  // I
    {18, 0x18, false, "KeyO"},                  // O
    {19, 0x19, false, "KeyP"},                  // P
    {47, 0x1A, false, "BracketLeft"},           // [
    {48, 0x1B, false, "BracketRight"},          // ]
    {40, 0x1C, false, "Enter"},                 // Enter
    {224, 0x1D, false, "ControlLeft"},          // left Ctrl
    {4, 0x1E, false, "KeyA"},                   // A
    {22, 0x1F, false, "KeyS"},                  // S
    {7, 0x20, false, "KeyD"},                   // D
    {9, 0x21, false, "KeyF"},                   // F
    {10, 0x22, false, "KeyG"},                  // G
    {11, 0x23, false, "KeyH"},                  // H
    {13, 0x24, false, "KeyJ"},                  // J
    {14, 0x25, false, "KeyK"},                  // K
    {15, 0x26, false, "KeyL"},                  // L
    {51, 0x27, false, "Semicolon"},             // ;
    {52, 0x28, false, "Quote"},                 // '
    {53, 0x29, false, "Backquote"},             // `
    {225, 0x2A, false, "ShiftLeft"},            // left Shift
    {49, 0x2B, false, "Backslash"},             // backslash
    {29, 0x2C, false, "KeyZ"},                  // Z
    {27, 0x2D, false, "KeyX"},                  // X
    {6, 0x2E, false, "KeyC"},                   // C
    {25, 0x2F, false, "KeyV"},                  // V
    {5, 0x30, false, "KeyB"},                   // B
    {17, 0x31, false, "KeyN"},                  // N
    {16, 0x32, false, "KeyM"},                  // M
    {54, 0x33, false, "Comma"},                 // , <
    {55, 0x34, false, "Period"},                // . >
    {56, 0x35, false, "Slash"},                 // /
    {229, 0x36, false, "ShiftRight"},           // right Shift
    {85, 0x37, false, "NumpadMultiply"},        // keypad *
    {226, 0x38, false, "AltLeft"},              // left Alt
    {44, 0x39, false, "Space"},                 // Space
    {57, 0x3A, false, "CapsLock"},              // Caps Lock
    {58, 0x3B, false, "F1"},                    // F1
    {59, 0x3C, false, "F2"},                    // F2
    {60, 0x3D, false, "F3"},                    // F3
    {61, 0x3E, false, "F4"},                    // F4
    {62, 0x3F, false, "F5"},                    // F5
    {63, 0x40, false, "F6"},                    // F6
    {64, 0x41, false, "F7"},                    // F7
    {65, 0x42, false, "F8"},                    // F8
    {66, 0x43, false, "F9"},                    // F9
    {67, 0x44, false, "F10"},                   // F10
    {83, 0x45, false, "NumLock"},               // Num Lock
    {71, 0x46, false, "ScrollLock"},            // Scroll Lock
    {95, 0x47, false, "Numpad7"},               // keypad 7
    {96, 0x48, false, "Numpad8"},               // keypad 8
    {97, 0x49, false, "Numpad9"},               // keypad 9
    {86, 0x4A, false, "NumpadSubtract"},        // keypad -
    {92, 0x4B, false, "Numpad4"},               // keypad 4
    {93, 0x4C, false, "Numpad5"},               // keypad 5
    {94, 0x4D, false, "Numpad6"},               // keypad 6
    {87, 0x4E, false, "NumpadAdd"},             // keypad +
    {89, 0x4F, false, "Numpad1"},               // keypad 1
    {90, 0x50, false, "Numpad2"},               // keypad 2
    {91, 0x51, false, "Numpad3"},               // keypad 3
    {98, 0x52, false, "Numpad0"},               // keypad 0
    {99, 0x53, false, "NumpadDecimal"},         // keypad .
    {100, 0x56, false, "IntlBackslash"},        // the extra key beside left Shift
    {68, 0x57, false, "F11"},                   // F11
    {69, 0x58, false, "F12"},                   // F12
    {88, 0x1C, true, "NumpadEnter"},            // keypad Enter
    {228, 0x1D, true, "ControlRight"},          // right Ctrl
    {84, 0x35, true, "NumpadDivide"},           // keypad /
    {230, 0x38, true, "AltRight"},              // right Alt
    {74, 0x47, true, "Home"},                   // grey Home
    {82, 0x48, true, "ArrowUp"},                // grey Up
    {75, 0x49, true, "PageUp"},                 // grey Page Up
    {80, 0x4B, true, "ArrowLeft"},              // grey Left
    {79, 0x4D, true, "ArrowRight"},             // grey Right
    {77, 0x4F, true, "End"},                    // grey End
    {81, 0x50, true, "ArrowDown"},              // grey Down
    {78, 0x51, true, "PageDown"},               // grey Page Down
    {73, 0x52, true, "Insert"},                 // grey Insert
    {76, 0x53, true, "Delete"},                 // grey Delete
    {227, 0x5B, true, "MetaLeft"},              // left Windows key
    {231, 0x5C, true, "MetaRight"},             // right Windows key
    {101, 0x5D, true, "ContextMenu"},           // Menu
};

}  // namespace

ScanBytes set1_bytes(int usage, bool press) {
  ScanBytes out;
  auto add = [&out](uint8_t b) { out.b[out.n++] = b; };
  if (usage == kPause) {
    if (press) {
      for (uint8_t b : {0xE1, 0x1D, 0x45, 0xE1, 0x9D, 0xC5}) add(b);
    }
    return out;
  }
  if (usage == kPrintScreen) {
    // Wrapped in a fake left Shift, as the PC keyboard sends it.
    if (press) {
      for (uint8_t b : {0xE0, 0x2A, 0xE0, 0x37}) add(b);
    } else {
      for (uint8_t b : {0xE0, 0xB7, 0xE0, 0xAA}) add(b);
    }
    return out;
  }
  for (const Row& r : kRows) {
    if (r.usage != usage) continue;
    if (r.e0) add(0xE0);
    add(press ? r.code : uint8_t(r.code | 0x80));
    break;
  }
  return out;
}

bool has_key(int usage) {
  if (usage == kPause || usage == kPrintScreen) return true;
  for (const Row& r : kRows)
    if (r.usage == usage) return true;
  return false;
}

int usage_of_make_code(unsigned code) {
  for (const Row& r : kRows)
    if (!r.e0 && r.code == code) return r.usage;
  return 0;
}

int usage_of_dom_code(const char* code) {
  if (std::strcmp(code, "Pause") == 0) return kPause;
  if (std::strcmp(code, "PrintScreen") == 0) return kPrintScreen;
  for (const Row& r : kRows)
    if (std::strcmp(r.dom, code) == 0) return r.usage;
  return 0;
}

}  // namespace pc_keys
