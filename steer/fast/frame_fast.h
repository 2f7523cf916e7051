// Which code runs the inner loop of the frame. Every path gives the same results
// bit for bit; they differ only in the processor instructions they use. The frame
// takes the best one the processor supports, unless told otherwise.
#pragma once

#include <cstdint>

namespace orvalis {

enum class TFramePath : std::uint8_t {
    Portable,  // any x86-64 (SSE2)
    Avx2,      // AVX2
    Avx512,    // AVX-512 F, BW, DQ and VL
};

const char* FramePathName(TFramePath path);
bool FramePathSupported(TFramePath path);
// The best path of this processor.
TFramePath BestFramePath();
// The path frames use now. At first it is the one the environment variable
// ORVALIS_FRAME_PATH names ("portable", "avx2", "avx512") if the processor has it,
// the best one otherwise. SetFramePath chooses another; a path the processor lacks
// is refused (false) and changes nothing.
TFramePath ActiveFramePath();
bool SetFramePath(TFramePath path);

// How many threads a frame uses: 0 lets the frame choose (one, or on a processor
// with two cores or more and a grid of 2048 cells or more, whichever trial frames
// now and then find faster), 1 and 2 fix it. At first it is what the environment
// variable ORVALIS_FRAME_THREADS says ("1" or "2"), or 0. Results never depend on it.
int FrameThreads();
void SetFrameThreads(int threads);

// Whether the AVX-512 kernel writes the distances past the caches: 0 lets the frame
// choose (where they need 8 MiB or more), 1 and -1 force it on and off (for tests
// and benchmarks). Results never depend on it.
int FrameStreaming();
void SetFrameStreaming(int streaming);

}  // namespace orvalis
