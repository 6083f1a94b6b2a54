#include "platform/sdl_keymap.h"

// SDL's scancodes are the USB usages the shared table is keyed by.
static_assert(SDL_SCANCODE_A == 4 && SDL_SCANCODE_ESCAPE == 41 && SDL_SCANCODE_KP_0 == 98 &&
              SDL_SCANCODE_RGUI == 231 && SDL_SCANCODE_PAUSE == pc_keys::kPause &&
              SDL_SCANCODE_PRINTSCREEN == pc_keys::kPrintScreen);

ScanBytes set1_bytes(SDL_Scancode sc, bool press) { return pc_keys::set1_bytes(int(sc), press); }

SDL_Scancode pc_key(SDL_Scancode sc, unsigned native_keycode) {
  if (pc_keys::has_key(int(sc))) return sc;
  if (native_keycode <= 8) return SDL_SCANCODE_UNKNOWN;
  return SDL_Scancode(pc_keys::usage_of_make_code(native_keycode - 8));
}
