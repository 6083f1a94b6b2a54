// The host's limits: a memory limit that turns a large allocation into
// std::bad_alloc, and a deep stack whose overflow is a refusal.
#include "host/limits.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <new>
#include <stdexcept>

namespace {

// Recurses `depth` times with a frame of about 1 KiB that cannot be folded.
int recurse(int depth) {
  volatile char frame[1024];
  frame[0] = char(depth);
  if (depth == 0) return frame[0];
  return recurse(depth - 1) + frame[0] - char(depth) + 1;
}

// Where allocations go, so that none of them is optimised away.
char* volatile kept = nullptr;

TEST(MemoryLimit, TurnsALargeAllocationIntoBadAllocInsteadOfTakingTheMachine) {
  if (!memory_limit_enforced()) GTEST_SKIP() << "not set under AddressSanitizer";
  EXPECT_GT(physical_memory(), uint64_t(64) << 20);
  // In a child of its own: the limit stays with the process.
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    // Below the limit's size, the allocation is had before it is set...
    kept = new (std::nothrow) char[size_t(256) << 20];
    if (kept == nullptr) _exit(2);
    kept[0] = 1;
    delete[] kept;
    std::string why;
    if (!limit_memory(uint64_t(64) << 20, &why)) _exit(3);
    // ...and refused after it.
    try {
      kept = new char[size_t(256) << 20];
      kept[0] = 1;
      _exit(4);
    } catch (const std::bad_alloc&) {
    }
    // Small allocations still work.
    kept = new (std::nothrow) char[1 << 20];
    _exit(kept != nullptr ? 0 : 5);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status)) << "the child crashed";
  EXPECT_EQ(WEXITSTATUS(status), 0) << "2: no memory before, 3: no limit, 4: not refused, "
                                       "5: small allocations refused";
}

TEST(DeepStack, RunsARecursionTheDefaultStackCouldNotHoldAndPassesOnWhatItThrows) {
  // 64 MiB of frames, far beyond a thread's default 8 MiB.
  int result = -1;
  std::string why;
  ASSERT_TRUE(run_with_stack(size_t(256) << 20, [&] { result = recurse(64 * 1024); },
                             "overflow\n", &why))
      << why;
  EXPECT_EQ(result, 64 * 1024);
  EXPECT_THROW(run_with_stack(size_t(1) << 20, [] { throw std::runtime_error("thrown"); }, "",
                              &why),
               std::runtime_error);
  // Afterwards a fault is a crash again, as before.
  EXPECT_DEATH(*static_cast<volatile int*>(nullptr) = 1, "");
}

TEST(DeepStackDeathTest, AnOverflowEndsWithStatusOneAndTheMessage) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "AddressSanitizer reports the overflow itself";
#endif
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  std::string why;
  EXPECT_EXIT(run_with_stack(size_t(4) << 20, [] { recurse(1 << 20); },
                             "prismel-import: m.dae: too deep\n", &why),
              ::testing::ExitedWithCode(1), "^prismel-import: m.dae: too deep\n$");
}

}  // namespace
