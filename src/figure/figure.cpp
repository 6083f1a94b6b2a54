#include "figure/figure.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "host/files.h"
#include "platform/console.h"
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

// What reading a figure file came to. The blocks read so far belong to
// whoever asked, also after a fault.
struct Reading {
  enum class Fault { none, counts, point_block, line_block, point_record, line_record };
  Fault fault = Fault::none;
  int16_t n_point = 0, n_line = 0;
  uint32_t size = 0;  // the block refused
  int record = 0;     // the record that could not be read, from 0
  Vector* point = nullptr;
  Line* fline = nullptr;
};

void* allocate_block(uint32_t size) {
  return size != 0 && size < kMaxBlock ? std::malloc(size) : nullptr;
}

// The file read by the loader's rules, up to its first fault. `counts_read`
// is told the counts once they are read, before anything is allocated.
Reading read_figure(std::FILE* f, void (*counts_read)(int16_t points, int16_t lines)) {
  Reading r;
  using Fault = Reading::Fault;
  int steps = 0;
  const bool counts = read_count(f, r.n_point, steps) && read_count(f, r.n_line, steps);
  if (!counts || steps >= kFailDiscard) {
    r.fault = Fault::counts;
    return r;
  }
  if (counts_read != nullptr) counts_read(r.n_point, r.n_line);
  r.size = block_size(r.n_point, sizeof(Vector));
  r.point = static_cast<Vector*>(allocate_block(r.size));
  if (r.point == nullptr) {
    r.fault = Fault::point_block;
    return r;
  }
  r.size = block_size(r.n_line, sizeof(Line));
  r.fline = static_cast<Line*>(allocate_block(r.size));
  if (r.fline == nullptr) {
    r.fault = Fault::line_block;
    return r;
  }
  r.size = 0;
  for (int i = 0; i < r.n_point; ++i) {
    float x, y, z;
    int got;
    // Text in front of a record is dropped a character at a time; a record
    // cut short is unreadable, never filled from an earlier one.
    while ((got = scan_point(f, x, y, z)) == 0) std::fgetc(f);
    if (got != 3) {
      r.fault = Fault::point_record;
      r.record = i;
      return r;
    }
    r.point[i] = Vector(x, y, z);
  }
  for (int i = 0; i < r.n_line; ++i) {
    unsigned from, to;
    if (std::fscanf(f, "%u%u\n", &from, &to) != 2) {
      r.fault = Fault::line_record;
      r.record = i;
      return r;
    }
    // "-1" converts to all ones, which a 16-bit index keeps as -1.
    r.fline[i].from = static_cast<int16_t>(from);
    r.fline[i].to = static_cast<int16_t>(to);
  }
  return r;
}

void free_blocks(Reading& r) {
  std::free(r.point);
  std::free(r.fline);
  r.point = nullptr;
  r.fline = nullptr;
}

void print_counts(int16_t points, int16_t lines) {
  cprintf("n_points = %i\n", points);
  cprintf("n_lines  = %i\n", lines);
}

// A refused block ends the program; its size is reported in 16 bits.
[[noreturn]] void refuse_block(uint32_t size, const char* what) {
  cprintf("Can't allocate '%s' (size=%u)\n", what,
          static_cast<unsigned>(static_cast<uint16_t>(size)));
  exit_program(0);
}

// A fault in words, for a file that is refused rather than ending the program.
std::string fault_text(const Reading& r) {
  using Fault = Reading::Fault;
  auto limit = [&](const char* what, int count, uint32_t most) {
    if (r.size != 0 && r.size < kMaxBlock) return "no memory for " + std::to_string(count) + what;
    return "it has " + std::to_string(count) + what + "; a figure has 1 to " + std::to_string(most);
  };
  auto record = [&](const char* what, int count) {
    return std::string(what) + " record " + std::to_string(r.record + 1) + " of " +
           std::to_string(count) + " cannot be read";
  };
  switch (r.fault) {
    case Fault::counts:
      return "its point and line counts cannot be read";
    case Fault::point_block:
      return limit(" points", r.n_point, (kMaxBlock - 1) / sizeof(Vector));
    case Fault::line_block:
      return limit(" line entries", r.n_line, (kMaxBlock - 1) / sizeof(Line));
    case Fault::point_record:
      return record("point", r.n_point);
    case Fault::line_record:
      return record("line", r.n_line);
    case Fault::none:
      break;
  }
  return "";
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

  Reading r = read_figure(f, print_counts);
  // The figure holds each block as soon as it has it, as the load always
  // did, so that a fault that ends the program leaves them where they were:
  // marked as the figure's once both are there.
  if (r.point != nullptr) {
    point = r.point;
    n_point = r.n_point;
  }
  if (r.fline != nullptr) {
    fline = r.fline;
    n_line = r.n_line;
    mem_allocated = 1;
  }
  switch (r.fault) {
    case Reading::Fault::none:
      break;
    case Reading::Fault::point_block:
      refuse_block(r.size, "point");
    case Reading::Fault::line_block:
      refuse_block(r.size, "line");
    default:
      fail_reading(f, file_name);
  }

  radio = 1.0f;
  std::fclose(f);
  cprintf("Done.");
  return true;
}

namespace {

// The whole file by the loader's rules, or why not; nothing is printed.
bool read_whole(const char* file_path, Reading* r, std::string* fault) {
  const char* why = "";
  std::FILE* f = open_regular_file(file_path, &why);
  if (f == nullptr) {
    *fault = why;
    return false;
  }
  *r = read_figure(f, nullptr);
  std::fclose(f);
  if (r->fault == Reading::Fault::none) return true;
  *fault = fault_text(*r);
  free_blocks(*r);
  return false;
}

}  // namespace

std::string figure_file_fault(const char* file_path) {
  Reading r;
  std::string fault;
  if (read_whole(file_path, &r, &fault)) free_blocks(r);
  return fault;
}

bool open_figure_checked(Figure& figure, const char* file_path, const char* shown_name,
                         std::string* fault) {
  setactivepage(0);
  setvisualpage(0);
  gotoxy(1, 1);
  Reading r;
  if (!read_whole(file_path, &r, fault)) return false;
  figure.Close();
  figure.point = r.point;
  figure.n_point = r.n_point;
  figure.fline = r.fline;
  figure.n_line = r.n_line;
  figure.mem_allocated = 1;
  figure.radio = 1.0f;
  cprintf("Opening file <%s>\n", shown_name != nullptr ? shown_name : file_path);
  print_counts(r.n_point, r.n_line);
  cprintf("Done.");
  return true;
}
