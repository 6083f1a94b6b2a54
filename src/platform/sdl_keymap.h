// Host keys to the PC keyboard's scan-code set 1, by physical key.
#pragma once

#include <SDL2/SDL_scancode.h>

#include <cstddef>
#include <cstdint>

struct ScanBytes {
  uint8_t n = 0;
  uint8_t b[6] = {};
};

// The bytes the PC keyboard sends when the key goes down or up. Keys the PC
// keyboard does not have give none. Pause sends its whole sequence on the
// press and nothing on the release, as on the PC.
ScanBytes set1_bytes(SDL_Scancode sc, bool press);
