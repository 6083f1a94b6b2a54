// Console services: the text cursor and formatted output.
// In text mode the console is the terminal the program was started from; in
// graphics mode text is drawn onto the active page in 80x25 cells of 8x14.
#pragma once

// Clears the text screen and puts the cursor at column 1, row 1.
void clrscr();
// Moves the text cursor; columns 1..80 and rows 1..25.
void gotoxy(int col, int row);
// Waits for one key through the system's keyboard service and returns its
// character code: 27 for ESC, 13 for ENTER. Cursor, function and editing
// keys return 0 first and their key value on the next call. Must not be
// used while the program's own keyboard handler is installed.
int getch();
// Formatted output at the text cursor, which it advances. A line end
// starts the next line at column 1.
int cprintf(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Formatted output on the error stream (stderr), not on the text screen or
// a page: what is written there is still on the terminal after the program
// has ended, also when a frame has drawn over the page. It starts with the
// name of the running program and ": ".
int error_printf(const char* format, ...) __attribute__((format(printf, 1, 2)));
// A line on the error stream that is written again in place while a long
// step goes on ("prismel: converting big.stl 40%"); `last` ends it with a
// line feed. Only where the error stream is a terminal: a log keeps no
// passing lines.
void error_progress(const char* text, bool last);
// The name error_printf starts with; "prismel" until it is set.
void set_error_program_name(const char* name);
