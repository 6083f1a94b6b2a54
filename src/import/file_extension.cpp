/*
 * Takes the extension from the path's text alone, lower-cased so that callers can compare it with
 * plain literals.
 */
#include "import/file_extension.h"

#include <algorithm>
#include <cctype>

namespace model_import {

std::string file_extension(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  const size_t dot = path.find_last_of('.');
  // A dot before the last slash belongs to a folder: "v1.2/part" gives "".
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return "";
  std::string ext = path.substr(dot);
  std::transform(ext.begin(), ext.end(), ext.begin(),
                 [](unsigned char c) { return std::tolower(c); });
  return ext;
}

}  // namespace model_import
