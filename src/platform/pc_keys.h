// The PC keyboard's keys, in one table: the scan-code set 1 bytes each
// sends, its host names (its USB HID usage, which SDL's scancodes are, and
// the web's KeyboardEvent.code), the name key scripts give it, what the
// system's key service answers for it and how the documentation names it.
// It lives with the emulated PC, whose keyboard it is, in the room below
// both backends, the key-script reader and the shell, so that whichever of
// them names a key finds it here and none keeps a list. It is a library of
// its own that uses nothing: the keys' documentation reads it without
// linking a machine.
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

// Where a key is, for a legend that the keyboard has twice: the cursor keys,
// the keypad, the main keyboard's digits. kNone for the rest.
enum class Block : uint8_t { kNone, kCursor, kKeypad, kMain };

struct Key {
  uint16_t usage;              // USB HID usage of the keyboard page
  uint8_t code;                // make code, without the prefix
  bool e0;                     // announced with the prefix E0h
  const char* dom;             // KeyboardEvent.code
  const char* script;          // its name in key scripts, upper case; null when none
  std::string_view answer;     // the key service's bytes for it: ASCII, or 0 and a code;
                               // empty for the keys it does not answer (Shift, Num Lock)
  const char* caption;         // its keycap's legend as the documentation writes it ("UP")
  Block block = Block::kNone;  // where the legend is, when the keyboard has it twice
};

// Every key but Pause, whose bytes are a sequence of their own.
std::span<const Key> keys();
// The key of `usage`; null when the table has none.
const Key* key_of_usage(int usage);
// The key a script names (upper case); 0 when none.
int usage_of_script_name(std::string_view name);

// The key a KeyboardEvent.code names; null when none.
const Key* key_of_dom_code(const char* code);
// The key whose answer is the character `c`, the main keyboard's where the
// keypad has it too; null when none.
const Key* key_typing(char c);
// The code the key service gives after its 0 for a cursor, editing or
// function key; 0 for a key that answers a character, or nothing.
int extended_code(const Key& k);
// The code the key service gives after its 0 for Alt and the key: a
// letter's own make code, 78h-83h for the main row's digits, minus and
// equals; 0 for the others.
int alt_code(const Key& k);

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
