#include "lib/picture.hpp"

#if defined(__x86_64__)
#include <immintrin.h>
#define KORVANE_VECTOR_PICTURE 1
#endif

namespace korvane {

// Eight table reads a round, so that the loop's own count is small.
void convert_picture_plain(const std::uint16_t* __restrict pic, std::size_t n, const std::uint32_t* __restrict xrgb,
                           std::uint32_t* __restrict out) {
  const std::uint16_t* const end = pic + n;
  for (; end - pic >= 8; pic += 8, out += 8) {
#pragma GCC unroll 8
    for (int k = 0; k < 8; ++k) out[k] = xrgb[pic[k] & 0x1FF];
  }
  for (; pic != end; ++pic, ++out) *out = xrgb[*pic & 0x1FF];
}

#ifdef KORVANE_VECTOR_PICTURE
namespace {

// The 64 colours of one emphasis setting fit in four 16-lane registers, and
// two two-register permutes look up sixteen pixels at once (bit 5 of the
// colour picks which result a lane takes). Within a line the emphasis
// rarely changes, so the registers hold the colours of the last emphasis
// seen; a group of sixteen that mixes settings takes the plain reads.
__attribute__((target("avx512f"))) void convert_permute(const std::uint16_t* __restrict pic, std::size_t n,
                                                        const std::uint32_t* __restrict xrgb,
                                                        std::uint32_t* __restrict out) {
  const __m512i emphasis_bits = _mm512_set1_epi32(0x1C0);
  const __m512i bit5 = _mm512_set1_epi32(0x20);
  std::uint32_t emphasis = 0;  // times 64: the table offset of the colours loaded
  __m512i c0 = _mm512_loadu_si512(xrgb), c1 = _mm512_loadu_si512(xrgb + 16);
  __m512i c2 = _mm512_loadu_si512(xrgb + 32), c3 = _mm512_loadu_si512(xrgb + 48);
  std::size_t i = 0;
  for (; i + 16 <= n; i += 16) {
    // (The zero-masking form: the plain one trips a false warning in the
    // compiler's own header.)
    const __m512i v =
        _mm512_maskz_cvtepu16_epi32(0xFFFF, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(pic + i)));
    const __m512i e = _mm512_and_si512(v, emphasis_bits);
    if (_mm512_cmpneq_epi32_mask(e, _mm512_set1_epi32(static_cast<int>(emphasis))) != 0) [[unlikely]] {
      const std::uint32_t first = pic[i] & 0x1C0u;
      if (_mm512_cmpneq_epi32_mask(e, _mm512_set1_epi32(static_cast<int>(first))) != 0) {
        convert_picture_plain(pic + i, 16, xrgb, out + i);
        continue;
      }
      emphasis = first;
      c0 = _mm512_loadu_si512(xrgb + emphasis);
      c1 = _mm512_loadu_si512(xrgb + emphasis + 16);
      c2 = _mm512_loadu_si512(xrgb + emphasis + 32);
      c3 = _mm512_loadu_si512(xrgb + emphasis + 48);
    }
    // The permutes read only the low five bits of each lane.
    const __m512i low = _mm512_permutex2var_epi32(c0, v, c1);
    const __m512i high = _mm512_permutex2var_epi32(c2, v, c3);
    _mm512_storeu_si512(out + i, _mm512_mask_blend_epi32(_mm512_test_epi32_mask(v, bit5), low, high));
  }
  convert_picture_plain(pic + i, n - i, xrgb, out + i);
}

bool has_permutes() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx512f");
}

}  // namespace
#endif

void convert_picture(const std::uint16_t* pic, std::size_t n, const std::uint32_t* xrgb, std::uint32_t* out) {
#ifdef KORVANE_VECTOR_PICTURE
  static const bool permutes = has_permutes();
  if (permutes) {
    convert_permute(pic, n, xrgb, out);
    return;
  }
#endif
  convert_picture_plain(pic, n, xrgb, out);
}

}  // namespace korvane
