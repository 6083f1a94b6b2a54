/*
 * Translates between the names and codes of a PC key by scanning one constant table from the top.
 * Host codes and script names are first turned into a USB usage, which then leads to the key's row
 * or to its scan bytes. A miss gives 0, null or an empty byte list, and no row has usage 0, so a
 * failed lookup can be passed on and fails again. Pause has no row: set1_bytes, has_key and
 * usage_of_dom_code test for it by hand, and the other lookups do not find it. Nothing here is
 * written after start-up, so calls need no order.
 */
#include "platform/pc_keys.h"

#include <cstring>
#include <initializer_list>
#include <string_view>
#include <utility>

namespace pc_keys {

namespace {

using namespace std::string_view_literals;

// One row per PC key. The script names are those of the keys the viewer
// reads, with the few a flight needs beside them. The captions are the
// keycaps' legends, as the documentation writes them.
constexpr Key kRows[] = {
    {41, 0x01, false, "Escape", "ESC", "\x1b"sv, "ESC"},
    {30, 0x02, false, "Digit1", "1", "1"sv, "1", Block::kMain},
    {31, 0x03, false, "Digit2", "2", "2"sv, "2", Block::kMain},
    {32, 0x04, false, "Digit3", "3", "3"sv, "3", Block::kMain},
    {33, 0x05, false, "Digit4", "4", "4"sv, "4", Block::kMain},
    {34, 0x06, false, "Digit5", "5", "5"sv, "5", Block::kMain},
    {35, 0x07, false, "Digit6", "6", "6"sv, "6", Block::kMain},
    {36, 0x08, false, "Digit7", "7", "7"sv, "7", Block::kMain},
    {37, 0x09, false, "Digit8", "8", "8"sv, "8", Block::kMain},
    {38, 0x0A, false, "Digit9", "9", "9"sv, "9", Block::kMain},
    {39, 0x0B, false, "Digit0", "0", "0"sv, "0", Block::kMain},
    {45, 0x0C, false, "Minus", nullptr, "-"sv, "-"},  // - (apostrophe on the Spanish layout)
    {46, 0x0D, false, "Equal", nullptr, "="sv, "="},
    {42, 0x0E, false, "Backspace", nullptr, "\b"sv, "Backspace"},
    {43, 0x0F, false, "Tab", nullptr, "\t"sv, "Tab"},
    {20, 0x10, false, "KeyQ", "Q", "q"sv, "Q"},
    {26, 0x11, false, "KeyW", "W", "w"sv, "W"},
    {8, 0x12, false, "KeyE", "E", "e"sv, "E"},
    {21, 0x13, false, "KeyR", nullptr, "r"sv, "R"},
    {23, 0x14, false, "KeyT", nullptr, "t"sv, "T"},
    {28, 0x15, false, "KeyY", nullptr, "y"sv, "Y"},
    {24, 0x16, false, "KeyU", nullptr, "u"sv, "U"},
    {12, 0x17, false, "KeyI", nullptr, "i"sv, "I"},
    {18, 0x18, false, "KeyO", nullptr, "o"sv, "O"},
    {19, 0x19, false, "KeyP", nullptr, "p"sv, "P"},
    {47, 0x1A, false, "BracketLeft", nullptr, "["sv, "["},
    {48, 0x1B, false, "BracketRight", nullptr, "]"sv, "]"},
    {40, 0x1C, false, "Enter", "ENTER", "\r"sv, "Enter"},
    {224, 0x1D, false, "ControlLeft", "LCTRL", ""sv, "Ctrl"},  // left Ctrl
    {4, 0x1E, false, "KeyA", "A", "a"sv, "A"},
    {22, 0x1F, false, "KeyS", "S", "s"sv, "S"},
    {7, 0x20, false, "KeyD", "D", "d"sv, "D"},
    {9, 0x21, false, "KeyF", nullptr, "f"sv, "F"},
    {10, 0x22, false, "KeyG", nullptr, "g"sv, "G"},
    {11, 0x23, false, "KeyH", nullptr, "h"sv, "H"},
    {13, 0x24, false, "KeyJ", nullptr, "j"sv, "J"},
    {14, 0x25, false, "KeyK", nullptr, "k"sv, "K"},
    {15, 0x26, false, "KeyL", nullptr, "l"sv, "L"},
    {51, 0x27, false, "Semicolon", nullptr, ";"sv, ";"},
    {52, 0x28, false, "Quote", nullptr, "'"sv, "'"},
    {53, 0x29, false, "Backquote", nullptr, "`"sv, "`"},
    {225, 0x2A, false, "ShiftLeft", nullptr, {}, "Shift"},  // left Shift
    {49, 0x2B, false, "Backslash", nullptr, "\\"sv, "\\"},
    {29, 0x2C, false, "KeyZ", nullptr, "z"sv, "Z"},
    {27, 0x2D, false, "KeyX", nullptr, "x"sv, "X"},
    {6, 0x2E, false, "KeyC", nullptr, "c"sv, "C"},
    {25, 0x2F, false, "KeyV", nullptr, "v"sv, "V"},
    {5, 0x30, false, "KeyB", nullptr, "b"sv, "B"},
    {17, 0x31, false, "KeyN", nullptr, "n"sv, "N"},
    {16, 0x32, false, "KeyM", nullptr, "m"sv, "M"},
    {54, 0x33, false, "Comma", "COMMA", ","sv, ", (the < key)"},
    {55, 0x34, false, "Period", "PERIOD", "."sv, ". (the > key)"},
    {56, 0x35, false, "Slash", nullptr, "/"sv, "/"},
    {229, 0x36, false, "ShiftRight", nullptr, {}, "Shift"},  // right Shift
    {85, 0x37, false, "NumpadMultiply", nullptr, "*"sv, "*", Block::kKeypad},
    {226, 0x38, false, "AltLeft", nullptr, {}, "Alt"},  // left Alt
    {44, 0x39, false, "Space", "SPACE", " "sv, "SPACE"},
    {57, 0x3A, false, "CapsLock", nullptr, {}, "Caps Lock"},
    {58, 0x3B, false, "F1", "F1", "\0;"sv, "F1"},
    {59, 0x3C, false, "F2", "F2", "\0<"sv, "F2"},
    {60, 0x3D, false, "F3", nullptr, "\0="sv, "F3"},
    {61, 0x3E, false, "F4", nullptr, "\0>"sv, "F4"},
    {62, 0x3F, false, "F5", nullptr, "\0?"sv, "F5"},
    {63, 0x40, false, "F6", nullptr, "\0@"sv, "F6"},
    {64, 0x41, false, "F7", nullptr, "\0A"sv, "F7"},
    {65, 0x42, false, "F8", nullptr, "\0B"sv, "F8"},
    {66, 0x43, false, "F9", nullptr, "\0C"sv, "F9"},
    {67, 0x44, false, "F10", nullptr, "\0D"sv, "F10"},
    {83, 0x45, false, "NumLock", nullptr, {}, "Num Lock"},
    {71, 0x46, false, "ScrollLock", nullptr, {}, "Scroll Lock"},
    {95, 0x47, false, "Numpad7", "KP7", "7"sv, "7", Block::kKeypad},
    {96, 0x48, false, "Numpad8", "KP8", "8"sv, "8", Block::kKeypad},
    {97, 0x49, false, "Numpad9", "KP9", "9"sv, "9", Block::kKeypad},
    {86, 0x4A, false, "NumpadSubtract", "KPMINUS", "-"sv, "-", Block::kKeypad},
    {92, 0x4B, false, "Numpad4", "KP4", "4"sv, "4", Block::kKeypad},
    {93, 0x4C, false, "Numpad5", "KP5", "5"sv, "5", Block::kKeypad},
    {94, 0x4D, false, "Numpad6", "KP6", "6"sv, "6", Block::kKeypad},
    {87, 0x4E, false, "NumpadAdd", "KPPLUS", "+"sv, "+", Block::kKeypad},
    {89, 0x4F, false, "Numpad1", "KP1", "1"sv, "1", Block::kKeypad},
    {90, 0x50, false, "Numpad2", "KP2", "2"sv, "2", Block::kKeypad},
    {91, 0x51, false, "Numpad3", "KP3", "3"sv, "3", Block::kKeypad},
    {98, 0x52, false, "Numpad0", "KP0", "0"sv, "0", Block::kKeypad},
    {99, 0x53, false, "NumpadDecimal", nullptr, "."sv, ".", Block::kKeypad},
    {100, 0x56, false, "IntlBackslash", nullptr, {}, "< >"},  // the extra key beside left Shift
    {68, 0x57, false, "F11", nullptr, "\0\x85"sv, "F11"},
    {69, 0x58, false, "F12", nullptr, "\0\x86"sv, "F12"},
    {88, 0x1C, true, "NumpadEnter", "KPENTER", "\r"sv, "ENTER", Block::kKeypad},
    {228, 0x1D, true, "ControlRight", "RCTRL", ""sv, "Ctrl"},  // right Ctrl
    {84, 0x35, true, "NumpadDivide", nullptr, "/"sv, "/", Block::kKeypad},
    {230, 0x38, true, "AltRight", nullptr, {}, "Alt"},                          // right Alt
    {74, 0x47, true, "Home", "HOME", "\0G"sv, "Home"},                          // grey Home
    {82, 0x48, true, "ArrowUp", "UP", "\0H"sv, "UP", Block::kCursor},           // grey Up
    {75, 0x49, true, "PageUp", nullptr, "\0I"sv, "Page Up"},                         // grey Page Up
    {80, 0x4B, true, "ArrowLeft", "LEFT", "\0K"sv, "LEFT", Block::kCursor},     // grey Left
    {79, 0x4D, true, "ArrowRight", "RIGHT", "\0M"sv, "RIGHT", Block::kCursor},  // grey Right
    {77, 0x4F, true, "End", nullptr, "\0O"sv, "End"},                                // grey End
    {81, 0x50, true, "ArrowDown", "DOWN", "\0P"sv, "DOWN", Block::kCursor},     // grey Down
    {78, 0x51, true, "PageDown", nullptr, "\0Q"sv, "Page Down"},                     // grey Page Down
    {73, 0x52, true, "Insert", "INSERT", "\0R"sv, "INSERT"},                    // grey Insert
    {76, 0x53, true, "Delete", "DELETE", "\0S"sv, "DELETE"},                    // grey Delete
    {227, 0x5B, true, "MetaLeft", nullptr, {}, "Windows"},                      // left Windows key
    {231, 0x5C, true, "MetaRight", nullptr, {}, "Windows"},                     // right Windows key
    {101, 0x5D, true, "ContextMenu", nullptr, {}, "Menu"},
    {kPrintScreen, 0x37, true, "PrintScreen", "PRINTSCREEN", ""sv,
     "Print Screen"},  // wrapped, see set1_bytes
};

// Older scripts call Print Screen by its keycap's short name.
constexpr std::pair<std::string_view, int> kScriptAliases[] = {{"PRTSC", kPrintScreen}};

}  // namespace

// Ordinary keys follow one rule: the prefix if the row has it, then the make code, with bit 7 set
// on release. A gives 1Eh and 9Eh; the grey Up gives E0h 48h and E0h C8h. Pause and Print Screen
// break the rule and are handled before the table is searched.
ScanBytes set1_bytes(int usage, bool press) {
  ScanBytes out;
  // No bound is checked here: the longest sequence, Pause, fills the six bytes of ScanBytes
  // exactly, so a longer one would need a larger array.
  auto add = [&out](uint8_t b) { out.b[out.n++] = b; };
  if (usage == kPause) {
    if (press) {
      // The second half repeats the first with bit 7 set on 1Dh and 45h, so the press already
      // carries its own release. That is why a release of Pause returns no bytes.
      for (uint8_t b : {0xE1, 0x1D, 0x45, 0xE1, 0x9D, 0xC5}) add(b);
    }
    return out;
  }
  // Print Screen does have a row, with E0h and 37h, so this test must come before the search: the
  // loop would send the key without its Shift.
  if (usage == kPrintScreen) {
    // Wrapped in a fake left Shift, as the PC keyboard sends it.
    if (press) {
      for (uint8_t b : {0xE0, 0x2A, 0xE0, 0x37}) add(b);
    } else {
      // The press undone in reverse order: first the key (37h with bit 7 is B7h), then the Shift
      // (2Ah becomes AAh).
      for (uint8_t b : {0xE0, 0xB7, 0xE0, 0xAA}) add(b);
    }
    return out;
  }
  for (const Key& r : kRows) {
    if (r.usage != usage) continue;
    if (r.e0) add(0xE0);
    // The cast brings the int that the OR yields back to the byte that is sent; make codes in the
    // table stay below 80h, so bit 7 is free to mark the release.
    add(press ? r.code : uint8_t(r.code | 0x80));
    break;
  }
  return out;
}

// The span views the constant table itself, so it and pointers to its rows stay valid for the
// whole run.
std::span<const Key> keys() { return kRows; }

bool has_key(int usage) {
  // Without this test Pause would be reported as unknown, though set1_bytes has bytes for it.
  if (usage == kPause) return true;
  for (const Key& r : kRows)
    if (r.usage == usage) return true;
  return false;
}

// Rows with the prefix are passed over because they share codes with plain keys: 48h is both
// keypad 8 and the grey Up, and the answer here is keypad 8, usage 96. A code that only a prefixed
// key has, such as 5Bh, gives 0.
int usage_of_make_code(unsigned code) {
  for (const Key& r : kRows)
    if (!r.e0 && r.code == code) return r.usage;
  return 0;
}

// The comparison is exact, case included, and `code` must not be null, since strcmp reads it.
int usage_of_dom_code(const char* code) {
  if (std::strcmp(code, "Pause") == 0) return kPause;
  for (const Key& r : kRows)
    if (std::strcmp(r.dom, code) == 0) return r.usage;
  return 0;
}

// Names must match in case as well: "UP" is found, "up" is not. The null test in the loop has to
// stay in front of the comparison, as a string_view cannot be made from a null pointer.
int usage_of_script_name(std::string_view name) {
  for (const Key& r : kRows)
    if (r.script != nullptr && name == r.script) return r.usage;
  // Aliases are tried after the table, so a row's own name wins if both should ever spell the same
  // word.
  for (const auto& [alias, usage] : kScriptAliases)
    if (name == alias) return usage;
  return 0;
}

const Key* key_of_usage(int usage) {
  for (const Key& r : kRows)
    if (r.usage == usage) return &r;
  return nullptr;
}

// Gives null for "Pause" too: the name has a usage, but that usage has no row.
const Key* key_of_dom_code(const char* code) { return key_of_usage(usage_of_dom_code(code)); }

// Compares with the unshifted answer, so letters are found in lower case only: 'a' gives the A
// key, 'A' gives null.
const Key* key_typing(char c) {
  const Key* found = nullptr;
  for (const Key& r : kRows) {
    if (r.answer.size() != 1 || r.answer[0] != c) continue;
    // A key outside the keypad ends the search at once, while a keypad key is only remembered. So
    // '7' gives the main row's key, and '*', which only the keypad answers, gives the keypad's.
    // The result does not depend on which of the two rows comes first.
    if (r.block != Block::kKeypad) return &r;
    if (found == nullptr) found = &r;
  }
  return found;
}

int extended_code(const Key& k) {
  // Both the length and the leading 0 are tested, so a plain character is not taken for a code.
  // The cast matters for F11: its 85h would come out negative where char is signed.
  return k.answer.size() == 2 && k.answer[0] == '\0' ? static_cast<unsigned char>(k.answer[1]) : 0;
}

int alt_code(const Key& k) {
  // The length test keeps out function keys, whose second byte can be a letter's character: F7
  // answers 0 and 'A'.
  const bool letter = k.answer.size() == 1 && k.answer[0] >= 'a' && k.answer[0] <= 'z';
  // The digits below are chosen by make code and not by answer, because the keypad's digits answer
  // the same characters: the main 0 gives 0Bh + 76h = 81h, while keypad 0, at 52h, falls through
  // to 0.
  if (letter) return k.code;
  // The main row's 1 ... 0, - and = (make codes 02h-0Dh) answer 78h-83h.
  if (!k.e0 && k.code >= 0x02 && k.code <= 0x0D) return k.code + 0x76;
  return 0;
}

}  // namespace pc_keys
