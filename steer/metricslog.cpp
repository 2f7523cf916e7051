/*
 * Keeps the rows whose frame is a multiple of every_ and thins them when they outgrow the limit;
 * the newest row is also held in last_, so Rows can add it.
 */
#include "steer/metricslog.h"

#include <algorithm>

namespace orvalis {

TMetricsLog::TMetricsLog(std::size_t maxRows) : maxRows_(std::max<std::size_t>(maxRows, 1)) {}

void TMetricsLog::Clear() {
    every_ = 1;
    kept_.clear();
    latest_ = false;
}

void TMetricsLog::Record(std::int64_t frame, const TMetrics& m) {
    last_ = {frame, m};
    latest_ = true;
    if (frame % every_ != 0) return;
    kept_.push_back(last_);
    if (kept_.size() <= maxRows_) return;
    // With a limit of 4, frame 5 overflows and frames 2 and 4 stay.
    every_ *= 2;
    std::erase_if(kept_, [this](const TRow& r) { return r.Frame % every_ != 0; });
}

std::vector<TMetricsLog::TRow> TMetricsLog::Rows() const {
    std::vector<TRow> rows = kept_;
    if (latest_ && (rows.empty() || rows.back().Frame != last_.Frame)) rows.push_back(last_);
    return rows;
}

}  // namespace orvalis
