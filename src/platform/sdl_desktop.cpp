#include "platform/sdl_desktop.h"

#include <algorithm>

namespace {

// Room for the window manager's title bar and borders.
constexpr int kFrameW = 16;
constexpr int kFrameH = 48;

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
