/*
 * Decides before each fast frame which distances and choices carry over from the last one, and
 * sizes the frame's buffers. Each cache works as a pair: Plan compares the world with what it
 * remembers and stores the new values, and After records what the frame achieved, relying on the
 * plan still held. Shape voids both caches when the grid or market count changes.
 */
#include "steer/fast/frame_scratch.h"

#include <cstring>

#include "steer/world.h"

namespace orvalis::fast {

TDistanceCache::TPlan TDistanceCache::Plan(const TWorld& world, bool kernelWay, int rows, int cols,
                                           std::size_t markets) {
    // A different count, as after Reset, already counts as moved.
    bool still = lastX_.size() == markets;
    lastX_.resize(markets), lastY_.resize(markets);
    for (std::size_t j = 0; j < markets; ++j) {
        const TAgent& m = *world.MarktList[j];
        still &= lastX_[j] == m.PositionX() && lastY_[j] == m.PositionY();
        lastX_[j] = m.PositionX(), lastY_[j] = m.PositionY();
    }
    still_ = still;
    // Must precede the choice of plan: a copy of distances to old places may not be chosen from.
    if (!still) state_ = TState::None;
    stride_ = kernel::StreamPadding(cols);
    const std::size_t size = std::size_t(rows) * markets * stride_;
    if (!kernelWay || !still)
        plan_ = TPlan::Measure;
    else if (state_ == TState::Kept)
        plan_ = TPlan::ChooseFromKept;
    else
        plan_ = size * sizeof(float) <= kLimit ? TPlan::MeasureAndKeep : TPlan::Measure;
    // Reached on the first still frame, not while markets move. With 100 rows, 1000 markets and a
    // stride of 128 the copy takes 51,200,000 bytes, under the limit of 67,108,864.
    if (plan_ == TPlan::MeasureAndKeep) known.resize(size);
    return plan_;
}

// Plan has already dropped Kept if a market moved, so a Kept found here still matches the places,
// even when this frame only measured.
void TDistanceCache::After(bool measured) {
    if (!measured)
        state_ = TState::None;
    else if (plan_ != TPlan::Measure || state_ == TState::Kept)
        state_ = TState::Kept;
    else
        state_ = TState::Measured;
}

bool TChoiceCache::Plan(bool owes, bool still, const std::vector<double>& price, long double fahrtKost) {
    // The prices as bits: a NaN is the same as itself.
    const bool same = price_.size() == price.size() &&
                      std::memcmp(price_.data(), price.data(), price.size() * sizeof(double)) == 0 &&
                      fahrtKost_ == fahrtKost;
    takes_ = valid_ && owes && still && same;
    // Stored only after the comparison above, and also when nothing is taken, so the next frame
    // compares against this one.
    price_ = price;
    fahrtKost_ = fahrtKost;
    return takes_;
}

void TChoiceCache::After(bool owes, bool complete, bool decided, TFramePath ran) {
    valid_ = owes && complete && decided;
    // A frame that took its choices leaves the kernel of the frame that made them.
    if (!takes_) ran_ = ran;
    takes_ = false;
}

void TFrameScratch::Shape(int r, int c, std::size_t m) {
    if (r == rows && c == cols && m == markets) return;
    rows = r, cols = c, markets = m;
    cache.Reset();
    choices.Forget();
    owed.owed = false;
    known.held = false;
    known.behind = false;
    known.rowMarket.assign(std::size_t(r), -1);
    known.rowColour.assign(std::size_t(r), 0);
    known.beforeKept.assign(std::size_t(r), 0);
    const std::size_t cells = std::size_t(r) * std::size_t(c);
    dist.assign(cells, nullptr);
    cellDist.assign(cells, nullptr);
    cellDistLength.assign(cells, 0);
    chosen.assign(cells, 0);
    chosenBefore.assign(cells, 0);
    rowChosen.assign(std::size_t(r), -1);
    colourBefore.assign(cells, 0);
    known.choice.assign(cells, 0);
    known.colour.assign(cells, 0);
    marketX.assign(m, 0);
    marketY.assign(m, 0);
    price.assign(m, 0.0);
    priceSingle.assign(m, 0.0f);
    kind.assign(m, kernel::TMarketKind::Narrow);
    near.assign(m, 0);
    marketColour.assign(m, 0);
    priced.assign(m, TPriceMade{});
    for (TShare& share : shares) {
        // With 10 markets this is 40 counters between two guards of 16, 72 in all.
        share.counters.assign(4 * m + 2 * TShare::kGuard, 0);
        // The extra line leaves room for Space() to round the start up.
        share.space.assign(kernel::StreamSpace(int(m)) + kCacheLine, 0);
        share.rowDist.assign(std::size_t(c) * m, 0.0);
        share.owedDist.resize(cells);
        // Cells of one column share a place: with 3 columns and 10 markets, cell 7 points at entry
        // 10. The pointers hold only until rowDist is reallocated.
        for (std::size_t i = 0; i < cells; ++i) share.owedDist[i] = share.rowDist.data() + (i % std::size_t(c)) * m;
    }
}

}  // namespace orvalis::fast
