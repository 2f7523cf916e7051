// One value per market after every frame, kept in bounded memory however long the
// run: the frames fall into columns of a width that doubles whenever there are more
// columns than the limit, and of the frames in a column only the first, the lowest,
// the highest and the last value are kept: what a line chart of that many pixel
// columns draws.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace orvalis {

class TMarketSeries {
public:
    struct TPoint {
        std::int64_t Frame = 0;
        double Value = 0.0;
        bool operator==(const TPoint&) const = default;
    };

    explicit TMarketSeries(std::size_t maxColumns = 1024);

    // Forgets every frame; the series then has markets lines.
    void Reset(std::size_t markets);
    // The values of every market after frame; frames come in increasing order.
    void Record(std::int64_t frame, std::span<const double> values);

    std::size_t MarketCount() const { return lines_.size(); }
    bool Empty() const { return columns_ == 0; }
    std::int64_t FirstFrame() const { return first_; }
    std::int64_t LastFrame() const { return last_; }
    // How many frames one column holds.
    std::int64_t ColumnWidth() const { return width_; }
    std::size_t ColumnCount() const { return columns_; }
    // Market m's kept points, in frame order.
    std::vector<TPoint> Line(std::size_t m) const;

private:
    struct TColumn {
        TPoint First, Lowest, Highest, Last;
    };
    static TColumn Merged(const TColumn& a, const TColumn& b);
    void Halve();

    std::size_t maxColumns_;
    std::int64_t width_ = 1;
    std::int64_t first_ = 0, last_ = 0;
    std::size_t columns_ = 0;
    std::vector<std::vector<TColumn>> lines_;  // per market, per column
};

}  // namespace orvalis
