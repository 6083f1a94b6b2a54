/*
 * Each input event only writes expiry times into until_, and wanted compares them with the
 * caller's clock, so no timer has to release a key.
 */
#include "platform/mouse_keys.h"

#include "platform/pc_keys.h"

namespace {

// The wrapped difference is read as signed, so the order survives the 32-bit clock's wrap:
// later(5, 0xFFFFFFFB) sees 10 and holds.
bool later(uint32_t a, uint32_t b) { return int32_t(a - b) > 0; }

}  // namespace

int MouseKeys::usage(int i) { return pc_keys::usage_of_dom_code(kKeyCodes[i]); }

void MouseKeys::button(bool left_down, uint32_t) {
  dragging_ = left_down;
  if (!left_down)
    for (int i = 0; i < 4; ++i) until_[i] = 0;
}

void MouseKeys::motion(int dx, int dy, uint32_t now) {
  if (!dragging_) return;
  const uint32_t until = now + kDragHoldMs;
  auto hold = [&](int yes, int no) {
    until_[yes] = until;
    until_[no] = 0;
  };
  if (dx > kDeadPixels) hold(0, 1);   // right: E
  if (dx < -kDeadPixels) hold(1, 0);  // left: D
  if (dy < -kDeadPixels) hold(2, 3);  // up: W
  if (dy > kDeadPixels) hold(3, 2);   // down: S
}

void MouseKeys::wheel(int notches, uint32_t now) {
  if (notches == 0) return;
  const int key = notches > 0 ? 4 : 5, other = notches > 0 ? 5 : 4;
  // Notches add up while the key is still held: two at time 1000 hold it until 1500, not 1250.
  const uint32_t from = until_[key] != 0 && later(until_[key], now) ? until_[key] : now;
  until_[key] = from + kNotchMs * uint32_t(notches > 0 ? notches : -notches);
  until_[other] = 0;
}

void MouseKeys::wanted(uint32_t now, bool out[kKeys]) const {
  for (int i = 0; i < kKeys; ++i) out[i] = until_[i] != 0 && later(until_[i], now);
}

void MouseKeys::reset() {
  dragging_ = false;
  for (uint32_t& u : until_) u = 0;
}
