// Whole figure files into Figure::Open on the headless machine, and every
// figure that loads through the projection and the drawing of the three
// views, from the start position and from the centre of the figure.
//
// A load has exactly four ways to end: loaded, "Cannot open...", "ERROR
// reading..." or "Can't allocate...". The fatal ones go through
// exit_program, whose hook runs before the process would end; here the hook
// throws, so one process can try input after input. Anything else the
// loader or the World prints, any other status, and any broken invariant of
// the World's buffers aborts, and libFuzzer keeps the input.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>

#include "app/prismel.h"
#include "bodies/camera.h"
#include "figure/figure.h"
#include "math/matrix33.h"
#include "math/vector.h"
#include "platform/graphics.h"
#include "platform/headless.h"
#include "render/world.h"

namespace {

struct ProgramExit {
  int status;
};

std::string input_path;
// The input's files that the loader opened and has not closed: a load that
// ends the program may leave its file open, as the real exit would.
std::set<std::FILE*> open_inputs;

[[noreturn]] void fault(const char* what, const std::string& detail = "") {
  std::fprintf(stderr, "figure_fuzzer: %s\n%s\n", what, detail.c_str());
  std::fflush(stderr);
  std::abort();
}

void check(bool ok, const char* what, const std::string& detail = "") {
  if (!ok) fault(what, detail);
}

// Reads "n_points = %i\nn_lines  = %i\n" at `at`; advances past it.
bool read_counts(const std::string& s, size_t* at, long* points, long* lines) {
  auto number = [&](const char* label, long* out) {
    const size_t n = std::strlen(label);
    if (s.compare(*at, n, label) != 0) return false;
    const char* begin = s.c_str() + *at + n;
    char* end;
    *out = std::strtol(begin, &end, 10);
    if (end == begin || *end != '\n') return false;
    *at = static_cast<size_t>(end - s.c_str()) + 1;
    return true;
  };
  return number("n_points = ", points) && number("n_lines  = ", lines);
}

void start_graphics() {
  int driver = VGA, mode = VGAMED;
  initgraph(&driver, &mode, "");
  check(graphresult() == grOk, "graphics did not start on the headless machine");
}

enum class Outcome { loaded, read_error, no_point_block, no_line_block };

// Loads the input and says how the load ended; aborts on any other end.
Outcome load(Figure& fig) {
  headless::reset();
  start_graphics();
  int status = -1;
  try {
    fig.Open(input_path.c_str());
  } catch (const ProgramExit& e) {
    status = e.status;
  }
  const std::string& out = headless::transcript();
  const std::string opening = "Opening file <" + input_path + ">\n";
  check(out.compare(0, opening.size(), opening) == 0, "the load did not begin with its file name",
        out);
  size_t at = opening.size();
  long points = 0, lines = 0;
  const bool counted = read_counts(out, &at, &points, &lines);
  const std::string rest = out.substr(at);

  if (status == -1) {
    check(counted && rest == "Done.", "Open returned without the loaded figure's messages", out);
    check(points == fig.n_point && lines == fig.n_line, "the printed counts are not the figure's",
          out);
    check(fig.n_point >= 1 && fig.n_point <= 5418 && fig.n_line >= 1 && fig.n_line <= 16255,
          "a figure loaded with counts out of bounds", out);
    check(fig.mem_allocated == 1 && fig.point && fig.fline && fig.radio == 1.0f,
          "a loaded figure without its blocks", out);
    check(open_inputs.empty(), "a loaded figure left its file open");
    return Outcome::loaded;
  }
  check(status == 0, "the load ended the program with a status other than 0", out);
  if (rest == "ERROR reading from file <" + input_path + ">\n") {
    check(open_inputs.empty(), "an unreadable file was left open");
    return Outcome::read_error;
  }
  check(counted, "the load ended the program with a message of its own", out);
  unsigned size = 0;
  char what[8] = {};
  char tail = 0;
  check(
      std::sscanf(rest.c_str(), "Can't allocate '%7[a-z]' (size=%u)%c", what, &size, &tail) == 3 &&
          tail == '\n' && rest.find('\n') + 1 == rest.size(),
      "the load ended the program with a message of its own", out);
  const bool point_block = std::strcmp(what, "point") == 0;
  check(point_block || std::strcmp(what, "line") == 0, "an allocation message for no block", out);
  const long count = point_block ? points : lines;
  const long bytes = count * (point_block ? 12 : 4);
  // Refused only when out of bounds: no memory shortage happens here.
  check(bytes <= 0 || bytes >= 65024, "a block within the limits was refused", out);
  check(size == static_cast<uint16_t>(static_cast<uint32_t>(bytes)),
        "the refused size is not the count's", out);
  check(point_block || (points >= 1 && points <= 5418),
        "the line block was tried after a bad point count", out);
  return point_block ? Outcome::no_point_block : Outcome::no_line_block;
}

bool full_buffer_message(const std::string& text) {
  return text.ends_with("Can't continue. Increase value of MAX_LINE") ||
         text.ends_with("Can't continue. Increase value of MAX_POINT");
}

void check_buffers(const World& w) {
  for (int i = 0; i < w.world_line_index; ++i) {
    const int from = w.wline_from[i], to = w.wline_to[i];
    if (from == -1) continue;
    check(from >= 0 && to >= 0 && from < w.world_point_index && to < w.world_point_index,
          "a line of the line list names a point slot outside the ones written",
          std::to_string(from) + " " + std::to_string(to) + " of " +
              std::to_string(w.world_point_index));
  }
}

// A plain scan: its loop would only feed the fuzzer's coverage noise.
__attribute__((no_sanitize("coverage"))) void check_pages() {
  for (int page = 0; page < 2; ++page) {
    const uint8_t* px = headless::page_pixels(page);
    uint8_t high = 0;
    for (int i = 0; i < SCREEN_WIDTH * SCREEN_HEIGHT; ++i) high |= px[i];
    check(high < 16, "a pixel outside the 16 colours");
  }
}

// The three views of the figure from one camera position, as the frame loop
// draws them.
void draw(World& world, Figure& fig, const Vector& camera_pos) {
  world.camera.Pos = camera_pos;
  Vector box_pos(0, 0, 0);
  Matrix33 box_rot(1);
  for (int mode = SM_MONO; mode < MAX_STEREO_MODE; ++mode) {
    const int passes = mode == SM_MONO ? 1 : 2;
    // Each pass appends its colour entry and every line entry.
    const bool overflows = passes * (1 + static_cast<long>(fig.n_line)) >= MAX_LINE;
    lines_to_draw = 65535;
    world.Clear();
    try {
      world.Calc(fig, box_pos, box_rot, StereoMode(mode));
      check_buffers(world);
      world.Print();
      check(!overflows, "the line list took more entries than it holds");
    } catch (const ProgramExit& e) {
      check(e.status == 1 && overflows && full_buffer_message(headless::transcript()),
            "the World ended the program without a full buffer", headless::transcript());
      headless::reset();
      start_graphics();
    }
    world.Clear();
  }
  check_pages();
}

}  // namespace

extern "C" std::FILE* __real_fdopen(int fd, const char* mode);
extern "C" int __real_fclose(std::FILE* f);

// The loader opens its file descriptor itself and makes a stream of it.
extern "C" std::FILE* __wrap_fdopen(int fd, const char* mode) {
  std::FILE* f = __real_fdopen(fd, mode);
  if (f) open_inputs.insert(f);
  return f;
}

extern "C" int __wrap_fclose(std::FILE* f) {
  open_inputs.erase(f);
  return __real_fclose(f);
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  const int fd = memfd_create("figure.dta", 0);
  if (fd < 0) fault("no memfd for the inputs");
  input_path = "/proc/self/fd/" + std::to_string(fd);
  headless::on_exit([](int status) { throw ProgramExit{status}; });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const int fd = std::atoi(input_path.c_str() + std::strlen("/proc/self/fd/"));
  static Camera camera(0.5236f);
  static World* world = new World(camera);

  check(ftruncate(fd, 0) == 0, "cannot empty the memfd");
  for (size_t done = 0; done < size;) {
    const ssize_t n = pwrite(fd, data + done, size - done, static_cast<off_t>(done));
    check(n > 0, "cannot write the memfd");
    done += static_cast<size_t>(n);
  }

  Figure fig;
  const Outcome outcome = load(fig);
  // A fatal load leaves what the real exit would have left: its file open
  // and, when the line block was refused, the point block outside the figure.
  for (std::FILE* f : std::set<std::FILE*>(open_inputs)) __wrap_fclose(f);
  if (outcome == Outcome::no_line_block) {
    check(fig.mem_allocated == 0, "a refused line block left the figure marked as allocated");
    std::free(fig.point);
    fig.point = nullptr;
  }
  if (outcome != Outcome::loaded) return 0;

  fig.scale = 10000.0f;  // the program's start values
  draw(*world, fig, Vector(0, 0, 28000));
  draw(*world, fig, Vector(0, 0, 0));
  return 0;
}
