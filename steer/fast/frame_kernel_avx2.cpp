// The frame's kernel with AVX2: the kernel body over eight lanes. Built for that
// instruction set and called only where the processor has it; it shares no code
// with the rest of the program but the plain job.
#include "steer/fast/lanes_avx2.h"

#include "steer/fast/kernel_body.h"

namespace orvalis::kernel {

void RunAvx2(const TJob& job) { RunLanes<TLanesAvx2>(job); }
void ChooseKnownAvx2(const TJob& job) { ChooseKnownLanes<TLanesAvx2>(job); }
void FillAvx2(std::uint32_t* p, std::size_t n, std::uint32_t value) { FillLanes<TLanesAvx2>(p, n, value); }
void CopyAvx2(std::uint32_t* to, const std::uint32_t* from, std::size_t n) { CopyLanes<TLanesAvx2>(to, from, n); }

}  // namespace orvalis::kernel
