// A model becomes a figure file in a child process: the importer, run from
// beside the program with a time limit, so that a model that crashes or
// hangs the parser never takes the viewer with it.
#pragma once

#include <string>

struct Conversion {
  bool ok = false;
  std::string figure_path;  // a temporary figure file, when ok
  std::string reason;       // why not, when !ok
};

// Longest a conversion may take.
constexpr double kConversionSeconds = 10.0;

// Runs the importer on `model`. The figure file is the caller's to remove
// (remove_conversion).
Conversion convert_model(const std::string& model, double seconds = kConversionSeconds);
void remove_conversion(const Conversion& conversion);

// The importer's program; by default prismel-import beside the running
// program.
void set_converter_program(const std::string& path);
std::string converter_program();

// The memory the importer may take, in MB (its --max-memory); 0 leaves it
// the importer's default.
void set_converter_memory_limit(int megabytes);
