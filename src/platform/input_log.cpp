/*
 * Hands each reported event straight to the one registered listener; a null listener or callback
 * drops it.
 */
#include "platform/input_log.h"

namespace {
const InputListener* listener = nullptr;
}

// Keeps only the pointer, so the listener must outlive its use.
void set_input_listener(const InputListener* l) { listener = l; }

namespace input_log {

void answer(int key) {
  if (listener && listener->answer) listener->answer(key);
}

void keys(long frame, const unsigned char* bytes, size_t n) {
  if (listener && listener->keys) listener->keys(frame, bytes, n);
}

void clock(long frame, const struct time& t) {
  if (listener && listener->clock) listener->clock(frame, t);
}

}  // namespace input_log
