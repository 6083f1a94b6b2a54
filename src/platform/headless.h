// The headless twin of the machine: no window, terminal or audio.
//
// Deterministic: a virtual clock that moves 1/70 s per retrace and by each
// delay(); keyboard bytes scripted for chosen retraces; a transcript of all
// console output; a log of tones; pages readable as pixels.
// Single-threaded: scripted bytes reach the keyboard handler from inside the
// program's own calls (the retrace port, let_interrupts_in,
// wait_for_interrupt, setvect).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/clock.h"

namespace headless {

struct Tone {
  long long start_ms;  // virtual time since the machine was reset
  unsigned hz;
  long long length_ms;
};

// A fresh machine: text mode, pages cleared, no handler, no keys, empty
// transcript and tone log, the clock at 12:00:00.00, a display present.
void reset();

// Virtual time of day at the current moment.
void set_clock(int hour, int min, int sec, int hund);
// Microseconds since reset().
long long now_us();
// Where gettime takes its readings from instead of the virtual clock: the
// source is asked with the retraces completed so far and fills the record,
// or returns false to leave the reading to the virtual clock. reset() takes
// it away.
using ClockSource = std::function<bool(long retraces, struct time* t)>;
void set_clock_source(ClockSource source);

// Answers for getch(), one byte per call; once they run out getch returns
// 27 (ESC), as a terminal at end of input.
void queue_getch(const std::string& bytes);

// Keyboard bytes for the handler at vector 9, delivered as soon as `retrace`
// retraces have completed and a program handler is installed. Groups are
// delivered in the order given.
void schedule_keyboard(long retrace, const std::vector<unsigned char>& bytes);
// Keyboard bytes that come at a moment of the virtual clock (microseconds
// since reset), as from a live keyboard: they wait in the live machine's
// queue and reach the handler where the live machine hands them over, all
// that came at once (a retrace wait's end, a wait for a key). A wait for a
// key lets the clock run on to the next of them. Bytes that come while no
// handler of the program's is installed are lost, as on the live machine.
void key_arrives(long long at_us, const std::vector<unsigned char>& bytes);
// Delivers now when a handler is installed; otherwise at once on install.
void deliver_keyboard(const std::vector<unsigned char>& bytes);
// Retraces completed so far (each Print of the program waits for one).
long retrace_count();

// Whether initgraph finds a display; on false it fails with the reason.
void set_display_available(bool available);
bool graphics_on();
// How often graphics mode has been entered since reset().
int display_opens();

// Pages: SCREEN_WIDTH x SCREEN_HEIGHT palette indices, row-major.
const uint8_t* page_pixels(int page);
int active_page();
int visual_page();
// A page as the window would show it: in the glasses' colours where it holds
// the red/green view (platform/display.h); the buffer lasts until the next call.
const uint8_t* shown_pixels(int page);
// Saves a page, as shown, as a palette PNG: 640x350, or at 4:3 as 640x480
// (platform/png_file.h); false with errno-style message on failure.
bool save_png(int page, const std::string& path, std::string* error = nullptr,
              bool aspect_4_3 = false);

// Everything written to the console, in text and in graphics mode, exactly
// as the program formatted it (no line-end translation).
const std::string& transcript();
const std::vector<Tone>& tones();

// The program's last word on what it shows (set_display_status), and how
// often it changed since reset().
const std::string& display_figure();
const std::string& display_status();
int display_status_changes();
// The passing word the title shows in place of the status while it is not
// empty (set_display_progress), and every one of them since reset(), the
// empty ones that take them back included.
const std::string& display_progress();
const std::vector<std::string>& display_progress_log();

// The user asks the program to end, as by closing the window: ESC is
// pressed for the program's loop, and end_requested() (platform/process.h)
// says so to a long step meanwhile.
void request_end();

// Called by exit_program() before the process ends, with the status.
void on_exit(std::function<void(int)> hook);

// Something that shows the run as it goes (a web page replaying a
// recording): called as each retrace begins, with the visual page as shown.
// The clock and the keys stay the script's. Outlasts reset().
void set_presenter(void (*present)(const uint8_t* shown));

}  // namespace headless
