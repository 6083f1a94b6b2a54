// The extension a model's reader is chosen by.
#pragma once

#include <string>

namespace model_import {

// The extension of the path's last name, dot included and in lower case
// (".stl"); empty when that name has none.
std::string file_extension(const std::string& path);

}  // namespace model_import
