// The real machine's screens: graphics mode in an SDL2 window, text mode on
// the terminal. The window is opened and closed on the machine thread at the
// flow's request; each refresh takes the window's events, shows the visual
// page when it changed and counts one retrace for port 3DAh.
//
// Needs: SDL2 with a video driver whose window the user sees (x11, wayland),
// or one named in SDL_VIDEODRIVER; the X watch for what SDL does not tell.
// Cannot: synchronise with the monitor's real retrace; refreshes are paced by
// the clock at the display's reported rate (70 Hz when it reports none).
#include <SDL2/SDL.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

#include "platform/display.h"
#include "platform/machine.h"
#include "platform/palette.h"
#include "platform/screen.h"
#include "platform/screenshot.h"
#include "platform/sdl_backend.h"
#include "platform/sdl_desktop.h"
#include "platform/sdl_present.h"
#include "platform/terminal.h"
#include "platform/x11_watch.h"

namespace sdl_backend {

namespace {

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

// The flow's own view of the retrace port.
bool flow_in_retrace = false;
uint64_t flow_seen_retrace = 0;

// The video drivers whose windows the user sees. A driver the user names in
// SDL_VIDEODRIVER is taken as asked.
bool shows_window(const char* driver) {
  return driver && (std::strcmp(driver, "x11") == 0 || std::strcmp(driver, "wayland") == 0);
}

}  // namespace

Display display;

bool Display::open(std::string* why) {
  if (!start_video(why)) return false;
  if (wake_event.load() == 0) wake_event = SDL_RegisterEvents(1);
  SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "0");  // sharp pixels
  if (!create_window(why)) {
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    x11_watch::end();
    return false;
  }
  if (!create_renderer(why)) {
    close();
    return false;
  }
  measure_refresh();
  audio_ = open_speaker();
  show_window();
  return true;
}

bool Display::start_video(std::string* why) {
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
  return true;
}

bool Display::create_window(std::string* why) {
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
    return false;
  }
  SDL_SetWindowMinimumSize(window_, 320, 240);
  return true;
}

bool Display::create_renderer(std::string* why) {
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
    return false;
  }
  // The palette in the texture's format.
  SDL_PixelFormat* pf = SDL_AllocFormat(format);
  for (int i = 0; i < 16; ++i)
    lut_[i] = SDL_MapRGB(pf, kDefaultPalette[i].r, kDefaultPalette[i].g, kDefaultPalette[i].b);
  SDL_FreeFormat(pf);
  return true;
}

void Display::measure_refresh() {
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
}

void Display::show_window() {
  {
    std::lock_guard<std::mutex> lock(status.m);
    status.changed = true;  // the title of the figure shown before the window opened
  }
  SDL_SetWindowTitle(window_, "PRISMEL");
  SDL_ShowWindow(window_);
  SDL_RaiseWindow(window_);
  x11_watch::window_opened(window_);
}

void Display::close() {
  release_held_keys();
  close_speaker(audio_);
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

void Display::save_screenshot() {
  const std::string msg = ::save_screenshot(shown_.data(), figure_, screenshot_folder());
  terminal::write(msg.data(), msg.size());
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

}  // namespace sdl_backend

using namespace sdl_backend;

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

}  // namespace machine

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
