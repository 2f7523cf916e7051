// Every frame's number of cells per market since the setup, kept compactly: what a
// saved state carries of the run so far, so that a run loaded from it can draw the
// share chart of the whole run.
//
// The bytes: per frame either an unsigned LEB128 0 followed by each market's change
// of its count since the frame before (zigzag LEB128; the setup's from 0), or an
// unsigned LEB128 n > 0 for n frames that repeat the one before.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "steer/world.h"

namespace orvalis {

class TShareSeries {
public:
    // The most bytes a series may hold: a state reader accepts no more. A series that
    // would grow past its limit is dropped (Kept() false), so that a state saved
    // from its run says it has no history, and still loads.
    static constexpr std::size_t kMaxBytes = std::size_t(256) << 20;

    explicit TShareSeries(std::size_t markets, std::size_t limit = kMaxBytes) : last_(markets, 0), limit_(limit) {}

    // The counts after the next frame (the first: after the setup): each market's
    // Customers - 1.
    void Add(const TWorld& world);
    // frames more frames that repeat the last one.
    void Repeat(std::int64_t frames);
    // Goes on from the bytes of an earlier series of as many markets (checked by Read).
    void GoOnFrom(std::string_view bytes);

    std::int64_t Frames() const { return frames_; }
    bool Kept() const { return kept_; }
    // The series' bytes (empty once it is no longer kept).
    std::string Bytes() const;

    // The counts of the frames of bytes, from frame 0 on, to each, for the frames from
    // first to last that have them; empty if they are exactly frames frames of markets
    // counts from 0 to cells, otherwise what is wrong.
    using TEach = std::function<void(std::int64_t first, std::int64_t last, const std::vector<std::int32_t>& counts)>;
    static std::string Read(std::string_view bytes, std::size_t markets, std::int64_t frames, std::int32_t cells,
                            const TEach& each = {});

private:
    void Changed(const std::vector<std::int32_t>& counts);
    void FlushRepeats();
    // Drops the series once its bytes pass the limit.
    void Bound();

    std::string bytes_;
    std::vector<std::int32_t> last_, now_;
    std::int64_t frames_ = 0;
    std::int64_t repeats_ = 0;  // repeated frames not yet in bytes_
    std::size_t limit_;
    bool kept_ = true;
};

}  // namespace orvalis
