/*
 * Turns the viewer's arguments into one set of options kept for the whole run, then applies it.
 * Parsing comes first and the picture folder is checked next; only after both succeed are the
 * glasses, the screenshot folder and the session capture set up, so a refused argument leaves
 * those three alone. A result of -1 means the start-up may go on; otherwise the value is the
 * status to end with.
 */
#include "app/command_line.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "app/key_table.h"
#include "app/program_options.h"
#include "platform/process.h"

namespace {

ViewerOptions options;

}  // namespace

int read_viewer_command_line(int argc, char** argv) {
  CLI::App app{
      "PRISMEL: fly around wire-frame figures, in a white view, for red/green glasses or side by "
      "side.\n"
      "The help page appears in the terminal; any key opens the window, ESC quits."};
  init_program_options(app, "prismel");
  add_glasses_option(app, &options.glasses);
  app.add_option("--shots", options.shots_dir,
                 "The folder Print Screen saves the window's pictures in")
      ->type_name("DIR");
  app.footer(key_help_text());
  app.add_option("--record", options.capture.record_path,
                 "Write the session as a key script that prismel-replay --keys plays again")
      ->type_name("FILE");
  app.add_option("--trace", options.capture.trace_path,
                 "One JSON line per frame, as prismel-replay --trace writes")
      ->type_name("FILE");
  app.add_option("--gif", options.capture.gif_path,
                 "An animated GIF of the session, made when the viewer ends")
      ->type_name("FILE");
  if (auto status = parse_program_options(app, argc, argv)) return *status;
  if (!options.shots_dir.empty()) {
    // Checked now: a picture that cannot be saved should not wait for the
    // first Print Screen to say so.
    std::error_code ec;
    // Made absolute so that a later change of the current folder cannot send the pictures
    // elsewhere.
    const auto folder = std::filesystem::absolute(options.shots_dir, ec);
    if (ec || !std::filesystem::is_directory(folder, ec))
      return usage_error(app, "--shots: " + options.shots_dir + " is not a folder");
    // Creating a file in a folder takes both write and search permission.
    if (access(folder.c_str(), W_OK | X_OK) != 0)
      return usage_error(app, "--shots: " + options.shots_dir + ": " + std::strerror(errno));
    options.shots_dir = folder.lexically_normal().string();
    // Normalising keeps a trailing slash, so "shots/" in /home/u arrives as "/home/u/shots/" and
    // loses it here; the size test leaves the root "/" whole.
    if (options.shots_dir.size() > 1 && options.shots_dir.back() == '/')
      options.shots_dir.pop_back();
  }
  set_glasses(options.glasses);
  options.capture.glasses = glasses_name(options.glasses);
  set_screenshot_folder(options.shots_dir.c_str());
  // A status of 0 or more returns before the end handler is registered.
  if (const int status = start_session_capture(options.capture); status >= 0) return status;
  at_program_end(end_session_capture);
  return -1;
}

const ViewerOptions& viewer_options() { return options; }

int program_command_line(int argc, char** argv) { return read_viewer_command_line(argc, argv); }
