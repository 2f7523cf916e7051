/*
 * Stores one line of values per market in a limited number of columns, each covering width_ frames
 * and keeping its first, lowest, highest and last point. When the columns outgrow the limit,
 * neighbours are merged and the width doubles, so peaks survive while detail is lost. Reset sets
 * the number of lines before recording, and frames must be recorded in ascending order.
 */
#include "steer/series.h"

#include <algorithm>

namespace orvalis {

// With a limit of 0 even one column would be too many and every Record would double the width.
TMarketSeries::TMarketSeries(std::size_t maxColumns) : maxColumns_(std::max<std::size_t>(maxColumns, 2)) {}

void TMarketSeries::Reset(std::size_t markets) {
    width_ = 1;
    first_ = last_ = 0;
    columns_ = 0;
    lines_.assign(markets, {});
}

// a must be the earlier column, as its First and b's Last are taken without comparison.
TMarketSeries::TColumn TMarketSeries::Merged(const TColumn& a, const TColumn& b) {
    // The earliest of equal extremes stays.
    return {a.First, b.Lowest.Value < a.Lowest.Value ? b.Lowest : a.Lowest,
            b.Highest.Value > a.Highest.Value ? b.Highest : a.Highest, b.Last};
}

void TMarketSeries::Halve() {
    width_ *= 2;
    for (auto& line : lines_) {
        std::size_t kept = 0;
        // Works in place, since kept never overtakes c. An odd last column moves down alone: 5
        // columns become 3.
        for (std::size_t c = 0; c < line.size(); c += 2, ++kept)
            line[kept] = c + 1 < line.size() ? Merged(line[c], line[c + 1]) : line[c];
        line.resize(kept);
    }
    columns_ = lines_.empty() ? (columns_ + 1) / 2 : lines_.front().size();
}

void TMarketSeries::Record(std::int64_t frame, std::span<const double> values) {
    if (columns_ == 0) first_ = frame;
    last_ = frame;
    const std::size_t column = std::size_t((frame - first_) / width_);
    const bool opens = columns_ == 0 || column >= columns_;
    if (opens) columns_ = column + 1;
    for (std::size_t m = 0; m < lines_.size(); ++m) {
        const TPoint p{frame, m < values.size() ? values[m] : 0.0};
        auto& line = lines_[m];
        if (opens) {
            // If frames were skipped, columns passed over are filled with this same point; Line
            // drops the repeats.
            line.resize(columns_, TColumn{p, p, p, p});
            line.back() = {p, p, p, p};
            continue;
        }
        line.back() = Merged(line.back(), {p, p, p, p});
    }
    if (columns_ > maxColumns_) Halve();
}

std::vector<TMarketSeries::TPoint> TMarketSeries::Line(std::size_t m) const {
    std::vector<TPoint> out;
    for (const TColumn& c : lines_[m]) {
        TPoint keep[4] = {c.First, c.Lowest, c.Highest, c.Last};
        // One point may fill several roles; sorting by frame puts its copies side by side, so
        // comparing with the last output removes them.
        std::stable_sort(keep, keep + 4, [](const TPoint& a, const TPoint& b) { return a.Frame < b.Frame; });
        for (std::size_t k = 0; k < 4; ++k)
            if (out.empty() || keep[k].Frame != out.back().Frame) out.push_back(keep[k]);
    }
    return out;
}

}  // namespace orvalis
