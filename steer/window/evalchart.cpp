#include "steer/window/evalchart.h"

#include <QPainter>
#include <QLocale>

#include <algorithm>
#include <cmath>

namespace orvalis {

namespace {

constexpr int kLeft = 46, kTop = 8, kRight = 10, kBottom = 22;

QColor QtColor(TColor c) { return QColor(GetRValue(c), GetGValue(c), GetBValue(c)); }

// A step of 1, 2 or 5 times a power of ten that gives at most maxTicks steps.
double TickStep(double span, int maxTicks) {
    double step = 1e-6;
    while (true) {
        for (double f : {1.0, 2.0, 5.0})
            if (span / (step * f) <= maxTicks) return step * f;
        step *= 10;
    }
}

}  // namespace

TEvalChart::TEvalChart(QWidget* parent) : QWidget(parent) {
    setMinimumSize(240, 140);
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void TEvalChart::SetSeries(const TMarketSeries* series, std::vector<TColor> colors, double cells, TShows shows) {
    series_ = series;
    colors_ = std::move(colors);
    cells_ = std::max(cells, 1.0);
    shows_ = shows;
    update();
}

void TEvalChart::SetSelected(int market) {
    if (market == selected_) return;
    selected_ = market;
    update();
}

void TEvalChart::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), Qt::white);
    const QRectF plot(kLeft, kTop, std::max(1, width() - kLeft - kRight), std::max(1, height() - kTop - kBottom));
    const bool shares = shows_ == TShows::Shares;
    std::int64_t first = 0, last = 1;
    double top = 100.0;
    std::vector<std::vector<TMarketSeries::TPoint>> lines;
    if (series_ && !series_->Empty()) {
        first = series_->FirstFrame();
        last = std::max(series_->LastFrame(), first + 1);
        for (std::size_t m = 0; m < series_->MarketCount(); ++m) lines.push_back(series_->Line(m));
        if (!shares) {
            top = 0.0;
            for (const auto& line : lines)
                for (const auto& pt : line) top = std::max(top, pt.Value);
            top = top > 0 ? top * 1.05 : 1.0;
        }
    }
    const auto x = [&](double frame) {
        return plot.left() + plot.width() * (frame - double(first)) / double(last - first);
    };
    const auto y = [&](double v) { return plot.bottom() - plot.height() * std::clamp(v / top, 0.0, 1.0); };
    const auto valueOf = [&](double v) { return shares ? 100.0 * v / cells_ : v; };

    // The grid, the axes and their numbers.
    const QLocale locale;
    p.setFont(font());
    const double yStep = TickStep(top, 5);
    for (double v = 0; v <= top + 1e-9; v += yStep) {
        p.setPen(QColor(0xd8, 0xd8, 0xd8));
        p.drawLine(QPointF(plot.left(), y(v)), QPointF(plot.right(), y(v)));
        p.setPen(Qt::black);
        const QString text = shares ? QStringLiteral("%1 %").arg(v, 0, 'f', 0) : locale.toString(v, 'g', 4);
        p.drawText(QRectF(0, y(v) - 8, kLeft - 4, 16), Qt::AlignRight | Qt::AlignVCenter, text);
    }
    const double xStep = TickStep(double(last - first), 6);
    for (double f = std::ceil(double(first) / xStep) * xStep; f <= double(last); f += xStep) {
        p.drawLine(QPointF(x(f), plot.bottom()), QPointF(x(f), plot.bottom() + 4));
        p.drawText(QRectF(x(f) - 40, plot.bottom() + 4, 80, 16), Qt::AlignHCenter | Qt::AlignTop,
                   QString::number(qint64(f)));
    }
    p.setPen(Qt::black);
    p.drawLine(plot.bottomLeft(), plot.bottomRight());
    p.drawLine(plot.bottomLeft(), plot.topLeft());

    // The lines, the selected one last and thicker.
    p.setClipRect(plot.toAlignedRect().adjusted(-3, -3, 3, 3));
    // Polylines in pens of whole pixels without round joins: a stroked outline
    // would cost far more to draw.
    auto draw = [&](std::size_t m, int width) {
        if (lines[m].empty()) return;
        QPolygonF polygon;
        polygon.reserve(qsizetype(lines[m].size()));
        for (const auto& pt : lines[m]) polygon << QPointF(x(double(pt.Frame)), y(valueOf(pt.Value)));
        const TColor c = m < colors_.size() ? colors_[m] : clBlack;
        QPen pen(QtColor(c), width, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin);
        pen.setCosmetic(true);
        if (width > 1) {
            QPen edge = pen;
            edge.setColor(Qt::black);
            edge.setWidth(width + 2);
            p.setPen(edge);
            p.drawPolyline(polygon);
        }
        p.setPen(pen);
        p.drawPolyline(polygon);
    };
    for (std::size_t m = 0; m < lines.size(); ++m)
        if (int(m) != selected_) draw(m, 1);
    if (selected_ >= 0 && std::size_t(selected_) < lines.size()) draw(std::size_t(selected_), 3);
}

}  // namespace orvalis
