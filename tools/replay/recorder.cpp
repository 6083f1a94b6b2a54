#include "recorder.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "app/program.h"
#include "host/child_process.h"
#include "host/files.h"
#include "host/png_file.h"
#include "platform/graphics.h"
#include "platform/headless.h"
#include "platform/palette.h"
#include "platform/process.h"
#include "shell/figure_list.h"
#include "shell/model_conversion.h"
#include "shell/program_options.h"
#include "shell/session_capture.h"

namespace {

struct Run {
  RecorderOptions opt;
  FigureList figures;
  std::unique_ptr<TraceWriter> trace = std::make_unique<TraceWriter>();
  std::unique_ptr<GifWriter> gif = std::make_unique<GifWriter>();
  size_t next_clock = 0;
  bool bad_script = false;
  bool progress = false, progress_shown = false;
  std::chrono::steady_clock::time_point started, last_progress;
  long long last_page_us = 0;
  long frame = 0;
  long last_png = 0;
  int last_drawn_page = -1;
  bool finished = false;
  // The text and the tones are written at the end, into files opened at
  // the start, so that a path that cannot be written is refused at once.
  FILE* text_file = nullptr;
  FILE* tones_file = nullptr;
  bool outputs_ok = true;
};

Run run;

std::string shown(const std::string& path) { return printable_name(path); }

std::string absolute(const std::string& path) {
  if (path.empty() || path[0] == '/') return path;
  const std::string cwd = current_folder();
  if (cwd.empty()) return path;
  return cwd + "/" + path;
}

// A recording's clock lines stand for the readings the live session took,
// each at its frame: the replay takes them in turn and checks they fit.
bool scripted_clock(long retraces, struct time* t) {
  const auto& clock = run.opt.script.clock;
  const long frame = retraces + 1;
  auto stop = [&](int line, const std::string& why) {
    std::fprintf(stderr, "prismel-replay: %s:%d: %s\n", shown(run.opt.script_path).c_str(), line,
                 why.c_str());
    run.bad_script = true;
    exit_program(2);
  };
  if (run.next_clock >= clock.size()) {
    // A recording cut short may end with the key lines of a frame whose
    // reading was never written: from its last frame on, the clock is the
    // machine's own.
    if (frame >= run.opt.script.last_frame) return false;
    stop(clock.back().line, "the program reads the clock before frame " + std::to_string(frame) +
                                ", but the script has no clock line for it after this one");
  }
  const ClockReading& c = clock[run.next_clock];
  if (c.frame != frame)
    stop(c.line, c.frame > frame
                     ? "the program reads the clock before frame " + std::to_string(frame) +
                           ", but the next clock line is for frame " + std::to_string(c.frame)
                     : "the program reads no clock before frame " + std::to_string(c.frame) +
                           "; its next reading is before frame " + std::to_string(frame));
  ++run.next_clock;
  t->ti_hour = static_cast<unsigned char>(c.hour);
  t->ti_min = static_cast<unsigned char>(c.min);
  t->ti_sec = static_cast<unsigned char>(c.sec);
  t->ti_hund = static_cast<unsigned char>(c.hund);
  return true;
}

void report_progress(bool last) {
  if (!run.progress) return;
  const auto now = std::chrono::steady_clock::now();
  if (!last && (now - run.started < std::chrono::seconds(1) ||
                now - run.last_progress < std::chrono::milliseconds(200)))
    return;
  run.last_progress = now;
  if (!run.progress_shown && last) return;  // done within the second: nothing to show
  run.progress_shown = true;
  std::fprintf(stderr, "\rprismel-replay: making %s: frame %ld of %ld%s",
               shown(run.opt.gif_path).c_str(), run.frame, run.opt.frames, last ? "\n" : "");
  std::fflush(stderr);
}

// A lost output is reported with its path and the reason, and the run ends
// with status 1.
void output_failed(const std::string& path, const std::string& why) {
  std::fprintf(stderr, "prismel-replay: cannot write %s: %s\n", shown(path).c_str(), why.c_str());
  run.outputs_ok = false;
}

void save_png(long frame, int page) {
  char name[64];
  std::snprintf(name, sizeof name, "/frame-%05ld.png", frame);
  std::string error;
  if (!headless::save_png(page, run.opt.png_dir + name, &error, run.opt.aspect_4_3)) {
    // The reason already begins with the path.
    std::fprintf(stderr, "prismel-replay: cannot write %s\n", error.c_str());
    run.outputs_ok = false;
  }
  run.last_png = frame;
}

void observe(const Scene& s, FramePhase phase) {
  if (phase == FramePhase::projected) {
    ++run.frame;
    if (run.trace->is_open()) run.trace->write(scene_frame_view(s, run.frame));
    return;
  }
  // Drawn: the page this frame drew is the active one.
  run.last_drawn_page = headless::active_page();
  if (run.gif->is_open()) {
    run.last_page_us = headless::now_us();
    run.gif->add(headless::shown_pixels(run.last_drawn_page), run.last_page_us);
    report_progress(false);
  }
  if (!run.opt.png_dir.empty() && run.frame % run.opt.every == 0)
    save_png(run.frame, run.last_drawn_page);
  // ESC after the last frame. A script may end on a bare E0 or E1 prefix,
  // which would take the ESC byte as the second half of its key: an ESC
  // release (a no-op for the program) completes any such prefix first.
  if (run.frame == run.opt.frames) headless::deliver_keyboard({0x81, 0x01});
}

// Creates or empties an output file before the run; null with the reason
// on stderr when it cannot be written.
FILE* open_output(const std::string& path) {
  FILE* f = std::fopen(path.c_str(), "w");
  if (!f)
    std::fprintf(stderr, "prismel-replay: cannot write %s: %s\n", shown(path).c_str(),
                 std::strerror(errno));
  return f;
}

void write_output(FILE*& f, const std::string& path, const std::string& text) {
  if (!f) return;
  const bool written = std::fwrite(text.data(), 1, text.size(), f) == text.size();
  int error = errno;
  const bool flushed = std::fflush(f) == 0;
  if (written && !flushed) error = errno;
  const bool closed = std::fclose(f) == 0;
  if (written && flushed && !closed) error = errno;
  f = nullptr;
  if (!written || !flushed || !closed) output_failed(path, std::strerror(error));
}

void finish(int) {
  if (run.finished) return;
  run.finished = true;
  std::string why;
  if (run.trace->is_open() && !run.trace->close(&why)) output_failed(run.opt.trace_path, why);
  if (run.gif->is_open()) {
    // The last page stays on for one retrace, as every other page does.
    const bool ok = run.gif->close(run.last_page_us + 1000000 / 70, &why);
    report_progress(true);
    if (!ok) output_failed(run.opt.gif_path, why);
  }
  if (!run.bad_script && run.next_clock < run.opt.script.clock.size()) {
    const ClockReading& c = run.opt.script.clock[run.next_clock];
    std::fprintf(stderr,
                 "prismel-replay: %s:%d: the program never read the clock before frame %ld, as "
                 "this line says it did\n",
                 shown(run.opt.script_path).c_str(), c.line, c.frame);
  }
  if (!run.opt.png_dir.empty() && run.frame > 0 && run.last_png != run.frame &&
      run.last_drawn_page >= 0)
    save_png(run.frame, run.last_drawn_page);
  write_output(run.text_file, run.opt.text_path, headless::transcript());
  if (run.tones_file) {
    std::ostringstream t;
    for (const auto& tone : headless::tones())
      t << tone.start_ms << ' ' << tone.hz << ' ' << tone.length_ms << '\n';
    write_output(run.tones_file, run.opt.tones_path, t.str());
  }
}

// The status of a run whose program ended with `status`: a lost output
// turns a clean end into 1.
int run_status(int status) { return status == 0 && !run.outputs_ok ? 1 : status; }

// A whole number from 1, in digits alone, that a long holds. CLI11's
// PositiveNumber says "from 1" once the digits say whole; it would take
// 1.5, 1e3 and 0x10 on its own, and its message is not ours.
CLI::Validator whole_from_1() {
  return CLI::Validator(
      [](std::string& s) {
        long v = 0;
        const char* end = s.data() + s.size();
        const auto [at, fault] = std::from_chars(s.data(), end, v);
        std::string number = s;
        const bool whole = !s.empty() && std::isdigit(static_cast<unsigned char>(s[0])) &&
                           fault == std::errc() && at == end;
        return whole && CLI::PositiveNumber(number).empty()
                   ? std::string()
                   : "'" + s + "' is not a whole number from 1";
      },
      "");
}

bool parse_clock(const std::string& s, RecorderOptions* o) {
  int h, m, sec, hund;
  char tail;
  if (std::sscanf(s.c_str(), "%2d:%2d:%2d.%2d%c", &h, &m, &sec, &hund, &tail) != 4) return false;
  if (h < 0 || h > 23 || m < 0 || m > 59 || sec < 0 || sec > 59 || hund < 0 || hund > 99)
    return false;
  o->clock_h = h;
  o->clock_m = m;
  o->clock_s = sec;
  o->clock_hund = hund;
  return true;
}

// The whole script; a folder, or any file that cannot be read to its end,
// is no script.
bool read_script(const std::string& path, std::string* text, std::string* why) {
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) {
    *why = std::strerror(errno);
    return false;
  }
  char buf[1 << 16];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) text->append(buf, n);
  const bool ok = !std::ferror(f);
  if (!ok) *why = std::strerror(errno);
  std::fclose(f);
  return ok;
}

}  // namespace

std::optional<int> parse_recorder_args(int argc, char** argv, RecorderOptions* o) {
  CLI::App app{
      "prismel-replay: the viewer on a headless machine with a virtual clock, driven by a key "
      "script.\n"
      "It records what the program does: a trace per frame, pictures, the console text, the "
      "tones."};
  init_program_options(app, "prismel-replay");
  std::string keys_path, clock;
  app.add_option("--dir", o->dir, "The folder the program runs in, with its figure files")
      ->type_name("DIR");
  app.add_option("--first-key", o->first_key,
                 "The key that answers the help page (default ENTER, or the script's answer)")
      ->type_name("KEY")
      ->check(CLI::Validator(
          [](std::string& v) {
            return first_key_answer(v).empty()
                       ? "'" + v + "' is not a key that answers the help page"
                       : std::string();
          },
          ""));
  std::vector<std::string> figures;
  app.add_option(
         "--figure", figures,
         "A figure file, a folder of figure files and models, or a model: the list that UP and "
         "DOWN step through, in place of the supplied figures (repeatable; paths from where it "
         "starts)")
      ->type_name("PATH")
      ->expected(1)
      ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
  app.add_option("--keys", keys_path, "The key script")->type_name("FILE");
  app.add_option("--frames", o->frames, "ESC is pressed after frame N has been drawn (default 1)")
      ->type_name("N")
      ->check(whole_from_1());
  app.add_option("--trace", o->trace_path, "One JSON object per frame")->type_name("FILE");
  app.add_option("--png", o->png_dir, "The picture of every K-th frame, and of the last")
      ->type_name("DIR");
  app.add_option("--every", o->every, "Pictures every K frames (default 1)")
      ->type_name("K")
      ->check(whole_from_1());
  app.add_option("--text", o->text_path, "Everything written to the console")->type_name("FILE");
  app.add_option("--tones", o->tones_path, "One line per tone: start_ms hz length_ms")
      ->type_name("FILE");
  app.add_option("--gif", o->gif_path, "An animated picture of the flight, 640x480")
      ->type_name("FILE");
  std::string aspect = "raw";
  app.add_option("--aspect", aspect,
                 "--png pictures: raw (the 640x350 page, the default) or 4:3 (640x480)")
      ->type_name("raw|4:3")
      ->check(one_of({"raw", "4:3"}));
  add_glasses_option(app, &o->glasses);
  ModelOptions model_options;
  add_model_options(app, &model_options);
  app.add_option("--clock", clock, "The time of day at the start (default 12:00:00.00)")
      ->type_name("HH:MM:SS.hh")
      ->check(CLI::Validator(
          [](std::string& v) {
            RecorderOptions probe;
            return parse_clock(v, &probe) ? std::string()
                                          : "'" + v + "' is not a time of day HH:MM:SS.hh";
          },
          ""));
  if (auto status = parse_program_options(app, argc, argv)) return status;
  o->first_key_given = app.count("--first-key") > 0;
  o->frames_given = app.count("--frames") > 0;
  if (!clock.empty()) parse_clock(clock, o);
  o->aspect_4_3 = aspect == "4:3";
  o->model_args = model_arguments(model_options);
  std::string error;
  if (!collect_figures(figures, &o->figures, &error)) {
    std::fprintf(stderr, "prismel-replay: --figure %s\n", error.c_str());
    return 2;
  }
  if (!o->figures.empty() && !check_figure_list(o->figures, &error)) {
    std::fprintf(stderr, "prismel-replay: --figure: %s\n", error.c_str());
    return 2;
  }
  o->dir_given = app.count("--dir") > 0;
  // The files are opened from --dir, and shown as the viewer shows them.
  for (FigureEntry& e : o->figures) {
    e.name = e.path;
    e.path = absolute(e.path);
  }

  // A script's own faults are not usage errors: the message names its line.
  if (!keys_path.empty()) {
    std::string text, error;
    if (!read_script(keys_path, &text, &error)) {
      std::fprintf(stderr, "prismel-replay: --keys: cannot read %s: %s\n", shown(keys_path).c_str(),
                   error.c_str());
      return 2;
    }
    o->script_path = keys_path;
    if (!parse_key_script(text, shown(keys_path), &o->script, &error)) {
      std::fprintf(stderr, "prismel-replay: %s\n", error.c_str());
      return 2;
    }
  }
  // A recording answers the help page itself and runs to its own end.
  if (o->script.answer && !o->frames_given) o->frames = std::max(1L, o->script.last_frame);
  return std::nullopt;
}

int run_recorder(const RecorderOptions& options) {
  run = Run{};
  run.opt = options;
  // A size limit must end a write with an error, which is reported and
  // takes back what was half written, not end the run.
  ignore_file_size_signal();
  // Output paths are taken from where the recorder was started.
  run.opt.trace_path = absolute(run.opt.trace_path);
  run.opt.png_dir = absolute(run.opt.png_dir);
  run.opt.text_path = absolute(run.opt.text_path);
  run.opt.tones_path = absolute(run.opt.tones_path);
  run.opt.gif_path = absolute(run.opt.gif_path);
  std::string why;
  if (!run.opt.trace_path.empty() && !run.trace->open(run.opt.trace_path, &why)) {
    std::fprintf(stderr, "prismel-replay: cannot write %s: %s\n", shown(run.opt.trace_path).c_str(),
                 why.c_str());
    return 2;
  }
  if (!run.opt.text_path.empty() && !(run.text_file = open_output(run.opt.text_path))) return 2;
  if (!run.opt.tones_path.empty() && !(run.tones_file = open_output(run.opt.tones_path))) return 2;
  if (!run.opt.gif_path.empty() && !run.gif->open(run.opt.gif_path, kDefaultPalette, &why)) {
    std::fprintf(stderr, "prismel-replay: cannot write %s: %s\n", shown(run.opt.gif_path).c_str(),
                 why.c_str());
    return 2;
  }
  run.started = std::chrono::steady_clock::now();
  run.progress = run.gif->is_open() && error_stream_is_terminal();
  if (!run.opt.png_dir.empty() && !png_available()) {
    std::fprintf(stderr,
                 "prismel-replay: --png: PNG pictures are not available in the web build\n");
    return 2;
  }
  if (!run.opt.png_dir.empty()) {
    std::error_code ec;
    std::filesystem::create_directories(run.opt.png_dir, ec);
    if (ec) {
      std::fprintf(stderr, "prismel-replay: cannot make %s: %s\n", shown(run.opt.png_dir).c_str(),
                   ec.message().c_str());
      return 2;
    }
  }
  if (!enter_folder(run.opt.dir, &why)) {
    std::fprintf(stderr, "prismel-replay: cannot enter %s: %s\n", shown(run.opt.dir).c_str(),
                 why.c_str());
    return 2;
  }

  run.figures = FigureList(run.opt.figures);
  set_converter_arguments(run.opt.model_args);
  run.figures.use_supplied_folder(
      run.opt.figures.empty() && !run.opt.dir_given ? find_supplied_figures(program_folder()) : "");
  use_figure_source(&run.figures);
  headless::reset();
  set_glasses(run.opt.glasses);
  headless::set_clock(run.opt.clock_h, run.opt.clock_m, run.opt.clock_s, run.opt.clock_hund);
  const KeyScript& script = run.opt.script;
  headless::queue_getch(script.answer && !run.opt.first_key_given
                            ? *script.answer
                            : first_key_answer(run.opt.first_key));
  for (const KeyEvent& e : script.events) headless::schedule_keyboard(e.frame - 1, e.bytes);
  if (!script.clock.empty()) headless::set_clock_source(scripted_clock);
  // A fatal end of the program ends the process from inside: the outputs
  // are completed on the way, and a lost one makes the status 1.
  headless::on_exit([](int status) {
    finish(status);
    if (run_status(status) != status) {
      std::fflush(nullptr);
      std::_Exit(run_status(status));
    }
  });
  set_frame_observer(observe);
  const int status = program_main();
  finish(status);
  if (status == 0 && run.next_clock < script.clock.size()) return 2;
  return run_status(status);
}
