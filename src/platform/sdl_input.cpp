// The real machine's keyboard: host keys and the mouse turned into the PC
// keyboard's set-1 bytes on the machine thread, queued, and handed to the
// handler at vector 9 by the flow at the points a recording names; in text
// mode, the terminal's keys for getch.
//
// Needs: SDL2 key and mouse events (the X watch adds a key's X keycode).
// Cannot: deliver a key the moment it comes; the flow takes what came at
// its next retrace or key wait, as a replay does.
#include <SDL2/SDL.h>

#include <chrono>
#include <mutex>
#include <set>

#include "platform/console.h"
#include "platform/input_log.h"
#include "platform/key_queue.h"
#include "platform/machine.h"
#include "platform/sdl_backend.h"
#include "platform/sdl_desktop.h"
#include "platform/sdl_keymap.h"
#include "platform/terminal.h"
#include "platform/x11_watch.h"

namespace sdl_backend {

KeyQueue keys_waiting;

// Machine thread: a key event's bytes, for the flow to take. The system's
// own handler takes nothing from the window, so nothing waits for it.
void send_bytes(const ScanBytes& s) {
  if (s.n == 0 || machine_core::keyboard_is_default()) return;
  keys_waiting.put(s.b, s.n);
}

void Display::release_held_keys() {
  for (SDL_Scancode sc : std::set<SDL_Scancode>(held_)) send_bytes(set1_bytes(sc, false));
  held_.clear();
  mouse_.reset();
  update_mouse_keys();
}

// The mouse's keys go down and up on the keyboard's own path, so the program
// (and whatever records its keys) cannot tell them from typed ones. A key the
// keyboard holds as well is left to the keyboard.
void Display::update_mouse_keys() {
  bool want[MouseKeys::kKeys];
  mouse_.wanted(SDL_GetTicks(), want);
  for (int i = 0; i < MouseKeys::kKeys; ++i) {
    if (want[i] == mouse_held_[i]) continue;
    mouse_held_[i] = want[i];
    const SDL_Scancode sc = SDL_Scancode(MouseKeys::usage(i));
    if (!held_.count(sc)) send_bytes(set1_bytes(sc, want[i]));
  }
}

void Display::handle(const SDL_Event& e) {
  x11_watch::notice(e);  // a lost window ends the refresh as a close request
  switch (e.type) {
    case SDL_QUIT:
      quit_requested = true;
      break;
    case SDL_WINDOWEVENT:
      if (e.window.event == SDL_WINDOWEVENT_CLOSE) quit_requested = true;
      if (e.window.event == SDL_WINDOWEVENT_FOCUS_LOST) release_held_keys();
      if (e.window.event == SDL_WINDOWEVENT_EXPOSED ||
          e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED)
        must_present_ = true;
      break;
    case SDL_KEYDOWN:
    case SDL_KEYUP:
      handle_key(e.key);
      break;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
      if (e.button.button == SDL_BUTTON_LEFT)
        mouse_.button(e.type == SDL_MOUSEBUTTONDOWN, SDL_GetTicks());
      break;
    case SDL_MOUSEMOTION:
      mouse_.motion(e.motion.xrel, e.motion.yrel, SDL_GetTicks());
      update_mouse_keys();
      break;
    case SDL_MOUSEWHEEL: {
      const int notches = e.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -e.wheel.y : e.wheel.y;
      mouse_.wheel(notches, SDL_GetTicks());
      update_mouse_keys();
      break;
    }
    default:
      break;
  }
}

void Display::handle_key(const SDL_KeyboardEvent& k) {
  const bool press = k.type == SDL_KEYDOWN;
  const SDL_Scancode sc = pc_key(k.keysym.scancode, x11_watch::take_key_code());
  if (press && !held_.count(sc) && is_fullscreen_key(sc, k.keysym.mod)) {
    // The window's own key: the program never sees it, nor its release.
    if (!k.repeat) toggle_fullscreen();
    return;
  }
  if (press) {
    held_.insert(sc);
  } else if (!held_.erase(sc)) {
    return;  // a release whose press went elsewhere
  }
  send_bytes(set1_bytes(sc, press));
  if (press && is_picture_key(sc) && !k.repeat) save_screenshot();
}

}  // namespace sdl_backend

using namespace sdl_backend;

namespace machine {

void idle() {
  const bool came = keys_waiting.wait(std::chrono::milliseconds(5));
  {
    // A lost display stops the flow here, between its looks at the keys.
    std::unique_lock<std::mutex> lock(shared.m);
    park_flow_if_display_gone(lock);
  }
  if (came) keys_waiting.in_wait(flow_retraces);
}

void let_in() { keys_waiting.in_wait(flow_retraces); }

void keyboard_handler_installed() { wake_machine(); }

}  // namespace machine

int getch() {
  const int c = terminal::read_key(&quit_requested);
  input_log::answer(c);
  return c;
}
