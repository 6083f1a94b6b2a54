// extended_check FILE: the web build's reference steps over the cases the
// native build wrote (extended_cases.cpp). Prints how many differ; status 1
// when any does or the file is not whole.
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <vector>

#include "extended_cases.h"
#include "render/projection.h"

using extended_cases::ConeCase;
using extended_cases::DetCase;

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: extended_check FILE\n");
    return 2;
  }
  std::FILE* f = std::fopen(argv[1], "rb");
  extended_cases::Header h{};
  // The checks run left to right, so the magic is compared only after a whole header was read.
  if (!f || std::fread(&h, sizeof h, 1, f) != 1 || h.magic != extended_cases::kMagic) {
    std::fprintf(stderr, "extended_check: %s is not a case file\n", argv[1]);
    return 2;
  }
  // Sized from the header's counts first, so that a short read below shows up as fewer items than
  // the vector holds.
  std::vector<DetCase> dets(h.dets);
  std::vector<ConeCase> cones(h.cones);
  if (std::fread(dets.data(), sizeof(DetCase), dets.size(), f) != dets.size() ||
      std::fread(cones.data(), sizeof(ConeCase), cones.size(), f) != cones.size()) {
    std::fprintf(stderr, "extended_check: %s is cut short\n", argv[1]);
    return 2;
  }
  std::fclose(f);
  long det_wrong = 0, cone_wrong = 0;
  for (const DetCase& d : dets) {
    const float r = projection::det_exact({d.a[0], d.a[1], d.a[2]}, {d.b[0], d.b[1], d.b[2]},
                                          {d.c[0], d.c[1], d.c[2]});
    uint32_t bits;
    // Comparing bits instead of floats lets a NaN match an identical NaN and tells -0 from 0.
    std::memcpy(&bits, &r, 4);
    // The increment runs only on a mismatch, so all are counted but just the first five are
    // printed.
    if (bits != d.expected && det_wrong++ < 5)
      std::printf("det differs: %08" PRIx32 " expected %08" PRIx32 "\n", bits, d.expected);
  }
  projection::Pass p{};
  for (const ConeCase& c : cones) {
    // Only the length changes per case; p.cone stays zero here, while the generator sets it before
    // its cone_fast call.
    p.len_A_C = c.len_A_C;
    if (uint32_t(projection::cone_exact(p, c.len_A_B, c.along)) != c.expected) ++cone_wrong;
  }
  std::printf("%u determinants, %ld differ; %u cone tests, %ld differ\n", h.dets, det_wrong, h.cones,
              cone_wrong);
  // Status 1 means differing results; 2 was returned above for bad usage or an unreadable file.
  return det_wrong == 0 && cone_wrong == 0 ? 0 : 1;
}
