// What the figure tests share: files written by the tests themselves, and
// the headless machine in graphics mode, as when the program loads a figure.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "../file_testing.h"
#include "../scratch_testing.h"
#include "platform/graphics.h"
#include "platform/headless.h"

// A file of the test's own, in the process's scratch folder; `kind` tells
// the tests apart there.
inline std::string write_figure_file(const std::string& kind, const std::string& name, const std::string& text) {
  return file_testing::write_file(
      (scratch_testing::process_dir() / (kind + "_" + name + ".dta")).string(), text);
}

inline std::string repeat(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

// Graphics on, as when the program loads a figure; the transcript is empty.
inline void start_machine() {
  headless::reset();
  int driver = VGA, mode = VGAMED;
  initgraph(&driver, &mode, "");
  ASSERT_EQ(graphresult(), grOk);
}

// A load that ends the process would end it with status 0, which passes for
// success: outside the death tests such an end is a failure.
inline void fail_on_exit_program() {
  headless::on_exit([](int status) {
    std::fprintf(stderr, "FAILED: the figure load ended the program (exit_program(%d))\n%s\n", status,
                 headless::transcript().c_str());
    std::fflush(stderr);
    std::_Exit(1);
  });
}

// A fresh machine in graphics mode for every test; a load may not end it.
class FigureMachineTest {
 protected:
  static void start() {
    fail_on_exit_program();
    start_machine();
  }
  static void stop() {
    headless::reset();
    headless::on_exit(nullptr);
  }
};
