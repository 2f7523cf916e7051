// The frame's inner loop for any x86-64 processor, one cell and market at a time.
#include <cmath>
#include <cstring>
#include <emmintrin.h>

#include "platform/pixelfill.h"

#include "steer/fast/frame_kernel.h"

namespace orvalis::kernel {

// Rounds the root of a non-negative S to the nearest integer. The halfway point above n squares to
// n * n + n + 1/4, which no integer equals, so the integer tests settle every case without ties: S
// = 6 gives 2, S = 7 gives 3. S must be small enough for n * n + n to fit 32 bits.
std::int32_t NarrowRoot(std::int32_t S) {
    std::int32_t n = std::int32_t(std::sqrt(float(S)) + 0.5f);
    if (S > n * n + n)
        ++n;
    else if (n > 0 && S <= n * n - n)
        --n;
    return n;
}

std::uint32_t FarRootNearHalf(double z, std::uint64_t S) {
    const double p = std::nearbyint(z - 0.5);
    const std::uint64_t P = std::uint64_t(p);
    // With h the halfway point, S - h * h is D - 1/4. The unsigned difference wraps when S is the
    // smaller, and the cast makes it negative. For P = 3, S = 12 gives D = 0 and the answer 3; S =
    // 13 gives D = 1 and 4.
    const std::int64_t D = std::int64_t(S - P * (P + 1));
    // h = p + 1/2 lies in [2^(e-1), 2^e).
    int e = 0;
    std::frexp(p + 0.5, &e);
    const double bound = std::ldexp((2 * p + 1) * 2049, e - 65);
    // Within the bound the root counts as a tie and goes to the even neighbour: P = 3 and P = 4
    // both give 4.
    if (std::fabs(double(D) - 0.25) <= bound) return std::uint32_t(P + (P & 1));
    return std::uint32_t(P + (D >= 1));
}

std::uint32_t FarRoot(std::uint32_t dx, std::uint32_t dy) {
    const double x = dx, y = dy;
    const double z = std::sqrt(x * x + y * y);
    const double n = std::nearbyint(z);
    if (std::fabs(z - n) <= kFarUnsure) return std::uint32_t(n);
    return FarRootNearHalf(z, std::uint64_t(dx) * dx + std::uint64_t(dy) * dy);
}

namespace {

std::uint32_t Magnitude(std::int32_t a, std::int32_t b) {
    // Widened first, as the difference may need all 32 unsigned bits: 2000000000 and -2000000000
    // lie 4000000000 apart.
    return std::uint32_t(a > b ? std::int64_t(a) - b : std::int64_t(b) - a);
}

std::int32_t WideRoot(std::int32_t dx, std::int32_t dy) {
    const double S = double(dx) * double(dx) + double(dy) * double(dy);
    return _mm_cvtsd_si32(_mm_sqrt_sd(_mm_setzero_pd(), _mm_set_sd(S)));
}

}  // namespace

std::int32_t ChooseByDoubles(const TJob& job, const double* dist) {
    double least = __builtin_inf(), second = __builtin_inf();
    std::int32_t chosen = 0;
    for (int j = 0; j < job.marketCount; ++j) {
        const double g = rule::EstimateDouble(job.price[j], job.fahrtKost, dist[j]);
        // Estimates 7, 5, 6 leave least = 5, second = 6 and chosen = 1: the old least moves down
        // to second when it is beaten.
        if (g < least) {
            second = least;
            least = g;
            chosen = j;
        } else if (g < second) {
            second = g;
        }
    }
    // -1 leaves the cell open, for the caller to settle in extended precision.
    return Certain(least, second) ? chosen : -1;
}

void RunPortable(const TJob& job) {
    const int count = job.marketCount;
    for (int row = job.rowBegin; row < job.rowEnd; ++row) {
        const std::int32_t cy = std::int32_t(GridCentre(row));
        for (int col = 0; col < job.cols; ++col) {
            const std::int32_t cx = std::int32_t(GridCentre(col));
            const std::size_t cell = std::size_t(row) * std::size_t(job.cols) + std::size_t(col);
            double* const out = job.dist[cell];
            for (int j = 0; j < count; ++j) {
                // Far markets' differences do not fit 32 bits with their signs.
                const std::int32_t dx = std::int32_t(std::uint32_t(cx) - std::uint32_t(job.marketX[j]));
                const std::int32_t dy = std::int32_t(std::uint32_t(cy) - std::uint32_t(job.marketY[j]));
                std::uint32_t n;
                if (job.kind[j] == TMarketKind::Far)
                    n = FarRoot(Magnitude(cx, job.marketX[j]), Magnitude(cy, job.marketY[j]));
                else
                    n = std::uint32_t(job.kind[j] == TMarketKind::Wide ? WideRoot(dx, dy) : NarrowRoot(dx * dx + dy * dy));
                out[j] = double(n);
            }
            job.chosen[cell] = ChooseByDoubles(job, out);
        }
    }
}

// Takes the distances in job.dist as they stand, so they must already be filled for these rows.
void ChooseKnownPortable(const TJob& job) {
    for (int row = job.rowBegin; row < job.rowEnd; ++row)
        for (int c = 0; c < job.cols; ++c) {
            const std::size_t cell = std::size_t(row) * std::size_t(job.cols) + std::size_t(c);
            job.chosen[cell] = ChooseByDoubles(job, job.dist[cell]);
        }
}

void FillPortable(std::uint32_t* p, std::size_t n, std::uint32_t value) { FillPixels(p, n, value); }

void CopyPortable(std::uint32_t* to, const std::uint32_t* from, std::size_t n) {
    std::memcpy(to, from, n * sizeof *to);
}

// Streaming stores are weakly ordered; the fence makes them visible before any store that follows
// it.
void Fence() { _mm_sfence(); }

}  // namespace orvalis::kernel
