// The frame's inner loop for any x86-64 processor, one cell and market at a time.
#include <cmath>
#include <cstring>
#include <emmintrin.h>

#include "platform/pixelfill.h"

#include "steer/fast/frame_kernel.h"

namespace orvalis::kernel {

std::int32_t NarrowRoot(std::int32_t S) {
    std::int32_t n = std::int32_t(std::sqrt(float(S)) + 0.5f);
    if (S > n * n + n)
        ++n;
    else if (n > 0 && S <= n * n - n)
        --n;
    return n;
}

namespace {

std::int32_t WideRoot(std::int32_t dx, std::int32_t dy) {
    const double S = double(dx) * double(dx) + double(dy) * double(dy);
    return _mm_cvtsd_si32(_mm_sqrt_sd(_mm_setzero_pd(), _mm_set_sd(S)));
}

}  // namespace

void RunPortable(const TJob& job) {
    const int count = job.marketCount;
    for (int row = job.rowBegin; row < job.rowEnd; ++row) {
        const std::int32_t cy = 8 * row + 4;
        for (int col = 0; col < job.cols; ++col) {
            const std::int32_t cx = 8 * col + 4;
            const std::size_t cell = std::size_t(row) * std::size_t(job.cols) + std::size_t(col);
            double* const out = job.dist[cell];
            double least = __builtin_inf(), second = __builtin_inf();
            std::int32_t chosen = 0;
            for (int j = 0; j < count; ++j) {
                const std::int32_t dx = cx - job.marketX[j], dy = cy - job.marketY[j];
                const std::int32_t n = job.wide[j] ? WideRoot(dx, dy) : NarrowRoot(dx * dx + dy * dy);
                out[j] = double(n);
                const double g = job.price[j] + job.fahrtKost * double(n);
                if (g < least) {
                    second = least;
                    least = g;
                    chosen = j;
                } else if (g < second) {
                    second = g;
                }
            }
            job.chosen[cell] = Certain(least, second) ? chosen : -1;
        }
    }
}

void FillPortable(std::uint32_t* p, std::size_t n, std::uint32_t value) { FillPixels(p, n, value); }

void CopyPortable(std::uint32_t* to, const std::uint32_t* from, std::size_t n) {
    std::memcpy(to, from, n * sizeof *to);
}

void Fence() { _mm_sfence(); }

}  // namespace orvalis::kernel
