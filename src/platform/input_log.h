// What the program receives from the machine, told to whoever records the
// session: the help page's key, every group of keyboard bytes with the point
// at which the handler got it (a group is all the flow took at that point, so
// that a replay, which hands a recorded line over whole, takes it together),
// every reading of the time of day.
//
// Points are named as key scripts name them: the frame before whose key
// tests a group arrives (the n-th retrace wait ends at frame n + 1; a group
// handed over while the program waits for a key counts for the frame after
// the one in progress, which is where the headless twin takes the next group
// from in such a wait).
#pragma once

#include <cstddef>

#include "platform/clock.h"

struct InputListener {
  void (*answer)(int key);  // a key from the system's key service
  void (*keys)(long frame, const unsigned char* bytes, size_t n);
  void (*clock)(long frame, const struct time& t);
};

// Replaces the listener; nullptr for none. Called before the program starts.
void set_input_listener(const InputListener* listener);

namespace input_log {
// The backends report through these; they do nothing without a listener.
void answer(int key);
void keys(long frame, const unsigned char* bytes, size_t n);
void clock(long frame, const struct time& t);
}  // namespace input_log
