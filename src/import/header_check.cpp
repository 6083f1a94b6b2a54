// The model file's own checks, before the library reads it: a regular file
// only (opened as the figure loader opens a figure, never waiting on a
// FIFO), and headers whose counts the file's size can hold.
#include "import/header_check.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

#include "import/file_extension.h"
#include "import/model_import.h"
#include "host/files.h"

namespace model_import {

namespace {

// The counts a header declares, checked against the file's size before the
// library allocates for them: every element takes at least a byte, so a
// count beyond the size is a lie that would only exhaust the memory.
// PLY: "element NAME COUNT" lines up to "end_header".
// A header that never ends is refused too: the library's reader loops
// forever on one (`whole`: the head is the whole file).
bool ply_counts_fit(const std::string& head, long size, bool whole, std::string* error) {
  if (head.rfind("ply", 0) != 0) return true;
  if (whole && head.find("end_header") == std::string::npos) {
    *error = "its PLY header has no end_header";
    return false;
  }
  size_t at = 0;
  while (at < head.size()) {
    size_t end = head.find('\n', at);
    if (end == std::string::npos) end = head.size();
    const std::string line = head.substr(at, end - at);
    at = end + 1;
    if (line.rfind("end_header", 0) == 0) break;
    char name[64] = "";
    unsigned long long count = 0;
    if (std::sscanf(line.c_str(), "element %63s %llu", name, &count) == 2 &&
        count > (unsigned long long)size) {
      *error = "it declares " + std::to_string(count) + " " + name + " elements, more than its " +
               std::to_string(size) + " bytes can hold";
      return false;
    }
  }
  return true;
}

// OFF: the keyword ([ST][C][N][4][n]OFF), then the vertex and face counts.
bool off_counts_fit(const std::string& head, long size, std::string* error) {
  size_t at = 0;
  auto skip_blank = [&] {
    for (;;) {
      while (at < head.size() && std::isspace(static_cast<unsigned char>(head[at]))) ++at;
      if (at < head.size() && head[at] == '#') {
        at = head.find('\n', at);
        if (at == std::string::npos) at = head.size();
      } else {
        return;
      }
    }
  };
  skip_blank();
  size_t word = at;
  while (word < head.size() && std::isalnum(static_cast<unsigned char>(head[word]))) ++word;
  const std::string keyword = head.substr(at, word - at);
  if (keyword.size() < 3 || keyword.compare(keyword.size() - 3, 3, "OFF") != 0) return true;
  at = word;
  if (keyword.size() > 3 && keyword[keyword.size() - 4] == 'n') {  // nOFF: the dimension first
    skip_blank();
    while (at < head.size() && std::isdigit(static_cast<unsigned char>(head[at]))) ++at;
  }
  for (const char* name : {"vertices", "faces"}) {
    skip_blank();
    const size_t digits = at;
    while (at < head.size() && std::isdigit(static_cast<unsigned char>(head[at]))) ++at;
    if (at == digits) return true;
    const std::string count = head.substr(digits, at - digits);
    const std::string room = std::to_string(size);
    if (count.size() > room.size() || (count.size() == room.size() && count > room)) {
      *error = "it declares " + count + " " + name + ", more than its " + room + " bytes can hold";
      return false;
    }
  }
  return true;
}

}  // namespace

bool check_model_file(const std::string& path, std::string* error) {
  const char* why = nullptr;
  std::FILE* f = open_regular_file(path.c_str(), &why);
  if (f == nullptr) {
    *error = why;
    return false;
  }
  std::string head(65536, '\0');
  head.resize(std::fread(head.data(), 1, head.size(), f));
  long size = -1;
  if (std::fseek(f, 0, SEEK_END) == 0) size = std::ftell(f);
  std::fclose(f);
  if (size < 0) return true;
  // By the name the library chooses its reader by, else by the content.
  const std::string ext = file_extension(path);
  const bool named = is_model_file(path);
  return ((ext != ".ply" && named) ||
          ply_counts_fit(head, size, long(head.size()) == size, error)) &&
         ((ext != ".off" && named) || off_counts_fit(head, size, error));
}

}  // namespace model_import
