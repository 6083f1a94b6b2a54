#include "shell/model_conversion.h"

#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <vector>

#include "conversion/conversion.h"
#include "host/child_process.h"
#include "host/files.h"
#include "platform/console.h"
#include "platform/display.h"
#include "platform/process.h"

namespace {

std::string converter;
std::vector<std::string> converter_args;
std::optional<std::string> cache_folder;
double limit_seconds = kConversionSeconds;
int converter_memory = 0;

// The converter's report goes to this descriptor of its own.
constexpr int kReportFd = 3;

std::string seconds_text(double seconds) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", seconds);
  return text;
}

// A converter that wrote no refusal (one that is not ours, or that died
// before it could) may still have said something on its error stream.
std::string reason_from_errors(const std::string& err) {
  const std::string line = err.substr(0, err.find('\n'));
  return line.empty() ? "the converter gave no reason" : conversion::one_line(line);
}

bool read_text(const std::string& path, std::string* text) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream whole;
  whole << in.rdbuf();
  *text = whole.str();
  return bool(in) || in.eof();
}

}  // namespace

void set_conversion_limit(double seconds) { limit_seconds = seconds; }
double conversion_limit() { return limit_seconds; }

void set_converter_program(const std::string& path) { converter = path; }

void set_converter_arguments(const std::vector<std::string>& args) { converter_args = args; }
const std::vector<std::string>& converter_arguments() { return converter_args; }
void set_converter_memory_limit(int megabytes) { converter_memory = megabytes; }

std::string converter_program() {
  if (!converter.empty()) return converter;
  return sibling_program("prismel-import");
}

void set_figure_cache_folder(const std::string& folder) { cache_folder = folder; }

std::string figure_cache_folder() {
  return cache_folder ? *cache_folder : conversion::FigureCache::default_folder();
}

void remove_conversion(const Conversion& c) {
  if (!c.figure_path.empty()) std::remove(c.figure_path.c_str());
}

namespace {

// The importer's arguments for `model`, its figure going to `figure`. Every
// argument but the figure's name is part of what it makes: the cache's key.
std::vector<std::string> converter_argv(const std::string& program, const std::string& figure,
                                        const std::string& model) {
  std::vector<std::string> argv = {program, "--force", "-o", figure, "--report-fd",
                                   std::to_string(kReportFd)};
  argv.insert(argv.end(), converter_args.begin(), converter_args.end());
  if (converter_memory > 0)
    argv.insert(argv.end(), {"--max-memory", std::to_string(converter_memory)});
  argv.insert(argv.end(), {"--", model});
  return argv;
}

std::string cache_key(const conversion::FigureCache& cache, const std::string& program,
                      const std::string& model) {
  return cache.key(model, program, converter_argv(program, "FIGURE", model));
}

// A conversion under way: the converter's child, and what its report said.
struct Running {
  std::string model, program, key, temp;
  double seconds = 0;
  StartedChild child;
  std::optional<conversion::Event> refused;
  bool written = false;
  int percent = 0;
  ConversionProgress progress;  // the waiting caller's
};

// The conversion started ahead of its open, if any.
std::unique_ptr<Running> ahead;

// The figure from the cache, or the converter started on `model`; nothing
// when it runs.
std::optional<Conversion> begin_conversion(const std::string& model, double seconds,
                                           Running* run) {
  Conversion c;
  std::string temp, why;
  if (!make_temporary_file("prismel-model-", "", &temp, &why)) {
    c.reason = "cannot make a temporary file: " + why;
    return c;
  }
  const std::string program = converter_program();
  conversion::FigureCache cache(figure_cache_folder());
  const std::string key = cache_key(cache, program, model);
  if (const std::optional<std::string> kept = cache.find(key)) {
    std::string ignored;
    if (write_file_atomically(temp, *kept, &ignored)) {
      c.ok = c.from_cache = true;
      c.figure_path = temp;
      return c;
    }
  }
  run->model = model;
  run->program = program;
  run->key = key;
  run->temp = temp;
  run->seconds = seconds;
  ChildOptions options;
  options.time_limit = seconds;
  options.capture_error = true;
  options.quiet = true;
  options.report_fd = kReportFd;
  options.on_report_line = [run](std::string_view line) {
    const std::optional<conversion::Event> e = conversion::parse_event_line(line);
    if (!e) return;  // not for us: a later converter may say more
    if (e->kind == conversion::Event::Kind::progress) {
      run->percent = e->percent;
      if (run->progress) run->progress(run->percent);
    }
    if (e->kind == conversion::Event::Kind::refused) run->refused = e;
    if (e->kind == conversion::Event::Kind::written) run->written = true;
  };
  options.keep_going = [run] {
    if (run->progress) run->progress(run->percent);
    return !end_requested();
  };
  // One that cannot be started says so when it is waited for.
  run->child.start(program, converter_argv(program, temp, model), options);
  return std::nullopt;
}

Conversion finish_conversion(Running& run, const ConversionProgress& progress) {
  run.progress = progress;
  const ChildResult result = run.child.wait();
  run.progress = nullptr;
  Conversion c;
  if (result.end == ChildResult::End::exited && result.status == 0) {
    c.ok = true;
    c.figure_path = run.temp;
    std::string text;
    conversion::FigureCache cache(figure_cache_folder());
    if (run.written && read_text(run.temp, &text))
      cache.store(run.key, text);  // a cache that fails is no cache
    return c;
  }
  std::remove(run.temp.c_str());
  switch (result.end) {
    case ChildResult::End::not_started:
      c.reason = "cannot start the converter " + printable_name(run.program) + ": " + result.reason;
      break;
    case ChildResult::End::stopped:
      c.stopped = true;
      break;
    case ChildResult::End::timed_out:
      c.reason = "prismel-import took longer than " + seconds_text(run.seconds) +
                 " s (--convert-limit SECONDS allows more)";
      break;
    case ChildResult::End::signalled:
      c.reason = "the converter crashed (" + signal_name(result.status) + ")";
      break;
    case ChildResult::End::exited: {
      const std::string reason =
          run.refused ? run.refused->reason : reason_from_errors(result.error);
      c.reason = result.status == 1 ? reason
                                    : "the converter failed (status " +
                                          std::to_string(result.status) + "): " + reason;
      break;
    }
  }
  return c;
}

void drop(Running& run) {
  run.child.stop();
  std::remove(run.temp.c_str());
}

}  // namespace

Conversion convert_model(const std::string& model, double seconds,
                         const ConversionProgress& progress) {
  if (std::unique_ptr<Running> early = std::move(ahead)) {
    // Its work counts only while it is this very conversion: the same
    // model, unchanged since, the same converter and arguments.
    if (early->model == model && early->seconds == seconds && !early->key.empty() &&
        early->key == cache_key(conversion::FigureCache(figure_cache_folder()),
                                converter_program(), model))
      return finish_conversion(*early, progress);
    drop(*early);
  }
  Running run;
  if (std::optional<Conversion> done = begin_conversion(model, seconds, &run)) return *done;
  return finish_conversion(run, progress);
}

void start_conversion_ahead(const std::string& model) {
  drop_conversion_ahead();
  auto run = std::make_unique<Running>();
  if (std::optional<Conversion> done = begin_conversion(model, conversion_limit(), run.get())) {
    // Nothing to wait for: the open does the same again, at its time.
    remove_conversion(*done);
    return;
  }
  ahead = std::move(run);
}

void drop_conversion_ahead() {
  if (std::unique_ptr<Running> early = std::move(ahead)) drop(*early);
}

bool conversion_ahead() { return ahead != nullptr; }

Conversion convert_model_shown(const std::string& model, const std::string& shown_name) {
  using Clock = std::chrono::steady_clock;
  // One line, short enough for the title, cut between characters.
  const std::string name =
      conversion::one_line(shown_name.substr(shown_name.find_last_of('/') + 1), 120);
  const Clock::time_point start = Clock::now();
  Clock::time_point last_told{};
  bool on_terminal = false;
  std::string line, told;
  const Conversion c = convert_model(model, conversion_limit(), [&](int percent) {
    line = "converting " + name + " " + std::to_string(percent) + "%";
    set_display_progress(line.c_str());
    // The terminal once it takes a while, a few times a second.
    const Clock::time_point now = Clock::now();
    if (now - start >= std::chrono::seconds(1) && line != told &&
        now - last_told >= std::chrono::milliseconds(250)) {
      told = line;
      last_told = now;
      on_terminal = true;
      error_progress(line.c_str(), false);
    }
  });
  set_display_progress("");
  if (c.ok && on_terminal) line = "converting " + name + " 100%";
  if (on_terminal) error_progress(line.c_str(), true);
  return c;
}
