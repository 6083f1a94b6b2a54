// Inside the import room: binary STL, the format of large scans, read
// straight into a part.
#pragma once

#include <string>

#include "import/model_import.h"

namespace model_import {

enum class StlRead {
  read,    // the part is in `model`
  failed,  // a binary STL that cannot be read; the reason is in `error`
  other,   // not a binary STL: for the model library to read
};

// A file named .stl whose size is exactly that of its header and the
// triangles it counts, as the model library tells a binary file. The part
// is the one the library makes: three corners a triangle, in file order,
// no colour.
StlRead read_binary_stl(const std::string& path, Model* model, std::string* error);

}  // namespace model_import
