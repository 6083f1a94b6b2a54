// The mouse turned into the keys the program already knows, for the window
// and the page alike.
#pragma once

#include <cstdint>

// The mouse as held keys. Dragging with the left button turns the figure:
// right and left hold E and D, up and down W and S; each stays held while
// the mouse keeps moving that way and a little after it stops. The wheel
// flies the camera: each notch forward holds keypad + for a moment, back
// keypad -. The program then moves with the keys' own inertia.
class MouseKeys {
 public:
  static constexpr int kKeys = 6;
  // The keys by their names in the PC's key table (KeyboardEvent.code):
  // E, D, W, S, keypad + and -.
  static constexpr const char* kKeyCodes[kKeys] = {"KeyE", "KeyD", "KeyW",
                                                   "KeyS", "NumpadAdd", "NumpadSubtract"};
  // The USB usage of key `i` of kKeyCodes.
  static int usage(int i);
  static constexpr uint32_t kDragHoldMs =
      150;  // a drag's key stays held this long after the last move
  static constexpr uint32_t kNotchMs = 250;  // each wheel notch holds its key this long
  static constexpr int kDeadPixels = 1;      // smaller moves along an axis are jitter

  void button(bool left_down, uint32_t now_ms);
  void motion(int dx, int dy, uint32_t now_ms);
  void wheel(int notches, uint32_t now_ms);  // positive: away from the user
  // Which of kKeyCodes should be held at this moment.
  void wanted(uint32_t now_ms, bool out[kKeys]) const;
  // Drops everything (focus lost, window closed).
  void reset();

 private:
  bool dragging_ = false;
  uint32_t until_[kKeys] = {};  // held while now < until_
};