// Figure files written by the tests themselves.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <string>

// A file of the test's own, unique to this process; `kind` tells the tests
// apart in the temporary folder.
inline std::string write_figure_file(const std::string& kind, const std::string& name, const std::string& text) {
  const std::string path =
      ::testing::TempDir() + kind + "_" + std::to_string(getpid()) + "_" + name + ".dta";
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) {
    ADD_FAILURE() << "cannot write " << path;
    return path;
  }
  std::fwrite(text.data(), 1, text.size(), f);
  std::fclose(f);
  return path;
}

inline std::string repeat(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}
