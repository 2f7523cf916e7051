// Runs chosen whole [E 9, 10], written once for every lane layer L: bounds of the
// markets' costs over a run of cells of one row, the market that has the whole run
// where the bounds make it certain, and otherwise the markets that may be a cell's
// choice. Part of the kernel body (kernel_body.h); of internal linkage, since each
// instruction set compiles its own.
#pragma once

#include <cstdint>

#include "steer/fast/frame_kernel.h"

namespace orvalis::kernel {
namespace {

// A row's markets as the bounds of its runs take them, in blocks of L::kLanes: x,
// and dy^2 to the row, in single precision; the prices, +infinity past the last market.
template <class L>
struct TDecideRow {
    static_assert(kDecideMarkets % L::kLanes == 0);
    alignas(64) float mx[kDecideMarkets];
    alignas(64) float dy2[kDecideMarkets];
    alignas(64) float price[kDecideMarkets];
    int blocks = 0;
    TMarketSet markets;

    void Fill(const TJob& job, std::int32_t cy) {
        const int count = job.marketCount;
        blocks = (count + L::kLanes - 1) / L::kLanes;
        markets = TMarketSet::Below(count);
        for (int j = 0; j < blocks * L::kLanes; ++j) {
            const float dy = j < count ? float(cy) - float(job.marketY[j]) : 0.0f;
            mx[j] = j < count ? float(job.marketX[j]) : 0.0f;
            dy2[j] = dy * dy;
            price[j] = j < count ? job.priceSingle[j] : __builtin_inff();
        }
    }
};

// What the bounds of a run's costs tell: the market every cell of the run chooses,
// where that is certain, -1 elsewhere; and the markets that may be a cell's least or
// second least estimate below the margin: the others' estimates lie above the
// margin of every cell's least, so the cells' own tests come out the same without
// them [E 10].
struct TRunVerdict {
    int market;
    TMarketSet candidates;
};

// Lane by lane, a market's estimated cost at the least and at the greatest distance
// any cell of a run from x0 to x1 can have from it (the bounds L and U) [E 9].
template <class L>
struct TCostBounds {
    typename L::F low, high;
};
template <class L>
[[gnu::always_inline]] inline TCostBounds<L> CostBounds(typename L::F from, typename L::F to, typename L::F mx,
                                                         typename L::F dy2, typename L::F price,
                                                         typename L::F fahrtKost) {
    using F = typename L::F;
    const F zero = L::Set(0.0f);
    const F right = L::Sub(from, mx), left = L::Sub(mx, to);
    // The nearest x is x0 or x1 or the market's own; the farthest x0 or x1 (right + left <= 0).
    const F nearX = L::Max(L::Max(right, left), zero);
    const F farX = L::Sub(zero, L::Min(right, left));
    const F nearS = L::Add(L::Mul(nearX, nearX), dy2);
    const F farS = L::Add(L::Mul(farX, farX), dy2);
    const F low = L::Max(L::Sub(L::Mul(L::Sqrt(nearS), L::Set(kBoundShrink)), L::Set(kBoundReach)), zero);
    const F high = L::Add(L::Mul(L::Sqrt(farS), L::Set(kBoundGrow)), L::Set(kBoundReach));
    return {L::Add(price, L::Mul(fahrtKost, low)), L::Add(price, L::Mul(fahrtKost, high))};
}

// The bounds of the run from x0 to x1, the markets in the lanes. Without branches
// on the data.
template <class L>
TRunVerdict DecideRun(const TDecideRow<L>& d, std::int32_t x0, std::int32_t x1, typename L::F fahrtKost) {
    constexpr int kLanes = L::kLanes;
    const typename L::F from = L::Set(float(x0)), to = L::Set(float(x1));
    typename L::F lowCost[kDecideMarkets / kLanes];
    typename L::F least = L::Set(__builtin_inff());
    for (int b = 0; b < d.blocks; ++b) {
        const TCostBounds<L> c = CostBounds<L>(from, to, L::Load(d.mx + b * kLanes), L::Load(d.dy2 + b * kLanes),
                                               L::Load(d.price + b * kLanes), fahrtKost);
        lowCost[b] = c.low;
        // Min takes its second operand where one is NaN: a NaN cost is left out.
        least = L::Min(c.high, least);
    }
    const float bound = L::MinAcross(least) * kMarginFloat;
    // Every market but one must lie above the bound at its least cost; that one is
    // the market of the least greatest cost, below the bound.
    static_assert(64 % kLanes == 0, "a block's bits lie in one word");
    TMarketSet below;
    for (int b = 0; b < d.blocks; ++b) below.Add(b * kLanes, L::Bits(L::LessEqual(lowCost[b], L::Set(bound))));
    // Lanes past the last market (+infinity) are never below, but for an infinite bound.
    below.Keep(d.markets);
    const bool one = bound < kNoCostFloat && below.Count() == 1;
    TMarketSet first = below;
    return {one ? first.TakeFirst() : -1, below};
}

// The bounds of L::kLanes runs of a row at once, the runs in the lanes: the same
// arithmetic as DecideRun's, market by market, so that each run comes out as
// DecideRun would make it. Run k is cells [kLanes k, kLanes (k + 1)) from the first
// (those past the row's end left out).
template <class L>
struct TLaneRunsBounds {
    static constexpr int kLanes = L::kLanes;
    alignas(64) float lowCost[kDecideMarkets][kLanes];
    alignas(64) std::int32_t market[kLanes];
    // Each run's markets at or below its bound at their least cost.
    TMarketSet candidates[kLanes];

    void Fill(const TDecideRow<L>& d, int count, std::int32_t firstCell, std::int32_t lastX,
              typename L::F fahrtKost) {
        using F = typename L::F;
        using I = typename L::I;
        const I x0 = L::Add(L::Set(std::int32_t(GridCentre(firstCell))), L::Ramp(kLanes * kGridSpacing));
        const F from = L::FloatsOf(x0);
        const F to = L::FloatsOf(L::Min(L::Add(x0, L::Set(std::int32_t((kLanes - 1) * kGridSpacing))), L::Set(lastX)));
        F least = L::Set(__builtin_inff());
        for (int j = 0; j < count; ++j) {
            const TCostBounds<L> c =
                CostBounds<L>(from, to, L::Set(d.mx[j]), L::Set(d.dy2[j]), L::Set(d.price[j]), fahrtKost);
            L::Store(lowCost[j], c.low);
            least = L::Min(c.high, least);
        }
        const F limit = L::Mul(least, L::Set(kMarginFloat));
        // How many markets lie below the bound at their least cost, and the last of them.
        I below = L::Zero(), which = L::Set(std::int32_t(-1));
        for (TMarketSet& c : candidates) c = {};
        for (int j = 0; j < count; ++j) {
            const typename L::M is = L::LessEqual(L::Load(lowCost[j]), limit);
            below = L::Up(below, is);
            which = L::Select(is, which, L::Set(std::int32_t(j)));
            // The runs market j may serve: as a rule few, most runs having one.
            for (unsigned runs = L::Bits(is); runs != 0; runs &= runs - 1)
                candidates[__builtin_ctz(runs)].word[j / 64] |= std::uint64_t(1) << (j % 64);
        }
        const typename L::M one = L::Both(L::Equal(below, L::Set(std::int32_t(1))), L::Less(limit, L::Set(kNoCostFloat)));
        L::Store(market, L::Select(one, L::Set(std::int32_t(-1)), which));
    }
    // Run k's candidates, as DecideRun gives them.
    const TMarketSet& Candidates(int k) const { return candidates[k]; }
};

}  // namespace
}  // namespace orvalis::kernel
