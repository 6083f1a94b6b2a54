// The PC keyboard's keys, in one table: the scan-code set 1 bytes each
// sends, its host names (its USB HID usage, which SDL's scancodes are, and
// the web's KeyboardEvent.code), the name key scripts give it and what the
// system's key service answers for it. It lives with the emulated PC, the
// room below both backends, the key-script reader and the shell, so that
// whichever of them names a key finds it here and none keeps a list.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

struct ScanBytes {
  uint8_t n = 0;
  uint8_t b[6] = {};
};

namespace pc_keys {

constexpr int kPause = 72;        // USB usage of Pause
constexpr int kPrintScreen = 70;  // and of Print Screen

struct Key {
  uint16_t usage;           // USB HID usage of the keyboard page
  uint8_t code;             // make code, without the prefix
  bool e0;                  // announced with the prefix E0h
  const char* dom;          // KeyboardEvent.code
  const char* script;       // its name in key scripts, upper case; null when none
  std::string_view answer;  // the key service's bytes for it: ASCII, or 0 and the code
};

// Every key but Pause, whose bytes are a sequence of their own.
std::span<const Key> keys();
// The key of `usage`; null when the table has none.
const Key* key_of_usage(int usage);
// The key a script names (upper case); 0 when none.
int usage_of_script_name(std::string_view name);

// The bytes the PC keyboard sends when the key of `usage` goes down or up.
// Keys the PC keyboard does not have give none. Pause sends its whole
// sequence on the press and nothing on the release, as on the PC.
ScanBytes set1_bytes(int usage, bool press);

// Whether the usage names a key of the PC keyboard.
bool has_key(int usage);
// The key whose make code (without E0h) is `code`; 0 when none.
int usage_of_make_code(unsigned code);
// The key a KeyboardEvent.code names; 0 when none.
int usage_of_dom_code(const char* code);

}  // namespace pc_keys
