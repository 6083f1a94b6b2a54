// The entries of the page workers' list: what a line and a colour become,
// and the picking of a band's entries, each way of it this processor runs,
// against the plain reading of which rows a line touches.
#include "platform/line_entries.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace {

using namespace line_entries;

TEST(LineEntries, LinesAndColoursAreTold) {
  const uint64_t e = line_entry(-3, 349, 639, 0);
  ASSERT_NE(e, 0u);
  EXPECT_FALSE(is_colour(e));
  EXPECT_EQ(int(e & 0xffff) - 0x8000, -3);
  EXPECT_EQ(int(e >> 48) - 0x8000, 0);
  for (int c : {0, 2, 4, 15}) EXPECT_TRUE(is_colour(colour_entry(uint8_t(c)))) << c;
  // Ends past 16 bits, and the one line an entry could not tell from a
  // colour, have no entry.
  EXPECT_EQ(line_entry(40000, 0, 0, 0), 0u);
  EXPECT_EQ(line_entry(0, -32769, 0, 0), 0u);
  EXPECT_TRUE(ends_fit(-32768, -32768, -32768, -32760));
  EXPECT_EQ(line_entry(-32768, -32768, -32768, -32760), 0u);
  EXPECT_NE(line_entry(-32768, -32768, -32768, -32752), 0u);
}

// What the picking must give: in order, the colour entries and every line
// with a row in [lo, hi].
std::vector<uint64_t> expected(const std::vector<uint64_t>& in, int lo, int hi) {
  std::vector<uint64_t> out;
  for (uint64_t e : in) {
    const int y1 = int(e >> 16 & 0xffff) - 0x8000, y2 = int(e >> 48) - 0x8000;
    const int top = std::min(y1, y2), bottom = std::max(y1, y2);
    if (is_colour(e) || (bottom >= lo && top <= hi)) out.push_back(e);
  }
  return out;
}

TEST(LineEntries, EachWayPicksTheBandsEntriesInOrder) {
  std::mt19937 rng(7);
  auto pick = [&](int a, int b) { return std::uniform_int_distribution<int>(a, b)(rng); };
  std::vector<uint64_t> in;
  while (in.size() < 1000) {
    if (pick(0, 15) == 0) {
      in.push_back(colour_entry(uint8_t(pick(0, 15))));
      continue;
    }
    // Rows on the page and around it, the ends of 16 bits included.
    const int y1 = pick(0, 9) == 0 ? pick(-32768, 32767) : pick(-20, 370);
    const int y2 = pick(0, 3) == 0 ? y1 : pick(0, 9) == 0 ? pick(-32768, 32767) : pick(-20, 370);
    if (const uint64_t e = line_entry(pick(-50, 700), y1, pick(-50, 700), y2)) in.push_back(e);
  }
  struct Band {
    int lo, hi;
  };
  const Band bands[] = {{0, 349}, {0, 116}, {117, 232}, {233, 349}, {0, 0}, {349, 349}, {170, 171}};
  // Counts that end inside and on the edge of the eight-entry steps.
  const uint32_t counts[] = {0, 1, 7, 8, 9, 64, 1000};
  for (Pick how : {Pick::best, Pick::portable, Pick::avx512}) {
    if (!runs_here(how)) continue;
    for (const Band& b : bands) {
      for (uint32_t n : counts) {
        const std::vector<uint64_t> part(in.begin(), in.begin() + n);
        std::vector<uint64_t> got(n + 8);
        got.resize(pick_band(part.data(), n, b.lo, b.hi, got.data(), how));
        EXPECT_EQ(got, expected(part, b.lo, b.hi))
            << "way " << int(how) << ", rows " << b.lo << " to " << b.hi << ", " << n << " entries";
      }
    }
  }
}

}  // namespace
