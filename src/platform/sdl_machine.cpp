// The real machine's thread: the process's main thread runs the window and
// answers the flow's requests; the program runs on a thread of its own.
// Also the end of the process, by the program's word, a signal, or a lost
// connection to the X server.
//
// Needs: SDL2 with a video driver (X11, Wayland, or SDL_VIDEODRIVER set),
// the terminal, POSIX signals.
// Threads: the process's main thread is the machine. It owns the window,
// turns host key events into set-1 bytes for the handler at vector 9 (the
// flow takes all that came at the end of each retrace wait and in a wait for
// a key, so a recorded session replays exactly), and
// presents the visual page once per display refresh; each present is one
// vertical retrace on port 3DAh. The program runs on a thread of its own.
// Cannot: close a connection to the X server that broke; the process ends
// once the flow has stopped at its next wait.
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
#include <ctime>
#include <mutex>
#include <string>
#include <thread>

#include "platform/clock.h"
#include "platform/console.h"
#include "platform/input_log.h"
#include "platform/machine.h"
#include "platform/process.h"
#include "platform/sdl_backend.h"
#include "platform/terminal.h"

namespace sdl_backend {

Shared shared;

std::atomic<bool> quit_requested{false};
std::atomic<Uint32> wake_event{0};
long flow_retraces = 0;
std::atomic<bool> display_gone{false};

namespace {

std::atomic<int> signals_seen{0};
std::atomic<bool> leaving_normally{false};
std::atomic<bool> ending_for_display{false};
bool flow_parked = false;       // under shared.m
bool flow_terminating = false;  // under shared.m: it waits in terminate()
thread_local bool on_flow = false;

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

// No more wake-up events from the flow once the window starts to go.
void close_window() {
  {
    std::lock_guard<std::mutex> lock(shared.m);
    shared.window_open = false;
  }
  display.close();
}

}  // namespace

void park_flow_if_display_gone(std::unique_lock<std::mutex>& lock) {
  if (!display_gone) return;
  flow_parked = true;
  shared.cv.notify_all();
  for (;;) shared.cv.wait(lock);
}

// Another client destroyed the window while SDL was still waiting for it to
// appear: SDL cannot come back from that wait. The program has not begun its
// work yet, so end as a close at that moment would.
[[noreturn]] void on_window_lost_while_opening() {
  terminal::restore();
  machine_core::sudden_end();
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

QuietStderr::QuietStderr() : saved_(dup(STDERR_FILENO)) {
  const int devnull = ::open("/dev/null", O_WRONLY);
  if (saved_ >= 0 && devnull >= 0) dup2(devnull, STDERR_FILENO);
  if (devnull >= 0) ::close(devnull);
}

QuietStderr::~QuietStderr() {
  if (saved_ < 0) return;
  dup2(saved_, STDERR_FILENO);
  ::close(saved_);
}

}  // namespace sdl_backend

using namespace sdl_backend;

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
