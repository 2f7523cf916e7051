// The metrics of a run's frames, in bounded memory: every frame while the run is
// short; once more rows are kept than the limit, only every K-th frame, K doubling
// each time, and always the latest frame. Its rows are then those a batch run of as
// many frames writes with --metrics --every K.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "steer/metrics.h"

namespace orvalis {

class TMetricsLog {
public:
    struct TRow {
        std::int64_t Frame = 0;
        TMetrics Metrics;
    };

    explicit TMetricsLog(std::size_t maxRows = 4096);

    void Clear();
    // The metrics after frame; frames 1, 2, 3 ... in turn.
    void Record(std::int64_t frame, const TMetrics& m);

    std::int64_t Every() const { return every_; }
    bool Empty() const { return !latest_; }
    // The latest frame's metrics; only when not Empty.
    const TRow& Latest() const { return last_; }
    // Every Every()-th frame and the latest one, in frame order.
    std::vector<TRow> Rows() const;

private:
    std::size_t maxRows_;
    std::int64_t every_ = 1;
    std::vector<TRow> kept_;  // the frames that are multiples of every_
    TRow last_;
    bool latest_ = false;
};

}  // namespace orvalis
