/*
 * Detects the loss of an X11 window from two sides: Xlib's error handler and the SDL system events
 * passed to notice. Both end in mark_lost, whose flag lost() reports until the next begin. The
 * calls go begin, creating_window, window_opened, end; the phase they set decides whether an error
 * can count as a loss or goes to the earlier handler.
 */
#include "platform/x11_watch.h"

#include <SDL2/SDL_syswm.h>

#include <atomic>

namespace x11_watch {
namespace {

using ErrorHandler = int (*)(Display*, XErrorEvent*);
using IOErrorHandler = int (*)(Display*);

enum Phase { no_window, opening, open };
std::atomic<bool> window_lost{false};
std::atomic<Phase> phase{no_window};
std::atomic<Window> xwindow{0};
bool installed = false;
ErrorHandler previous = nullptr;
IOErrorHandler previous_io = nullptr;
void (*on_lost_while_opening)() = nullptr;
void (*on_connection_lost)(const char*) = nullptr;
unsigned last_keycode = 0;

void mark_lost() {
  window_lost = true;
  if (phase == opening && on_lost_while_opening) on_lost_while_opening();
}

// Runs inside Xlib on the thread whose connection got the error (SDL has a
// second one for its wake-ups); it may not make requests itself.
int on_x_error(Display* d, XErrorEvent* e) {
  if (phase == no_window) return previous ? previous(d, e) : 0;
  // Requests already sent to a lost window can fail one after another; errors after the first are
  // dropped.
  if (window_lost) return 0;
  const Window w = xwindow;
  // While opening, xwindow is still 0, so the error code alone decides.
  if (e->error_code == BadWindow || e->error_code == BadDrawable ||
      (w != 0 && e->resourceid == w)) {
    mark_lost();
    return 0;
  }
  return previous ? previous(d, e) : 0;
}

// Xlib ends the process once this returns, so the callback runs first.
int on_io_error(Display* d) {
  if (on_connection_lost) on_connection_lost(DisplayString(d));
  return previous_io ? previous_io(d) : 0;
}

}  // namespace

void begin(void (*lost_while_opening)(), void (*connection_lost)(const char* display)) {
  window_lost = false;
  xwindow = 0;
  on_lost_while_opening = lost_while_opening;
  on_connection_lost = connection_lost;
  phase = no_window;
  // Installing twice would make previous on_x_error itself, which would then recurse endlessly.
  if (!installed) {
    previous = XSetErrorHandler(on_x_error);
    previous_io = XSetIOErrorHandler(on_io_error);
  }
  installed = true;
}

void creating_window() { phase = opening; }

void window_opened(SDL_Window* window) {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (SDL_GetWindowWMInfo(window, &info) && info.subsystem == SDL_SYSWM_X11) {
    xwindow = info.info.x11.window;
    // SDL leaves these events off by default, and notice depends on them.
    SDL_EventState(SDL_SYSWMEVENT, SDL_ENABLE);
  }
  phase = open;
}

void notice(const SDL_Event& e) {
  if (e.type != SDL_SYSWMEVENT || !e.syswm.msg || e.syswm.msg->subsystem != SDL_SYSWM_X11) return;
  const XEvent& x = e.syswm.msg->msg.x11.event;
  if (x.type == KeyPress || x.type == KeyRelease) {
    last_keycode = x.xkey.keycode;
    return;
  }
  const Window w = xwindow;
  if (w != 0 && x.type == DestroyNotify && x.xdestroywindow.window == w) mark_lost();
}

bool lost() { return window_lost; }

// Hands out each code once; 0, never a real X key code, means no key event since.
unsigned take_key_code() {
  const unsigned code = last_keycode;
  last_keycode = 0;
  return code;
}

void end() {
  phase = no_window;
  xwindow = 0;
  if (!installed) return;
  const ErrorHandler current = XSetErrorHandler(previous);
  // A handler installed over ours meanwhile is put back.
  if (current != on_x_error) XSetErrorHandler(current);
  const IOErrorHandler current_io = XSetIOErrorHandler(previous_io);
  if (current_io != on_io_error) XSetIOErrorHandler(current_io);
  installed = false;
}

}  // namespace x11_watch
