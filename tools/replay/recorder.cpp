#include "recorder.h"

#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "app/figure_list.h"
#include "app/keyb.h"
#include "app/prismel.h"
#include "app/program_options.h"
#include "platform/graphics.h"
#include "platform/headless.h"
#include "platform/process.h"

namespace {

struct Run {
  RecorderOptions opt;
  FILE* trace = nullptr;
  long frame = 0;
  long last_png = 0;
  int last_drawn_page = -1;
  bool finished = false;
};

Run run;

std::string absolute(const std::string& path) {
  if (path.empty() || path[0] == '/') return path;
  char cwd[PATH_MAX];
  if (!getcwd(cwd, sizeof cwd)) return path;
  return std::string(cwd) + "/" + path;
}

void put_float(std::string& out, double v) {
  if (!std::isfinite(v)) {
    out += "null";
    return;
  }
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.9g", v);
  out += buf;
}

void put_vector(std::string& out, const Vector& v) {
  out += '[';
  put_float(out, v.x);
  out += ',';
  put_float(out, v.y);
  out += ',';
  put_float(out, v.z);
  out += ']';
}

template <class Body>
void put_body(std::string& out, const Body& b) {
  out += "{\"pos\":";
  put_vector(out, b.Pos);
  out += ",\"rot\":[";
  put_vector(out, b.Rot.M1);
  out += ',';
  put_vector(out, b.Rot.M2);
  out += ',';
  put_vector(out, b.Rot.M3);
  out += "],\"vel\":";
  put_vector(out, b.Vel);
  out += ",\"velang\":";
  put_vector(out, b.VelAng);
  out += '}';
}

void write_trace_line(const Scene& s) {
  const World& w = *s.world;
  std::string out;
  out.reserve(4096);
  out += "{\"frame\":" + std::to_string(run.frame) + ",\"dt\":";
  put_float(out, s.camera.dt);
  out += ",\"figure\":\"";
  out += file_name[s.current_figure];
  out += "\",\"stereo_mode\":" + std::to_string(s.stereo_mode) + ",\"scale\":";
  put_float(out, s.figure.scale);
  out += ",\"lines_to_draw\":" + std::to_string(lines_to_draw) + ",\"eye_distance\":";
  put_float(out, w.eye_distance);
  out += ",\"aspectratio\":";
  put_float(out, w.aspectratio);
  out += ",\"camera\":";
  put_body(out, s.camera);
  out += ",\"box\":";
  put_body(out, s.box);
  // Slot 0, and the slot between two passes, are written by no pass.
  const int n = s.figure.n_point;
  const bool two_passes = s.stereo_mode == SM_STEREO_COLOR || s.stereo_mode == SM_STEREO_LENS;
  out += ",\"points\":[";
  for (int i = 0; i < w.world_point_index; ++i) {
    if (i) out += ',';
    if (i == 0 || (two_passes && i == n + 1)) {
      out += "null";
    } else {
      out += '[' + std::to_string(w.point_x[i]) + ',' + std::to_string(w.point_y[i]) + ']';
    }
  }
  out += "],\"lines\":[";
  for (int i = 0; i < w.world_line_index; ++i) {
    if (i) out += ',';
    out += '[' + std::to_string(w.wline_from[i]) + ',' + std::to_string(w.wline_to[i]) + ']';
  }
  out += "]}\n";
  std::fwrite(out.data(), 1, out.size(), run.trace);
}

void save_png(long frame, int page) {
  char name[64];
  std::snprintf(name, sizeof name, "/frame-%05ld.png", frame);
  std::string error;
  if (!headless::save_png(page, run.opt.png_dir + name, &error))
    std::fprintf(stderr, "prismel-replay: cannot write a picture: %s\n", error.c_str());
  run.last_png = frame;
}

void observe(const Scene& s, FramePhase phase) {
  if (phase == FramePhase::projected) {
    ++run.frame;
    if (run.trace) write_trace_line(s);
    return;
  }
  // Drawn: the page this frame drew is the active one.
  run.last_drawn_page = headless::active_page();
  if (!run.opt.png_dir.empty() && run.frame % run.opt.every == 0)
    save_png(run.frame, run.last_drawn_page);
  if (run.frame == run.opt.frames) headless::deliver_keyboard({0x01});
}

bool write_file(const std::string& path, const std::string& text) {
  FILE* f = std::fopen(path.c_str(), "w");
  if (!f) {
    std::fprintf(stderr, "prismel-replay: cannot write %s: %s\n", path.c_str(),
                 std::strerror(errno));
    return false;
  }
  std::fwrite(text.data(), 1, text.size(), f);
  return std::fclose(f) == 0;
}

void finish(int) {
  if (run.finished) return;
  run.finished = true;
  if (run.trace) std::fclose(run.trace);
  run.trace = nullptr;
  if (!run.opt.png_dir.empty() && run.frame > 0 && run.last_png != run.frame &&
      run.last_drawn_page >= 0)
    save_png(run.frame, run.last_drawn_page);
  if (!run.opt.text_path.empty()) write_file(run.opt.text_path, headless::transcript());
  if (!run.opt.tones_path.empty()) {
    std::ostringstream t;
    for (const auto& tone : headless::tones())
      t << tone.start_ms << ' ' << tone.hz << ' ' << tone.length_ms << '\n';
    write_file(run.opt.tones_path, t.str());
  }
}

// Validators: an empty answer means the value is good.
std::string whole_from_1(const std::string& s) {
  errno = 0;
  char* end;
  const long v = std::strtol(s.c_str(), &end, 10);
  if (errno || *end || end == s.c_str() || v < 1 || !std::isdigit(static_cast<unsigned char>(s[0])))
    return "'" + s + "' is not a whole number from 1";
  return {};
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
  app.add_option("--first-key", o->first_key, "The key that answers the help page (default ENTER)")
      ->type_name("KEY")
      ->check(CLI::Validator(
          [](std::string& v) {
            return first_key_answer(v).empty()
                       ? "'" + v + "' is not a key that answers the help page"
                       : std::string();
          },
          ""));
  std::vector<std::string> figures;
  app.add_option("--figure", figures,
                 "A figure file, a folder of figure files and models, or a model: the list that UP and DOWN "
                 "step through, in place of the supplied figures (repeatable; paths from where it starts)")
      ->type_name("PATH")
      ->expected(1)
      ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
  app.add_option("--keys", keys_path, "The key script")->type_name("FILE");
  app.add_option("--frames", o->frames, "ESC is pressed after frame N has been drawn (default 1)")
      ->type_name("N")
      ->check(CLI::Validator(whole_from_1, ""));
  app.add_option("--trace", o->trace_path, "One JSON object per frame")->type_name("FILE");
  app.add_option("--png", o->png_dir, "The picture of every K-th frame, and of the last")
      ->type_name("DIR");
  app.add_option("--every", o->every, "Pictures every K frames (default 1)")
      ->type_name("K")
      ->check(CLI::Validator(whole_from_1, ""));
  app.add_option("--text", o->text_path, "Everything written to the console")->type_name("FILE");
  app.add_option("--tones", o->tones_path, "One line per tone: start_ms hz length_ms")
      ->type_name("FILE");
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
  if (!clock.empty()) parse_clock(clock, o);
  for (std::string& f : figures) f = absolute(f);
  std::string error;
  if (!collect_figures(figures, &o->figures, &error)) {
    std::fprintf(stderr, "prismel-replay: --figure %s\n", error.c_str());
    return 2;
  }

  // A script's own faults are not usage errors: the message names its line.
  if (!keys_path.empty()) {
    std::ifstream in(keys_path, std::ios::binary);
    std::string error;
    if (!in) {
      std::fprintf(stderr, "prismel-replay: --keys: cannot read %s: %s\n", keys_path.c_str(),
                   std::strerror(errno));
      return 2;
    }
    std::stringstream text;
    text << in.rdbuf();
    if (!parse_key_script(text.str(), keys_path, &o->events, &error)) {
      std::fprintf(stderr, "prismel-replay: %s\n", error.c_str());
      return 2;
    }
  }
  return std::nullopt;
}

int run_recorder(const RecorderOptions& options) {
  run = Run{};
  run.opt = options;
  // Output paths are taken from where the recorder was started.
  run.opt.trace_path = absolute(run.opt.trace_path);
  run.opt.png_dir = absolute(run.opt.png_dir);
  run.opt.text_path = absolute(run.opt.text_path);
  run.opt.tones_path = absolute(run.opt.tones_path);
  if (!run.opt.trace_path.empty()) {
    run.trace = std::fopen(run.opt.trace_path.c_str(), "w");
    if (!run.trace) {
      std::fprintf(stderr, "prismel-replay: cannot write %s: %s\n", run.opt.trace_path.c_str(),
                   std::strerror(errno));
      return 2;
    }
  }
  if (!run.opt.png_dir.empty()) {
    std::error_code ec;
    std::filesystem::create_directories(run.opt.png_dir, ec);
    if (ec) {
      std::fprintf(stderr, "prismel-replay: cannot make %s: %s\n", run.opt.png_dir.c_str(),
                   ec.message().c_str());
      return 2;
    }
  }
  if (chdir(run.opt.dir.c_str()) != 0) {
    std::fprintf(stderr, "prismel-replay: cannot enter %s: %s\n", run.opt.dir.c_str(),
                 std::strerror(errno));
    return 2;
  }

  use_figure_list(run.opt.figures);
  headless::reset();
  headless::set_clock(run.opt.clock_h, run.opt.clock_m, run.opt.clock_s, run.opt.clock_hund);
  headless::queue_getch(first_key_answer(run.opt.first_key));
  for (const KeyEvent& e : run.opt.events) headless::schedule_keyboard(e.frame - 1, e.bytes);
  headless::on_exit(finish);
  set_frame_observer(observe);
  const int status = program_main();
  finish(status);
  return status;
}
