#include "platform/sdl_desktop.h"

#include <algorithm>

namespace {

// Room for the window manager's title bar and borders.
constexpr int kFrameW = 16;
constexpr int kFrameH = 48;

bool later(uint32_t a, uint32_t b) { return int32_t(a - b) > 0; }

}  // namespace

SDL_Point initial_window_size(int usable_w, int usable_h) {
  const int w = usable_w - kFrameW, h = usable_h - kFrameH;
  const int k = std::min(w / 640, h / 480);
  if (k >= 1) return {640 * k, 480 * k};
  // A screen smaller than 640x480: the largest 4:3 area, at least a little.
  const int fit_w = std::max(320, std::min(w, h * 4 / 3));
  return {fit_w, fit_w * 3 / 4};
}

bool is_fullscreen_key(SDL_Scancode sc, uint16_t mod) {
  return sc == SDL_SCANCODE_F11 || (sc == SDL_SCANCODE_RETURN && (mod & KMOD_ALT));
}

bool is_picture_key(SDL_Scancode sc) {
  return sc == SDL_SCANCODE_PRINTSCREEN || sc == SDL_SCANCODE_F12;
}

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
