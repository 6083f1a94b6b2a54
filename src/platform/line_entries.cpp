#include "platform/line_entries.h"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace line_entries {

namespace {

// Without a branch for each entry: which lines touch a band follows the
// figure's order, not a pattern the processor foresees.
uint32_t pick_portable(const uint64_t* in, uint32_t n, int lo, int hi, uint64_t* out) {
  uint32_t kept = 0;
  for (uint32_t i = 0; i < n; ++i) {
    const uint64_t e = in[i];
    const int y1 = int(e >> 16 & 0xffff) - int(kBias), y2 = int(e >> 48) - int(kBias);
    const bool reaches = (y1 >= lo) | (y2 >= lo), starts = (y1 <= hi) | (y2 <= hi);
    out[kept] = e;
    kept += unsigned(is_colour(e) | (reaches & starts));
  }
  return kept;
}

#if defined(__x86_64__)
// Eight entries at a time. The compress goes to a register and the whole
// register is stored: the compress straight to memory is slow on some
// processors that have it.
[[gnu::target("avx512f")]] uint32_t pick_avx512(const uint64_t* in, uint32_t n, int lo, int hi,
                                                uint64_t* out) {
  const __m512i low = _mm512_set1_epi64(lo + int(kBias)), high = _mm512_set1_epi64(hi + int(kBias));
  const __m512i row = _mm512_set1_epi64(0xffff);
  const __m512i not_colour = _mm512_set1_epi64(int64_t(~(uint64_t(15) << 48)));
  uint32_t kept = 0, i = 0;
  for (; i + 8 <= n; i += 8) {
    const __m512i e = _mm512_loadu_si512(in + i);
    // The zeroing forms: GCC 12 warns of the plain ones' undefined fill.
    const __m512i y1 = _mm512_and_si512(_mm512_maskz_srli_epi64(0xff, e, 16), row);
    const __m512i y2 = _mm512_maskz_srli_epi64(0xff, e, 48);
    const __mmask8 reaches = _mm512_cmpge_epi64_mask(y1, low) | _mm512_cmpge_epi64_mask(y2, low);
    const __mmask8 starts = _mm512_cmple_epi64_mask(y1, high) | _mm512_cmple_epi64_mask(y2, high);
    const __mmask8 keep = __mmask8(_mm512_testn_epi64_mask(e, not_colour) | (reaches & starts));
    _mm512_storeu_si512(out + kept, _mm512_maskz_compress_epi64(keep, e));
    kept += unsigned(__builtin_popcount(keep));
  }
  return kept + pick_portable(in + i, n - i, lo, hi, out + kept);
}
#endif

}  // namespace

bool runs_here(Pick how) {
#if defined(__x86_64__)
  if (how == Pick::avx512) return __builtin_cpu_supports("avx512f");
#endif
  return how != Pick::avx512;
}

uint32_t pick_band(const uint64_t* in, uint32_t n, int lo, int hi, uint64_t* out, Pick how) {
#if defined(__x86_64__)
  static const bool avx512 = runs_here(Pick::avx512);
  if (how == Pick::avx512 || (how == Pick::best && avx512)) return pick_avx512(in, n, lo, hi, out);
#endif
  (void)how;
  return pick_portable(in, n, lo, hi, out);
}

}  // namespace line_entries
