// The web build reads no models (no Assimp or meshoptimizer for wasm). A
// model file is still known as one by its name, so that the figure list
// can say to convert it with prismel-import instead of taking it for a
// figure.
#include <algorithm>
#include <cctype>

#include "import/file_extension.h"
#include "import/model_import.h"

namespace model_import {

std::vector<std::string> model_extensions() {
  // The formats people most often have, sorted.
  return {".3ds",  ".3mf", ".blend", ".dae", ".dxf", ".fbx", ".glb",
          ".gltf", ".lwo", ".obj",   ".off", ".ply", ".stl", ".x"};
}

bool is_model_file(const std::string& path) {
  const std::string ext = file_extension(path);
  if (ext.empty()) return false;
  static const std::vector<std::string> known = model_extensions();
  return std::binary_search(known.begin(), known.end(), ext);
}

bool read_model(const std::string&, Model*, std::string* error) {
  *error =
      "models are not read in the web build: convert it into a .dta figure with prismel-import";
  return false;
}

}  // namespace model_import
