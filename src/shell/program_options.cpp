#include "shell/program_options.h"

#include <cstdio>
#include <utility>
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

// CLI11's IsMember matches the word (with CLI::ignore_case, in any case,
// giving it as the list writes it). Its message ("x not in {a,b}") and its
// entry in the help are not ours: it is wrapped in a validator that has
// neither and says which words there are.
CLI::Validator one_of(std::vector<std::string> words, bool any_case) {
  // Kept as the Validator it is: a copy of an IsMember would be taken for a set.
  const CLI::Validator member = any_case ? CLI::Validator(CLI::IsMember(words, CLI::ignore_case))
                                         : CLI::Validator(CLI::IsMember(words));
  return CLI::Validator(
      [member, words](std::string& v) {
        std::string matched = v;
        if (member(matched).empty()) {
          v = matched;
          return std::string();
        }
        std::string list;
        for (const std::string& w : words) list += (list.empty() ? "" : ", ") + w;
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
  std::vector<std::pair<std::string, Glasses>> kinds;
  std::vector<std::string> names;
  for (Glasses g : {Glasses::red_green, Glasses::red_cyan, Glasses::red_blue}) {
    kinds.emplace_back(glasses_name(g), g);
    names.emplace_back(glasses_name(g));
  }
  // CLI11's CheckedTransformer turns the name into the kind. It would take
  // the kind's number too, and says "Check ... FAILED": the names alone
  // pass, by one_of, with our message.
  const CLI::Validator name = one_of(names);
  const CLI::Validator kind = CLI::CheckedTransformer(kinds);
  app.add_option("--glasses", *glasses,
                 "The glasses the red/green view is shown for: red-green (the default), red-cyan "
                 "or red-blue")
      ->type_name("KIND")
      ->transform(CLI::Validator(
          [name, kind](std::string& v) {
            const std::string fault = name(v);
            return fault.empty() ? kind(v) : fault;
          },
          ""));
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
      ->transform(one_of({"+X", "-X", "+Y", "-Y", "+Z", "-Z"}, true));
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
  if (options.feature_angle) {
    char degrees[32];
    std::snprintf(degrees, sizeof degrees, "%.17g", *options.feature_angle);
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
