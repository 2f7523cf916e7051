// The distances of a run of cells of one row to a market, written once for every
// lane layer L (lanes_avx2.h, lanes_avx512.h): L::kLanes cells at a time, each kind of
// market by its own arithmetic [E 1-4]. Part of the kernel body (kernel_body.h); of
// internal linkage, since each instruction set compiles its own.
#pragma once

#include <cstddef>
#include <cstdint>

#include "steer/fast/frame_kernel.h"

namespace orvalis::kernel {
namespace {

// A run of cells: their x, in single precision, and as doubles less the run's middle x
// (in two halves of the lanes).
template <class L>
struct TRun {
    static constexpr int kLanes = L::kLanes;
    static_assert(kLanes <= kMaxRunCells);
    std::int64_t mid = 0;
    typename L::F xSingle;
    typename L::D t[2];
    alignas(64) std::int32_t x[kLanes];

    TRun(typename L::I cx, std::int32_t firstX)
        : mid(std::int64_t(firstX) + kGridSpacing / 2 * (kLanes - 1)), xSingle(L::FloatsOf(cx)) {
        L::Store(x, cx);
        const typename L::D m = L::SetD(double(mid));
        for (int h = 0; h < 2; ++h) t[h] = L::Sub(L::DoublesOf(cx, h), m);
    }
};

// Distances as whole numbers (unsigned) and as floats.
template <class L>
struct TRoots {
    typename L::I n;
    typename L::F single;
};

// Nearest whole roots of S, 0 <= S <= 2^29 [E 1]: the single root rounded, then
// one up where S > n^2 + n and one down where S <= n^2 - n (n > 0).
template <class L>
[[gnu::always_inline]] inline typename L::I NarrowRoots(typename L::I S) {
    const typename L::I n = L::Nearest(L::Sqrt(L::FloatsOf(S)));
    const typename L::I nn = L::Mul(n, n);
    const typename L::M up = L::Greater(S, L::Add(nn, n));
    const typename L::M down = L::ButNot(L::Greater(n, L::Zero()), L::Greater(S, L::Sub(nn, n)));
    return L::Down(L::Up(n, up), down);
}

// Nearest whole roots of dx^2 + dy^2 formed exactly in double precision [E 3].
template <class L>
[[gnu::always_inline]] inline typename L::I WideRoots(typename L::I dx, double dy) {
    typename L::D root[2];
    for (int h = 0; h < 2; ++h) {
        const typename L::D x = L::DoublesOf(dx, h);
        root[h] = L::Sqrt(L::Add(L::Mul(x, x), L::SetD(dy * dy)));
    }
    return L::Nearest(root[0], root[1]);
}

// Distances to a near market [E 2]: the single-precision root rounded, with no
// correction.
template <class L>
[[gnu::always_inline]] inline TRoots<L> NearRoots(typename L::F x, float marketX, float dy) {
    const typename L::F dx = L::Sub(x, L::Set(marketX));
    const typename L::F S = L::Add(L::Mul(dx, dx), L::Set(dy * dy));
    const typename L::F single = L::Round(L::Sqrt(S));
    return {L::Truncated(single), single};
}

// The lanes of roots whose estimate z lies near a half-integer, measured exactly [E 4.3].
template <class L>
[[gnu::noinline, gnu::cold]] void FarNearHalf(TRoots<L>& roots, const typename L::D (&z)[2], unsigned unsure,
                                              const TRun<L>& run, std::int64_t mx, std::int64_t dy) {
    constexpr int kLanes = L::kLanes;
    alignas(64) std::int32_t out[kLanes];
    alignas(64) double estimate[kLanes];
    alignas(64) float single[kLanes];
    L::Store(out, roots.n);
    L::Store(estimate, z[0]);
    L::Store(estimate + kLanes / 2, z[1]);
    for (int i = 0; i < kLanes; ++i) {
        if (unsure >> i & 1) {
            const std::uint64_t ax = std::uint64_t(run.x[i] > mx ? run.x[i] - mx : mx - run.x[i]);
            const std::uint64_t ay = std::uint64_t(dy < 0 ? -dy : dy);
            out[i] = std::int32_t(FarRootNearHalf(estimate[i], ax * ax + ay * ay));
        }
        single[i] = float(double(std::uint32_t(out[i])));
    }
    roots.n = L::Load(out);
    roots.single = L::Load(single);
}

// Distances to a far market, as the model measures them: from the root and its slope
// at the run's middle [E 4.1], by a product and a sum (no fused multiply-add), the
// lanes sure of their rounding [E 4.2] rounded and the others measured exactly.
template <class L>
[[gnu::always_inline]] inline TRoots<L> FarRoots(const TRun<L>& run, double root, double slope, std::int64_t mx,
                                                 std::int64_t dy) {
    constexpr int kHalf = L::kLanes / 2;
    const typename L::D k = L::SetD(slope), base = L::SetD(root);
    const typename L::D magic = L::SetD(0x1.8p52), unsure = L::SetD(kFarUnsure);
    typename L::D z[2], whole[2], q[2];
    unsigned sure = 0;
    for (int h = 0; h < 2; ++h) {
        z[h] = L::Add(L::Mul(k, run.t[h]), base);
        // z rounded to a whole number, which the low 32 bits of q hold.
        q[h] = L::Add(z[h], magic);
        whole[h] = L::Sub(q[h], magic);
        sure |= L::LessEqualBits(L::Abs(L::Sub(z[h], whole[h])), unsure) << (kHalf * h);
    }
    TRoots<L> roots{L::LowWords(q[0], q[1]), L::FloatsOf(whole[0], whole[1])};
    constexpr unsigned kAll = (1u << L::kLanes) - 1u;
    if (sure != kAll) FarNearHalf(roots, z, ~sure & kAll, run, mx, dy);
    return roots;
}

// FarRoots out of line, for blocks that mix far markets with others.
template <class L>
[[gnu::noinline]] TRoots<L> FarRootsApart(const TRun<L>& run, double root, double slope, std::int64_t mx,
                                          std::int64_t dy) {
    return FarRoots(run, root, slope, mx, dy);
}

// The root and its slope at the run's middle for each of `count` markets (at most
// L::kLanes) from `x` and `y`; used for the far ones only.
template <class L>
struct TFarStart {
    alignas(64) double root[L::kLanes];
    alignas(64) double slope[L::kLanes];

    void Fill(const TRun<L>& run, std::int32_t cy, const std::int32_t* x, const std::int32_t* y, int count) {
        const typename L::I mx = L::LoadFirst(x, std::size_t(count)), my = L::LoadFirst(y, std::size_t(count));
        const typename L::D mid = L::SetD(double(run.mid)), row = L::SetD(double(cy));
        for (int h = 0; h < 2; ++h) {
            const typename L::D dx = L::Sub(mid, L::DoublesOf(mx, h));
            const typename L::D dy = L::Sub(row, L::DoublesOf(my, h));
            // At least 1, so that no other market's lane divides by 0; a far one's is far more.
            const typename L::D S = L::Max(L::Add(L::Mul(dx, dx), L::Mul(dy, dy)), L::SetD(1.0));
            const typename L::D r = L::Sqrt(S);
            L::Store(root + L::kLanes / 2 * h, r);
            L::Store(slope + L::kLanes / 2 * h, L::Div(dx, r));
        }
    }
};

}  // namespace
}  // namespace orvalis::kernel
