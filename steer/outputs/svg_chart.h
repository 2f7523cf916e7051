// Each market's share of the cells over the traced frames, kept while the run goes
// on and drawn at the end as an SVG line chart in the markets' colours.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/color.h"
#include "steer/world.h"

namespace orvalis {

// The history keeps, for every pixel column of the chart and every market, only
// the points the chart draws there: of the frames that fall on the column, the
// first, the lowest, the highest and the last. Its memory does not grow with the
// run's length.
class TShareHistory {
public:
    struct TPoint {
        std::int64_t Frame;
        std::int32_t Cells;
    };

    // The markets' colours and the number of cells, after setup. lastFrame is the
    // last frame that will be recorded: the chart's right end.
    TShareHistory(const TWorld& world, std::int64_t lastFrame);
    // The number of cells that chose each market in the latest assignment
    // (Customers - 1; none before the first frame). Frames come in increasing
    // order, none after lastFrame; the first one is the chart's left end.
    void Record(std::int64_t frame, const TWorld& world);
    // The same with the counts given, one per market.
    void Record(std::int64_t frame, const std::vector<std::int32_t>& counts);

    std::size_t MarketCount() const { return colors_.size(); }
    std::size_t CellCount() const { return cellCount_; }
    const std::vector<TColor>& Colors() const { return colors_; }
    bool Empty() const { return !recorded_; }
    std::int64_t FirstFrame() const { return firstFrame_; }
    std::int64_t LastFrame() const { return recorded_ ? lastFrame_ : firstFrame_; }
    // Market m's points to draw, in frame order.
    std::vector<TPoint> Line(std::size_t m) const;

private:
    // The points of one market on the column being recorded.
    struct TColumn {
        TPoint First, Lowest, Highest, Last;
    };
    static void AppendColumn(const TColumn& column, std::vector<TPoint>& line);
    void CloseColumn();

    std::vector<TColor> colors_;
    std::size_t cellCount_ = 0;
    std::int64_t firstFrame_ = 0;
    std::int64_t lastFrame_;
    bool recorded_ = false;
    double column_ = 0;            // the pixel column being recorded
    std::vector<TColumn> open_;    // per market, on that column
    std::vector<std::vector<TPoint>> lines_;  // per market, the columns before it
    std::vector<std::int32_t> counts_;
};

// The x of a frame on a chart from firstFrame to lastFrame, whose pixel column is
// its floor.
double ChartX(std::int64_t frame, std::int64_t firstFrame, std::int64_t lastFrame);

// The chart: share in percent over the frame, one line per market, axes with
// ticks and a legend. Where several frames fall on one pixel column only the
// first, lowest, highest and last of them are drawn, which looks the same.
std::string ShareChartSvg(const TShareHistory& history);

// The chart's words: the batch tool's English, the window's German.
struct TChartWords {
    std::string Title = "Share of the cells per market";
    std::string Frame = "frame";
    std::string Share = "share of the cells";
    std::string Market = "market";
};

// What the chart draws: the markets' colours, the number of cells, the frames at its
// two ends and each market's points in frame order (none at all for an empty chart).
struct TShareLines {
    std::vector<TColor> Colors;
    std::size_t CellCount = 0;
    std::int64_t FirstFrame = 0, LastFrame = 0;
    std::vector<std::vector<TShareHistory::TPoint>> Lines;
    TChartWords Words;
};
std::string ShareChartSvg(const TShareLines& lines);
// The chart of history in the given words.
std::string ShareChartSvg(const TShareHistory& history, const TChartWords& words);

// "#rrggbb" of a colour.
std::string HexColor(TColor c);

}  // namespace orvalis
