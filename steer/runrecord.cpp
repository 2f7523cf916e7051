/*
 * Follows a world frame by frame and keeps its log, series, metrics and shares. Start or
 * StartLoaded resets all of it for a new world; after that BeforeFrame and AfterFrame must enclose
 * each frame, the first noting the prices the choices are made by, the second recording the
 * result. A hash of the world, compared with those of the two frames before, tells whether it
 * stands still, alternates or moves.
 */
#include "steer/runrecord.h"

#include <algorithm>
#include <bit>
#include <utility>

namespace orvalis {

namespace {

// FNV-1a over 64-bit words.
struct THash {
    std::uint64_t h = 14695981039346656037ull;
    void Add(std::uint64_t v) {
        for (int i = 0; i < 8; ++i, v >>= 8) {
            h ^= v & 0xFF;
            h *= 1099511628211ull;
        }
    }
};

}  // namespace

std::uint64_t TRunRecord::Fingerprint(const TWorld& world) {
    THash hash;
    for (const auto& m : world.MarktList) {
        // Going through uint32 stops a negative Y from sign-extending over the half that holds X.
        hash.Add(std::uint64_t(std::uint32_t(m->PositionX())) << 32 | std::uint32_t(m->PositionY()));
        hash.Add(std::uint64_t(std::uint32_t(m->Customers)));
        // The exact bits are hashed, so even the smallest price change counts as movement.
        hash.Add(std::bit_cast<std::uint64_t>(m->Price));
    }
    for (const TCell& c : world.Cells().All()) hash.Add(std::uint64_t(std::uint32_t(c.ChosenMarkt)));
    return hash.h;
}

void TRunRecord::Start(const TWorld& world, std::uint32_t seed, const TControlPositions& start) {
    log_.Start(seed, world.MarketCount(), start);
    Begin(world, 0);
    shares_.emplace(world.MarktList.size());
    shares_->Add(world);
}

void TRunRecord::StartLoaded(const TWorld& world, std::string path, std::int64_t frame,
                             const TControlPositions& start, const std::string* shares) {
    log_.StartLoaded(std::move(path), frame, int(world.MarktList.size()), start);
    Begin(world, frame);
    // Drops the shares of the previous world, so that Shares() gives null when the state brings
    // none.
    shares_.reset();
    if (!shares) return;
    shares_.emplace(world.MarktList.size());
    shares_->GoOnFrom(*shares);
}

void TRunRecord::Begin(const TWorld& world, std::int64_t frame) {
    cells_.Reset(world.MarktList.size());
    prices_.Reset(world.MarktList.size());
    metrics_.Clear();
    basis_ = pending_ = {};
    state_ = TFrameState::Unknown;
    prints_[0] = Fingerprint(world);
    // Marks prints_[1] as not yet usable; it may still hold a hash from the world before.
    printsKept_ = 1;
    frames_ = frame;
    ++generation_;
    RecordSeries(frame, world);
}

void TRunRecord::BeforeFrame(const TWorld& world, int fahrtKostPosition) {
    pending_.Valid = true;
    pending_.FahrtKostPosition = fahrtKostPosition;
    pending_.Prices.clear();
    for (const auto& m : world.MarktList) pending_.Prices.push_back(m->Price);
}

void TRunRecord::AfterFrame(std::int64_t frame, const TWorld& world) {
    frames_ = frame;
    if (shares_) shares_->Add(world);
    // Only now does the noted basis become the visible one; swapping also lets the next
    // BeforeFrame reuse the old price buffer.
    std::swap(basis_, pending_);
    RecordSeries(frame, world);
    metrics_.Record(frame, Measure(world));
    const std::uint64_t print = Fingerprint(world);
    // Standing still is tested first, since a world at rest also equals the frame before last.
    // Hashes A, B, A give Cycle2 at the third.
    if (print == prints_[0])
        state_ = TFrameState::Stable;
    else if (printsKept_ >= 2 && print == prints_[1])
        state_ = TFrameState::Cycle2;
    else
        state_ = TFrameState::Moving;
    prints_[1] = prints_[0];
    prints_[0] = print;
    printsKept_ = std::min(printsKept_ + 1, 2);
}

void TRunRecord::RecordSeries(std::int64_t frame, const TWorld& world) {
    values_.clear();
    // Customers is one above the cells recorded, so a count of 1 is stored as 0.
    for (const auto& m : world.MarktList) values_.push_back(double(m->Customers - 1));
    cells_.Record(frame, values_);
    values_.clear();
    for (const auto& m : world.MarktList) values_.push_back(m->Price);
    prices_.Record(frame, values_);
}

}  // namespace orvalis
