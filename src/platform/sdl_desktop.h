// The window's desktop manners, apart from SDL so that they can be tested:
// its first size, the keys that switch to fullscreen or save the picture,
// and the mouse turned into the keys the program already knows.
#pragma once

#include <SDL2/SDL.h>

#include <cstdint>

// The largest whole multiple of 640x480 that fits the usable area of the
// screen with room for the window's frame; a 4:3 area that fits when not
// even 640x480 does.
SDL_Point initial_window_size(int usable_w, int usable_h);

// F11, or Alt with the main Enter key: switch between window and fullscreen.
bool is_fullscreen_key(SDL_Scancode sc, uint16_t mod);

// Print Screen, or F12 where the desktop keeps Print Screen for its own
// screenshots: save the picture as the window shows it. The key still goes
// to the program as itself.
bool is_picture_key(SDL_Scancode sc);

// The mouse as held keys. Dragging with the left button turns the figure:
// right and left hold E and D, up and down W and S; each stays held while
// the mouse keeps moving that way and a little after it stops. The wheel
// flies the camera: each notch forward holds keypad + for a moment, back
// keypad -. The program then moves with the keys' own inertia.
class MouseKeys {
 public:
  static constexpr int kKeys = 6;
  static constexpr SDL_Scancode kScancodes[kKeys] = {SDL_SCANCODE_E,       SDL_SCANCODE_D,
                                                     SDL_SCANCODE_W,       SDL_SCANCODE_S,
                                                     SDL_SCANCODE_KP_PLUS, SDL_SCANCODE_KP_MINUS};
  static constexpr uint32_t kDragHoldMs =
      150;  // a drag's key stays held this long after the last move
  static constexpr uint32_t kNotchMs = 250;  // each wheel notch holds its key this long
  static constexpr int kDeadPixels = 1;      // smaller moves along an axis are jitter

  void button(bool left_down, uint32_t now_ms);
  void motion(int dx, int dy, uint32_t now_ms);
  void wheel(int notches, uint32_t now_ms);  // positive: away from the user
  // Which of kScancodes should be held at this moment.
  void wanted(uint32_t now_ms, bool out[kKeys]) const;
  // Drops everything (focus lost, window closed).
  void reset();

 private:
  bool dragging_ = false;
  uint32_t until_[kKeys] = {};  // held while now < until_
};
