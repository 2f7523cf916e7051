// The frame's kernel with AVX-512: the kernel body over sixteen lanes. Built for
// that instruction set and called only where the processor has it; it shares no
// code with the rest of the program but the plain job.
#include "steer/fast/lanes_avx512.h"

#include "steer/fast/kernel_body.h"

namespace orvalis::kernel {

void RunAvx512(const TJob& job) { RunLanes<TLanesAvx512>(job); }
void ChooseKnownAvx512(const TJob& job) { ChooseKnownLanes<TLanesAvx512>(job); }
void FillAvx512(std::uint32_t* p, std::size_t n, std::uint32_t value) { FillLanes<TLanesAvx512>(p, n, value); }
void CopyAvx512(std::uint32_t* to, const std::uint32_t* from, std::size_t n) { CopyLanes<TLanesAvx512>(to, from, n); }

void StreamCopyAvx512(std::uint32_t* to, const std::uint32_t* from, std::size_t n) {
    std::size_t i = 0;
    // Pixels up to a 16-byte boundary, to a whole line, whole lines, and the rest.
    for (; i < n && (reinterpret_cast<std::uintptr_t>(to + i) & 15) != 0; ++i)
        _mm_stream_si32(reinterpret_cast<int*>(to + i), int(from[i]));
    for (; i + 4 <= n && (reinterpret_cast<std::uintptr_t>(to + i) & 63) != 0; i += 4)
        _mm_stream_si128(reinterpret_cast<__m128i*>(to + i), _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + i)));
    for (; i + 16 <= n; i += 16) _mm512_stream_si512(reinterpret_cast<__m512i*>(to + i), _mm512_loadu_si512(from + i));
    for (; i + 4 <= n; i += 4)
        _mm_stream_si128(reinterpret_cast<__m128i*>(to + i), _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + i)));
    for (; i < n; ++i) _mm_stream_si32(reinterpret_cast<int*>(to + i), int(from[i]));
}

}  // namespace orvalis::kernel
