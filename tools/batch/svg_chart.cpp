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
    const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, 2);
    std::string s(buf, r.ptr);
    // 12.50 -> 12.5, 12.00 -> 12
    while (s.back() == '0') s.pop_back();
    if (s.back() == '.') s.pop_back();
    if (s == "-0") s = "0";
    return s;
}

// A step of 1, 2 or 5 times a power of ten that gives at most maxTicks steps.
std::int64_t TickStep(std::int64_t span, int maxTicks) {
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
    for (std::uint8_t b : {GetRValue(c), GetGValue(c), GetBValue(c)}) {
        s += digits[b >> 4];
        s += digits[b & 15];
    }
    return s;
}

TShareHistory::TShareHistory(const TWorld& world) : cellCount_(world.Cells.All().size()) {
    for (const auto& m : world.MarktList) colors_.push_back(m->FillColor());
}

void TShareHistory::Record(std::int64_t frame, const TWorld& world) {
    frames_.push_back(frame);
    for (const auto& m : world.MarktList) cells_.push_back(m->Customers - 1);
}

std::string ShareChartSvg(const TShareHistory& history) {
    const std::size_t markets = history.MarketCount();
    const auto& frames = history.Frames();
    const double height = std::max(kMinHeight, kPlotTop + kLegendRow * double(markets) + 30);
    const double plotBottom = height - kBottomMargin;
    const double plotWidth = kPlotRight - kPlotLeft;
    const double plotHeight = plotBottom - kPlotTop;

    const std::int64_t first = frames.empty() ? 0 : frames.front();
    const std::int64_t last = frames.empty() ? 0 : frames.back();
    const std::int64_t span = std::max<std::int64_t>(last - first, 1);
    auto xOf = [&](std::int64_t frame) { return kPlotLeft + plotWidth * double(frame - first) / double(span); };
    const double cells = double(std::max<std::size_t>(history.CellCount(), 1));
    auto yOf = [&](std::int32_t count) { return plotBottom - plotHeight * double(count) / cells; };

    std::string s;
    s += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    s += "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + Num(kWidth) + "\" height=\"" + Num(height) +
         "\" viewBox=\"0 0 " + Num(kWidth) + " " + Num(height) + "\" font-family=\"sans-serif\" font-size=\"12\">\n";
    s += "<rect width=\"100%\" height=\"100%\" fill=\"#ffffff\"/>\n";
    s += "<text x=\"" + Num(kPlotLeft) + "\" y=\"24\" font-size=\"15\">Share of the cells per market</text>\n";

    // Grid and axes.
    s += "<g stroke=\"#d8d8d8\" stroke-width=\"1\">\n";
    for (int pct = 10; pct <= 100; pct += 10) {
        const double y = plotBottom - plotHeight * pct / 100.0;
        s += "<line x1=\"" + Num(kPlotLeft) + "\" y1=\"" + Num(y) + "\" x2=\"" + Num(kPlotRight) + "\" y2=\"" +
             Num(y) + "\"/>\n";
    }
    s += "</g>\n";
    s += "<g stroke=\"#000000\" stroke-width=\"1\" fill=\"none\">\n";
    s += "<line x1=\"" + Num(kPlotLeft) + "\" y1=\"" + Num(plotBottom) + "\" x2=\"" + Num(kPlotRight) +
         "\" y2=\"" + Num(plotBottom) + "\"/>\n";
    s += "<line x1=\"" + Num(kPlotLeft) + "\" y1=\"" + Num(kPlotTop) + "\" x2=\"" + Num(kPlotLeft) + "\" y2=\"" +
         Num(plotBottom) + "\"/>\n";
    s += "</g>\n";
    s += "<g text-anchor=\"end\">\n";
    for (int pct = 0; pct <= 100; pct += 10) {
        const double y = plotBottom - plotHeight * pct / 100.0;
        s += "<line x1=\"" + Num(kPlotLeft - 5) + "\" y1=\"" + Num(y) + "\" x2=\"" + Num(kPlotLeft) + "\" y2=\"" +
             Num(y) + "\" stroke=\"#000000\"/>\n";
        s += "<text x=\"" + Num(kPlotLeft - 8) + "\" y=\"" + Num(y + 4) + "\">" + std::to_string(pct) +
             " %</text>\n";
    }
    s += "</g>\n";
    s += "<g text-anchor=\"middle\">\n";
    const std::int64_t step = TickStep(span, 8);
    for (std::int64_t t = (first + step - 1) / step * step; t <= first + span; t += step) {
        const double x = xOf(t);
        s += "<line x1=\"" + Num(x) + "\" y1=\"" + Num(plotBottom) + "\" x2=\"" + Num(x) + "\" y2=\"" +
             Num(plotBottom + 5) + "\" stroke=\"#000000\"/>\n";
        s += "<text x=\"" + Num(x) + "\" y=\"" + Num(plotBottom + 19) + "\">" + std::to_string(t) + "</text>\n";
    }
    s += "<text x=\"" + Num((kPlotLeft + kPlotRight) / 2) + "\" y=\"" + Num(plotBottom + 40) + "\">frame</text>\n";
    s += "<text transform=\"translate(18 " + Num((kPlotTop + plotBottom) / 2) +
         ") rotate(-90)\">share of the cells</text>\n";
    s += "</g>\n";

    // One line per market, drawn over a faint dark edge so that light colours show
    // on the white ground.
    std::vector<std::string> points(markets);
    for (std::size_t m = 0; m < markets; ++m) {
        std::size_t i = 0;
        while (i < frames.size()) {
            // The frames that fall on the pixel column of frame i.
            const double column = std::floor(xOf(frames[i]));
            std::size_t j = i, lo = i, hi = i;
            while (j < frames.size() && std::floor(xOf(frames[j])) == column) {
                if (history.Cells(j, m) < history.Cells(lo, m)) lo = j;
                if (history.Cells(j, m) > history.Cells(hi, m)) hi = j;
                ++j;
            }
            std::size_t keep[4] = {i, lo, hi, j - 1};
            std::sort(keep, keep + 4);
            for (std::size_t k = 0; k < 4; ++k) {
                if (k > 0 && keep[k] == keep[k - 1]) continue;
                if (!points[m].empty()) points[m] += ' ';
                points[m] += Num(xOf(frames[keep[k]])) + "," + Num(yOf(history.Cells(keep[k], m)));
            }
            i = j;
        }
    }
    if (!frames.empty()) {
        s += "<g fill=\"none\" stroke-linejoin=\"round\" stroke-linecap=\"round\">\n";
        s += "<g stroke=\"#303030\" stroke-width=\"3.2\" stroke-opacity=\"0.35\">\n";
        for (std::size_t m = 0; m < markets; ++m) s += "<polyline points=\"" + points[m] + "\"/>\n";
        s += "</g>\n<g stroke-width=\"1.6\">\n";
        for (std::size_t m = 0; m < markets; ++m)
            s += "<polyline points=\"" + points[m] + "\" stroke=\"" + HexColor(history.Colors()[m]) + "\"/>\n";
        s += "</g>\n</g>\n";
    }

    // Legend.
    s += "<g>\n";
    for (std::size_t m = 0; m < markets; ++m) {
        const double y = kPlotTop + 8 + kLegendRow * double(m);
        const std::string sample = "<line x1=\"" + Num(kLegendLeft) + "\" y1=\"" + Num(y) + "\" x2=\"" +
                                   Num(kLegendLeft + 24) + "\" y2=\"" + Num(y) + "\" stroke-linecap=\"round\" ";
        s += sample + "stroke=\"#303030\" stroke-opacity=\"0.35\" stroke-width=\"5.6\"/>\n";
        s += sample + "stroke=\"" + HexColor(history.Colors()[m]) + "\" stroke-width=\"4\"/>\n";
        s += "<text x=\"" + Num(kLegendLeft + 32) + "\" y=\"" + Num(y + 4) + "\">market " + std::to_string(m) +
             "</text>\n";
    }
    s += "</g>\n</svg>\n";
    return s;
}

}  // namespace orvalis::batch
