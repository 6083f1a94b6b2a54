// The machine in a web page, over emscripten's html5.h: the page's canvas is
// the screen, a <pre> the text screen, the document's key events the
// keyboard, Web Audio the speaker, performance.now() the clock.
//
// One thread, one main sequence: the program waits (retrace, HLT, getch,
// delay) by suspending itself until the page's next animation frame or a
// moment later (ASYNCIFY), and the page's events run meanwhile. Key bytes
// wait in a queue and reach the handler at the same points as on the other
// machines (the same queue): all that came, as a retrace wait ends and at
// each look of a wait for a key.
#include <emscripten.h>
#include <emscripten/html5.h>

#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/display.h"
#include "platform/graphics.h"
#include "platform/input_log.h"
#include "platform/interrupts.h"
#include "platform/key_queue.h"
#include "platform/machine.h"
#include "platform/mouse_keys.h"
#include "platform/palette.h"
#include "platform/pc_keys.h"
#include "platform/process.h"
#include "platform/screen.h"
#include "platform/speaker.h"

// The page's side (web/page.js gives these).
EM_JS(void, page_text, (const char* text), { Module.prismel.text(UTF8ToString(text)); });
EM_JS(void, page_graphics, (int on), { Module.prismel.graphics(on); });
EM_JS(void, page_present, (const uint8_t* pixels),
      { Module.prismel.present(HEAPU8.subarray(pixels, pixels + 640 * 350)); });
EM_JS(void, page_status, (const char* figure, const char* text),
      { Module.prismel.status(UTF8ToString(figure), UTF8ToString(text)); });
EM_JS(void, page_tone, (int hz), { Module.prismel.tone(hz); });
EM_JS(void, page_fullscreen, (), { Module.prismel.fullscreen(); });
EM_JS(void, page_ended, (int status, const char* message),
      { Module.prismel.ended(status, UTF8ToString(message)); });
EM_JS(double, page_day_ms, (), {
  const d = new Date();
  return ((d.getHours() * 60 + d.getMinutes()) * 60 + d.getSeconds()) * 1000 + d.getMilliseconds();
});
EM_JS(void, page_palette, (const uint8_t* rgb), { Module.prismel.palette(HEAPU8.slice(rgb, rgb + 48)); });
EM_JS(void, page_waited, (), { Module.prismel.rate.waits++; });
EM_ASYNC_JS(void, page_next_frame, (), { await Module.prismel.nextFrame(); });

namespace {

constexpr int kCols = 80, kRows = 25;

struct State {
  KeyQueue keys_waiting;
  bool keys_came = false;  // put since the last hand-over
  std::string typed;  // what the text screen's key service gives
  std::set<int> held;
  long retraces = 0;
  bool in_retrace = false;
  bool display_open = false;
  double day_start_ms = 0, clock_start_ms = 0;
  char cells[kRows][kCols];
  int col = 0, row = 0;
  MouseKeys mouse;
  bool mouse_held[MouseKeys::kKeys] = {};
  std::vector<uint8_t> shown = std::vector<uint8_t>(size_t(SCREEN_WIDTH) * SCREEN_HEIGHT);
  uint64_t generation = 0;
};

State st;

void send(const ScanBytes& s) {
  // The system's own handler takes nothing from the page.
  if (s.n == 0 || machine_core::keyboard_is_default()) return;
  st.keys_waiting.put(s.b, size_t(s.n));
  st.keys_came = true;
}

uint32_t now_ms() { return uint32_t(emscripten_get_now()); }

// The mouse's keys go down and up on the keyboard's own path, as in the
// window; a key the keyboard holds as well is left to the keyboard.
void update_mouse_keys() {
  bool want[MouseKeys::kKeys];
  st.mouse.wanted(now_ms(), want);
  for (int i = 0; i < MouseKeys::kKeys; ++i) {
    if (want[i] == st.mouse_held[i]) continue;
    st.mouse_held[i] = want[i];
    const int usage = MouseKeys::usage(i);
    if (!st.held.count(usage)) send(pc_keys::set1_bytes(usage, want[i]));
  }
}

void release_held() {
  for (int usage : std::set<int>(st.held)) send(pc_keys::set1_bytes(usage, false));
  st.held.clear();
  st.mouse.reset();
  update_mouse_keys();
}

EM_BOOL on_mouse(int type, const EmscriptenMouseEvent* e, void*) {
  if (type == EMSCRIPTEN_EVENT_MOUSEMOVE) {
    st.mouse.motion(int(e->movementX), int(e->movementY), now_ms());
  } else if (e->button == 0) {
    st.mouse.button(type == EMSCRIPTEN_EVENT_MOUSEDOWN, now_ms());
  }
  update_mouse_keys();
  return type == EMSCRIPTEN_EVENT_MOUSEDOWN;
}

EM_BOOL on_wheel(int, const EmscriptenWheelEvent* e, void*) {
  if (e->deltaY != 0) st.mouse.wheel(e->deltaY < 0 ? 1 : -1, now_ms());
  update_mouse_keys();
  return EM_TRUE;
}

// The key the text screen answers with, as a terminal sends it.
int typed_key(const EmscriptenKeyboardEvent& e) {
  if (std::strcmp(e.key, "Enter") == 0) return 13;
  if (std::strcmp(e.key, "Escape") == 0) return 27;
  if (std::strcmp(e.key, "Backspace") == 0) return 8;
  if (std::strcmp(e.key, "Tab") == 0) return 9;
  if (e.ctrlKey || e.metaKey) return -1;
  const unsigned char c0 = static_cast<unsigned char>(e.key[0]);
  if (c0 >= 0x20 && c0 < 0x7F && e.key[1] == 0) return c0;
  return -1;
}

EM_BOOL on_key(int type, const EmscriptenKeyboardEvent* e, void*) {
  const bool press = type == EMSCRIPTEN_EVENT_KEYDOWN;
  if (std::strcmp(e->code, "F11") == 0) {
    // The page's own key: the program never sees it.
    if (press && !e->repeat) page_fullscreen();
    return EM_TRUE;
  }
  if (press && !st.display_open) {
    const int c = typed_key(*e);
    if (c >= 0) st.typed.push_back(char(c));
  }
  const int usage = pc_keys::usage_of_dom_code(e->code);
  if (usage == 0) return EM_FALSE;
  if (press) {
    st.held.insert(usage);
  } else if (!st.held.erase(usage)) {
    return EM_TRUE;  // a release whose press went elsewhere
  }
  send(pc_keys::set1_bytes(usage, press));
  // Browser shortcuts with Ctrl or the system key stay the browser's.
  return !(e->ctrlKey || e->metaKey);
}

EM_BOOL on_blur(int, const EmscriptenFocusEvent*, void*) {
  release_held();
  return EM_FALSE;
}

void show_text() {
  std::string out;
  out.reserve((kCols + 1) * kRows);
  for (int r = 0; r < kRows; ++r) {
    int end = kCols;
    while (end > 0 && st.cells[r][end - 1] == ' ') --end;
    out.append(st.cells[r], size_t(end));
    out += '\n';
  }
  while (out.size() >= 2 && out[out.size() - 2] == '\n') out.pop_back();
  page_text(out.c_str());
}

void scroll() {
  std::memmove(st.cells[0], st.cells[1], sizeof st.cells - sizeof st.cells[0]);
  std::memset(st.cells[kRows - 1], ' ', kCols);
  st.row = kRows - 1;
}

void present() {
  if (st.display_open && screen().copy_visual(st.shown.data(), &st.generation))
    page_present(st.shown.data());
}

}  // namespace

namespace machine {

void text_write(const char* s, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    const char c = s[i];
    if (c == '\r') {
      st.col = 0;
    } else if (c == '\n') {
      st.col = 0;
      if (++st.row >= kRows) scroll();
    } else if (c == '\b') {
      if (st.col > 0) --st.col;
    } else {
      if (st.col >= kCols) {
        st.col = 0;
        if (++st.row >= kRows) scroll();
      }
      st.cells[st.row][st.col++] = (static_cast<unsigned char>(c) < 0x20) ? ' ' : c;
    }
  }
  show_text();
}

void text_clear() {
  std::memset(st.cells, ' ', sizeof st.cells);
  st.col = st.row = 0;
  show_text();
}

void text_goto(int col, int row) {
  st.col = col - 1;
  st.row = row - 1;
}

void transcribe(const char*, size_t) {}

bool open_display(std::string*) {
  st.display_open = true;
  st.in_retrace = false;
  st.generation = 0;
  st.typed.clear();
  page_graphics(1);
  return true;
}

void close_display() {
  st.display_open = false;
  release_held();
  page_graphics(0);
}

unsigned char read_status_port() {
  if (st.in_retrace) {
    st.in_retrace = false;
    return 0;
  }
  present();
  page_next_frame();
  update_mouse_keys();
  ++st.retraces;
  st.in_retrace = true;
  // Keys that came meanwhile reach the handler as the retrace ends.
  st.keys_came = false;
  st.keys_waiting.retrace_ended(st.retraces);
  return 8;
}

// The page's events run only while the program sleeps, so there is no one
// to wait for on the queue's own lock: a pause is a short sleep.
void idle() {
  page_waited();
  if (!st.keys_came) emscripten_sleep(5);
  st.keys_came = false;
  st.keys_waiting.in_wait(st.retraces);
}

void let_in() {
  st.keys_came = false;
  st.keys_waiting.in_wait(st.retraces);
}

void keyboard_handler_installed() {}

void terminate(int status, const std::string& message) {
  if (st.display_open) close_display();
  if (!message.empty()) {
    text_write(message.data(), message.size());
    std::fprintf(stderr, "%s\n", message.c_str());
  }
  page_tone(0);
  status = machine_core::program_end(status);
  std::fflush(nullptr);
  page_ended(status, message.c_str());
  emscripten_force_exit(status);
  __builtin_unreachable();
}

}  // namespace machine

void sound(unsigned hz) { page_tone(int(hz)); }
void nosound() { page_tone(0); }
void delay(unsigned ms) { emscripten_sleep(ms); }

void gettime(struct time* t) {
  const double ms = st.day_start_ms + (emscripten_get_now() - st.clock_start_ms);
  const long long hund = (long long)(ms / 10) % (24LL * 360000);
  t->ti_hour = static_cast<unsigned char>(hund / 360000);
  t->ti_min = static_cast<unsigned char>(hund / 6000 % 60);
  t->ti_sec = static_cast<unsigned char>(hund / 100 % 60);
  t->ti_hund = static_cast<unsigned char>(hund % 100);
  input_log::clock(st.retraces + 1, *t);
}

void set_display_status(const char* figure, const char* text) { page_status(figure, text); }

// No model is converted in the page, so nothing shows its progress; the
// page is closed with the tab, which asks nothing of the program.
void set_display_progress(const char*) {}
bool end_requested() { return false; }

int getch() {
  while (st.typed.empty()) emscripten_sleep(10);
  const int c = static_cast<unsigned char>(st.typed.front());
  st.typed.erase(0, 1);
  input_log::answer(c);
  return c;
}

int run_web_machine(int argc, char** argv) {
  uint8_t rgb[16 * 3];
  for (int i = 0; i < 16; ++i) {
    rgb[3 * i] = kDefaultPalette[i].r;
    rgb[3 * i + 1] = kDefaultPalette[i].g;
    rgb[3 * i + 2] = kDefaultPalette[i].b;
  }
  page_palette(rgb);
  std::memset(st.cells, ' ', sizeof st.cells);
  st.day_start_ms = page_day_ms();
  st.clock_start_ms = emscripten_get_now();
  emscripten_set_keydown_callback(EMSCRIPTEN_EVENT_TARGET_DOCUMENT, nullptr, EM_TRUE, on_key);
  emscripten_set_keyup_callback(EMSCRIPTEN_EVENT_TARGET_DOCUMENT, nullptr, EM_TRUE, on_key);
  emscripten_set_blur_callback(EMSCRIPTEN_EVENT_TARGET_WINDOW, nullptr, EM_TRUE, on_blur);
  // Dragging starts on the screen and goes on wherever the mouse is.
  emscripten_set_mousedown_callback("#screen", nullptr, EM_TRUE, on_mouse);
  emscripten_set_mouseup_callback(EMSCRIPTEN_EVENT_TARGET_DOCUMENT, nullptr, EM_TRUE, on_mouse);
  emscripten_set_mousemove_callback(EMSCRIPTEN_EVENT_TARGET_DOCUMENT, nullptr, EM_TRUE, on_mouse);
  emscripten_set_wheel_callback("#screen", nullptr, EM_TRUE, on_wheel);
  const std::optional<int> ended = program_command_line(argc, argv);
  int status = ended ? *ended : program_main();
  if (st.display_open) machine::close_display();
  page_tone(0);
  status = machine_core::program_end(status);
  std::fflush(nullptr);
  page_ended(status, "");
  return status;
}
