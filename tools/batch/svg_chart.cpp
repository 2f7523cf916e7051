/*
 * Builds an SVG line chart as one string from counts sampled during a run. Record appends one row
 * of counts per frame, in the order of the markets whose colours the constructor took, so the
 * market list must keep its order and length in between. ShareChartSvg then fixes a layout from
 * the first and last frame and lets each part append its markup in turn. Later elements paint over
 * earlier ones, so the background and the grid come before the lines.
 */
#include "tools/batch/svg_chart.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace orvalis::batch {

namespace {

// Chart geometry, in SVG user units (pixels).
constexpr double kWidth = 900;
constexpr double kMinHeight = 480;
constexpr double kPlotLeft = 70;
constexpr double kPlotTop = 40;
constexpr double kPlotRight = 700;
constexpr double kBottomMargin = 55;
constexpr double kLegendLeft = 725;
constexpr double kLegendRow = 18;

std::string Num(double v) {
    char buf[32];
    // Two decimals are written even for whole numbers, so stripping zeros stops at the point and
    // spares the integer part: 100.00 becomes 100, not 1.
    const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, 2);
    std::string s(buf, r.ptr);
    // 12.50 -> 12.5, 12.00 -> 12
    while (s.back() == '0') s.pop_back();
    if (s.back() == '.') s.pop_back();
    // A small negative value such as -0.001 is rounded to -0.00 and stripped to -0.
    if (s == "-0") s = "0";
    return s;
}

// A step of 1, 2 or 5 times a power of ten that gives at most maxTicks steps.
std::int64_t TickStep(std::int64_t span, int maxTicks) {
    std::int64_t step = 1;
    while (true) {
        for (std::int64_t f : {1, 2, 5}) {
            // For a span of 200 and 8 ticks the steps 1, 2, 5, 10 and 20 give too many (200 / 20 =
            // 10), and 50 gives 4.
            if (span / (step * f) <= maxTicks) return step * f;
        }
        step *= 10;
    }
}

}  // namespace

std::string HexColor(TColor c) {
    static const char* digits = "0123456789abcdef";
    std::string s = "#";
    for (std::uint8_t b : {GetRValue(c), GetGValue(c), GetBValue(c)}) {
        s += digits[b >> 4];
        s += digits[b & 15];
    }
    return s;
}

TShareHistory::TShareHistory(const TWorld& world) : cellCount_(world.Cells.All().size()) {
    // The number of colours is also the row width by which Cells() finds its entry.
    for (const auto& m : world.MarktList) colors_.push_back(m->FillColor());
}

void TShareHistory::Record(std::int64_t frame, const TWorld& world) {
    frames_.push_back(frame);
    // Rows lie one after the other: with 3 markets, row 2 takes entries 6 to 8. A market added or
    // removed after construction would shift all rows that follow.
    for (const auto& m : world.MarktList) cells_.push_back(m->Customers - 1);
}

namespace {

// Where the chart's parts go: the plot area, and the frames and cell counts
// mapped onto it.
struct TChartLayout {
    // Up to 22 markets the minimum height holds; 23 need 40 + 18 * 23 + 30 = 484, so the chart
    // grows with its legend. Span and Cells are at least 1 so that X and Y don't divide by zero
    // for a single frame or an empty world.
    TChartLayout(std::size_t markets, std::int64_t firstFrame, std::int64_t lastFrame, std::size_t cellCount)
        : Height(std::max(kMinHeight, kPlotTop + kLegendRow * double(markets) + 30)),
          PlotBottom(Height - kBottomMargin),
          PlotWidth(kPlotRight - kPlotLeft),
          PlotHeight(PlotBottom - kPlotTop),
          First(firstFrame),
          Span(std::max<std::int64_t>(lastFrame - firstFrame, 1)),
          Cells(double(std::max<std::size_t>(cellCount, 1))) {}

    // With frames 0 to 200, frame 100 lies at 70 + 630 * 100 / 200 = 385.
    double X(std::int64_t frame) const { return kPlotLeft + PlotWidth * double(frame - First) / double(Span); }
    // SVG's y grows downwards, so a larger count is subtracted from the bottom edge.
    double Y(std::int32_t count) const { return PlotBottom - PlotHeight * double(count) / Cells; }
    // The y of a share in percent.
    double PercentY(int pct) const { return PlotBottom - PlotHeight * pct / 100.0; }

    // Members are initialised in the order of declaration: Height must stay before PlotBottom, and
    // PlotBottom before PlotHeight, as each is computed from the one before.
    double Height, PlotBottom, PlotWidth, PlotHeight;
    std::int64_t First, Span;
    double Cells;
};

// The element is left open: the caller adds further attributes and the closing "/>".
std::string Line(double x1, double y1, double x2, double y2) {
    return "<line x1=\"" + Num(x1) + "\" y1=\"" + Num(y1) + "\" x2=\"" + Num(x2) + "\" y2=\"" + Num(y2) + "\"";
}

void AppendHead(std::string& s, const TChartLayout& l) {
    s += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    s += "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + Num(kWidth) + "\" height=\"" + Num(l.Height) +
         "\" viewBox=\"0 0 " + Num(kWidth) + " " + Num(l.Height) + "\" font-family=\"sans-serif\" font-size=\"12\">\n";
    s += "<rect width=\"100%\" height=\"100%\" fill=\"#ffffff\"/>\n";
    s += "<text x=\"" + Num(kPlotLeft) + "\" y=\"24\" font-size=\"15\">Share of the cells per market</text>\n";
}

// The grid at every tenth of the share, and the two axes.
void AppendGridAndAxes(std::string& s, const TChartLayout& l) {
    s += "<g stroke=\"#d8d8d8\" stroke-width=\"1\">\n";
    // Starts at 10 because the frame axis itself is drawn at 0.
    for (int pct = 10; pct <= 100; pct += 10)
        s += Line(kPlotLeft, l.PercentY(pct), kPlotRight, l.PercentY(pct)) + "/>\n";
    s += "</g>\n";
    s += "<g stroke=\"#000000\" stroke-width=\"1\" fill=\"none\">\n";
    s += Line(kPlotLeft, l.PlotBottom, kPlotRight, l.PlotBottom) + "/>\n";
    s += Line(kPlotLeft, kPlotTop, kPlotLeft, l.PlotBottom) + "/>\n";
    s += "</g>\n";
}

void AppendShareTicks(std::string& s, const TChartLayout& l) {
    s += "<g text-anchor=\"end\">\n";
    for (int pct = 0; pct <= 100; pct += 10) {
        const double y = l.PercentY(pct);
        s += Line(kPlotLeft - 5, y, kPlotLeft, y) + " stroke=\"#000000\"/>\n";
        // The baseline lies 4 below the tick, which centres the small text on it roughly.
        s += "<text x=\"" + Num(kPlotLeft - 8) + "\" y=\"" + Num(y + 4) + "\">" + std::to_string(pct) + " %</text>\n";
    }
    s += "</g>\n";
}

// The frame ticks and both axis titles.
void AppendFrameTicks(std::string& s, const TChartLayout& l) {
    s += "<g text-anchor=\"middle\">\n";
    const std::int64_t step = TickStep(l.Span, 8);
    // The first tick is First rounded up to a multiple of step, so that labels are round numbers:
    // from 130 in steps of 50 it is 179 / 50 * 50 = 150.
    for (std::int64_t t = (l.First + step - 1) / step * step; t <= l.First + l.Span; t += step) {
        const double x = l.X(t);
        s += Line(x, l.PlotBottom, x, l.PlotBottom + 5) + " stroke=\"#000000\"/>\n";
        s += "<text x=\"" + Num(x) + "\" y=\"" + Num(l.PlotBottom + 19) + "\">" + std::to_string(t) + "</text>\n";
    }
    s += "<text x=\"" + Num((kPlotLeft + kPlotRight) / 2) + "\" y=\"" + Num(l.PlotBottom + 40) + "\">frame</text>\n";
    // The text is turned about its own anchor after the move, so it reads upwards, centred on the
    // plot's height.
    s += "<text transform=\"translate(18 " + Num((kPlotTop + l.PlotBottom) / 2) +
         ") rotate(-90)\">share of the cells</text>\n";
    s += "</g>\n";
}

// The points of market m's line: of the frames that fall on one pixel column,
// the first, lowest, highest and last, in frame order.
std::string MarketPoints(const TShareHistory& history, const TChartLayout& l, std::size_t m) {
    const auto& frames = history.Frames();
    std::string points;
    std::size_t i = 0;
    while (i < frames.size()) {
        const double column = std::floor(l.X(frames[i]));
        std::size_t j = i, lo = i, hi = i;
        // Frames are recorded in rising order, so those of one column are neighbours. Frame i is
        // in its own column, so j advances at least once and the outer loop ends.
        while (j < frames.size() && std::floor(l.X(frames[j])) == column) {
            if (history.Cells(j, m) < history.Cells(lo, m)) lo = j;
            if (history.Cells(j, m) > history.Cells(hi, m)) hi = j;
            ++j;
        }
        std::size_t keep[4] = {i, lo, hi, j - 1};
        // Sorting the indices restores frame order: counts 5, 9, 2, 4 at indices 10 to 13 give 10,
        // 12, 11, 13 before and 10, 11, 12, 13 after.
        std::sort(keep, keep + 4);
        for (std::size_t k = 0; k < 4; ++k) {
            // One frame can fill several roles; a column with a single frame has four equal
            // indices and gives one point.
            if (k > 0 && keep[k] == keep[k - 1]) continue;
            if (!points.empty()) points += ' ';
            points += Num(l.X(frames[keep[k]])) + "," + Num(l.Y(history.Cells(keep[k], m)));
        }
        i = j;
    }
    return points;
}

// One line per market, drawn over a faint dark edge so that light colours show on
// the white ground.
void AppendMarketLines(std::string& s, const TShareHistory& history, const TChartLayout& l) {
    if (history.Frames().empty()) return;
    const std::size_t markets = history.MarketCount();
    std::vector<std::string> points(markets);
    for (std::size_t m = 0; m < markets; ++m) points[m] = MarketPoints(history, l, m);
    s += "<g fill=\"none\" stroke-linejoin=\"round\" stroke-linecap=\"round\">\n";
    // All edges are drawn before any coloured line, so that no market's edge darkens another
    // market's colour.
    s += "<g stroke=\"#303030\" stroke-width=\"3.2\" stroke-opacity=\"0.35\">\n";
    for (std::size_t m = 0; m < markets; ++m) s += "<polyline points=\"" + points[m] + "\"/>\n";
    s += "</g>\n<g stroke-width=\"1.6\">\n";
    for (std::size_t m = 0; m < markets; ++m)
        s += "<polyline points=\"" + points[m] + "\" stroke=\"" + HexColor(history.Colors()[m]) + "\"/>\n";
    s += "</g>\n</g>\n";
}

void AppendLegend(std::string& s, const std::vector<TColor>& colors) {
    s += "<g>\n";
    for (std::size_t m = 0; m < colors.size(); ++m) {
        const double y = kPlotTop + 8 + kLegendRow * double(m);
        // The same segment is used twice, the wide dark edge first and the narrower colour on top,
        // as in the plot.
        const std::string sample = Line(kLegendLeft, y, kLegendLeft + 24, y) + " stroke-linecap=\"round\" ";
        s += sample + "stroke=\"#303030\" stroke-opacity=\"0.35\" stroke-width=\"5.6\"/>\n";
        s += sample + "stroke=\"" + HexColor(colors[m]) + "\" stroke-width=\"4\"/>\n";
        s += "<text x=\"" + Num(kLegendLeft + 32) + "\" y=\"" + Num(y + 4) + "\">market " + std::to_string(m) +
             "</text>\n";
    }
    s += "</g>\n";
}

}  // namespace

std::string ShareChartSvg(const TShareHistory& history) {
    const auto& frames = history.Frames();
    // Without recorded frames the layout covers frames 0 to 1: axes and legend are still drawn,
    // only the market lines are left out.
    const TChartLayout layout(history.MarketCount(), frames.empty() ? 0 : frames.front(),
                              frames.empty() ? 0 : frames.back(), history.CellCount());
    std::string s;
    AppendHead(s, layout);
    AppendGridAndAxes(s, layout);
    AppendShareTicks(s, layout);
    AppendFrameTicks(s, layout);
    AppendMarketLines(s, history, layout);
    AppendLegend(s, history.Colors());
    s += "</svg>\n";
    return s;
}

}  // namespace orvalis::batch
