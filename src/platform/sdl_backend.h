// What the real machine's files share: the flow's requests to the machine
// thread, the window and the key bytes on their way. Private to the SDL
// backend (sdl_machine.cpp, sdl_video.cpp, sdl_audio.cpp, sdl_input.cpp).
#pragma once

#include <SDL2/SDL.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "platform/key_queue.h"
#include "platform/mouse_keys.h"
#include "platform/screen.h"
#include "platform/sdl_keymap.h"

namespace sdl_backend {

using SteadyClock = std::chrono::steady_clock;

enum class Request { none, open, close, terminate };

// Everything the program's flow and the machine thread share.
struct Shared {
  std::mutex m;
  std::condition_variable cv;
  Request request = Request::none;
  bool request_done = false;
  bool open_ok = false;
  std::string open_why;
  int exit_status = 0;
  std::string exit_message;
  bool program_done = false;
  int program_status = 0;
  uint64_t retraces = 0;
  bool window_open = false;
};

extern Shared shared;

// Host keys turned into bytes, waiting for the flow to hand them to the
// handler at the points a recording names and the twin reproduces.
extern KeyQueue keys_waiting;

extern std::atomic<bool> quit_requested;
extern std::atomic<Uint32> wake_event;

// Retrace waits the flow has ended, one per frame, as the twin counts them.
extern long flow_retraces;

// The connection to the X server broke: nothing can be shown or closed any
// more. The flow stops at its next wait (between frames, so what it writes
// is whole) and the thread that found the break ends the process.
extern std::atomic<bool> display_gone;

// The flow's waits call this with shared.m held.
void park_flow_if_display_gone(std::unique_lock<std::mutex>& lock);

// What the X watch calls when the window or the connection goes.
[[noreturn]] void on_window_lost_while_opening();
[[noreturn]] void on_connection_lost(const char* display_name);

// Wakes the machine thread, also out of its wait for window events.
void wake_machine();

// The flow asks the machine thread to do something and waits for it.
void ask(Request r);

// Machine thread: a key event's bytes, for the flow to take.
void send_bytes(const ScanBytes& s);

// The terminal is the user's text screen: libraries' complaints stay off it
// while this lives.
class QuietStderr {
 public:
  QuietStderr();
  ~QuietStderr();
  QuietStderr(const QuietStderr&) = delete;
  QuietStderr& operator=(const QuietStderr&) = delete;

 private:
  int saved_;
};

// The speaker's device, opened with the window; 0 when there is no sound.
SDL_AudioDeviceID open_speaker();
void close_speaker(SDL_AudioDeviceID device);

// The window and its presentation; used only on the machine thread.
class Display {
 public:
  bool open(std::string* why);
  void close();
  bool is_open() const { return window_ != nullptr; }
  void run_refresh();
  void release_held_keys();

 private:
  // The steps of open(), in order; one that fails gives the reason.
  bool start_video(std::string* why);      // SDL's video, on a driver the user sees
  bool create_window(std::string* why);    // hidden and untitled until it can be drawn in
  bool create_renderer(std::string* why);  // the renderer, the page's texture, its palette
  void measure_refresh();                  // the display's rate paces the refreshes
  void show_window();                      // titled, shown, raised, told to the X watch

  void handle(const SDL_Event& e);
  void handle_key(const SDL_KeyboardEvent& k);
  void present();
  void update_title();
  void update_mouse_keys();
  void toggle_fullscreen();
  void save_screenshot();

  SDL_Window* window_ = nullptr;
  SDL_Renderer* renderer_ = nullptr;
  SDL_Texture* texture_ = nullptr;
  SDL_AudioDeviceID audio_ = 0;
  Uint32 lut_[16] = {};
  std::vector<uint8_t> staging_ = std::vector<uint8_t>(size_t(SCREEN_WIDTH) * SCREEN_HEIGHT);
  std::vector<uint8_t> shown_ = std::vector<uint8_t>(size_t(SCREEN_WIDTH) * SCREEN_HEIGHT);
  uint64_t seen_generation_ = 0;
  bool must_present_ = true;
  SteadyClock::duration period_{};
  SteadyClock::time_point next_refresh_{};
  std::set<SDL_Scancode> held_;
  MouseKeys mouse_;
  bool mouse_held_[MouseKeys::kKeys] = {};
  char figure_[64] = "";
};

extern Display display;

}  // namespace sdl_backend
