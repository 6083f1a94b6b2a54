// Loading one figure after another, over and over, holds no more memory and
// no more open files than loading them once.
#include <dirent.h>
#include <gtest/gtest.h>
#include <malloc.h>

#include <cstddef>
#include <string>

#include "figure/figure.h"
#include "platform/graphics.h"
#include "platform/headless.h"

#if defined(__SANITIZE_ADDRESS__)
// From the sanitizer runtime (g++ ships no header for it).
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#endif

namespace {

// Bytes the program holds on the heap now.
size_t heap_in_use() {
#if defined(__SANITIZE_ADDRESS__)
  return __sanitizer_get_current_allocated_bytes();
#else
  return mallinfo2().uordblks;
#endif
}

int open_descriptors() {
  DIR* d = opendir("/proc/self/fd");
  if (d == nullptr) return -1;
  int n = 0;
  while (readdir(d) != nullptr) ++n;
  closedir(d);
  return n;
}

std::string figure(const char* name) { return std::string(PRISMEL_FIGURES) + "/" + name; }

// A fresh machine in graphics mode: the console transcript, which grows with
// every load, starts empty again.
void restart_machine() {
  headless::reset();
  int driver = VGA, mode = VGAMED;
  initgraph(&driver, &mode, "");
  ASSERT_EQ(graphresult(), grOk);
}

class Reload : public ::testing::Test {
 protected:
  void SetUp() override {
    headless::on_exit([](int status) {
      std::fprintf(stderr, "FAILED: a load ended the program (exit_program(%d))\n", status);
      std::_Exit(1);
    });
    restart_machine();
  }
  void TearDown() override {
    headless::reset();
    headless::on_exit(nullptr);
  }

  // Runs `round` once to warm up, then `rounds` times, and expects the heap
  // and the open files to be as they were after the first.
  template <class Round>
  void expect_flat(int rounds, Round round) {
    round();
    restart_machine();
    const size_t heap = heap_in_use();
    const int fds = open_descriptors();
    for (int i = 0; i < rounds; ++i) {
      round();
      restart_machine();
    }
    const long growth = static_cast<long>(heap_in_use()) - static_cast<long>(heap);
    // A lost block of even the smallest figure, once per round, is more.
    EXPECT_LE(growth, 512) << "the heap grew by " << growth << " bytes over " << rounds
                           << " rounds (" << growth / rounds << " per round)";
    EXPECT_EQ(open_descriptors(), fds) << "files were left open";
  }
};

TEST_F(Reload, AlternatingFiguresHoldNoMore) {
  Figure fig;
  // The largest supplied figure and the smallest, in turn.
  const std::string big = figure("lsphe80.dta"), small = figure("tetra01.dta");
  expect_flat(200, [&] {
    fig.Open(big.c_str());
    ASSERT_EQ(fig.n_point, 3122);
    fig.Open(small.c_str());
    ASSERT_EQ(fig.n_point, 4);
  });
}

TEST_F(Reload, SameFigureAgainHoldsNoMore) {
  Figure fig;
  const std::string path = figure("icosa16.dta");
  expect_flat(200, [&] {
    fig.Open(path.c_str());
    ASSERT_EQ(fig.n_line, 6750);
  });
}

TEST_F(Reload, MissingFilesHoldNoMore) {
  Figure fig;
  fig.Open(figure("octa01.dta").c_str());
  const std::string missing = figure("no_such_figure.dta");
  expect_flat(200, [&] {
    fig.Open(missing.c_str());
    ASSERT_EQ(fig.n_point, 6) << "a missing file replaced the figure";
  });
}

TEST_F(Reload, EveryFigureInTurnHoldsNoMore) {
  static const char* const names[] = {"lsphe04.dta", "lsphe40.dta", "tetra32.dta", "octa16.dta",
                                      "icosa08.dta", "lsphe80.dta", "icosa16.dta"};
  Figure fig;
  expect_flat(30, [&] {
    for (const char* name : names) {
      fig.Open(figure(name).c_str());
      ASSERT_EQ(fig.mem_allocated, 1) << name;
    }
  });
}

}  // namespace
