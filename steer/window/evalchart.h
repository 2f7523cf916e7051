// The evaluation window's chart: each market's share of the cells, or its price,
// over the frames since the world was built, one line per market in its colour over
// a dark edge (light colours stand out on white), the selected market's line drawn
// thicker, and a legend of the markets that serve cells. Where a line holds more
// points than the chart has pixel columns (a long run, or a world that flips between
// two states), each column shows the span of its values as a band. The chart shows
// the whole run, the last kRecentFrames frames, or a span dragged over with the
// mouse; a double click goes back. It draws what the run's record keeps, which is
// bounded however long the run.
#pragma once

#include <QWidget>

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "platform/color.h"
#include "steer/series.h"

namespace orvalis {

class TEvalChart : public QWidget {
    Q_OBJECT
public:
    enum class TShows { Shares, Prices };
    // "letzte 500": the frames the recent view shows.
    static constexpr std::int64_t kRecentFrames = 500;

    explicit TEvalChart(QWidget* parent);

    // What to draw: the series, the markets' colours and the number of cells (the
    // whole of a share), and the cells' series for the legend. The series must outlive
    // the chart or be replaced.
    void SetSeries(const TMarketSeries* series, std::vector<TColor> colors, double cells, TShows shows,
                   const TMarketSeries* served = nullptr);
    void SetSelected(int market);
    TShows Shows() const { return shows_; }

    // The whole run, or only its last kRecentFrames frames.
    void SetRecent(bool recent);
    bool Recent() const { return recent_; }
    // A span of frames dragged over (first, last), until a double click or another
    // world; none while the chart follows the run.
    std::optional<std::pair<std::int64_t, std::int64_t>> Zoom() const { return zoom_; }
    void SetZoom(std::optional<std::pair<std::int64_t, std::int64_t>> zoom);
    // The frames the chart shows now.
    std::pair<std::int64_t, std::int64_t> ShownFrames() const;

    // The legend: the markets that serve cells in the last frame shown, in number order.
    std::vector<int> LegendMarkets() const;

    // Where the frame axis has its labels, from first to last: whole frames, each
    // once, at most maxTicks + 1 of them.
    static std::vector<std::int64_t> FrameTicks(std::int64_t first, std::int64_t last, int maxTicks);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    QRectF PlotRect() const;
    double FrameAt(double x) const;
    void PaintAxes(QPainter& p, const QRectF& plot, double top, std::int64_t first, std::int64_t last);
    void PaintLegend(QPainter& p, const QRectF& plot, const std::vector<int>& markets);

    const TMarketSeries* series_ = nullptr;
    const TMarketSeries* served_ = nullptr;
    std::vector<TColor> colors_;
    double cells_ = 1.0;
    TShows shows_ = TShows::Shares;
    int selected_ = -1;
    bool recent_ = false;
    std::optional<std::pair<std::int64_t, std::int64_t>> zoom_;
    std::optional<std::pair<double, double>> drag_;  // pixel x where it began and is now
};

}  // namespace orvalis
