// The terminal the program was started from: the PC's text screen and the
// system's key service while no window is open.
//
// Standard input in raw mode (no line editing, no echo) for as long as the
// program runs; its settings come back on every way out, and keys typed
// meanwhile are discarded so they do not reach the shell afterwards.
#pragma once

#include <atomic>
#include <cstddef>

namespace terminal {

// Saves the settings and switches to raw mode (only where stdin is a tty).
// From then on every signal that ends or stops the process hands the
// terminal back first, and a continue in the foreground takes it again.
void open();
// Puts the saved settings back and drops unread input. Safe to call more
// than once, and from a signal handler.
void restore();
// Raw mode again after a restore, if the process is in the foreground.
// Async-signal-safe.
void take_again();

// Output as the console formatted it. On a terminal a line end becomes
// CR LF; elsewhere the text goes out plain, without CRs or escapes.
void write(const char* s, size_t n);
void clear();
void go_to(int col, int row);

// One key, as the system's key service gives it: the character code, or 0
// and then the key's scan code for cursor, function and editing keys.
// Returns 27 at end of input, and when `*quit` becomes true meanwhile.
int read_key(const std::atomic<bool>* quit);

}  // namespace terminal
