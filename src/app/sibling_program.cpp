/*
 * Swaps the running executable's file name for another.
 */
#include "app/sibling_program.h"

#include <unistd.h>

#include <climits>

std::string sibling_program(const char* name) {
  char self[PATH_MAX];
  const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) return name;
  // readlink writes no terminator, so n bounds the text.
  const std::string path(self, size_t(n));
  return path.substr(0, path.rfind('/') + 1) + name;
}
