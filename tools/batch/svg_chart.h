// Each market's share of the cells over the traced frames, kept while the run goes
// on and drawn at the end as an SVG line chart in the markets' colours.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/color.h"
#include "steer/world.h"

namespace orvalis::batch {

class TShareHistory {
public:
    // The markets' colours and the number of cells, after setup.
    explicit TShareHistory(const TWorld& world);
    // The number of cells that chose each market in the latest assignment
    // (Customers - 1; none before the first frame).
    void Record(std::int64_t frame, const TWorld& world);

    std::size_t MarketCount() const { return colors_.size(); }
    std::size_t CellCount() const { return cellCount_; }
    const std::vector<TColor>& Colors() const { return colors_; }
    const std::vector<std::int64_t>& Frames() const { return frames_; }
    // Cells of market m at the i-th recorded frame.
    std::int32_t Cells(std::size_t i, std::size_t m) const { return cells_[i * colors_.size() + m]; }

private:
    std::vector<TColor> colors_;
    std::size_t cellCount_ = 0;
    std::vector<std::int64_t> frames_;
    std::vector<std::int32_t> cells_;
};

// The chart: share in percent over the frame, one line per market, axes with
// ticks and a legend. Where several frames fall on one pixel column only the
// first, lowest, highest and last of them are drawn, which looks the same.
std::string ShareChartSvg(const TShareHistory& history);

// "#rrggbb" of a colour.
std::string HexColor(TColor c);

}  // namespace orvalis::batch
