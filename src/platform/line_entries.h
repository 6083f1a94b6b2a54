// The entries of the list of lines the page workers draw: a line's four
// ends in 64 bits, and the picking of the entries that touch a band of rows.
#pragma once

#include <cstdint>

namespace line_entries {

// Each end + 32768 in 16 bits. The colour of the lines after it is set by
// the entry of the line from (-32768, -32768) to (-32768, colour - 32768),
// which could only draw nothing.
constexpr uint64_t kColourMark = 0;
constexpr unsigned kBias = 0x8000;

constexpr uint64_t colour_entry(uint8_t c) { return kColourMark | uint64_t(c) << 48; }
constexpr bool is_colour(uint64_t e) { return (e & ~(uint64_t(15) << 48)) == kColourMark; }

inline bool ends_fit(int x1, int y1, int x2, int y2) {
  return (((unsigned(x1) + kBias) | (unsigned(y1) + kBias) | (unsigned(x2) + kBias) |
           (unsigned(y2) + kBias)) >> 16) == 0;
}

// A line's entry, or 0 when an end does not fit in 16 bits or the line
// looks like a colour entry: such a line is drawn at once, or (far off the
// page) draws nothing.
inline uint64_t line_entry(int x1, int y1, int x2, int y2) {
  const uint64_t e = uint64_t(unsigned(x1) + kBias) | uint64_t(unsigned(y1) + kBias) << 16 |
                     uint64_t(unsigned(x2) + kBias) << 32 | uint64_t(unsigned(y2) + kBias) << 48;
  return ends_fit(x1, y1, x2, y2) & !is_colour(e) ? e : 0;
}

// Ways of picking, for the tests: the loop for any processor, and the one
// for processors with AVX-512. `best` is the fastest this one runs.
enum class Pick { best, portable, avx512 };
bool runs_here(Pick how);

// Copies to `out`, in their order, the entries of `in[0, n)` that are
// colour entries or lines with a row in [lo, hi]; returns how many. `out`
// has room for n + 8 entries.
uint32_t pick_band(const uint64_t* in, uint32_t n, int lo, int hi, uint64_t* out,
                   Pick how = Pick::best);

}  // namespace line_entries
