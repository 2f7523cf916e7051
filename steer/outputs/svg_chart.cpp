/*
 * Draws the markets' shares over the frames as an SVG. TShareHistory takes the counts frame by
 * frame and reduces them to at most four points per market and pixel column, which bounds the size
 * of a long run's chart. ShareChartSvg turns a history into TShareLines, and the overload for
 * those lays out the plot and appends its parts in painting order, later ones covering earlier
 * ones. ChartX serves both the binning and the drawing, so the columns match the pixels.
 */
#include "steer/outputs/svg_chart.h"

#include <algorithm>
#include <cmath>

#include "files/svg.h"

namespace orvalis {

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

std::string Num(double v) { return files::SvgNumber(v); }

// A word as the text of an element.
std::string XmlText(const std::string& text) {
    // Quotes are left alone, so the result fits between tags but not inside an attribute.
    std::string s;
    for (char c : text) s += c == '&' ? "&amp;" : c == '<' ? "&lt;" : c == '>' ? "&gt;" : std::string(1, c);
    return s;
}

// A step of 1, 2 or 5 times a power of ten that gives at most maxTicks steps.
std::int64_t TickStep(std::int64_t span, int maxTicks) {
    // Tries 1, 2, 5, 10, 20 and so on. For a span of 100 and 8 ticks, 10 would give 10 steps, so
    // 20 is taken with 5. The division rounds down: a span of 17 passes with step 2.
    std::int64_t step = 1;
    while (true) {
        for (std::int64_t f : {1, 2, 5}) {
            if (span / (step * f) <= maxTicks) return step * f;
        }
        step *= 10;
    }
}

}  // namespace

std::string HexColor(TColor c) {
    static const char* digits = "0123456789abcdef";
    std::string s = "#";
    // Two digits per channel, the high half first, so 10 becomes 0a and the string has seven
    // characters.
    for (std::uint8_t b : {GetRValue(c), GetGValue(c), GetBValue(c)}) {
        s += digits[b >> 4];
        s += digits[b & 15];
    }
    return s;
}

double ChartX(std::int64_t frame, std::int64_t firstFrame, std::int64_t lastFrame) {
    // A run of a single frame would otherwise divide by zero; its point lands on the left edge.
    const std::int64_t span = std::max<std::int64_t>(lastFrame - firstFrame, 1);
    // Frame 50 of 0 to 100 gives 70 + 630 * 0.5 = 385.
    return kPlotLeft + (kPlotRight - kPlotLeft) * double(frame - firstFrame) / double(span);
}

// The last frame must be known from the start, because the columns are cut on the finished chart's
// scale while recording.
TShareHistory::TShareHistory(const TWorld& world, std::int64_t lastFrame)
    : cellCount_(world.Cells().All().size()), lastFrame_(lastFrame) {
    for (const auto& m : world.MarktList) colors_.push_back(m->FillColor());
    open_.resize(colors_.size());
    lines_.resize(colors_.size());
}

void TShareHistory::Record(std::int64_t frame, const TWorld& world) {
    counts_.resize(open_.size());
    // Takes off the one that each market counts for itself.
    for (std::size_t m = 0; m < open_.size(); ++m) counts_[m] = world.MarktList[m]->Customers - 1;
    Record(frame, counts_);
}

// Frames have to come in rising order, with one count per market: a column is closed as soon as a
// frame falls outside it, and it is not reopened.
void TShareHistory::Record(std::int64_t frame, const std::vector<std::int32_t>& counts) {
    if (!recorded_) firstFrame_ = frame;
    // A column is one unit wide. With frames 0 to 6300 over 630 units, about ten frames share each
    // one.
    const double column = std::floor(ChartX(frame, firstFrame_, lastFrame_));
    const bool newColumn = !recorded_ || column != column_;
    if (newColumn && recorded_) CloseColumn();
    recorded_ = true;
    column_ = column;
    for (std::size_t m = 0; m < open_.size(); ++m) {
        const TPoint p{frame, counts[m]};
        TColumn& c = open_[m];
        if (newColumn) {
            // The first frame of a column is its first, lowest, highest and last point at once.
            c = {p, p, p, p};
            continue;
        }
        // The earliest of equal extremes stays.
        if (p.Cells < c.Lowest.Cells) c.Lowest = p;
        if (p.Cells > c.Highest.Cells) c.Highest = p;
        c.Last = p;
    }
}

void TShareHistory::AppendColumn(const TColumn& column, std::vector<TPoint>& line) {
    TPoint keep[4] = {column.First, column.Lowest, column.Highest, column.Last};
    // The extremes can fall in either order, and the line has to run forward in time.
    std::sort(keep, keep + 4, [](const TPoint& a, const TPoint& b) { return a.Frame < b.Frame; });
    // One frame can fill several roles and is written once. Counts 5, 7, 9 on frames 10 to 12
    // leave only frames 10 and 12, while 5, 9, 2, 3 on frames 10 to 13 keep all four.
    for (std::size_t k = 0; k < 4; ++k)
        if (k == 0 || keep[k].Frame != keep[k - 1].Frame) line.push_back(keep[k]);
}

void TShareHistory::CloseColumn() {
    for (std::size_t m = 0; m < open_.size(); ++m) AppendColumn(open_[m], lines_[m]);
}

// The open column is added to a copy, so a chart can be drawn in mid-run and recording can go on
// afterwards.
std::vector<TShareHistory::TPoint> TShareHistory::Line(std::size_t m) const {
    std::vector<TPoint> line = lines_[m];
    if (recorded_) AppendColumn(open_[m], line);
    return line;
}

namespace {

// Where the chart's parts go: the plot area, and the frames and cell counts
// mapped onto it.
struct TChartLayout {
    // The legend sets the height once it outgrows the minimum: 22 markets need 466 and stay at
    // 480, while 30 need 40 + 540 + 30 = 610, which puts PlotBottom at 555. Span and Cells are at
    // least 1 because both serve as divisors.
    TChartLayout(std::size_t markets, std::int64_t firstFrame, std::int64_t lastFrame, std::size_t cellCount)
        : Height(std::max(kMinHeight, kPlotTop + kLegendRow * double(markets) + 30)),
          PlotBottom(Height - kBottomMargin),
          PlotWidth(kPlotRight - kPlotLeft),
          PlotHeight(PlotBottom - kPlotTop),
          First(firstFrame),
          Span(std::max<std::int64_t>(lastFrame - firstFrame, 1)),
          Cells(double(std::max<std::size_t>(cellCount, 1))) {}

    double X(std::int64_t frame) const { return ChartX(frame, First, First + Span); }
    // SVG's y grows downwards, so a count of 0 lies on PlotBottom and a market with all cells
    // reaches kPlotTop.
    double Y(std::int32_t count) const { return PlotBottom - PlotHeight * double(count) / Cells; }
    // The y of a share in percent.
    double PercentY(int pct) const { return PlotBottom - PlotHeight * pct / 100.0; }

    // Members are initialised in the order declared here, not in that of the constructor's list:
    // Height must stay before PlotBottom, and PlotBottom before PlotHeight.
    double Height, PlotBottom, PlotWidth, PlotHeight;
    std::int64_t First, Span;
    double Cells;
};

// The tag is left open so that callers can add attributes; each must close it with "/>".
std::string Line(double x1, double y1, double x2, double y2) {
    return "<line x1=\"" + Num(x1) + "\" y1=\"" + Num(y1) + "\" x2=\"" + Num(x2) + "\" y2=\"" + Num(y2) + "\"";
}

void AppendHead(std::string& s, const TChartLayout& l, const TChartWords& w) {
    s += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    s += "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + Num(kWidth) + "\" height=\"" + Num(l.Height) +
         "\" viewBox=\"0 0 " + Num(kWidth) + " " + Num(l.Height) + "\" font-family=\"sans-serif\" font-size=\"12\">\n";
    s += "<rect width=\"100%\" height=\"100%\" fill=\"#ffffff\"/>\n";
    s += "<text x=\"" + Num(kPlotLeft) + "\" y=\"24\" font-size=\"15\">" + XmlText(w.Title) + "</text>\n";
}

// The grid at every tenth of the share, and the two axes.
void AppendGridAndAxes(std::string& s, const TChartLayout& l) {
    s += "<g stroke=\"#d8d8d8\" stroke-width=\"1\">\n";
    // Starts at 10 because the horizontal axis is drawn at 0.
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
        s += "<text x=\"" + Num(kPlotLeft - 8) + "\" y=\"" + Num(y + 4) + "\">" + std::to_string(pct) + " %</text>\n";
    }
    s += "</g>\n";
}

// The frame ticks and both axis titles.
void AppendFrameTicks(std::string& s, const TChartLayout& l, const TChartWords& w) {
    s += "<g text-anchor=\"middle\">\n";
    const std::int64_t step = TickStep(l.Span, 8);
    // Starts at the first multiple of step not below First: for frame 7 and step 5, (7 + 4) / 5 *
    // 5 = 10.
    for (std::int64_t t = (l.First + step - 1) / step * step; t <= l.First + l.Span; t += step) {
        const double x = l.X(t);
        s += Line(x, l.PlotBottom, x, l.PlotBottom + 5) + " stroke=\"#000000\"/>\n";
        s += "<text x=\"" + Num(x) + "\" y=\"" + Num(l.PlotBottom + 19) + "\">" + std::to_string(t) + "</text>\n";
    }
    s += "<text x=\"" + Num((kPlotLeft + kPlotRight) / 2) + "\" y=\"" + Num(l.PlotBottom + 40) + "\">" + XmlText(w.Frame) +
         "</text>\n";
    s += "<text transform=\"translate(18 " + Num((kPlotTop + l.PlotBottom) / 2) +
         ") rotate(-90)\">" + XmlText(w.Share) + "</text>\n";
    s += "</g>\n";
}

std::string MarketPoints(const std::vector<TShareHistory::TPoint>& line, const TChartLayout& l) {
    std::string points;
    for (const TShareHistory::TPoint& p : line) {
        if (!points.empty()) points += ' ';
        points += Num(l.X(p.Frame)) + "," + Num(l.Y(p.Cells));
    }
    return points;
}

// One line per market, drawn over a faint dark edge so that light colours show on
// the white ground.
void AppendMarketLines(std::string& s, const TShareLines& lines, const TChartLayout& l) {
    // No lines at all means that nothing was recorded. Otherwise Lines needs an entry for each
    // colour, as the loops below index both by market.
    if (lines.Lines.empty()) return;
    const std::size_t markets = lines.Colors.size();
    std::vector<std::string> points(markets);
    for (std::size_t m = 0; m < markets; ++m) points[m] = MarketPoints(lines.Lines[m], l);
    s += "<g fill=\"none\" stroke-linejoin=\"round\" stroke-linecap=\"round\">\n";
    s += "<g stroke=\"#303030\" stroke-width=\"3.2\" stroke-opacity=\"0.35\">\n";
    // All edges go down before the first coloured line, so no market's edge darkens another
    // market's line.
    for (std::size_t m = 0; m < markets; ++m) s += "<polyline points=\"" + points[m] + "\"/>\n";
    s += "</g>\n<g stroke-width=\"1.6\">\n";
    for (std::size_t m = 0; m < markets; ++m)
        s += "<polyline points=\"" + points[m] + "\" stroke=\"" + HexColor(lines.Colors[m]) + "\"/>\n";
    s += "</g>\n</g>\n";
}

void AppendLegend(std::string& s, const std::vector<TColor>& colors, const TChartWords& w) {
    s += "<g>\n";
    for (std::size_t m = 0; m < colors.size(); ++m) {
        // The rows are kLegendRow apart, the same step by which TChartLayout grows the height.
        const double y = kPlotTop + 8 + kLegendRow * double(m);
        const std::string sample = Line(kLegendLeft, y, kLegendLeft + 24, y) + " stroke-linecap=\"round\" ";
        s += sample + "stroke=\"#303030\" stroke-opacity=\"0.35\" stroke-width=\"5.6\"/>\n";
        s += sample + "stroke=\"" + HexColor(colors[m]) + "\" stroke-width=\"4\"/>\n";
        s += "<text x=\"" + Num(kLegendLeft + 32) + "\" y=\"" + Num(y + 4) + "\">" + XmlText(w.Market) + " " + std::to_string(m) +
             "</text>\n";
    }
    s += "</g>\n";
}

}  // namespace

// The grid comes before the market lines so that they are painted over it.
std::string ShareChartSvg(const TShareLines& lines) {
    const TChartLayout layout(lines.Colors.size(), lines.FirstFrame, lines.LastFrame, lines.CellCount);
    std::string s;
    AppendHead(s, layout, lines.Words);
    AppendGridAndAxes(s, layout);
    AppendShareTicks(s, layout);
    AppendFrameTicks(s, layout, lines.Words);
    AppendMarketLines(s, lines, layout);
    AppendLegend(s, lines.Colors, lines.Words);
    s += "</svg>\n";
    return s;
}

std::string ShareChartSvg(const TShareHistory& history) { return ShareChartSvg(history, TChartWords{}); }

std::string ShareChartSvg(const TShareHistory& history, const TChartWords& words) {
    // The values follow the order of TShareLines' fields; the empty braces are Lines, filled below
    // only if something was recorded.
    TShareLines lines{history.Colors(), history.CellCount(), history.FirstFrame(), history.LastFrame(), {}, words};
    if (!history.Empty())
        for (std::size_t m = 0; m < history.MarketCount(); ++m) lines.Lines.push_back(history.Line(m));
    return ShareChartSvg(lines);
}

}  // namespace orvalis
