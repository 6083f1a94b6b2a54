// The hard cases of the projection's reference steps, as the native build
// writes them and the web build checks them: near-coplanar determinants and
// view-cone tests at the threshold, where no fast bound decides, with the
// hardware's results.
#pragma once

#include <cstdint>

namespace extended_cases {

constexpr uint32_t kMagic = 0x78383763;  // "c78x"

// det_exact(a, b, c) and its float's bits.
struct DetCase {
  float a[3], b[3], c[3];
  uint32_t expected;
};

// cone_exact with len_A_C, on len_A_B and along, and its answer.
struct ConeCase {
  double len_A_B, len_A_C;
  float along;
  uint32_t expected;
};

// The file: magic, the counts, then the cases of each kind.
struct Header {
  uint32_t magic;
  uint32_t dets;
  uint32_t cones;
};

}  // namespace extended_cases
