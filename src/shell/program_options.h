// What every PRISMEL program does with its command line: --help, --version,
// and the way usage errors end (a message that names the option, status 2).
#pragma once

#include <CLI/CLI.hpp>
#include <optional>
#include <string>
#include <vector>

#include "platform/display.h"

// "prismel 1.1.0" for the program's name.
std::string version_text(const std::string& program);

// A parser for the program with --help and --version already on it.
void init_program_options(CLI::App& app, const std::string& program);

// Parses the command line. Returns the status to end with at once (0 after
// --help or --version, 2 after a usage error, whose message and the usage
// line go to stderr), or nothing when the program goes on.
std::optional<int> parse_program_options(CLI::App& app, int argc, char** argv);

// Accepts exactly one of the words; with `any_case`, in any case, and gives
// the word as `words` writes it. Its message names the words.
CLI::Validator one_of(std::vector<std::string> words, bool any_case = false);

// --glasses red-green|red-cyan|red-blue, into `glasses`.
void add_glasses_option(CLI::App& app, Glasses* glasses);
// The name --glasses gives them.
const char* glasses_name(Glasses glasses);

// How models become figures: prismel-import's --up, --feature-angle and
// --all-edges, which the viewer and the replay hand on to it.
struct ModelOptions {
  std::string up;             // "+X" ... "-Z", or empty for the file's own
  std::optional<double> feature_angle;  // degrees
  bool all_edges = false;
};
void add_model_options(CLI::App& app, ModelOptions* options);
// The options given, as prismel-import's arguments.
std::vector<std::string> model_arguments(const ModelOptions& options);

// A usage error found after parsing (a value that only makes sense with
// others): the message, the usage line, status 2.
int usage_error(const CLI::App& app, const std::string& message);
