// The headless twin of the machine.
//
// Needs: nothing but memory. Cannot: show anything, make sound or read a
// terminal. Everything runs on the program's own thread, so it is exactly
// reproducible: keyboard bytes are delivered from inside the program's calls
// (the retrace port, let_interrupts_in, wait_for_interrupt, the handler's
// installation), the clock moves only by retraces, delay(), waits for keys
// that come at a later moment, and script jumps.
#include <algorithm>
#include <cstdio>
#include <deque>
#include <iterator>
#include <set>

#include "host/png_file.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/display.h"
#include "platform/headless.h"
#include "platform/input_log.h"
#include "platform/interrupts.h"
#include "platform/key_queue.h"
#include "platform/machine.h"
#include "platform/process.h"
#include "platform/screen.h"
#include "platform/speaker.h"

namespace {

constexpr long long kRetraceHz = 70;

struct Group {
  long retrace;
  std::vector<unsigned char> bytes;
};

struct Arrival {
  long long at_us;
  std::vector<unsigned char> bytes;
};

struct State {
  bool display_available = true;
  int display_opens = 0;
  long retraces = 0;
  long long ticks = 0;  // retrace periods on the clock, including jumps
  long long delay_us = 0;
  long long day_base_hund = 12LL * 360000;
  bool in_retrace = false;
  std::deque<Group> schedule;
  std::deque<std::vector<unsigned char>> pending_now;
  std::deque<Arrival> arrivals;  // as from a live keyboard, by their moment
  std::string getch_queue;
  std::string transcript;
  std::vector<headless::Tone> tones;
  bool tone_on = false;
  unsigned tone_hz = 0;
  long long tone_start_us = 0;
  std::set<int> held;  // key codes held, from the bytes delivered
  bool after_e0 = false;
  std::function<void(int)> exit_hook;
  std::string status_figure, status_text;
  int status_changes = 0;
  headless::ClockSource clock_source;
  bool end_requested = false;
  std::string progress;
  std::vector<std::string> progress_log;
};

State st;
// The live machine's queue, for the keys that come as from a live keyboard.
KeyQueue arrived;
void (*presenter)(const uint8_t*) = nullptr;

long long clock_us() { return st.ticks * 1000000 / kRetraceHz + st.delay_us; }

void track_held(unsigned char b) {
  if (b == 0xE0 || b == 0xE1) {
    st.after_e0 = b == 0xE0;
    return;
  }
  int code = (b & 0x7F) | (st.after_e0 ? 0x80 : 0);
  st.after_e0 = false;
  if (b & 0x80)
    st.held.erase(code);
  else
    st.held.insert(code);
}

// `frame` names the point for a recording (see input_log.h).
void send(const std::vector<unsigned char>& bytes, long frame) {
  input_log::keys(frame, bytes.data(), bytes.size());
  for (unsigned char b : bytes) {
    track_held(b);
    machine_core::keyboard_byte(b);
  }
}

// Keys whose moment has come join the queue; with no handler of the
// program's installed they go nowhere, as on the live machine.
void admit_arrivals() {
  while (!st.arrivals.empty() && st.arrivals.front().at_us <= clock_us()) {
    const Arrival& a = st.arrivals.front();
    if (!machine_core::keyboard_is_default()) arrived.put(a.bytes.data(), a.bytes.size());
    st.arrivals.pop_front();
  }
}

void track_all(const std::vector<unsigned char>& bytes) {
  for (unsigned char b : bytes) track_held(b);
}

// In a wait for a key: everything that came, as the live machine hands it.
bool hand_arrivals_in_wait() {
  admit_arrivals();
  const std::vector<unsigned char>& taken = arrived.in_wait(st.retraces);
  track_all(taken);
  return !taken.empty();
}

void deliver_due() {
  if (machine_core::keyboard_is_default()) return;
  while (!st.pending_now.empty()) {
    auto bytes = std::move(st.pending_now.front());
    st.pending_now.pop_front();
    send(bytes, st.retraces + 1);
  }
  while (!st.schedule.empty() && st.schedule.front().retrace <= st.retraces) {
    auto bytes = std::move(st.schedule.front().bytes);
    st.schedule.pop_front();
    send(bytes, st.retraces + 1);
  }
}

}  // namespace

namespace machine {

void text_write(const char*, size_t) {}
void text_clear() {}
void text_goto(int, int) {}
void transcribe(const char* s, size_t n) { st.transcript.append(s, n); }

bool open_display(std::string* why) {
  if (!st.display_available) {
    *why = "no display available";
    return false;
  }
  ++st.display_opens;
  return true;
}

void close_display() {}

unsigned char read_status_port() {
  if (st.in_retrace) {
    st.in_retrace = false;
    return 0;
  }
  if (presenter) presenter(headless::shown_pixels(screen().visual()));
  ++st.retraces;
  ++st.ticks;
  st.in_retrace = true;
  deliver_due();
  admit_arrivals();
  track_all(arrived.retrace_ended(st.retraces));
  return 8;
}

void idle() {
  if (machine_core::keyboard_is_default()) return;
  if (!st.pending_now.empty() ||
      (!st.schedule.empty() && st.schedule.front().retrace <= st.retraces)) {
    deliver_due();
    return;
  }
  if (hand_arrivals_in_wait()) return;
  if (!st.arrivals.empty()) {
    // The program waits for a key: time passes until the next one comes.
    st.delay_us += std::max(0LL, st.arrivals.front().at_us - clock_us());
    hand_arrivals_in_wait();
    return;
  }
  if (!st.schedule.empty()) {
    // The program waits for a key: the script's next keys come at once,
    // and the clock moves on to the moment they were meant for.
    Group g = std::move(st.schedule.front());
    st.schedule.pop_front();
    if (g.retrace > st.ticks) st.ticks = g.retrace;
    send(g.bytes, st.retraces + 2);
    return;
  }
  // Nothing left to come: let go of every held key, so no wait lasts forever.
  std::vector<unsigned char> release;
  for (int code : std::set<int>(st.held)) {
    if (code & 0x80) release.push_back(0xE0);
    release.push_back(static_cast<unsigned char>((code & 0x7F) | 0x80));
  }
  if (release.empty()) {
    std::fprintf(stderr, "headless: the program waits, but no key is held and none will come\n");
    exit_program(3);
  }
  send(release, st.retraces + 2);
}

void let_in() {
  if (machine_core::keyboard_is_default()) return;
  deliver_due();
  hand_arrivals_in_wait();
}

void keyboard_handler_installed() { deliver_due(); }

void terminate(int status, const std::string& message) {
  if (!message.empty()) std::fprintf(stderr, "%s\n", message.c_str());
  if (st.exit_hook) st.exit_hook(status);
  std::fflush(nullptr);
  std::exit(status);
}

}  // namespace machine

void sound(unsigned hz) {
  if (st.tone_on) nosound();
  st.tone_on = true;
  st.tone_hz = hz;
  st.tone_start_us = clock_us();
}

void nosound() {
  if (!st.tone_on) return;
  st.tone_on = false;
  st.tones.push_back({st.tone_start_us / 1000, st.tone_hz, (clock_us() - st.tone_start_us) / 1000});
}

void delay(unsigned ms) {
  st.delay_us += (long long)ms * 1000;
  deliver_due();
}

void gettime(struct time* t) {
  if (!st.clock_source || !st.clock_source(st.retraces, t)) {
    long long hund = (st.day_base_hund + clock_us() / 10000) % (24LL * 360000);
    t->ti_hour = static_cast<unsigned char>(hund / 360000);
    t->ti_min = static_cast<unsigned char>(hund / 6000 % 60);
    t->ti_sec = static_cast<unsigned char>(hund / 100 % 60);
    t->ti_hund = static_cast<unsigned char>(hund % 100);
  }
  input_log::clock(st.retraces + 1, *t);
}

int getch() {
  int c = 27;
  if (!st.getch_queue.empty()) {
    c = static_cast<unsigned char>(st.getch_queue.front());
    st.getch_queue.erase(0, 1);
  }
  input_log::answer(c);
  return c;
}

namespace headless {

void reset() {
  auto hook = std::move(st.exit_hook);
  st = State{};
  st.exit_hook = std::move(hook);
  arrived.clear();
  machine_core::restore_default_vectors();
  if (machine_core::graphics_mode()) closegraph();
  machine_core::reset_console();
  screen().reset();
}

void set_clock(int hour, int min, int sec, int hund) {
  st.day_base_hund = ((long long)hour * 3600 + min * 60 + sec) * 100 + hund - clock_us() / 10000;
}

long long now_us() { return clock_us(); }

void set_clock_source(ClockSource source) { st.clock_source = std::move(source); }

void queue_getch(const std::string& bytes) { st.getch_queue += bytes; }

void schedule_keyboard(long retrace, const std::vector<unsigned char>& bytes) {
  auto at = st.schedule.end();
  while (at != st.schedule.begin() && std::prev(at)->retrace > retrace) --at;
  st.schedule.insert(at, {retrace, bytes});
}

void key_arrives(long long at_us, const std::vector<unsigned char>& bytes) {
  auto at = st.arrivals.end();
  while (at != st.arrivals.begin() && std::prev(at)->at_us > at_us) --at;
  st.arrivals.insert(at, {at_us, bytes});
}

void deliver_keyboard(const std::vector<unsigned char>& bytes) {
  st.pending_now.push_back(bytes);
  deliver_due();
}

long retrace_count() { return st.retraces; }

void set_display_available(bool available) { st.display_available = available; }
bool graphics_on() { return machine_core::graphics_mode(); }
int display_opens() { return st.display_opens; }

const uint8_t* page_pixels(int page) { return &screen().page(page)[0][0]; }
int active_page() { return screen().active(); }
int visual_page() { return screen().visual(); }

const uint8_t* shown_pixels(int page) {
  static Screen::Page shown;
  screen().shown_copy(page, &shown[0][0]);
  return &shown[0][0];
}

bool save_png(int page, const std::string& path, std::string* error, bool aspect_4_3) {
  if (aspect_4_3) return write_png_4_3(path, shown_pixels(page), error);
  return write_png(path, shown_pixels(page), SCREEN_WIDTH, SCREEN_HEIGHT, error);
}

const std::string& transcript() { return st.transcript; }
const std::vector<Tone>& tones() { return st.tones; }

void on_exit(std::function<void(int)> hook) { st.exit_hook = std::move(hook); }

void set_presenter(void (*present)(const uint8_t*)) { presenter = present; }

const std::string& display_figure() { return st.status_figure; }
const std::string& display_status() { return st.status_text; }
int display_status_changes() { return st.status_changes; }

const std::string& display_progress() { return st.progress; }
const std::vector<std::string>& display_progress_log() { return st.progress_log; }

void request_end() {
  st.end_requested = true;
  deliver_keyboard({0x01});  // as the window's close button presses ESC
}

}  // namespace headless

bool end_requested() { return st.end_requested; }

void set_display_progress(const char* text) {
  if (st.progress == text) return;
  st.progress = text;
  st.progress_log.push_back(text);
}

void set_display_status(const char* figure, const char* text) {
  if (st.status_figure == figure && st.status_text == text) return;
  st.status_figure = figure;
  st.status_text = text;
  ++st.status_changes;
}
