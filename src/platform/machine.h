// What each backend provides to the shared machine services. Internal to
// src/platform: the program never includes it.
//
// Backends: sdl_machine.cpp and its sdl_*.cpp services (a real window,
// terminal and speaker) and headless_machine.cpp (the deterministic twin).
// The build links exactly one.
#pragma once

#include <cstddef>
#include <string>

namespace machine {

// Text mode: output as the program formatted it, the clear and the cursor.
void text_write(const char* s, size_t n);
void text_clear();
void text_goto(int col, int row);

// Every console write, in either mode, before any translation.
void transcribe(const char* s, size_t n);

// Graphics mode on and off. open_display returns false and a reason when
// no display can be had.
bool open_display(std::string* why);
void close_display();

// Port 3DAh. May sleep until the next retrace.
unsigned char read_status_port();
// The flow waits for an interrupt (HLT).
void idle();
// The flow is about to look at what the keyboard handler writes.
void let_in();
// A program handler has just been installed at vector 9.
void keyboard_handler_installed();

// The end of the process, after the shared part of exit_program has run.
// `message` is the text last written in graphics mode, to be repeated.
[[noreturn]] void terminate(int status, const std::string& message);

}  // namespace machine

// Shared parts the backends call.
namespace machine_core {
// The keyboard sends one byte: it is latched in port 60h and the handler
// at vector 9 runs for it.
void keyboard_byte(unsigned char b);
// A group of bytes handed to the handler at one point, told to a recording
// first (input_log.h names the points).
void deliver_keys(long frame, const unsigned char* bytes, size_t n);
// The handler installed at vector 9 is the machine's own (none of the
// program's).
bool keyboard_is_default();
void restore_default_vectors();
bool graphics_mode();
// Text printed in graphics mode since the cursor was last placed.
const std::string& graphics_text();
void reset_console();
// The program's last word (at_program_end), once; the status to end with.
int program_end(int status);
// What the program asked undone at a sudden end (at_sudden_end), once.
void sudden_end();
// The machine ends the program from outside its flow (program_cut_short).
void set_cut_short();
}  // namespace machine_core
