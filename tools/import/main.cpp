// prismel-import: a 3-D model becomes a figure file the viewer loads.

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <utility>

#include "conversion/conversion.h"
#include "host/files.h"
#include "host/limits.h"
#include "import/model_import.h"
#include "shell/program_options.h"

namespace {

// The reason may quote the file itself: it stays one line, with the name
// shown as every message shows it, short enough for the viewer's screen.
std::string printable(const std::string& reason) {
  // The limit counts the bytes of the raw reason: one of 201 bytes is cut to its first 200, then
  // made printable, then given the three dots.
  constexpr size_t kLongest = 200;
  if (reason.size() <= kLongest) return printable_name(reason);
  return printable_name(reason.substr(0, kLongest)) + "...";
}

// --report-fd: one line per event for the program that runs us.
std::FILE* report = nullptr;

// Does nothing unless main has opened the report, so callers need not test for it first.
void report_event(const conversion::Event& e) {
  if (report == nullptr) return;
  std::fputs(conversion::event_line(e).c_str(), report);
  // Stdio holds back output to a pipe or file in a block: without the flush, progress would reach
  // the reading program late and in bursts.
  std::fflush(report);
}

// The share of the whole conversion each stage ends at, as a 1 M-triangle
// STL spends its time.
constexpr int kStageEnds[] = {15, 45, 95, 100};

// Turns the share done of one stage into a percentage of the whole run and drops calls that bring
// no news. Halfway through stage 1, which runs from 15 to 45, gives 15 + int(0.5 * 30) = 30. The
// stage's number indexes kStageEnds, so it must lie from 0 to 3.
class ProgressReport {
 public:
  void operator()(model_import::Stage stage, double done) {
    const int s = int(stage);
    const int from = s == 0 ? 0 : kStageEnds[s - 1];
    const int percent = from + int(done * (kStageEnds[s] - from));
    // Within a stage the figure only rises. A new stage is reported even at an unchanged figure:
    // stage 0 ends at 15 and stage 1 begins there.
    if (s == last_stage_ && percent <= last_percent_) return;
    last_stage_ = s;
    last_percent_ = percent;
    conversion::Event e;
    e.kind = conversion::Event::Kind::progress;
    // The number is carried over as it is, so both Stage enums must keep the same order.
    e.stage = conversion::Stage(s);
    e.percent = percent;
    report_event(e);
  }

 private:
  // -1 matches no stage, so the first call is reported even at 0 percent.
  int last_stage_ = -1, last_percent_ = -1;
};

// Tells both the person and the calling program, and returns the exit status, so that a caller can
// write "return refuse(...)".
int refuse(const std::string& model, const std::string& reason) {
  std::fprintf(stderr, "prismel-import: %s: %s\n", printable_name(model).c_str(),
               printable(reason).c_str());
  conversion::Event e;
  e.kind = conversion::Event::Kind::refused;
  // The event carries the full reason; only the line on stderr is shortened.
  e.reason = reason;
  report_event(e);
  return 1;
}

// "models/ship.v2.obj" gives "ship.v2.dta": the folder and the last extension go. Without a slash,
// npos + 1 wraps to 0 and the whole name is kept. A leading dot starts no extension, so ".obj"
// gives ".obj.dta".
std::string default_output(const std::string& model) {
  std::string name = model.substr(model.find_last_of('/') + 1);
  const size_t dot = name.find_last_of('.');
  if (dot != std::string::npos && dot > 0) name.erase(dot);
  return name + ".dta";
}

int import(const std::string& model_path, std::string output, bool force,
           model_import::Options options) {
  if (report != nullptr) {
    // Copies of the callback share this one object, so repeats are still dropped when the options
    // are passed on by value.
    auto progress = std::make_shared<ProgressReport>();
    options.progress = [progress](model_import::Stage s, double done) { (*progress)(s, done); };
  }
  if (output.empty()) output = default_output(model_path);
  // Tested before the long work, so that an existing file is refused at once.
  if (!force && path_exists(output))
    return refuse(model_path, printable_name(output) + " exists (--force overwrites it)");
  model_import::Model model;
  std::string error;
  // Without a report the callback is empty, and calling an empty std::function throws: hence the
  // test.
  if (options.progress) options.progress(model_import::Stage::reading, 0);
  if (!model_import::read_model(model_path, &model, &error, options.progress))
    return refuse(model_path, "cannot read it: " + error);
  // The model is moved from here and must not be used afterwards.
  const model_import::Result result = model_import::build_figure(std::move(model), options);
  if (!result.ok) return refuse(model_path, result.error);
  const std::string text =
      model_import::figure_text(result.figure, model_import::figure_title(model_path));
  if (options.progress) options.progress(model_import::Stage::writing, 0);
  if (!model_import::write_figure_file(output, text, force, &error))
    return refuse(model_path, error);
  // Sent only once the file has been written, so a program that waits for this event can go on to
  // open it.
  conversion::Event written;
  written.kind = conversion::Event::Kind::written;
  written.points = result.report.points;
  written.lines = result.report.lines;
  written.summary = model_import::report_line(result.report);
  report_event(written);
  std::printf("prismel-import: %s -> %s: %s\n", printable_name(model_path).c_str(),
              printable_name(output).c_str(), model_import::report_line(result.report).c_str());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{
      "prismel-import turns a 3-D model (OBJ, STL, PLY, OFF, glTF, 3DS, Collada, FBX and more) "
      "into a PRISMEL "
      "figure file: every edge once, centred and scaled like the supplied figures, simplified "
      "until it fits."};
  init_program_options(app, "prismel-import");
  std::string model_path, output;
  bool force = false, list_formats = false, no_colours = false;
  model_import::Options options;
  app.add_option("MODEL", model_path, "The model file");
  app.add_option("-o,--output", output,
                 "The figure file to write (default: the model's name with .dta, "
                 "in the current folder)")
      ->type_name("FIGURE.dta");
  app.add_flag("--force", force, "Overwrite an existing figure file");
  app.add_flag("--no-colours", no_colours, "Leave out the materials' colours");
  app.add_flag("--keep-units", options.keep_units,
               "Keep the model's own coordinates (no centring, no scaling, and no turn "
               "without --up)");
  ModelOptions model_options;
  add_model_options(app, &model_options);
  app.add_option("--max-lines", options.max_lines,
                 "Aim at no more than N line entries (at most 7498)")
      ->type_name("N")
      ->check(CLI::Range(1, model_import::kMaxShownEntries));
  app.add_flag("--list-formats", list_formats, "Print the file extensions it reads and exit");
  // Stays empty when the option is absent, which leaves the report off.
  std::optional<int> report_fd;
  app.add_option("--report-fd", report_fd,
                 "Also write one line per event to file descriptor FD, for a program that runs "
                 "this one: progress stage=S percent=P, written points=N lines=N summary=\"...\", "
                 "refused reason=\"...\"")
      ->type_name("FD")
      ->check(CLI::Range(1, 1 << 20));
  int max_memory = model_import::default_memory_limit_mb();
  app.add_option("--max-memory", max_memory,
                 "The memory the import may take, in MB (default: half the machine's, at most "
                 "4096); a model that needs more is refused")
      ->type_name("MB")
      ->check(CLI::Range(16, 1 << 24));
  if (auto status = parse_program_options(app, argc, argv)) return *status;
  // Opened ahead of the memory limit and the import, so that their refusals reach the calling
  // program too.
  if (report_fd) {
    const char* why = "";
    report = open_descriptor_for_writing(*report_fd, &why);
    if (report == nullptr)
      return usage_error(app, "--report-fd: " + std::to_string(*report_fd) + ": " + why);
  }
  options.colours = !no_colours;
  options.feature_angle = model_options.feature_angle.value_or(-1);  // the import's "not given"
  options.all_edges = model_options.all_edges;
  // A direction that does not parse leaves options.up as it was.
  if (model_import::Direction up; model_import::parse_direction(model_options.up, &up))
    options.up = up;
  // Put together now, since joining strings takes memory that may be gone when the handler needs
  // it.
  const std::string out_of_memory =
      "out of memory: the model needs more than " + std::to_string(max_memory) +
      " MB (--max-memory)";
  // Widened before the shift: 4096 MB is already 2^32 bytes, too many for a 32-bit int.
  if (std::string why; !limit_memory(uint64_t(max_memory) << 20, &why))
    return refuse(model_path, "cannot limit the memory: " + why);
  keep_freed_memory();
  try {
    // Comes before the test for a MODEL, because the list needs none.
    if (list_formats) {
      for (const std::string& ext : model_import::model_extensions())
        std::printf("%s\n", ext.c_str());
      return 0;
    }
    if (model_path.empty()) return usage_error(app, "no MODEL given");
    // The readers recurse as deep as the file nests: a stack of their own,
    // and a refusal rather than a crash when even that runs out. It leaves
    // room in the memory limit for the model.
    const size_t stack = std::min(model_import::kReaderStackBytes, (size_t(max_memory) << 20) / 4);
    // Made ready before the reader starts: once the stack has run out there is no room to build a
    // message.
    const std::string overflow = "prismel-import: " + printable(model_path) +
                                 ": cannot read it: it nests too deeply for the reader\n";
    // Counts as a failure until import has returned its own status.
    int status = 1;
    std::string why;
    if (!run_with_stack(stack, [&] { status = import(model_path, output, force, options); },
                        overflow, &why))
      return refuse(model_path, "cannot start the reader: " + why);
    return status;
  } catch (const std::bad_alloc&) {
    // This handler must stay ahead of the next one: bad_alloc is a std::exception too, and would
    // be reported there without the limit and its option.
    return refuse(model_path, out_of_memory);
  } catch (const std::exception& e) {
    return refuse(model_path, e.what());
  }
}
