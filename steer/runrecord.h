// Everything the evaluation window shows of a run since its world was built, kept
// frame by frame whether the window is open or not, in bounded memory: the log of
// the start and the control changes, each market's cells and price, the metrics,
// what the last frame's choices were made by, and how the last frame relates to the
// two before it. Besides, for a saved state, every frame's shares, a few bytes a
// frame that changed anything. It reads the world and never writes it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "steer/readout.h"
#include "steer/metricslog.h"
#include "steer/runlog.h"
#include "steer/series.h"
#include "steer/share_series.h"
#include "steer/world.h"

namespace orvalis {

class TRunRecord {
public:
    // The world was just built from seed, with the controls at start.
    void Start(const TWorld& world, std::uint32_t seed, const TControlPositions& start);
    // The world was just loaded from the state file at path, saved after frame frame,
    // with the shares of the frames up to it where the state has them.
    void StartLoaded(const TWorld& world, std::string path, std::int64_t frame, const TControlPositions& start,
                     const std::string* shares = nullptr);
    // A frame is about to run with the transport cost at this position.
    void BeforeFrame(const TWorld& world, int fahrtKostPosition);
    // That frame ran; it is the frame-th since the world was built.
    void AfterFrame(std::int64_t frame, const TWorld& world);
    // A control was set between frames, after framesRun frames.
    void Change(std::int64_t framesRun, TRunControl control, int value) { log_.Change(framesRun, control, value); }

    const TRunLog& Log() const { return log_; }
    // Per market: the cells it serves, and its price.
    const TMarketSeries& Cells() const { return cells_; }
    const TMarketSeries& Prices() const { return prices_; }
    const TMetricsLog& Metrics() const { return metrics_; }
    const TChoiceBasis& Basis() const { return basis_; }
    TFrameState State() const { return state_; }
    std::int64_t FramesRun() const { return frames_; }
    // Every frame's shares since the setup, for a saved state; none where the world
    // was loaded from a state without them.
    const TShareSeries* Shares() const { return shares_ ? &*shares_ : nullptr; }
    // Counts the worlds built: a view that sees it change starts over.
    std::uint64_t Generation() const { return generation_; }

private:
    void Begin(const TWorld& world, std::int64_t frame);
    void RecordSeries(std::int64_t frame, const TWorld& world);
    static std::uint64_t Fingerprint(const TWorld& world);

    TRunLog log_;
    std::optional<TShareSeries> shares_;
    TMarketSeries cells_, prices_;
    TMetricsLog metrics_;
    TChoiceBasis basis_, pending_;
    TFrameState state_ = TFrameState::Unknown;
    std::uint64_t prints_[2] = {0, 0};  // the last frame's and the one's before
    int printsKept_ = 0;
    std::int64_t frames_ = 0;
    std::uint64_t generation_ = 0;
    std::vector<double> values_;
};

}  // namespace orvalis
