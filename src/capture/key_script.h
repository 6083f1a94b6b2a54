// Key scripts: which keyboard bytes arrive before which frame, the key that
// answers the help page, and the clock readings of a recorded flight.
//
// One line per item, # comments and blank lines allowed:
//   FRAME press KEY | FRAME release KEY | FRAME bytes HEX...
//       keyboard bytes handed to the handler before the key tests of FRAME
//       (from 1); lines of one frame keep their order.
//   FRAME clock HH:MM:SS.hh
//       what the time of day read before the key tests of FRAME (the
//       World's first reading comes before frame 1, each later one at the
//       end of the frame before).
//   answer KEY | answer bytes HEX...
//       what the system's key service gives at the help page.
// Lines may stand in any order: each takes its place by its frame, and the
// key lines of one frame keep the order they have in the file. A frame has
// one clock line at most. Key names are read in any case.
#pragma once

#include <optional>
#include <string>
#include <vector>

struct KeyEvent {
  long frame;  // delivered before the key tests of this frame (from 1)
  std::vector<unsigned char> bytes;
};

struct ClockReading {
  long frame;
  int hour, min, sec, hund;
  int line;  // where the script says it, for messages
};

struct KeyScript {
  std::vector<KeyEvent> events;     // by frame; one frame's in the file's order
  std::vector<ClockReading> clock;  // by frame
  std::optional<std::string> answer;  // bytes for the help page's key
  long last_frame = 0;                // the largest frame a line names
};

// The bytes of a named key going down or up: ESC, F1, UP, KP8, LCTRL, Q, 5,
// PRTSC... in any case. Empty when the name is unknown.
std::vector<unsigned char> key_bytes(const std::string& name, bool press);

// What the system's key service returns for a named key at the help page.
// Empty when the key gives nothing there (Ctrl alone) or is unknown.
std::string first_key_answer(const std::string& name);

// Reads a script. On an error, returns false with a message that names the
// line.
bool parse_key_script(const std::string& text, const std::string& source, KeyScript* script,
                      std::string* error);

// The lines a recording is made of, each with its line end.
std::string answer_line(const std::string& bytes);
std::string bytes_line(long frame, const unsigned char* bytes, size_t n);
std::string clock_line(long frame, int hour, int min, int sec, int hund);
