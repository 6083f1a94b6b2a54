// make_manual: the documents that show the viewer's keys, made from its one
// key table.
//   make_manual --page TEMPLATE OUT VERSION   a manual page: @KEYS@ and @VERSION@ filled in
//   make_manual --markdown                    the README's keys table, on stdout
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "shell/key_table.h"

namespace {

bool write_page(const char* template_path, const char* out_path, const std::string& version) {
  std::ifstream in(template_path);
  if (!in) {
    std::fprintf(stderr, "make_manual: cannot read %s\n", template_path);
    return false;
  }
  std::ostringstream out;
  std::string line;
  while (std::getline(in, line)) {
    if (line == "@KEYS@") {
      out << key_help_roff();
      continue;
    }
    for (size_t at; (at = line.find("@VERSION@")) != std::string::npos;)
      line.replace(at, 9, version);
    out << line << '\n';
  }
  std::ofstream f(out_path);
  f << out.str();
  if (!f.flush()) {
    std::fprintf(stderr, "make_manual: cannot write %s\n", out_path);
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "--markdown" && argc == 2) {
    std::fputs(key_help_markdown().c_str(), stdout);
    return 0;
  }
  if (mode == "--page" && argc == 5) return write_page(argv[2], argv[3], argv[4]) ? 0 : 1;
  std::fprintf(stderr, "usage: make_manual --page TEMPLATE OUT VERSION | --markdown\n");
  return 2;
}
