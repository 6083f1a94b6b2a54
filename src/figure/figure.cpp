#include "figure/figure.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/console.h"
#include "platform/files.h"
#include "platform/graphics.h"
#include "platform/process.h"

namespace {

// Every block stays below this size, so that it fits one 64 KiB segment.
constexpr uint32_t kMaxBlock = 65024;
// Junk in front of the counts: reading stops after kMaxDiscard characters,
// and kFailDiscard or more of them make the file unreadable.
constexpr int kMaxDiscard = 5000;
constexpr int kFailDiscard = 4000;

[[noreturn]] void fail_reading(std::FILE* f, const char* file_name) {
  std::fclose(f);
  cprintf("ERROR reading from file <%s>\n", file_name);
  exit_program(0);
}

// One count with "%d". Characters that cannot begin an integer are dropped
// one per step (a sign in front of such a character goes with it), the steps
// shared by both counts through `steps`. False at the end of the file or
// once the steps are used up.
bool read_count(std::FILE* f, int16_t& count, int& steps) {
  for (;;) {
    int value;
    const int got = std::fscanf(f, "%d", &value);
    if (got == 1) {
      count = static_cast<int16_t>(value);  // a 16-bit count keeps the low bits
      return true;
    }
    if (got == EOF || steps >= kMaxDiscard) return false;
    std::fgetc(f);
    ++steps;
  }
}

// One number in decimal form (1, -0.5, 2.5e-1) after any whitespace, as
// "%f" converts it but without the C library's other forms (nan, inf,
// infinity, hexadecimal), which a file's text must not turn into numbers.
// Like "%f" it consumes what could still begin a number when the next
// character ends it (a lone sign or point is lost), and an exponent without
// digits leaves the number as it stood, its letter and sign consumed.
// 1 for a number, 0 when none begins here, EOF at the end of the file.
int scan_decimal(std::FILE* f, float& value) {
  int c;
  do c = std::fgetc(f);
  while (c != EOF && std::isspace(c));
  if (c == EOF) return EOF;
  std::string text;
  auto take_digits = [&](std::string& into) {
    bool any = false;
    while (c != EOF && std::isdigit(c)) {
      into += static_cast<char>(c);
      any = true;
      c = std::fgetc(f);
    }
    return any;
  };
  if (c == '+' || c == '-') {
    text += static_cast<char>(c);
    c = std::fgetc(f);
  }
  bool digits = take_digits(text);
  if (c == '.') {
    text += '.';
    c = std::fgetc(f);
    digits = take_digits(text) || digits;
  }
  if (digits && (c == 'e' || c == 'E')) {
    std::string exponent(1, 'e');
    c = std::fgetc(f);
    if (c == '+' || c == '-') {
      exponent += static_cast<char>(c);
      c = std::fgetc(f);
    }
    if (take_digits(exponent)) text += exponent;
  }
  if (c != EOF) std::ungetc(c, f);
  if (!digits) return 0;
  value = std::strtof(text.c_str(), nullptr);
  return 1;
}

// One point record, as "%f\t%f\t%f\n" reads it: the numbers converted
// before the first that is missing, or EOF at the end before the first.
int scan_point(std::FILE* f, float& x, float& y, float& z) {
  float* coordinates[3] = {&x, &y, &z};
  for (int i = 0; i < 3; ++i) {
    const int got = scan_decimal(f, *coordinates[i]);
    if (got != 1) return got == EOF && i == 0 ? EOF : i;
  }
  int c;
  do c = std::fgetc(f);
  while (c != EOF && std::isspace(c));
  if (c != EOF) std::ungetc(c, f);
  return 3;
}

static_assert(sizeof(Vector) == 12 && sizeof(Line) == 4, "the file limits assume these sizes");

// The 32-bit product; a negative count wraps to a huge size and is refused.
uint32_t block_size(int16_t count, int32_t item) {
  return static_cast<uint32_t>(static_cast<int32_t>(count) * item);
}

// A refused block ends the program; its size is reported in 16 bits.
void* allocate_block(uint32_t size, const char* what) {
  void* block = size != 0 && size < kMaxBlock ? std::malloc(size) : nullptr;
  if (block == nullptr) {
    cprintf("Can't allocate '%s' (size=%u)\n", what,
            static_cast<unsigned>(static_cast<uint16_t>(size)));
    exit_program(0);
  }
  return block;
}

}  // namespace

Figure::Figure()
    : radio(0.0f),
      scale(0.0f),
      n_point(0),
      point(nullptr),
      n_line(0),
      fline(nullptr),
      mem_allocated(0) {}

Figure::~Figure() { Close(); }

void Figure::Close() {
  if (mem_allocated != 0) {
    std::free(point);
    std::free(fline);
  }
  mem_allocated = 0;
  // Nothing may reach the freed blocks through a closed figure.
  n_point = 0;
  point = nullptr;
  n_line = 0;
  fline = nullptr;
}

bool Figure::Open(const char* file_path, const char* shown_name) {
  // Messages show the name on one line, whatever it holds.
  const std::string shown = printable_name(shown_name != nullptr ? shown_name : file_path);
  const char* const file_name = shown.c_str();
  setactivepage(0);
  setvisualpage(0);
  gotoxy(1, 1);

  const char* why = "";
  std::FILE* f = open_regular_file(file_path, &why);
  if (f == nullptr) {
    cprintf("Cannot open input file <%s>.\n", file_name);
    // The next frame draws over the page; the terminal keeps the reason.
    error_printf("cannot open input file <%s>: %s\n", file_name, why);
    return false;
  }
  cprintf("Opening file <%s>\n", file_name);
  Close();

  int steps = 0;
  int16_t points = 0, lines = 0;
  const bool counts_read = read_count(f, points, steps) && read_count(f, lines, steps);
  if (!counts_read || steps >= kFailDiscard) fail_reading(f, file_name);
  cprintf("n_points = %i\n", points);
  cprintf("n_lines  = %i\n", lines);

  point = static_cast<Vector*>(allocate_block(block_size(points, sizeof(Vector)), "point"));
  n_point = points;
  fline = static_cast<Line*>(allocate_block(block_size(lines, sizeof(Line)), "line"));
  n_line = lines;
  mem_allocated = 1;

  for (int i = 0; i < n_point; ++i) {
    float x, y, z;
    int got;
    // Text in front of a record is dropped a character at a time; a record
    // cut short is unreadable, never filled from an earlier one.
    while ((got = scan_point(f, x, y, z)) == 0) std::fgetc(f);
    if (got != 3) fail_reading(f, file_name);
    point[i] = Vector(x, y, z);
  }
  for (int i = 0; i < n_line; ++i) {
    unsigned from, to;
    if (std::fscanf(f, "%u%u\n", &from, &to) != 2) fail_reading(f, file_name);
    // "-1" converts to all ones, which a 16-bit index keeps as -1.
    fline[i].from = static_cast<int16_t>(from);
    fline[i].to = static_cast<int16_t>(to);
  }

  radio = 1.0f;
  std::fclose(f);
  cprintf("Done.");
  return true;
}
