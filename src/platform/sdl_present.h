// Putting a page on an SDL window: the steps of one presented refresh.
#pragma once

#include <SDL2/SDL.h>

#include <cstdint>

// Converts the 8-bit page through the colour table straight into the
// streaming texture's locked pixels (32-bit, the window's own format).
bool upload_page(SDL_Texture* texture, const uint8_t* page, const uint32_t lut[16]);

// Shows the texture in the largest 4:3 area of the window, centred on black,
// as the 640x350 mode filled a 4:3 monitor.
void show_page(SDL_Renderer* renderer, SDL_Texture* texture);
