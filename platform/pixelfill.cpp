#include "platform/pixelfill.h"

#include <emmintrin.h>

namespace orvalis {

void FillPixels(std::uint32_t* p, std::size_t n, std::uint32_t value) {
    // Long runs go to the processor's string store, which writes whole lines;
    // short ones to 16-byte stores (every x86-64 has SSE2).
    if (n >= 8192) {
        asm volatile("rep stosl" : "+D"(p), "+c"(n) : "a"(value) : "memory");
        return;
    }
    const __m128i v = _mm_set1_epi32(int(value));
    std::size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(p + i), v);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(p + i + 4), v);
    }
    if (i + 4 <= n) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(p + i), v);
        i += 4;
    }
    for (; i < n; ++i) p[i] = value;
}

}  // namespace orvalis
