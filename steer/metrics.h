// What a run has come to after a frame, in a few numbers: how many markets still
// serve cells, which serves the most and its share, the concentration of the cells
// over the markets and the mean price the cells pay at their market.
#pragma once

#include <cstdint>

#include "steer/world.h"

namespace orvalis {

struct TMetrics {
    std::int32_t Survivors = 0;  // markets that serve at least one cell
    std::int32_t TopMarket = 0;  // the lowest index among those that serve the most cells
    double TopShare = 0.0;       // the most cells of one market / all cells
    double Hhi = 0.0;            // sum of the squared cell counts / squared number of cells
    double MeanPrice = 0.0;      // sum of price x cells, in extended precision, / cells

    bool operator==(const TMetrics&) const = default;
};

// The metrics of the latest assignment: market i serves Customers - 1 cells (a
// market counts itself once). Before the first frame every count is 0.
TMetrics Measure(const TWorld& world);

// The column names of the metrics, comma-separated, in the order of TMetrics.
inline constexpr const char* kMetricsColumns = "survivors,top_market,top_share,hhi,mean_price";

// Which frames a measured run records: every every-th frame and the last one of
// frames; a run that stops early records the frame it stops after as well.
inline bool MeasuredFrame(std::int64_t frame, std::int64_t every, std::int64_t frames) {
    return frame % every == 0 || frame == frames;
}

// Whether a run that stops at stopSurvivors (negative: never) ends after a frame
// with these metrics.
inline bool StopsAfter(const TMetrics& m, std::int64_t stopSurvivors) {
    return stopSurvivors >= 0 && m.Survivors <= stopSurvivors;
}

}  // namespace orvalis
