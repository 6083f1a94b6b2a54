// The model file checked before the library reads it.
#pragma once

#include <string>

namespace model_import {

// False with the reason when `path` is not a regular file, or when its
// header declares more elements than the file's size can hold (PLY's
// element counts, OFF's vertex and face counts; a PLY header that never
// ends, which the library's reader loops on).
bool check_model_file(const std::string& path, std::string* error);

}  // namespace model_import
