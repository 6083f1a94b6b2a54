// The World's buffers cannot be had: each of the four allocations fails in
// turn and the program ends with its message and status 0. Linked with
// --wrap=malloc, so a chosen 30000-byte block can be refused.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <ostream>

#include "bodies/camera.h"
#include "platform/headless.h"
#include "render/world.h"

extern "C" void* __real_malloc(size_t size);

namespace {
int refuse_block = 0;  // the n-th buffer-sized request fails; 0: none
}

extern "C" void* __wrap_malloc(size_t size) {
  if (size == 30000 && refuse_block > 0 && --refuse_block == 0) return nullptr;
  return __real_malloc(size);
}

namespace {

struct AllocCase {
  int block;
  const char* message;
};
void PrintTo(const AllocCase& c, std::ostream* os) { *os << "buffer " << c.block; }

class WorldAlloc : public ::testing::TestWithParam<AllocCase> {};

TEST_P(WorldAlloc, EndsWithTheBuffersMessageAndStatus0) {
  const AllocCase& c = GetParam();
  headless::on_exit([](int) { std::fputs(headless::transcript().c_str(), stderr); });
  headless::reset();
  Camera camera(0.5236f);
  EXPECT_EXIT(
      {
        refuse_block = c.block;
        World world(camera);
        std::fputs("constructed", stderr);
        std::exit(5);
      },
      ::testing::ExitedWithCode(0), c.message);
}

INSTANTIATE_TEST_SUITE_P(Buffers, WorldAlloc,
                         ::testing::Values(AllocCase{1, "^Can't allocate world\\.point_x\n$"},
                                           AllocCase{2, "^Can't allocate world\\.point_y\n$"},
                                           AllocCase{3, "^Can't allocate world\\.fline_from\n$"},
                                           AllocCase{4, "^Can't allocate world\\.fline_to\n$"}));

TEST(WorldAllocData, AllFourBlocksAreRequestedWithTheirSize) {
  headless::reset();
  Camera camera(0.5236f);
  refuse_block = 5;
  { World world(camera); }
  EXPECT_EQ(refuse_block, 1) << "expected exactly four requests of 30000 bytes";
  refuse_block = 0;
}

}  // namespace
