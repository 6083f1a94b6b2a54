// The program's entry and its way out.
#pragma once

#include <optional>

// The program's own main sequence; the machine starts it once.
int program_main();

// The program reads its command line before the machine starts. Returns
// nothing to start the machine, or the status to end with at once.
std::optional<int> program_command_line(int argc, char** argv);

// Something for the program to do once the machine has stopped and the
// terminal is the shell's again, on a normal end and after exit_program:
// it gets the status and returns the one to end with.
void at_program_end(int (*last_word)(int status));

// Something to undo when the process must end at once, before the program
// has begun its work and without its last word (its window destroyed by
// another client while it opened): what the program started ahead.
void at_sudden_end(void (*undo)());

// True once the machine has ended the program before the program ended
// itself (its window's X server went away): the last word (at_program_end)
// then says what it kept, since the user saw no end.
bool program_cut_short();

// Ends the program from anywhere with the given status. The keyboard
// vector is handed back, graphics mode is left, the terminal is restored,
// and the text last written in graphics mode is repeated on the terminal so
// the user sees why the program ended.
[[noreturn]] void exit_program(int status);

// Whether the user has asked the program to end (the window closed, Ctrl-C):
// the ESC that ends its loop is on its way. A long step that waits on
// something else (a model's conversion) gives up at once on it.
bool end_requested();
