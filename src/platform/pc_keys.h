// The PC keyboard's keys and the scan-code set 1 bytes they send, shared by
// the backends that turn host keys into them. A key is named by its USB HID
// usage (what SDL's scancodes are) and by the web's KeyboardEvent.code.
#pragma once

#include <cstddef>
#include <cstdint>

struct ScanBytes {
  uint8_t n = 0;
  uint8_t b[6] = {};
};

namespace pc_keys {

constexpr int kPause = 72;        // USB usage of Pause
constexpr int kPrintScreen = 70;  // and of Print Screen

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
