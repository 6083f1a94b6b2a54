// The window's desktop manners, apart from SDL so that they can be tested:
// its first size, the keys that switch to fullscreen or save the picture,
// and the mouse turned into the keys the program already knows (mouse_keys.h).
#pragma once

#include <SDL2/SDL.h>

#include <cstdint>

#include "platform/mouse_keys.h"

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

