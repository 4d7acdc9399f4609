// Inside the streams: the interrupt checks that reading and writing make, the decoding that keeps
// undecodable bytes and the narrowing of ASCII, shared by the codecs, the input, the line writer
// and the exit path.
#pragma once

#include <sys/types.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <bit>
#include <cstddef>
#include <string_view>

#include "TextStream.hpp"

using tavik::Text;

namespace TextStream::detail {

// Throws Interrupted when an interrupt signal has arrived.
void throwIfInterrupted();
// read(), waited in with the interrupt handler ending the process at once; retried on EINTR.
ssize_t readRetrying(int fd, char* buffer, std::size_t size);

// Decodes bytes keeping each undecodable byte b as the character U+DC00 + b.
Text decodeKeeping(Decoder& decoder, std::string_view bytes);

// Narrows the run of ASCII characters at the start of c[0..n) to bytes at `to` and returns its
// length. It stores whole groups of 16, so `to` needs room for n bytes.
inline std::size_t narrowAscii(const char32_t* c, std::size_t n, char* to) {
  std::size_t i = 0;
#if defined(__SSE2__)
  const __m128i zero = _mm_setzero_si128();
  const __m128i nonAsciiBits = _mm_set1_epi32(~0x7F);
  auto isAscii = [&](__m128i x) { return _mm_cmpeq_epi32(_mm_and_si128(x, nonAsciiBits), zero); };
  for (; i + 16 <= n; i += 16) {
    const auto* from = reinterpret_cast<const __m128i*>(c + i);
    __m128i a = _mm_loadu_si128(from), b = _mm_loadu_si128(from + 1);
    __m128i d = _mm_loadu_si128(from + 2), e = _mm_loadu_si128(from + 3);
    __m128i bytes = _mm_packus_epi16(_mm_packs_epi32(a, b), _mm_packs_epi32(d, e));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(to + i), bytes);
    __m128i ascii = _mm_packs_epi16(_mm_packs_epi32(isAscii(a), isAscii(b)),
                                    _mm_packs_epi32(isAscii(d), isAscii(e)));
    if (unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(ascii)); mask != 0xFFFF) {
      return i + static_cast<std::size_t>(std::countr_one(mask));
    }
  }
#endif
  for (; i < n && c[i] < 0x80; ++i) to[i] = static_cast<char>(c[i]);
  return i;
}

}  // namespace TextStream::detail
