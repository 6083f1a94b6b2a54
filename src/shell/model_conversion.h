// A model becomes a figure file in a child process: the importer, run from
// beside the program with a time limit, so that a model that crashes or
// hangs the parser never takes the viewer with it. It reports its progress
// and its reasons on a pipe of its own (conversion/conversion.h), and the
// figures it made are kept in the cache for the next open.
#pragma once

#include <functional>
#include <string>
#include <vector>

struct Conversion {
  bool ok = false;
  bool stopped = false;     // the user asked the program to end meanwhile
  bool from_cache = false;  // no converter ran
  std::string figure_path;  // a temporary figure file, when ok
  std::string reason;       // why not, when !ok and not stopped
};

// Longest a conversion may take by default (--convert-limit).
constexpr double kConversionSeconds = 60.0;
void set_conversion_limit(double seconds);
double conversion_limit();

// The share of the conversion done, 0 .. 100, as the converter last told
// it: on each of its reports, and every 50 ms meanwhile (0 before the first).
using ConversionProgress = std::function<void(int percent)>;

// Runs the importer on `model`, or takes the figure from the cache. The
// figure file is the caller's to remove (remove_conversion). The user's
// request to end the program stops it at once.
Conversion convert_model(const std::string& model, double seconds = conversion_limit(),
                         const ConversionProgress& progress = {});
void remove_conversion(const Conversion& conversion);

// The first figure's conversion, started before it is opened: the converter
// runs while the help page shows and the window opens. The open of the same
// model then waits for it as for its own conversion, with the same progress
// and reasons, so long as the model and the conversion's settings have not
// changed meanwhile; else it is dropped and the model converted anew. A
// figure in the cache starts nothing. At most one runs ahead.
void start_conversion_ahead(const std::string& model);
// Its child and all it started killed, and its figure file removed: for a
// program that ends before the open.
void drop_conversion_ahead();
bool conversion_ahead();

// What the importer is told besides the model (--up, --feature-angle,
// --all-edges), the same for every model.
void set_converter_arguments(const std::vector<std::string>& args);
const std::vector<std::string>& converter_arguments();

// The same with its progress in the window's title ("converting big.stl
// 40%") and, once it has taken a second, on the terminal. `shown_name` is
// the model as the user named it.
Conversion convert_model_shown(const std::string& model, const std::string& shown_name);

// The importer's program; by default prismel-import beside the running
// program.
void set_converter_program(const std::string& path);
std::string converter_program();

// Where converted figures are kept: by default $XDG_CACHE_HOME/prismel, else
// ~/.cache/prismel; an empty folder keeps none.
void set_figure_cache_folder(const std::string& folder);
std::string figure_cache_folder();
// The memory the importer may take, in MB (its --max-memory); 0 leaves it
// the importer's default.
void set_converter_memory_limit(int megabytes);
