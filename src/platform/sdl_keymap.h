// Host keys to the PC keyboard's scan-code set 1, by physical key.
#pragma once

#include <SDL2/SDL_scancode.h>

#include <cstddef>
#include <cstdint>

#include "platform/pc_keys.h"

// The bytes the PC keyboard sends when the key goes down or up. Keys the PC
// keyboard does not have give none. Pause sends its whole sequence on the
// press and nothing on the release, as on the PC.
ScanBytes set1_bytes(SDL_Scancode sc, bool press);

// The key of the table a host key stands for. SDL's scancode comes first: it
// is the physical key where SDL knows the keyboard, and follows the key's
// symbol where it does not (so letters follow the printed keys). Where it
// names no key of the table (a symbol such as & on the digit row of a French
// keyboard), the key's physical position decides: `native_keycode` is the
// X11 keycode, whose main block is the PC's scan code plus 8 on both the
// evdev and the older XFree86 keycodes; 0 when there is none.
SDL_Scancode pc_key(SDL_Scancode sc, unsigned native_keycode);
