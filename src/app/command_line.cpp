#include "app/command_line.h"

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
  set_glasses(options.glasses);
  if (const CLI::Option* glasses = app.get_option("--glasses"); glasses->count() > 0)
    options.capture.replay_args = {"--glasses", glasses->as<std::string>()};
  if (const int status = start_session_capture(options.capture); status >= 0) return status;
  at_program_end(end_session_capture);
  return -1;
}

const ViewerOptions& viewer_options() { return options; }

int program_command_line(int argc, char** argv) { return read_viewer_command_line(argc, argv); }
