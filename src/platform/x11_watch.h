// What SDL's X11 backend does not tell: that another X client took the
// window away, and which physical key an X key event came from.
//
// SDL's X11 backend neither reports a window destroyed from outside nor
// survives the errors that the next requests on it raise (Xlib's default
// handler ends the process). Once the window is lost, every further X error is
// swallowed, so that the program can end the way a close request ends it.
// Machine thread only; the flag may be read from anywhere.
#pragma once

#include <SDL2/SDL.h>

namespace x11_watch {

// Before SDL's video starts, so that SDL's own handler passes errors on to
// this one, also while it closes its connections. Until the window is being
// created, errors go on to the handler that was there before.
// A connection to the X server that breaks (the server gone, the client
// killed) calls `connection_lost` with the display's name, from inside Xlib
// on whichever thread found it; it must not return, as Xlib would end the
// process.
void begin(void (*lost_while_opening)(), void (*connection_lost)(const char* display));
// Just before the window is created. A window lost while SDL is still
// opening it leaves SDL waiting for an event that never comes: then
// `lost_while_opening` is called, from inside Xlib, and must not return.
void creating_window();
// The window is open: from here on its loss sets the flag.
void window_opened(SDL_Window* window);
// Feed every SDL event; a report of the window destroyed sets the flag.
void notice(const SDL_Event& e);
bool lost();
// The X11 keycode of the key event SDL reports next, once; 0 when none.
unsigned take_key_code();
// After SDL's video has shut down.
void end();

}  // namespace x11_watch
