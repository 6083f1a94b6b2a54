// The console's text cursor and output, shared by both backends. In text
// mode the backend's terminal shows the text; in graphics mode it is drawn
// onto the active page, 80 x 25 cells of 8 x 14 pixels, in white.
#include "platform/console.h"

#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/font.h"
#include "platform/machine.h"
#include "platform/screen.h"

namespace {

constexpr int kCols = 80, kRows = 25, kCellW = 8, kCellH = 14;
constexpr uint8_t kTextColor = 15;

int cursor_col = 1, cursor_row = 1;
std::string error_program_name = "prismel";
std::string graphics_text;  // since the cursor was last placed

void put_graphics(const char* s, size_t n) {
  Screen& scr = screen();
  for (size_t i = 0; i < n; ++i) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    if (c == '\n') {
      cursor_col = 1;
      ++cursor_row;
    } else if (c == '\r') {
      cursor_col = 1;
    } else {
      if (cursor_col > kCols) {
        cursor_col = 1;
        ++cursor_row;
      }
      if (cursor_row > kRows) {
        scr.scroll_active(kCellH);
        cursor_row = kRows;
      }
      scr.draw_glyph((cursor_col - 1) * kCellW, (cursor_row - 1) * kCellH, font8x14[c], kTextColor);
      ++cursor_col;
      continue;
    }
    if (cursor_row > kRows) {
      scr.scroll_active(kCellH);
      cursor_row = kRows;
    }
  }
}

void track_text(const char* s, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    if (s[i] == '\n' || s[i] == '\r') {
      if (s[i] == '\n') ++cursor_row;
      cursor_col = 1;
    } else if (++cursor_col > kCols + 1) {
      cursor_col = 2;
      ++cursor_row;
    }
  }
  if (cursor_row > kRows) cursor_row = kRows;
}

}  // namespace

namespace machine_core {
const std::string& graphics_text() { return ::graphics_text; }
void reset_console() {
  cursor_col = cursor_row = 1;
  ::graphics_text.clear();
}
}  // namespace machine_core

void clrscr() {
  cursor_col = cursor_row = 1;
  if (!machine_core::graphics_mode()) machine::text_clear();
}

void gotoxy(int col, int row) {
  if (col < 1 || col > kCols || row < 1 || row > kRows) return;
  cursor_col = col;
  cursor_row = row;
  graphics_text.clear();
  if (!machine_core::graphics_mode()) machine::text_goto(col, row);
}

int cprintf(const char* format, ...) {
  char small[512];
  va_list args;
  va_start(args, format);
  int n = std::vsnprintf(small, sizeof small, format, args);
  va_end(args);
  if (n < 0) return n;
  const char* text = small;
  std::vector<char> big;
  if (size_t(n) >= sizeof small) {
    big.resize(size_t(n) + 1);
    va_start(args, format);
    std::vsnprintf(big.data(), big.size(), format, args);
    va_end(args);
    text = big.data();
  }
  machine::transcribe(text, size_t(n));
  if (machine_core::graphics_mode()) {
    put_graphics(text, size_t(n));
    // Keep only a screenful: this is what a fatal exit repeats.
    graphics_text.append(text, size_t(n));
    if (graphics_text.size() > size_t(kCols * kRows))
      graphics_text.erase(0, graphics_text.size() - kCols * kRows);
  } else {
    track_text(text, size_t(n));
    machine::text_write(text, size_t(n));
  }
  return n;
}

void set_error_program_name(const char* name) { error_program_name = name; }

int error_printf(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::fprintf(stderr, "%s: ", error_program_name.c_str());
  const int n = std::vfprintf(stderr, format, args);
  va_end(args);
  std::fflush(stderr);
  return n;
}

void error_progress(const char* text, bool last) {
  static const bool terminal = isatty(STDERR_FILENO) == 1;
  if (!terminal) return;
  // \r and "erase to the end of the line": a shorter line leaves nothing of a longer one.
  std::fprintf(stderr, "\r%s: %s\x1b[K%s", error_program_name.c_str(), text, last ? "\r\n" : "");
  std::fflush(stderr);
}
