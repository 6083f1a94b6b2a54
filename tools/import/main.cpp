// prismel-import: a 3-D model becomes a figure file the viewer loads.
#include <sys/stat.h>

#include <cstdio>
#include <exception>
#include <new>
#include <string>
#include <utility>

#include "app/program_options.h"
#include "import/model_import.h"

namespace {

// The reason may quote the file itself: it stays one line of printable
// text, short enough for the viewer's screen.
std::string printable(const std::string& reason) {
  constexpr size_t kLongest = 200;
  std::string out;
  for (const char c : reason) {
    if (out.size() == kLongest) return out + "...";
    const unsigned char u = static_cast<unsigned char>(c);
    out += u < 0x20 || u == 0x7F ? '?' : c;
  }
  return out;
}

int refuse(const std::string& model, const std::string& reason) {
  std::fprintf(stderr, "prismel-import: %s: %s\n", model.c_str(), printable(reason).c_str());
  return 1;
}

std::string default_output(const std::string& model) {
  std::string name = model.substr(model.find_last_of('/') + 1);
  const size_t dot = name.find_last_of('.');
  if (dot != std::string::npos && dot > 0) name.erase(dot);
  return name + ".dta";
}

int import(const std::string& model_path, std::string output, bool force,
           const model_import::Options& options) {
  if (output.empty()) output = default_output(model_path);
  struct stat st;
  if (!force && ::stat(output.c_str(), &st) == 0)
    return refuse(model_path, output + " exists (--force overwrites it)");
  model_import::Model model;
  std::string error;
  if (!model_import::read_model(model_path, &model, &error))
    return refuse(model_path, "cannot read it: " + error);
  const model_import::Result result = model_import::build_figure(std::move(model), options);
  if (!result.ok) return refuse(model_path, result.error);
  const std::string text =
      model_import::figure_text(result.figure, model_import::figure_title(model_path));
  if (!model_import::write_figure_file(output, text, force, &error))
    return refuse(model_path, error);
  std::printf("prismel-import: %s -> %s: %s\n", model_path.c_str(), output.c_str(),
              model_import::report_line(result.report).c_str());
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
  if (auto status = parse_program_options(app, argc, argv)) return *status;
  options.colours = !no_colours;
  options.feature_angle = model_options.feature_angle;
  options.all_edges = model_options.all_edges;
  if (model_import::Direction up; model_import::parse_direction(model_options.up, &up))
    options.up = up;
  try {
    if (list_formats) {
      for (const std::string& ext : model_import::model_extensions())
        std::printf("%s\n", ext.c_str());
      return 0;
    }
    if (model_path.empty()) return usage_error(app, "no MODEL given");
    return import(model_path, output, force, options);
  } catch (const std::bad_alloc&) {
    return refuse(model_path, "out of memory");
  } catch (const std::exception& e) {
    return refuse(model_path, e.what());
  }
}
