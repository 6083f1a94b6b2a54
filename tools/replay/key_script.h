// Key scripts for the recorder: which keyboard bytes arrive before which
// frame, and the key that answers the help page.
#pragma once

#include <string>
#include <vector>

struct KeyEvent {
  long frame;  // delivered before the key tests of this frame (from 1)
  std::vector<unsigned char> bytes;
};

// The bytes of a named key going down or up: ESC, F1, UP, KP8, LCTRL, Q, 5,
// PRTSC... in any case. Empty when the name is unknown.
std::vector<unsigned char> key_bytes(const std::string& name, bool press);

// What the system's key service returns for a named key at the help page.
// Empty when the key gives nothing there (Ctrl alone) or is unknown.
std::string first_key_answer(const std::string& name);

// Reads a script: one event per line, "FRAME press KEY", "FRAME release KEY"
// or "FRAME bytes HEX...", with # comments and blank lines, in frame order.
// On an error, returns false with a message that names the line.
bool parse_key_script(const std::string& text, const std::string& source,
                      std::vector<KeyEvent>* events, std::string* error);
