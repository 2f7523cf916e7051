/*
 * Draws market series as lines or bands over a frame axis and turns mouse drags into a zoom. The
 * setters store what to show and queue a repaint; paintEvent then takes the frame range from
 * ShownFrames and the area from PlotRect, and paints the axes, the lines, the dragged span and the
 * legend in that order. The mouse handlers go the other way, from pixels to frames through
 * FrameAt, which uses the same range and area, so a drag selects what is on the screen. The series
 * are held by pointer and read again at each paint.
 */
#include "steer/window/evalchart.h"

#include <QLocale>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <map>

namespace orvalis {

namespace {

// The left margin holds the value labels and the bottom one the tick marks and frame numbers; the
// legend's width comes off the right side in addition to kRight.
constexpr int kLeft = 46, kTop = 8, kRight = 10, kBottom = 22;
// The legend's rows: a swatch and the market's number.
constexpr int kLegendRow = 14, kLegendWidth = 44;
// A drag shorter than this many pixels is a click.
constexpr double kLeastDrag = 4;

QColor QtColor(TColor c) { return QColor(GetRValue(c), GetGValue(c), GetBValue(c)); }
// The edge under every line and swatch.
const QColor kEdge(0x30, 0x30, 0x30, 150);

// A step of 1, 2 or 5 times a power of ten that gives at most maxTicks steps.
double TickStep(double span, int maxTicks) {
    // Tries 1, 2 and 5 times each power of ten from the smallest up and takes the first that fits.
    // For a span of 450 and at most 5 steps, 50 would give 9 steps, so the answer is 100, with
    // 4.5.
    double step = 1e-6;
    while (true) {
        for (double f : {1.0, 2.0, 5.0})
            if (span / (step * f) <= maxTicks) return step * f;
        step *= 10;
    }
}

}  // namespace

std::vector<std::int64_t> TEvalChart::FrameTicks(std::int64_t first, std::int64_t last, int maxTicks) {
    // Frames are whole: the step is at least one frame, so that no label repeats.
    const double span = double(std::max<std::int64_t>(last - first, 1));
    // A short span can yield a fraction: 3 frames with 10 ticks allowed give a step of 0.5, which
    // truncates to 0 and is raised to 1. A step of 0 would divide by zero below and never end the
    // loop.
    const auto step = std::max<std::int64_t>(1, std::int64_t(TickStep(span, maxTicks)));
    std::vector<std::int64_t> ticks;
    // Rounds the start up to a multiple of the step: from frame 130 with a step of 100 the first
    // tick is (130 + 99) / 100 * 100 = 200. A negative start counts as 0.
    for (std::int64_t f = (std::max<std::int64_t>(first, 0) + step - 1) / step * step; f <= last; f += step)
        ticks.push_back(f);
    return ticks;
}

TEvalChart::TEvalChart(QWidget* parent) : QWidget(parent) {
    // At this size the plot is still 140 pixels wide and 110 high once the margins and the legend
    // are taken off.
    setMinimumSize(240, 140);
    // paintEvent fills the whole widget with white first, so Qt need not paint a background.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setToolTip(QStringLiteral("Ziehen mit der Maus vergrößert einen Abschnitt; ein Doppelklick zeigt wieder alles"));
}

void TEvalChart::SetSeries(const TMarketSeries* series, std::vector<TColor> colors, double cells, TShows shows,
                           const TMarketSeries* served) {
    // An empty series means a run that is starting over, where the frames of an old zoom no longer
    // apply.
    if (series && series->Empty()) zoom_.reset();
    series_ = series;
    // Share series hold cell counts, so they can serve as the legend's source too. Prices cannot:
    // without a served series their chart has no legend.
    served_ = served ? served : (shows == TShows::Shares ? series : nullptr);
    colors_ = std::move(colors);
    // Shares are divided by this number, so it is kept at 1 or more.
    cells_ = std::max(cells, 1.0);
    shows_ = shows;
    update();
}

void TEvalChart::SetSelected(int market) {
    if (market == selected_) return;
    selected_ = market;
    update();
}

void TEvalChart::SetRecent(bool recent) {
    recent_ = recent;
    // A zoom takes precedence over the recent view in ShownFrames, so it has to go for the choice
    // to show.
    zoom_.reset();
    update();
}

void TEvalChart::SetZoom(std::optional<std::pair<std::int64_t, std::int64_t>> zoom) {
    zoom_ = zoom;
    update();
}

std::pair<std::int64_t, std::int64_t> TEvalChart::ShownFrames() const {
    std::int64_t first = 0, last = 1;
    if (series_ && !series_->Empty()) {
        first = series_->FirstFrame();
        // The range spans at least one frame, because the pixel mapping divides by last - first; a
        // run with only frame 0 is shown as 0 to 1.
        last = std::max(series_->LastFrame(), first + 1);
    }
    // The zoom is cut to the frames the run has, and an end equal to its start is moved one frame
    // on.
    if (zoom_) return {std::max(first, zoom_->first), std::min(last, std::max(zoom_->second, zoom_->first + 1))};
    // A run up to frame 1200 shows 700 to 1200; one shorter than kRecentFrames is shown whole.
    if (recent_) first = std::max(first, last - kRecentFrames);
    return {first, last};
}

std::vector<int> TEvalChart::LegendMarkets() const {
    std::vector<int> out;
    if (!served_ || served_->Empty()) return out;
    const std::int64_t last = ShownFrames().second;
    for (std::size_t m = 0; m < served_->MarketCount(); ++m) {
        // Ends up as the value of the last point at or before the last frame shown, which relies
        // on the points being in frame order. With 12 cells at frame 100 and 0 at frame 200, a
        // view ending at 150 lists the market and one ending at 200 does not. A market without a
        // point by then stays at 0 and is left out.
        double value = 0;
        for (const auto& pt : served_->Line(m))
            if (pt.Frame <= last) value = pt.Value;
        if (value > 0) out.push_back(int(m));
    }
    return out;
}

QRectF TEvalChart::PlotRect() const {
    // Kept at least one pixel in each direction, since FrameAt divides by the width.
    return QRectF(kLeft, kTop, std::max(1, width() - kLeft - kRight - kLegendWidth),
                  std::max(1, height() - kTop - kBottom));
}

double TEvalChart::FrameAt(double px) const {
    const QRectF plot = PlotRect();
    const auto [first, last] = ShownFrames();
    // With the plot starting at pixel 46, 400 wide and showing frames 0 to 1000, pixel 146 gives
    // frame 250. Positions beside the plot count as its nearest edge.
    return double(first) + double(last - first) * std::clamp((px - plot.left()) / plot.width(), 0.0, 1.0);
}

void TEvalChart::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) drag_ = std::pair{event->position().x(), event->position().x()};
    QWidget::mousePressEvent(event);
}

void TEvalChart::mouseMoveEvent(QMouseEvent* event) {
    if (drag_) {
        drag_->second = event->position().x();
        update();
    }
    QWidget::mouseMoveEvent(event);
}

void TEvalChart::mouseReleaseEvent(QMouseEvent* event) {
    if (drag_ && event->button() == Qt::LeftButton) {
        const double start = drag_->first, end = event->position().x();
        // Sorted, so that a drag to the left works like one to the right.
        const double a = std::min(start, end), b = std::max(start, end);
        drag_.reset();
        if (b - a >= kLeastDrag) {
            // Rounded outwards so that partly covered frames are included: 250.3 to 410.6 becomes
            // 250 to 411. Inside a zoom this narrows it further, as FrameAt works on the frames
            // now shown.
            const auto from = std::int64_t(std::floor(FrameAt(a))), to = std::int64_t(std::ceil(FrameAt(b)));
            // A drag that stays in one margin has both ends on the same frame and leaves the zoom
            // as it was.
            if (to > from) zoom_ = std::pair{from, to};
        }
        update();
    }
    QWidget::mouseReleaseEvent(event);
}

void TEvalChart::mouseDoubleClickEvent(QMouseEvent* event) {
    // The release that follows a double click finds no drag and so cannot set a new zoom.
    drag_.reset();
    zoom_.reset();
    update();
    QWidget::mouseDoubleClickEvent(event);
}

namespace {

// One market's points as the chart draws them: a line where it has room, otherwise,
// column by column, the span of the values that fall on a pixel column as a band.
struct TShape {
    QPolygonF Points;
    bool Band = false;
};

TShape Shape(const std::vector<QPointF>& points, double plotWidth) {
    TShape shape;
    // Up to one point per pixel of width the points are kept as they are; beyond that they are
    // merged by column.
    if (double(points.size()) <= plotWidth) {
        for (const QPointF& p : points) shape.Points << p;
        return shape;
    }
    // Per pixel column the highest and lowest point.
    std::map<int, std::pair<double, double>> columns;
    for (const QPointF& p : points) {
        // y grows downwards, so the smaller y kept in first is the higher value. A new column
        // starts with both ends at its one point.
        auto [it, fresh] = columns.try_emplace(int(std::floor(p.x())), p.y(), p.y());
        if (!fresh) it->second = {std::min(it->second.first, p.y()), std::max(it->second.second, p.y())};
    }
    shape.Band = true;
    // The outline runs along the upper ends from left to right, then back along the lower ones. A
    // column 60 with y from 40 to 55 adds (60, 40) and (61, 40) on the way out, (61, 55) and (60,
    // 55) on the way back.
    for (const auto& [x, span] : columns) shape.Points << QPointF(x, span.first) << QPointF(x + 1, span.first);
    for (auto it = columns.rbegin(); it != columns.rend(); ++it)
        shape.Points << QPointF(it->first + 1, it->second.second) << QPointF(it->first, it->second.second);
    return shape;
}

}  // namespace

// The grid, the axes and their numbers, none twice: values up to top, frames first
// to last.
void TEvalChart::PaintAxes(QPainter& p, const QRectF& plot, double top, std::int64_t first, std::int64_t last) {
    const bool shares = shows_ == TShows::Shares;
    const auto x = [&](double frame) {
        return plot.left() + plot.width() * (frame - double(first)) / double(last - first);
    };
    const auto y = [&](double v) { return plot.bottom() - plot.height() * std::clamp(v / top, 0.0, 1.0); };
    const QLocale locale;
    p.setFont(font());
    const double yStep = TickStep(top, 5);
    QString lastText;
    // The small allowance keeps rounding in the repeated addition from dropping the line at top.
    for (double v = 0; v <= top + 1e-9; v += yStep) {
        p.setPen(QColor(0xd8, 0xd8, 0xd8));
        p.drawLine(QPointF(plot.left(), y(v)), QPointF(plot.right(), y(v)));
        p.setPen(Qt::black);
        const QString text = shares ? QStringLiteral("%1 %").arg(v, 0, 'f', 0) : locale.toString(v, 'g', 4);
        // Compared after rounding to text; the grid line is already drawn, so only the repeated
        // label is left out.
        if (text == lastText) continue;
        lastText = text;
        p.drawText(QRectF(0, y(v) - 8, kLeft - 4, 16), Qt::AlignRight | Qt::AlignVCenter, text);
    }
    // Allows about one label per 70 pixels and at least two: a plot 420 wide asks for at most 6
    // steps.
    for (const std::int64_t f : FrameTicks(first, last, std::max(2, int(plot.width() / 70)))) {
        p.drawLine(QPointF(x(double(f)), plot.bottom()), QPointF(x(double(f)), plot.bottom() + 4));
        p.drawText(QRectF(x(double(f)) - 40, plot.bottom() + 4, 80, 16), Qt::AlignHCenter | Qt::AlignTop,
                   QString::number(f));
    }
    p.setPen(Qt::black);
    p.drawLine(plot.bottomLeft(), plot.bottomRight());
    p.drawLine(plot.bottomLeft(), plot.topLeft());
}

void TEvalChart::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), Qt::white);
    const QRectF plot = PlotRect();
    const bool shares = shows_ == TShows::Shares;
    const auto [first, last] = ShownFrames();
    double top = 100.0;
    std::vector<std::vector<TMarketSeries::TPoint>> lines;
    if (series_ && !series_->Empty())
        for (std::size_t m = 0; m < series_->MarketCount(); ++m) lines.push_back(series_->Line(m));
    // Prices are scaled to the highest value in the frames shown, plus 5 percent of headroom: 40
    // gives a top of 42. If all are zero the top is 1, since y divides by it. Shares keep the
    // fixed 100 percent.
    if (!shares && !lines.empty()) {
        top = 0.0;
        for (const auto& line : lines)
            for (const auto& pt : line)
                if (pt.Frame >= first && pt.Frame <= last) top = std::max(top, pt.Value);
        top = top > 0 ? top * 1.05 : 1.0;
    }
    const auto x = [&](double frame) {
        return plot.left() + plot.width() * (frame - double(first)) / double(last - first);
    };
    const auto y = [&](double v) { return plot.bottom() - plot.height() * std::clamp(v / top, 0.0, 1.0); };
    // Turns a cell count into percent: 150 of 600 cells gives 25.
    const auto valueOf = [&](double v) { return shares ? 100.0 * v / cells_ : v; };

    PaintAxes(p, plot, top, first, last);

    // The lines over a dark edge, the selected one last and thicker.
    p.save();
    // The clip cuts off the stretches leading to points outside the range. Its 3 pixels of slack
    // leave room for half of the widest pen, the 5 pixel edge of the selected line.
    p.setClipRect(plot.toAlignedRect().adjusted(-3, -3, 3, 3));
    auto draw = [&](std::size_t m, int width) {
        std::vector<QPointF> points;
        const auto& line = lines[m];
        for (std::size_t i = 0; i < line.size(); ++i) {
            // The points shown, and one on either side so that the line reaches the edges.
            const bool inside = line[i].Frame >= first && line[i].Frame <= last;
            // Together with the next test this also catches a segment that crosses the whole view:
            // with points at 90 and 110 and frames 95 to 105 shown, both are taken.
            const bool next = i + 1 < line.size() && line[i + 1].Frame >= first && line[i].Frame < first;
            const bool before = i > 0 && line[i - 1].Frame <= last && line[i].Frame > last;
            if (inside || next || before) points.emplace_back(x(double(line[i].Frame)), y(valueOf(line[i].Value)));
        }
        if (points.empty()) return;
        const TShape shape = Shape(points, plot.width());
        const QColor colour = QtColor(m < colors_.size() ? colors_[m] : clBlack);
        // Two pixels wider than the line drawn over it, so one pixel of edge shows on either side.
        QPen edge(kEdge, width + 2, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin);
        edge.setCosmetic(true);
        QPen pen(colour, width, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin);
        pen.setCosmetic(true);
        if (shape.Band) {
            p.setPen(edge);
            p.setBrush(colour);
            p.drawPolygon(shape.Points);
            p.setPen(pen);
            p.drawPolygon(shape.Points);
            p.setBrush(Qt::NoBrush);
            return;
        }
        p.setPen(edge);
        p.drawPolyline(shape.Points);
        p.setPen(pen);
        p.drawPolyline(shape.Points);
    };
    for (std::size_t m = 0; m < lines.size(); ++m)
        if (int(m) != selected_) draw(m, 1);
    if (selected_ >= 0 && std::size_t(selected_) < lines.size()) draw(std::size_t(selected_), 3);
    // Lifts the clip, which would otherwise cut away the legend to the right of the plot.
    p.restore();

    // The span being dragged over.
    if (drag_) {
        const double a = std::min(drag_->first, drag_->second), b = std::max(drag_->first, drag_->second);
        p.fillRect(QRectF(QPointF(a, plot.top()), QPointF(b, plot.bottom())), QColor(0, 0, 0x80, 40));
    }
    PaintLegend(p, plot, LegendMarkets());
}

void TEvalChart::PaintLegend(QPainter& p, const QRectF& plot, const std::vector<int>& markets) {
    const double left = plot.right() + 8;
    // Only whole rows that fit are used and later markets are dropped: a plot 110 high has room
    // for 110 / 14 = 7.
    const int rows = std::max(1, int(plot.height()) / kLegendRow);
    for (std::size_t i = 0; i < markets.size() && int(i) < rows; ++i) {
        const int m = markets[i];
        const double top = plot.top() + double(i) * kLegendRow;
        const QRectF swatch(left, top + 2, 12, kLegendRow - 4);
        p.setPen(QPen(kEdge, 1));
        p.setBrush(QtColor(std::size_t(m) < colors_.size() ? colors_[std::size_t(m)] : clBlack));
        p.drawRect(swatch);
        QFont f = font();
        f.setBold(m == selected_);
        p.setFont(f);
        p.setPen(Qt::black);
        const QString text = m == selected_ ? QStringLiteral("%1 ◀").arg(m) : QString::number(m);
        p.drawText(QRectF(left + 16, top, kLegendWidth - 14, kLegendRow), Qt::AlignLeft | Qt::AlignVCenter, text);
    }
    // The brush and the font were changed per row, so they are put back for whatever the caller
    // paints next.
    p.setBrush(Qt::NoBrush);
    p.setFont(font());
}

}  // namespace orvalis
