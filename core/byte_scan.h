// Finding every byte of one value in a block of memory, faster than a byte-by-byte loop: the
// package locator and the byte search of the text primitives scan whole archives with it.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace onesetup {

// Calls `visit(at)` for every byte equal to `wanted` in [at, end), in order, until it returns
// false. With a candidate every few hundred bytes (as in compressed data), handing out every match
// of a block beats a scan that stops and starts again at each, and the C runtime's memchr is byte
// by byte on some systems. Where the compiler targets SSE2 (every x86-64 build) a step covers 32
// bytes; elsewhere (the 32-bit installer) a machine word, with ONESETUP_SCAN_IN_WORDS forcing that.
template <typename Visit>
void ForEachByte(const char* at, const char* end, char wanted, Visit visit) {
#if defined(__SSE2__) && !defined(ONESETUP_SCAN_IN_WORDS)
  const __m128i pattern = _mm_set1_epi8(wanted);
  while (end - at >= 32) {
    __m128i low = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
    __m128i high = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at + 16));
    uint32_t found = static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(low, pattern))) |
                     static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(high, pattern))) << 16;
    for (; found != 0; found &= found - 1)
      if (!visit(at + std::countr_zero(found))) return;
    at += 32;
  }
#else
  // In (word ^ pattern) a byte is zero exactly where `wanted` is. This form of the zero-byte test
  // lets no borrow run between bytes, so it sets the high bit of just those bytes: each set bit is
  // a real match, the lowest the first in memory.
  static_assert(std::endian::native == std::endian::little, "the lowest set bit must be the first byte");
  using Word = size_t;
  constexpr Word ones = ~Word{0} / 0xFF;
  constexpr Word lows = ones * 0x7F;
  const Word pattern = ones * static_cast<unsigned char>(wanted);
  while (static_cast<size_t>(end - at) >= sizeof(Word)) {
    Word word;
    std::memcpy(&word, at, sizeof word);
    Word x = word ^ pattern;
    Word found = ~(((x & lows) + lows) | x | lows);
    for (; found != 0; found &= found - 1)
      if (!visit(at + std::countr_zero(found) / 8)) return;
    at += sizeof(Word);
  }
#endif
  for (; at < end; ++at)
    if (*at == wanted && !visit(at)) return;
}

// The first byte equal to `wanted` in [at, end), or `end`.
inline const char* FirstByte(const char* at, const char* end, char wanted) {
  const char* found = end;
  ForEachByte(at, end, wanted, [&](const char* match) {
    found = match;
    return false;
  });
  return found;
}

}  // namespace onesetup
