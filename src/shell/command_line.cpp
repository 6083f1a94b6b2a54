/*
 * Turns the command line into one set of options and one figure list, both kept for the life of
 * the process, and passes each setting to the module that uses it. read_viewer_command_line
 * declares the options, parses them, refuses combinations that cannot work, then sets up the
 * figures, the converter, the screenshots and the session capture; a status from any of these
 * steps ends it early. program_command_line calls it and starts the first model's conversion only
 * when the viewer is to run.
 */
#include "shell/command_line.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "host/child_process.h"
#include "host/files.h"
#include "platform/process.h"
#include "shell/figure_list.h"
#include "shell/key_table.h"
#include "shell/model_conversion.h"
#include "shell/program_options.h"

namespace {

// File-level because references to it are returned by viewer_options() and the option parser
// writes straight into its fields.
ViewerOptions options;
// The viewer's figures, handed to the program.
FigureList figures;

// A conversion started ahead is no use once the program ends.
int viewer_last_word(int status) {
  // Stops the converter's child and removes its temporary figure. The exit status is then whatever
  // end_session_capture makes of the one passed in.
  drop_conversion_ahead();
  return end_session_capture(status);
}

}  // namespace

std::optional<int> read_viewer_command_line(int argc, char** argv) {
  CLI::App app{
      "PRISMEL: fly around wire-frame figures, in a white view, for red/green glasses or side by "
      "side.\n"
      "The help page appears in the terminal; any key opens the window, ESC quits."};
  // Puts back the defaults, so a second call keeps nothing of the first. It has to come before the
  // parse, which fills this object's fields.
  options = ViewerOptions{};
  init_program_options(app, "prismel");
  add_glasses_option(app, &options.glasses);
  app.add_option("--shots", options.shots_dir,
                 "The folder Print Screen saves the window's pictures in")
      ->type_name("DIR");
  app.footer(key_help_text());
  // Stays empty when no PATH is given, which further down selects the built-in figures.
  std::vector<std::string> paths;
  app.add_option(
         "PATH", paths,
         "Figure files, folders (their figure files and models, in name order) and 3-D models to "
         "step through with UP and DOWN; a model is converted when it is loaded, the first one "
         "from the start, while the help page shows. Without a PATH: "
         "the 45 supplied figures in the current folder, or those installed with the program "
         "when it has none")
      ->type_name("");
  app.add_flag("--watch", options.watch,
               "Load the shown figure again when its file changes on disk (not with --record or "
               "--gif: a replay cannot see the changes)");
  add_model_options(app, &options.model);
  double convert_limit = kConversionSeconds;
  app.add_option("--convert-limit", convert_limit,
                 "The longest a model's conversion by prismel-import may take, in seconds "
                 "(default 60)")
      ->type_name("SECONDS")
      ->check(CLI::Validator(
          [](std::string& text) -> std::string {
            // Also no nan and inf, which the number checks let through.
            char* end = nullptr;
            // The whole text must be one number: "60s" stops at the s, and an empty text leaves
            // end at the start. "1e999" reads as infinity, which isfinite refuses. An empty string
            // returned means the value is accepted.
            const double v = std::strtod(text.c_str(), &end);
            return end != text.c_str() && *end == '\0' && std::isfinite(v) && v > 0 && v <= 1e6
                       ? ""
                       : "a number of seconds, more than 0 and at most 1000000";
          },
          "SECONDS"));
  app.add_option("--record", options.capture.record_path,
                 "Write the session as a key script that prismel-replay --keys plays again")
      ->type_name("FILE");
  app.add_option("--trace", options.capture.trace_path,
                 "One JSON line per frame, as prismel-replay --trace writes")
      ->type_name("FILE");
  app.add_option("--gif", options.capture.gif_path,
                 "An animated GIF of the session, made when the viewer ends")
      ->type_name("FILE");
  // The range is checked only on a value the user gives, so max_memory stays 0 without the option,
  // and 0 cannot be asked for.
  app.add_option("--max-memory", options.max_memory,
                 "The memory converting a model may take, in MB (default: half the machine's, at "
                 "most 4096)")
      ->type_name("MB")
      ->check(CLI::Range(16, 1 << 24));
  // The variables bound above get the user's values only here, so every setter that passes one on
  // comes after this.
  if (auto status = parse_program_options(app, argc, argv)) return *status;
  set_converter_memory_limit(options.max_memory);
  // A reload is not in the recording, and a replay cannot know the file's
  // earlier content: the replay (and the GIF made from it) would leave the flight.
  for (const char* name : {"--record", "--gif"})
    if (options.watch && app.get_option(name)->count() > 0)
      return usage_error(app, std::string("--watch cannot go with ") + name +
                                  ": a replay cannot see the changes to the file");
  set_conversion_limit(convert_limit);
  std::vector<FigureEntry> entries;
  std::string error;
  // An empty list stands for the built-in names and must skip the check, since check_figure_list
  // finds nothing to show in it and would refuse it.
  if (!collect_figures(paths, &entries, &error) ||
      (!entries.empty() && !check_figure_list(entries, &error))) {
    std::fprintf(stderr, "prismel: %s\n", error.c_str());
    return 2;
  }
  // The assignment replaces the whole object, so the supplied folder and the watching flag must be
  // set after it.
  figures = FigureList(std::move(entries));
  figures.use_supplied_folder(paths.empty() ? find_supplied_figures(program_folder()) : "");
  figures.set_watching(options.watch);
  use_figure_source(&figures);
  if (!options.shots_dir.empty()) {
    // Checked now: a picture that cannot be saved should not wait for the
    // first Print Screen to say so.
    std::error_code ec;
    const auto folder = std::filesystem::absolute(options.shots_dir, ec);
    const auto status = std::filesystem::status(folder, ec);
    // Taken before shots_dir is rewritten below, so the messages show the folder as the user typed
    // it.
    const std::string shown = printable_name(options.shots_dir);
    if (ec) return usage_error(app, "--shots: " + shown + ": " + ec.message());
    // A plain file at this path gives no error code, so it needs a test of its own.
    if (!std::filesystem::is_directory(status))
      return usage_error(app, "--shots: " + shown + " is not a folder");
    if (const std::string fault = folder_write_fault(folder.string()); !fault.empty())
      return usage_error(app, "--shots: " + shown + ": " + fault);
    // Normalising keeps a trailing slash: "/a/./shots/" becomes "/a/shots/", and the step below
    // makes it "/a/shots". The root "/" has size 1 and is left alone.
    options.shots_dir = folder.lexically_normal().string();
    if (options.shots_dir.size() > 1 && options.shots_dir.back() == '/')
      options.shots_dir.pop_back();
  }
  set_glasses(options.glasses);
  // Assigns the whole list, so it must come before the model arguments are appended.
  if (app.get_option("--glasses")->count() > 0)
    options.capture.replay_args = {"--glasses", glasses_name(options.glasses)};
  // The session's replay converts its models as the session did.
  const std::vector<std::string> model_args = model_arguments(options.model);
  set_converter_arguments(model_args);
  options.capture.replay_args.insert(options.capture.replay_args.end(), model_args.begin(),
                                     model_args.end());
  set_screenshot_folder(options.shots_dir.c_str());
  // Is given replay_args and the figure list, so both must be complete by now.
  if (const auto status = start_session_capture(options.capture, figures)) return *status;
  // Registered last: none of the early returns above leaves a handler behind for a session that
  // did not start.
  at_program_end(viewer_last_word);
  at_sudden_end(drop_conversion_ahead);
  return std::nullopt;
}

const ViewerOptions& viewer_options() { return options; }

FigureList& viewer_figures() { return figures; }

std::optional<int> program_command_line(int argc, char** argv) {
  const std::optional<int> status = read_viewer_command_line(argc, argv);
  // The user reads the help page and the window opens meanwhile.
  if (!status) figures.convert_first_ahead();
  return status;
}
