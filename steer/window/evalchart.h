// The evaluation window's chart: each market's share of the cells, or its price,
// over the frames since the world was built, one line per market in its colour, the
// selected market's line drawn thicker. It draws what the run's record keeps, which
// is bounded however long the run.
#pragma once

#include <QWidget>

#include <vector>

#include "platform/color.h"
#include "steer/series.h"

namespace orvalis {

class TEvalChart : public QWidget {
    Q_OBJECT
public:
    enum class TShows { Shares, Prices };

    explicit TEvalChart(QWidget* parent);

    // What to draw: the series, the markets' colours and the number of cells (the
    // whole of a share). The series must outlive the chart or be replaced.
    void SetSeries(const TMarketSeries* series, std::vector<TColor> colors, double cells, TShows shows);
    void SetSelected(int market);
    TShows Shows() const { return shows_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    const TMarketSeries* series_ = nullptr;
    std::vector<TColor> colors_;
    double cells_ = 1.0;
    TShows shows_ = TShows::Shares;
    int selected_ = -1;
};

}  // namespace orvalis
