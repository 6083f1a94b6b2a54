#include "shell/program_options.h"

#include <cctype>
#include <cstdio>
#include <vector>

#include "platform/console.h"
#include "prismel_version.h"

namespace {

// The usage line of the help text, and where the rest is.
void print_usage_hint(const CLI::App& app) {
  const std::string help = app.help();
  const size_t at = help.find("Usage:");
  const std::string usage =
      at == std::string::npos ? "" : help.substr(at, help.find('\n', at) - at);
  std::fprintf(stderr, "%s\nRun '%s --help' for the options.\n", usage.c_str(),
               app.get_name().c_str());
}

}  // namespace

std::string version_text(const std::string& program) { return program + " " + PRISMEL_VERSION; }

void init_program_options(CLI::App& app, const std::string& program) {
  app.name(program);
  set_error_program_name(program.c_str());
  app.set_help_flag("-h,--help", "Print this help and exit");
  app.set_version_flag("--version", version_text(program),
                       "Print the program's name and version and exit");
  app.get_formatter()->column_width(26);
}

std::optional<int> parse_program_options(CLI::App& app, int argc, char** argv) {
  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp&) {
    std::fputs(app.help().c_str(), stdout);
    return 0;
  } catch (const CLI::CallForAllHelp&) {
    std::fputs(app.help("", CLI::AppFormatMode::All).c_str(), stdout);
    return 0;
  } catch (const CLI::CallForVersion& e) {
    std::printf("%s\n", e.what());
    return 0;
  } catch (const CLI::ParseError& e) {
    return usage_error(app, e.what());
  }
  return std::nullopt;
}

// A validator for one of the given words, with a message that names them.
CLI::Validator one_of(std::vector<std::string> words) {
  return CLI::Validator(
      [words](std::string& v) {
        std::string list;
        for (const std::string& w : words) {
          if (v == w) return std::string();
          list += (list.empty() ? "" : ", ") + w;
        }
        return "'" + v + "' is none of " + list;
      },
      "");
}

const char* glasses_name(Glasses glasses) {
  switch (glasses) {
    case Glasses::red_cyan:
      return "red-cyan";
    case Glasses::red_blue:
      return "red-blue";
    case Glasses::red_green:
      break;
  }
  return "red-green";
}

void add_glasses_option(CLI::App& app, Glasses* glasses) {
  constexpr Glasses kinds[] = {Glasses::red_green, Glasses::red_cyan, Glasses::red_blue};
  app.add_option_function<std::string>(
         "--glasses",
         [glasses, kinds](const std::string& v) {
           for (Glasses g : kinds)
             if (v == glasses_name(g)) *glasses = g;
         },
         "The glasses the red/green view is shown for: red-green (the default), red-cyan or "
         "red-blue")
      ->type_name("KIND")
      ->check(one_of({glasses_name(kinds[0]), glasses_name(kinds[1]), glasses_name(kinds[2])}));
}

void add_model_options(CLI::App& app, ModelOptions* options) {
  // The programs that run the importer say that they hand these on.
  const std::string on =
      app.get_name() == "prismel-import" ? "" : "; handed on to prismel-import with every model";
  app.add_option("--up", options->up,
                 "The model's up: +X, -X, +Y, -Y, +Z or -Z (default: as the file says, else Z for "
                 "STL, 3MF, AMF, PLY, OFF and Blender files and Y for the rest); the model is "
                 "turned upright, its front to the viewer" +
                     on)
      ->type_name("AXIS")
      ->transform(CLI::Validator(
          [](std::string& v) {
            std::string axis = v;
            for (char& c : axis) c = char(std::toupper(static_cast<unsigned char>(c)));
            if (axis.size() != 2 || (axis[0] != '+' && axis[0] != '-') || axis[1] < 'X' ||
                axis[1] > 'Z')
              return "'" + v + "' is none of +X, -X, +Y, -Y, +Z, -Z";
            v = axis;
            return std::string();
          },
          ""));
  CLI::Option* angle =
      app.add_option("--feature-angle", options->feature_angle,
                     "Keep only edges whose two faces meet at more than DEG degrees (outlines and "
                     "edges of three or more faces stay; straight runs of kept edges become one "
                     "line)" +
                         on)
          ->type_name("DEG")
          ->check(CLI::Range(0.0, 180.0));
  app.add_flag("--all-edges", options->all_edges,
               "Keep every edge of the model's faces (by default an edge between two faces of "
               "one colour that lie in one plane, within 0.1 degrees, is left out)" +
                   on)
      ->excludes(angle);
}

std::vector<std::string> model_arguments(const ModelOptions& options) {
  std::vector<std::string> args;
  if (!options.up.empty()) args.insert(args.end(), {"--up", options.up});
  if (options.feature_angle >= 0) {
    char degrees[32];
    std::snprintf(degrees, sizeof degrees, "%.17g", options.feature_angle);
    args.insert(args.end(), {"--feature-angle", degrees});
  }
  if (options.all_edges) args.push_back("--all-edges");
  return args;
}

int usage_error(const CLI::App& app, const std::string& message) {
  std::fprintf(stderr, "%s: %s\n", app.get_name().c_str(), message.c_str());
  print_usage_hint(app);
  return 2;
}
