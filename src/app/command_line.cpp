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
  app.footer(key_help_text());
  if (auto status = parse_program_options(app, argc, argv)) return *status;
  return -1;
}

const ViewerOptions& viewer_options() { return options; }

int program_command_line(int argc, char** argv) { return read_viewer_command_line(argc, argv); }
