// The real machine: an SDL2 window for graphics mode, the terminal for text
// mode and the system's key service, SDL audio for the speaker.
//
// Needs: SDL2 with a video driver (X11, Wayland, or SDL_VIDEODRIVER set);
// audio is optional, and without it tones are silent.
// Threads: the process's main thread is the machine. It owns the window,
// turns host key events into set-1 bytes for the handler at vector 9 (the
// flow takes all that came at the end of each retrace wait and in a wait for
// a key, so a recorded session replays exactly), and
// presents the visual page once per display refresh; each present is one
// vertical retrace on port 3DAh. The program runs on a thread of its own.
// Cannot: synchronise with the monitor's real retrace; refreshes are paced by
// the clock at the display's reported rate (70 Hz when it reports none).
#include <SDL2/SDL.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/clock.h"
#include "platform/console.h"
#include "platform/display.h"
#include "platform/input_log.h"
#include "platform/key_queue.h"
#include "platform/machine.h"
#include "platform/palette.h"
#include "platform/process.h"
#include "platform/screen.h"
#include "platform/screenshot.h"
#include "platform/sdl_desktop.h"
#include "platform/sdl_keymap.h"
#include "platform/sdl_present.h"
#include "platform/speaker.h"
#include "platform/terminal.h"
#include "platform/x11_watch.h"

namespace {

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

Shared shared;

// Host keys turned into bytes, waiting for the flow to hand them to the
// handler at the points a recording names and the twin reproduces.
KeyQueue keys_waiting;

// The program's word on what it shows; the machine thread puts it in the
// title bar and screenshot names.
struct Status {
  std::mutex m;
  char figure[64] = "";
  char text[192] = "";
  char progress[192] = "";
  bool changed = false;
};
Status status;
std::atomic<bool> quit_requested{false};
std::atomic<int> signals_seen{0};
std::atomic<unsigned> tone_hz{0};
std::atomic<Uint32> wake_event{0};

// The flow's own view of the retrace port.
bool flow_in_retrace = false;
uint64_t flow_seen_retrace = 0;
// Retrace waits the flow has ended, one per frame, as the twin counts them.
long flow_retraces = 0;

std::atomic<bool> leaving_normally{false};

// The connection to the X server broke: nothing can be shown or closed any
// more. The flow stops at its next wait (between frames, so what it writes
// is whole) and the thread that found the break ends the process.
std::atomic<bool> display_gone{false};
std::atomic<bool> ending_for_display{false};
bool flow_parked = false;       // under shared.m
bool flow_terminating = false;  // under shared.m: it waits in terminate()
thread_local bool on_flow = false;

// The flow's waits call this with shared.m held.
void park_flow_if_display_gone(std::unique_lock<std::mutex>& lock) {
  if (!display_gone) return;
  flow_parked = true;
  shared.cv.notify_all();
  for (;;) shared.cv.wait(lock);
}

// A library beneath us (Xlib, when the window vanishes or the display goes)
// may end the process with exit() from the machine thread while the program's
// thread is still running or waiting. Hand the terminal back and leave at
// once, before static objects that thread may be using are torn down.
void on_unexpected_exit() {
  if (leaving_normally) return;
  terminal::restore();
  _exit(1);
}

void on_signal(int sig) {
  if (signals_seen.fetch_add(1) >= 1) {
    // Asked twice: the program is not listening. Leave at once, by the
    // signal's own default action, so that the exit status tells it.
    terminal::restore();
    signal(sig, SIG_DFL);
    raise(sig);
    return;
  }
  quit_requested = true;
}

// Another client destroyed the window while SDL was still waiting for it to
// appear: SDL cannot come back from that wait. The program has not begun its
// work yet, so end as a close at that moment would.
[[noreturn]] void on_window_lost_while_opening() {
  terminal::restore();
  _exit(0);
}

// Xlib found the connection broken, on whichever thread used it. Xlib would
// end the process as soon as this returns, with the trace cut wherever it
// was and no GIF: instead, finish what the session wrote, as at an end.
[[noreturn]] void on_connection_lost(const char* display_name) {
  if (ending_for_display.exchange(true)) {
    // Another thread is ending the process; this one goes no further.
    for (;;) pause();
  }
  {
    std::lock_guard<std::mutex> lock(shared.m);
    display_gone = true;
  }
  shared.cv.notify_all();
  bool stopped = true;
  int status = 1;
  std::string message;
  if (!on_flow) {
    // The flow may be inside a frame or a conversion: its waits come often,
    // a conversion within its time limit.
    std::unique_lock<std::mutex> lock(shared.m);
    stopped = shared.cv.wait_for(lock, std::chrono::seconds(60),
                                 [] { return flow_parked || shared.program_done; });
    if (flow_terminating) {
      message = shared.exit_message;
      status = std::max(1, shared.exit_status);
    }
  }
  terminal::restore();
  if (!message.empty()) {
    if (message.back() != '\n') message += '\n';
    std::fwrite(message.data(), 1, message.size(), stderr);
  }
  error_printf("lost the connection to the X display %s\n", display_name ? display_name : "");
  if (stopped) {
    machine_core::set_cut_short();
    status = machine_core::program_end(status);
  } else {
    error_printf("the program did not stop: its files are left as they are\n");
  }
  std::fflush(stdout);
  std::fflush(stderr);
  _exit(status);
}

// Wakes the machine thread, also out of its wait for window events.
void wake_machine() {
  bool window_open;
  {
    std::lock_guard<std::mutex> lock(shared.m);
    window_open = shared.window_open;
  }
  shared.cv.notify_all();
  if (window_open) {
    SDL_Event e{};
    e.type = wake_event.load();
    SDL_PushEvent(&e);
  }
}

// The flow asks the machine thread to do something and waits for it.
void ask(Request r) {
  std::unique_lock<std::mutex> lock(shared.m);
  shared.request = r;
  shared.request_done = false;
  lock.unlock();
  wake_machine();
  lock.lock();
  shared.cv.wait(lock, [] { return shared.request_done || display_gone; });
  park_flow_if_display_gone(lock);
}

void audio_callback(void*, Uint8* stream, int len) {
  static double phase = 0;
  auto* out = reinterpret_cast<Sint16*>(stream);
  const int n = len / int(sizeof(Sint16));
  const unsigned hz = tone_hz.load();
  for (int i = 0; i < n; ++i) {
    if (hz == 0) {
      out[i] = 0;
      continue;
    }
    phase += double(hz) / 44100.0;
    if (phase >= 1.0) phase -= double(int(phase));
    out[i] = phase < 0.5 ? 2500 : -2500;
  }
}

// The window and its presentation; used only on the machine thread.
class Display {
 public:
  bool open(std::string* why);
  void close();
  bool is_open() const { return window_ != nullptr; }
  void run_refresh();
  void release_held_keys();

 private:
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

Display display;

// Machine thread: a key event's bytes, for the flow to take. The system's
// own handler takes nothing from the window, so nothing waits for it.
void send_bytes(const ScanBytes& s) {
  if (s.n == 0 || machine_core::keyboard_is_default()) return;
  keys_waiting.put(s.b, s.n);
}

// The terminal is the user's text screen: libraries' complaints stay off it
// while this lives.
class QuietStderr {
 public:
  QuietStderr() : saved_(dup(STDERR_FILENO)) {
    const int devnull = ::open("/dev/null", O_WRONLY);
    if (saved_ >= 0 && devnull >= 0) dup2(devnull, STDERR_FILENO);
    if (devnull >= 0) ::close(devnull);
  }
  ~QuietStderr() {
    if (saved_ < 0) return;
    dup2(saved_, STDERR_FILENO);
    ::close(saved_);
  }
  QuietStderr(const QuietStderr&) = delete;
  QuietStderr& operator=(const QuietStderr&) = delete;

 private:
  int saved_;
};

// The video drivers whose windows the user sees. A driver the user names in
// SDL_VIDEODRIVER is taken as asked.
bool shows_window(const char* driver) {
  return driver && (std::strcmp(driver, "x11") == 0 || std::strcmp(driver, "wayland") == 0);
}

bool Display::open(std::string* why) {
  const char* drv = std::getenv("SDL_VIDEODRIVER");
  const char* x = std::getenv("DISPLAY");
  const char* wl = std::getenv("WAYLAND_DISPLAY");
  if ((!drv || !*drv) && (!x || !*x) && (!wl || !*wl)) {
    *why = "no display available";
    return false;
  }
  x11_watch::begin(on_window_lost_while_opening, on_connection_lost);
  int started;
  {
    // The display libraries tell on stderr why they cannot connect; the
    // graphics error says it once.
    QuietStderr quiet;
    started = SDL_InitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS);
  }
  if (started != 0) {
    *why = std::string("no display available: ") + SDL_GetError();
    x11_watch::end();
    return false;
  }
  if ((!drv || !*drv) && !shows_window(SDL_GetCurrentVideoDriver())) {
    // SDL settled for a driver whose window nobody would see.
    std::string where;
    if (x && *x) where = std::string("the X display ") + x;
    if (wl && *wl)
      where += (where.empty() ? "" : " or ") + std::string("the Wayland display ") + wl;
    *why = "no display available: cannot connect to " + where;
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    x11_watch::end();
    return false;
  }
  if (wake_event.load() == 0) wake_event = SDL_RegisterEvents(1);
  SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "0");  // sharp pixels
  SDL_Rect usable{0, 0, 1280, 1024};
  if (SDL_GetDisplayUsableBounds(0, &usable) != 0) SDL_GetDisplayBounds(0, &usable);
  const SDL_Point size = initial_window_size(usable.w, usable.h);
  x11_watch::creating_window();
  // Made for OpenGL from the start where it can be: SDL's GL renderer would
  // otherwise replace the window by another, and the user would see it go and
  // come back. Hidden and untitled until it can be drawn in: SDL does not
  // survive the window being destroyed beneath it while it sets up the
  // renderer, and other clients find windows by their titles.
  for (Uint32 flags : {Uint32(SDL_WINDOW_RESIZABLE | SDL_WINDOW_HIDDEN | SDL_WINDOW_OPENGL),
                       Uint32(SDL_WINDOW_RESIZABLE | SDL_WINDOW_HIDDEN)}) {
    window_ =
        SDL_CreateWindow("", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, size.x, size.y, flags);
    if (window_) break;
  }
  if (!window_) {
    *why = std::string("cannot open a window: ") + SDL_GetError();
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    x11_watch::end();
    return false;
  }
  SDL_SetWindowMinimumSize(window_, 320, 240);
  renderer_ = SDL_CreateRenderer(window_, -1, SDL_RENDERER_ACCELERATED);
  if (!renderer_) renderer_ = SDL_CreateRenderer(window_, -1, SDL_RENDERER_SOFTWARE);
  Uint32 format = SDL_GetWindowPixelFormat(window_);
  if (format == SDL_PIXELFORMAT_UNKNOWN || SDL_BYTESPERPIXEL(format) != 4)
    format = SDL_PIXELFORMAT_ARGB8888;
  if (renderer_)
    texture_ = SDL_CreateTexture(renderer_, format, SDL_TEXTUREACCESS_STREAMING, SCREEN_WIDTH,
                                 SCREEN_HEIGHT);
  if (!renderer_ || !texture_) {
    *why = std::string("cannot draw in the window: ") + SDL_GetError();
    close();
    return false;
  }
  SDL_PixelFormat* pf = SDL_AllocFormat(format);
  for (int i = 0; i < 16; ++i)
    lut_[i] = SDL_MapRGB(pf, kDefaultPalette[i].r, kDefaultPalette[i].g, kDefaultPalette[i].b);
  SDL_FreeFormat(pf);

  SDL_DisplayMode mode{};
  int hz = 70;
  if (SDL_GetCurrentDisplayMode(SDL_GetWindowDisplayIndex(window_), &mode) == 0 &&
      mode.refresh_rate > 0)
    hz = mode.refresh_rate;
  period_ =
      std::chrono::duration_cast<SteadyClock::duration>(std::chrono::duration<double>(1.0 / hz));
  next_refresh_ = SteadyClock::now();
  seen_generation_ = 0;
  must_present_ = true;

  {
    // Sound libraries complain on stderr when there is no sound device.
    QuietStderr quiet;
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) == 0) {
      SDL_AudioSpec want{}, have{};
      want.freq = 44100;
      want.format = AUDIO_S16SYS;
      want.channels = 1;
      want.samples = 512;
      want.callback = audio_callback;
      audio_ = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
      if (audio_) SDL_PauseAudioDevice(audio_, 0);
    }
  }
  {
    std::lock_guard<std::mutex> lock(status.m);
    status.changed = true;  // the title of the figure shown before the window opened
  }
  SDL_SetWindowTitle(window_, "PRISMEL");
  SDL_ShowWindow(window_);
  SDL_RaiseWindow(window_);
  x11_watch::window_opened(window_);
  return true;
}

void Display::close() {
  release_held_keys();
  if (audio_) SDL_CloseAudioDevice(audio_);
  audio_ = 0;
  if (texture_) SDL_DestroyTexture(texture_);
  if (renderer_) SDL_DestroyRenderer(renderer_);
  if (window_) SDL_DestroyWindow(window_);
  texture_ = nullptr;
  renderer_ = nullptr;
  window_ = nullptr;
  SDL_QuitSubSystem(SDL_INIT_AUDIO | SDL_INIT_VIDEO);
  x11_watch::end();
}

void Display::release_held_keys() {
  for (SDL_Scancode sc : std::set<SDL_Scancode>(held_)) send_bytes(set1_bytes(sc, false));
  held_.clear();
  mouse_.reset();
  update_mouse_keys();
}

void Display::toggle_fullscreen() {
  const bool full = SDL_GetWindowFlags(window_) & SDL_WINDOW_FULLSCREEN_DESKTOP;
  SDL_SetWindowFullscreen(window_, full ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP);
  must_present_ = true;
}

void Display::update_title() {
  char text[sizeof status.text + 16];
  {
    std::lock_guard<std::mutex> lock(status.m);
    if (!status.changed) return;
    status.changed = false;
    std::memcpy(figure_, status.figure, sizeof figure_);
    const char* shown = status.progress[0] ? status.progress : status.text;
    std::snprintf(text, sizeof text, shown[0] ? "PRISMEL - %s" : "PRISMEL", shown);
  }
  SDL_SetWindowTitle(window_, text);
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
    const SDL_Scancode sc = SDL_Scancode(MouseKeys::kUsages[i]);
    if (!held_.count(sc)) send_bytes(set1_bytes(sc, want[i]));
  }
}

void Display::save_screenshot() {
  const std::string msg = ::save_screenshot(shown_.data(), figure_, screenshot_folder());
  terminal::write(msg.data(), msg.size());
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

void Display::present() {
  if (screen().copy_visual(staging_.data(), &seen_generation_) &&
      std::memcmp(staging_.data(), shown_.data(), shown_.size()) != 0) {
    shown_.swap(staging_);
    must_present_ = true;
  }
  if (!must_present_) return;
  must_present_ = false;
  upload_page(texture_, shown_.data(), lut_);
  show_page(renderer_, texture_);
}

void Display::run_refresh() {
  next_refresh_ += period_;
  auto now = SteadyClock::now();
  if (next_refresh_ < now - 4 * period_)
    next_refresh_ = now;  // fell behind: do not race to catch up
  SDL_Event e;
  while (SDL_PollEvent(&e)) handle(e);
  for (;;) {
    now = SteadyClock::now();
    if (now >= next_refresh_) break;
    const int ms =
        int(std::chrono::duration_cast<std::chrono::milliseconds>(next_refresh_ - now).count()) + 1;
    if (SDL_WaitEventTimeout(&e, ms)) {
      handle(e);
      if (e.type == wake_event.load()) break;
    }
  }
  while (SDL_PollEvent(&e)) handle(e);
  update_mouse_keys();
  update_title();
  if (x11_watch::lost()) {
    quit_requested = true;  // as a close request, once the window is gone
  } else {
    present();
  }
  {
    std::lock_guard<std::mutex> lock(shared.m);
    ++shared.retraces;
  }
  shared.cv.notify_all();
}

// No more wake-up events from the flow once the window starts to go.
void close_window() {
  {
    std::lock_guard<std::mutex> lock(shared.m);
    shared.window_open = false;
  }
  display.close();
}

}  // namespace

// The process's entry (sdl_main.cpp).
int run_sdl_machine(int (*program)()) {
  terminal::open();
  std::atexit(terminal::restore);
  std::atexit(on_unexpected_exit);
  struct sigaction sa {};
  sa.sa_handler = on_signal;
  sigemptyset(&sa.sa_mask);
  sigaction(SIGINT, &sa, nullptr);
  sigaction(SIGTERM, &sa, nullptr);
  sigaction(SIGHUP, &sa, nullptr);
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  SDL_SetMainReady();

  std::thread flow([program] {
    on_flow = true;
    const int status = program();
    std::lock_guard<std::mutex> lock(shared.m);
    shared.program_done = true;
    shared.program_status = status;
    shared.cv.notify_all();
  });
  flow.detach();  // it may never return: exit_program parks it

  bool esc_sent = false;
  for (;;) {
    Request r;
    {
      std::unique_lock<std::mutex> lock(shared.m);
      if (!display.is_open())
        shared.cv.wait_for(lock, std::chrono::milliseconds(20), [] {
          return shared.request != Request::none || shared.program_done || quit_requested.load();
        });
      r = shared.request;
      shared.request = Request::none;
      if (shared.program_done && r == Request::none) break;
    }
    if (r == Request::open) {
      std::string why;
      const bool ok = display.open(&why);
      std::lock_guard<std::mutex> lock(shared.m);
      shared.open_ok = ok;
      shared.open_why = why;
      shared.window_open = ok;
      shared.request_done = true;
      shared.cv.notify_all();
    } else if (r == Request::close) {
      close_window();
      std::lock_guard<std::mutex> lock(shared.m);
      shared.request_done = true;
      shared.cv.notify_all();
    } else if (r == Request::terminate) {
      close_window();
      SDL_Quit();
      terminal::restore();
      std::string msg;
      int status;
      {
        std::lock_guard<std::mutex> lock(shared.m);
        msg = shared.exit_message;
        status = shared.exit_status;
      }
      if (!msg.empty()) {
        if (msg.back() != '\n') msg += '\n';
        std::fwrite(msg.data(), 1, msg.size(), stderr);
      }
      std::fflush(nullptr);
      status = machine_core::program_end(status);
      std::fflush(nullptr);
      _exit(status);
    }
    if (quit_requested && !esc_sent && !machine_core::keyboard_is_default()) {
      // A close request: let go of every key, then press ESC for the loop.
      display.release_held_keys();
      send_bytes(ScanBytes{1, {0x01}});
      esc_sent = true;
    }
    if (display.is_open()) display.run_refresh();
  }
  display.close();
  SDL_Quit();
  terminal::restore();
  leaving_normally = true;
  int status;
  {
    std::lock_guard<std::mutex> lock(shared.m);
    status = shared.program_status;
  }
  return machine_core::program_end(status);
}

namespace machine {

void text_write(const char* s, size_t n) { terminal::write(s, n); }
void text_clear() { terminal::clear(); }
void text_goto(int col, int row) { terminal::go_to(col, row); }
void transcribe(const char*, size_t) {}

bool open_display(std::string* why) {
  ask(Request::open);
  std::lock_guard<std::mutex> lock(shared.m);
  *why = shared.open_why;
  flow_seen_retrace = shared.retraces;
  flow_in_retrace = false;
  return shared.open_ok;
}

void close_display() { ask(Request::close); }

unsigned char read_status_port() {
  if (flow_in_retrace) {
    flow_in_retrace = false;
    return 0;
  }
  std::unique_lock<std::mutex> lock(shared.m);
  park_flow_if_display_gone(lock);
  if (shared.retraces == flow_seen_retrace && shared.window_open)
    shared.cv.wait_for(lock, std::chrono::milliseconds(50), [] {
      return shared.retraces != flow_seen_retrace || !shared.window_open || display_gone;
    });
  park_flow_if_display_gone(lock);
  if (shared.retraces == flow_seen_retrace) return 0;
  flow_seen_retrace = shared.retraces;
  flow_in_retrace = true;
  // Keys that came meanwhile reach the handler as the retrace ends: before
  // the key tests of the next frame.
  ++flow_retraces;
  lock.unlock();
  keys_waiting.retrace_ended(flow_retraces);
  return 8;
}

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

void terminate(int status, const std::string& message) {
  {
    std::lock_guard<std::mutex> lock(shared.m);
    shared.exit_status = status;
    shared.exit_message = message;
    shared.request = Request::terminate;
  }
  wake_machine();
  std::unique_lock<std::mutex> lock(shared.m);
  flow_terminating = true;
  flow_parked = true;
  shared.cv.notify_all();
  for (;;) shared.cv.wait(lock);
}

}  // namespace machine

void sound(unsigned hz) { tone_hz = hz; }
void nosound() { tone_hz = 0; }
void delay(unsigned ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

void gettime(struct time* t) {
  struct timespec ts;
  clock_gettime(CLOCK_REALTIME, &ts);
  struct tm local;
  localtime_r(&ts.tv_sec, &local);
  t->ti_hour = static_cast<unsigned char>(local.tm_hour);
  t->ti_min = static_cast<unsigned char>(local.tm_min);
  t->ti_sec = static_cast<unsigned char>(local.tm_sec);
  t->ti_hund = static_cast<unsigned char>(ts.tv_nsec / 10000000);
  input_log::clock(flow_retraces + 1, *t);
}

bool end_requested() { return quit_requested.load(); }

void set_display_progress(const char* text) {
  std::lock_guard<std::mutex> lock(status.m);
  if (std::strcmp(text, status.progress) == 0) return;
  std::snprintf(status.progress, sizeof status.progress, "%s", text);
  status.changed = true;
}

void set_display_status(const char* figure, const char* text) {
  std::lock_guard<std::mutex> lock(status.m);
  if (std::strcmp(figure, status.figure) == 0 && std::strcmp(text, status.text) == 0) return;
  std::snprintf(status.figure, sizeof status.figure, "%s", figure);
  std::snprintf(status.text, sizeof status.text, "%s", text);
  status.changed = true;
}

int getch() {
  const int c = terminal::read_key(&quit_requested);
  input_log::answer(c);
  return c;
}
