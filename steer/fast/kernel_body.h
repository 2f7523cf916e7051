// The frame's vector kernel, written once against a lane layer L (lanes_avx2.h,
// lanes_avx512.h) and compiled once per instruction set with its own flags, each
// in its own file (frame_kernel_avx2.cpp, frame_kernel_avx512.cpp). A run of
// L::kLanes cells of one row at a time goes through the markets one by one, keeping
// each cell's least and second least cost estimate; the arithmetic of every step is
// the same on every instruction set, so that the claims of steer/fast/EXACTNESS.md
// hold for each instance. Of internal linkage: no instance may stand in for another.
#pragma once

#include <cstddef>
#include <cstdint>

#include "steer/fast/frame_kernel.h"
#include "steer/fast/kernel_bounds.h"
#include "steer/fast/kernel_roots.h"

namespace orvalis::kernel {
namespace {

// The cells' least and second least estimate, and the market of the least (as a
// float, which holds every market number the kernel sees exactly).
template <class L>
struct TBest {
    typename L::F least = L::Set(__builtin_inff());
    typename L::F second = L::Set(__builtin_inff());
    typename L::F chosen = L::Set(0.0f);

    // A market's estimates c = price + fahrtKost * distance [E 6].
    [[gnu::always_inline]] void Take(typename L::F price, typename L::F fahrtKost, typename L::F distance, int market) {
        const typename L::F c = L::Add(price, L::Mul(fahrtKost, distance));
        const typename L::M below = L::Less(c, least);
        // Each takes the second operand where one is NaN: a NaN c changes nothing [E 8].
        second = L::Min(L::Max(least, c), second);
        least = L::Min(c, least);
        chosen = L::Select(below, chosen, L::Set(float(market)));
    }
    // The chosen market where it is certain [E 7], -1 elsewhere.
    [[gnu::always_inline]] typename L::I Result() const {
        const typename L::F bound = L::Mul(least, L::Set(kMarginFloat));
        const typename L::M certain = L::Both(L::Less(bound, L::Set(kNoCostFloat)), L::Greater(second, bound));
        return L::Nearest(L::Select(certain, L::Set(-1.0f), chosen));
    }
};

// The choices of a run of `cells` cells.
template <class L>
[[gnu::always_inline]] inline void StoreChoices(std::int32_t* chosen, int cells, const TBest<L>& best) {
    if (cells == L::kLanes)
        L::StoreU(chosen, best.Result());
    else
        L::StoreFirst(chosen, std::size_t(cells), best.Result());
}

// The choices of cells [0, cells) from chosen on, all one market.
template <class L>
void ChooseAll(std::int32_t* chosen, int cells, int market) {
    const typename L::I m = L::Set(std::int32_t(market));
    int c = 0;
    for (; c + L::kLanes <= cells; c += L::kLanes) L::StoreU(chosen + c, m);
    for (; c < cells; ++c) chosen[c] = market;
}

// What a block of markets k .. k + L::kLanes - 1 holds: a far one, only near ones,
// only far ones. The first kKindBlocks blocks' are found once per job.
constexpr std::uint8_t kAnyFar = 1, kAllNear = 2, kAllFar = 4;
constexpr int kKindBlocks = 64;
inline std::uint8_t BlockKind(const TJob& job, int k, int lanes) {
    bool far = false, allFar = true, near = job.near != nullptr;
    for (int j = k; j < job.marketCount && j < k + lanes; ++j)
        far |= job.kind[j] == TMarketKind::Far, allFar &= job.kind[j] == TMarketKind::Far, near = near && job.near[j];
    return std::uint8_t((far ? kAnyFar : 0) | (near ? kAllNear : 0) | (allFar ? kAllFar : 0));
}

// What the markets of a run are measured against.
template <class L>
struct TRunJob {
    const TJob& job;
    const TRun<L>& run;
    typename L::I cx;
    std::int32_t cy;
    typename L::F fahrtKost;
    const std::uint8_t* kinds;  // BlockKind of the first kKindBlocks blocks

    std::uint8_t Kind(int k) const {
        return k / L::kLanes < kKindBlocks ? kinds[k / L::kLanes] : BlockKind(job, k, L::kLanes);
    }
    void Take(TBest<L>& best, int j, const TRoots<L>& roots) const {
        best.Take(L::Set(job.priceSingle[j]), fahrtKost, roots.single, j);
    }
};

// Market j's distances to the run's cells, start holding its root and slope at
// start's entry i where it is far.
template <class L>
[[gnu::always_inline]] inline TRoots<L> RootsOf(const TRunJob<L>& r, int j, const TFarStart<L>& start, int i) {
    const TJob& job = r.job;
    const std::int32_t mx = job.marketX[j], my = job.marketY[j];
    if (job.near != nullptr && job.near[j]) return NearRoots<L>(r.run.xSingle, float(mx), float(r.cy - my));
    if (job.kind[j] == TMarketKind::Far) return FarRootsApart(r.run, start.root[i], start.slope[i], mx, std::int64_t(r.cy) - my);
    const typename L::I dx = L::Sub(r.cx, L::Set(mx));
    const std::int32_t dy = r.cy - my;
    TRoots<L> roots;
    roots.n = job.kind[j] == TMarketKind::Narrow ? NarrowRoots<L>(L::Add(L::Mul(dx, dx), L::Set(dy * dy))) : WideRoots<L>(dx, double(dy));
    roots.single = L::FloatsOf(roots.n);
    return roots;
}

// Entries 0 .. N - 1 of n from rootsOf(i) for i below markets, each taken into
// best as market k + i; 0 past them. Unrolled, so that the block stays in registers.
template <class L, int N, class TRootsOf>
[[gnu::always_inline]] inline void MeasureEach(const TRunJob<L>& r, int k, int markets, typename L::I (&n)[N],
                                               TBest<L>& best, TRootsOf rootsOf) {
#pragma GCC unroll 16
    for (int i = 0; i < N; ++i) {
        if (i >= markets) {
            n[i] = L::Zero();
            continue;
        }
        const TRoots<L> roots = rootsOf(i);
        n[i] = roots.n;
        r.Take(best, k + i, roots);
    }
}

// Markets k .. k + markets - 1 (1 to N of them) measured from the run's cells into
// n, [market][cell], and taken into best; the entries past `markets` are 0. Whether
// one of them is far. Blocks of near markets alone (the field) and of far ones alone
// (late in a moving run) each on their own.
template <class L, int N>
[[gnu::always_inline]] inline bool MeasureBlock(const TRunJob<L>& r, int k, int markets, typename L::I (&n)[N],
                                                TBest<L>& best) {
    const TJob& job = r.job;
    const std::uint8_t kind = r.Kind(k);
    const std::int32_t *const x = job.marketX + k, *const y = job.marketY + k;
    if (kind & kAllNear) {
        MeasureEach(r, k, markets, n, best, [&](int i) __attribute__((always_inline)) {
            return NearRoots<L>(r.run.xSingle, float(x[i]), float(r.cy - y[i]));
        });
        return false;
    }
    TFarStart<L> start;
    if (kind & kAnyFar) start.Fill(r.run, r.cy, x, y, markets);
    if (kind & kAllFar) {
        MeasureEach(r, k, markets, n, best, [&](int i) __attribute__((always_inline)) {
            return FarRoots(r.run, start.root[i], start.slope[i], x[i], std::int64_t(r.cy) - y[i]);
        });
        return true;
    }
    MeasureEach(r, k, markets, n, best, [&](int i) __attribute__((always_inline)) { return RootsOf(r, k + i, start, i); });
    return kind & kAnyFar;
}

// The markets of candidates measured from the run's cells and taken into best, in
// their order, L::kLanes at a time; their distances are not kept.
template <class L>
void TakeCandidates(const TRunJob<L>& r, TMarketSet candidates, TBest<L>& best) {
    const TJob& job = r.job;
    for (int j = candidates.TakeFirst(); j >= 0;) {
        int market[L::kLanes], n = 0;
        alignas(64) std::int32_t x[L::kLanes], y[L::kLanes];
        bool far = false;
        for (; j >= 0 && n < L::kLanes; ++n, j = candidates.TakeFirst()) {
            market[n] = j, x[n] = job.marketX[j], y[n] = job.marketY[j];
            far |= job.kind[j] == TMarketKind::Far;
        }
        TFarStart<L> start;
        if (far) start.Fill(r.run, r.cy, x, y, n);
        for (int i = 0; i < n; ++i) r.Take(best, market[i], RootsOf(r, market[i], start, i));
    }
}

}  // namespace
}  // namespace orvalis::kernel

#include "steer/fast/kernel_run.h"
