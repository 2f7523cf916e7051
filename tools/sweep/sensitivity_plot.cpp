/*
 * Draws the analysis of a sampled design as one SVG string, with a panel or a row of cells for
 * each metric. SensitivitySvg chooses the chart by the kind of design, and the chart fixes the
 * size of the page and stacks its panels downwards. Each panel builds a TArea, whose two TAxis
 * members round the range of values outwards and whose Px and Py turn values into page
 * coordinates. The entries for parameters in an analysis must be in the order of
 * e.DesignParameters, since names are looked up by the same index.
 */
#include "tools/sweep/sensitivity_plot.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

#include "files/svg.h"
#include "tools/sweep/plot.h"

namespace orvalis::sweep {

namespace {

constexpr const char* kLight = "#4878cf";  // S1, points
constexpr const char* kDark = "#1f4e9c";   // ST, labels

std::string Num(double v) { return files::SvgNumber(v); }

std::string Text(double x, double y, const std::string& s, const char* anchor = "middle", int size = 12) {
    return "<text x=\"" + Num(x) + "\" y=\"" + Num(y) + "\" font-size=\"" + std::to_string(size) +
           "\" text-anchor=\"" + anchor + "\">" + s + "</text>\n";
}

std::string Line(double x1, double y1, double x2, double y2, const char* stroke, double width = 1) {
    return "<line x1=\"" + Num(x1) + "\" y1=\"" + Num(y1) + "\" x2=\"" + Num(x2) + "\" y2=\"" + Num(y2) +
           "\" stroke=\"" + stroke + "\" stroke-width=\"" + Num(width) + "\"/>\n";
}

// SVG allows no negative width or height, so callers pass the upper edge and a positive height.
std::string Rect(double x, double y, double w, double h, const std::string& fill, const char* stroke = "none") {
    return "<rect x=\"" + Num(x) + "\" y=\"" + Num(y) + "\" width=\"" + Num(w) + "\" height=\"" + Num(h) +
           "\" fill=\"" + fill + "\" stroke=\"" + stroke + "\"/>\n";
}

// The charts close the svg element themselves once their panels are in.
std::string Begin(double width, double height, const std::string& title) {
    return "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + Num(width) + "\" height=\"" + Num(height) +
           "\" viewBox=\"0 0 " + Num(width) + " " + Num(height) + "\" font-family=\"sans-serif\">\n" +
           Rect(0, 0, width, height, "white") + Text(width / 2, 28, title, "middle", 15);
}

std::string SeedsText(const TExperiment& e) {
    const std::int64_t n = e.SeedCount();
    return n == 1 ? "one seed" : std::to_string(n) + " seeds";
}

// A plotting area and the scale of its values; the axis of a span with round ticks.
struct TAxis {
    double Lo, Hi, Step;
    TAxis(double lo, double hi) {
        // Equal bounds get a span of 1 around the value: 7 becomes 6.5 to 7.5, which with step 0.2
        // is rounded to 6.4 and 7.6.
        if (!(hi > lo)) lo -= 0.5, hi += 0.5;
        Step = ChartTickStep(hi - lo);
        Lo = std::floor(lo / Step) * Step;
        // Hi ends at least one step above Lo, so that Px and Py don't divide by zero.
        Hi = std::max(std::ceil(hi / Step) * Step, Lo + Step);
    }
};

// Filled by position in braces, so the order of the fields matters to each panel.
struct TArea {
    double Left, Top, Width, Height;
    TAxis X, Y;
    double Px(double x) const { return Left + (x - X.Lo) / (X.Hi - X.Lo) * Width; }
    // Measured up from the lower edge, because y grows downwards on the page.
    double Py(double y) const { return Top + Height - (y - Y.Lo) / (Y.Hi - Y.Lo) * Height; }

    // Grid lines and labels of the y axis, of the x axis if wanted, and the frame.
    std::string Frame(bool xTicks, const std::string& xName, const std::string& yName) const {
        std::string svg;
        // The half step of slack keeps the last tick despite rounding. Repeated addition can also
        // leave something like 3e-17 where zero is meant, so a value below a millionth of a step
        // is labelled 0.
        for (double y = Y.Lo; y <= Y.Hi + Y.Step / 2; y += Y.Step)
            svg += Line(Left, Py(y), Left + Width, Py(y), "#dddddd") +
                   Text(Left - 6, Py(y) + 4, ChartLabel(std::fabs(y) < Y.Step / 1e6 ? 0 : y), "end", 11);
        if (xTicks)
            for (double x = X.Lo; x <= X.Hi + X.Step / 2; x += X.Step)
                svg += Text(Px(x), Top + Height + 16, ChartLabel(std::fabs(x) < X.Step / 1e6 ? 0 : x), "middle", 11);
        svg += Rect(Left, Top, Width, Height, "none", "black");
        if (!xName.empty()) svg += Text(Left + Width / 2, Top + Height + 34, xName);
        svg += "<text transform=\"translate(" + Num(Left - 46) + "," + Num(Top + Height / 2) +
               ") rotate(-90)\" font-size=\"12\" text-anchor=\"middle\">" + yName + "</text>\n";
        return svg;
    }
};

// Keeps NaN and infinities out of the axis ranges, where they would spoil every coordinate.
double Finite(double v, double otherwise) { return std::isfinite(v) ? v : otherwise; }

// Sobol: per parameter a bar of S1 and one of ST, each with its interval.
std::string SobolPanel(const TExperiment& e, const TMetricAnalysis& a, double top) {
    // The axis covers at least 0 to 1 and grows for bounds outside it: a low of -0.1 gives step
    // 0.2 and an axis from -0.2 to 1.
    double lo = 0, hi = 1;
    for (const TSobolIndex& s : a.Sobol)
        for (const TEstimate& x : {s.S1, s.ST})
            for (double v : {x.Value, x.Low, x.High}) lo = std::min(lo, Finite(v, 0)), hi = std::max(hi, Finite(v, 0));
    // The x axis is only a placeholder; bars are placed by group, and Frame is told to draw no x
    // ticks.
    const TArea area{80, top, 540, 200, TAxis(0, 1), TAxis(lo, hi)};
    std::string svg = Text(80, top - 8, MetricName(a.Metric), "start", 13) + area.Frame(false, "", "index");
    // A third of the group for each bar leaves a gap between parameters. Three parameters have
    // groups of 180 and bars capped at 40; nine have groups of 60 and bars of 20.
    const double group = area.Width / double(a.Sobol.size()), bar = std::min(40.0, group / 3);
    for (std::size_t i = 0; i < a.Sobol.size(); ++i) {
        const double mid = area.Left + group * (double(i) + 0.5);
        int which = 0;
        for (const TEstimate& x : {a.Sobol[i].S1, a.Sobol[i].ST}) {
            // S1 ends at the middle of the group and ST starts there. This must come before which
            // is incremented in the choice of colour.
            const double left = mid - bar + bar * which, cx = left + bar / 2;
            const char* fill = which++ ? kDark : kLight;
            if (std::isfinite(x.Value)) {
                // Bars start from the zero line, so an index below zero hangs down from it.
                const double y0 = area.Py(0), y1 = area.Py(x.Value);
                svg += Rect(left + 2, std::min(y0, y1), bar - 4, std::fabs(y1 - y0), fill);
            }
            // Tested apart from the value, since an estimate without usable resamples still has a
            // bar but no interval.
            if (std::isfinite(x.Low) && std::isfinite(x.High))
                svg += Line(cx, area.Py(x.Low), cx, area.Py(x.High), "black") +
                       Line(cx - 5, area.Py(x.Low), cx + 5, area.Py(x.Low), "black") +
                       Line(cx - 5, area.Py(x.High), cx + 5, area.Py(x.High), "black");
        }
        svg += Text(mid, area.Top + area.Height + 18, InfoOf(e.DesignParameters[i]).Key);
    }
    // Drawn after the bars so that they don't hide the zero line.
    svg += Line(area.Left, area.Py(0), area.Left + area.Width, area.Py(0), "black");
    svg += Rect(640, top + 10, 24, 12, kLight) + Text(670, top + 20, "S1 first order", "start") +
           Rect(640, top + 34, 24, 12, kDark) + Text(670, top + 44, "ST total", "start") +
           Line(652, top + 58, 652, top + 74, "black") + Text(670, top + 70, "95 % interval", "start");
    return svg;
}

// Morris: mu* against sigma, each parameter a labelled point.
std::string MorrisPanel(const TExperiment& e, const TMetricAnalysis& a, double top) {
    double xHi = 0, yHi = 0;
    for (const TMorrisEffect& m : a.Morris) xHi = std::max(xHi, Finite(m.MuStar, 0)), yHi = std::max(yHi, Finite(m.Sigma, 0));
    // A tenth of headroom keeps the outermost points off the frame; if no value is above zero the
    // axis runs to 1.
    const TArea area{80, top, 540, 200, TAxis(0, xHi > 0 ? xHi * 1.1 : 1), TAxis(0, yHi > 0 ? yHi * 1.1 : 1)};
    std::string svg = Text(80, top - 8, MetricName(a.Metric), "start", 13) + area.Frame(true, "mu*", "sigma");
    std::vector<std::array<double, 3>> labels;  // x, y, width of each label placed
    for (std::size_t i = 0; i < a.Morris.size(); ++i) {
        const TMorrisEffect& m = a.Morris[i];
        if (!std::isfinite(m.MuStar)) continue;
        // Sigma is NaN when a parameter has a single effect; its point is then put at the bottom
        // instead of being dropped.
        const double x = area.Px(m.MuStar), y = area.Py(Finite(m.Sigma, 0));
        svg += "<circle cx=\"" + Num(x) + "\" cy=\"" + Num(y) + "\" r=\"4\" fill=\"" + kLight + "\" stroke=\"" +
               kDark + "\"/>\n";
        const std::string key = InfoOf(e.DesignParameters[i]).Key;
        // An estimate of the text's width at font size 11, used only to tell whether labels
        // overlap.
        const double width = 6.5 * double(key.size());
        double ly = y - 6;
        // A label that would cover one placed before moves down a line, until it covers none.
        for (bool moved = true; moved;) {
            // Each move calls for another pass, since the new place may cover a label already
            // checked. Labels only move down, so the search ends. With one placed at 100, a label
            // at 95 goes to 107, still within 12, and then to 119.
            moved = false;
            for (const auto& l : labels)
                if (std::fabs(l[1] - ly) < 12 && x + 7 < l[0] + l[2] && l[0] < x + 7 + width) ly += 12, moved = true;
        }
        // The final position is stored, so that later labels avoid where this one really stands.
        labels.push_back({x + 7, ly, width});
        svg += "<g fill=\"" + std::string(kDark) + "\">" + Text(x + 7, ly, key, "start", 11) + "</g>\n";
    }
    return svg;
}

// Lhs: the metric's mean at each point against one parameter's position.
std::string LhsCell(const TExperiment& e, const TMetricAnalysis& a, std::size_t i, double left, double top) {
    // Each design parameter must have a range here, as it is dereferenced unchecked.
    const TRange& r = *e.Ranges[e.DesignParameters[i]];
    double lo = std::numeric_limits<double>::infinity(), hi = -lo;
    for (double v : a.Means) lo = std::min(lo, v), hi = std::max(hi, v);
    const TArea area{left, top, 170, 150, TAxis(double(r.Min), double(r.Max)), TAxis(lo, hi)};
    // The cells of a row share their metric, so only the first names it.
    std::string svg = area.Frame(true, InfoOf(e.DesignParameters[i]).Key, i == 0 ? MetricName(a.Metric) : "");
    // Points are numbered from 1 in the experiment but from 0 in Means, hence p + 1.
    for (std::size_t p = 0; p < a.Means.size(); ++p)
        svg += "<circle cx=\"" + Num(area.Px(double(e.PositionAt(std::int64_t(p) + 1, i)))) + "\" cy=\"" +
               Num(area.Py(a.Means[p])) + "\" r=\"2.5\" fill=\"" + kLight + "\" fill-opacity=\"0.6\"/>\n";
    // A correlation is NaN when the metric is the same at each point; it is then shown as a dash.
    auto corr = [](double v) { return std::isfinite(v) ? ChartLabel(v, 2) : std::string("-"); };
    svg += Text(left + area.Width / 2, top - 8, "r = " + corr(a.Pearson[i]) + ", rho = " + corr(a.Spearman[i]), "middle", 11);
    return svg;
}

std::string SobolChart(const TExperiment& e, const std::vector<TMetricAnalysis>& analyses) {
    // Each panel takes 290, of which 200 is the plot and the rest its title and labels. Two
    // metrics give a height of 640, with panels starting at 70 and 360.
    const double height = 60 + 290 * double(analyses.size());
    std::string svg = Begin(800, height, "Sobol indices after the last frame: N = " + std::to_string(e.Design.Samples) +
                                             ", mean over " + SeedsText(e) + ", 95 % bootstrap intervals");
    for (std::size_t m = 0; m < analyses.size(); ++m) svg += SobolPanel(e, analyses[m], 70 + 290 * double(m));
    return svg + "</svg>\n";
}

std::string MorrisChart(const TExperiment& e, const std::vector<TMetricAnalysis>& analyses) {
    const double height = 60 + 290 * double(analyses.size());
    std::string svg = Begin(800, height, "Morris screening after the last frame: r = " + std::to_string(e.Design.Samples) +
                                             ", p = " + std::to_string(e.Design.Levels) + ", mean over " + SeedsText(e));
    for (std::size_t m = 0; m < analyses.size(); ++m) svg += MorrisPanel(e, analyses[m], 70 + 290 * double(m));
    return svg + "</svg>\n";
}

std::string LhsChart(const TExperiment& e, const std::vector<TMetricAnalysis>& analyses) {
    const std::size_t k = e.DesignParameters.size();
    // A cell is 170 wide in a column of 240, which leaves room for the tick labels and axis name
    // on its left. Two parameters fit the least width of 800; three need 820.
    const double width = std::max(800.0, 100 + 240 * double(k)), height = 60 + 240 * double(analyses.size());
    std::string svg = Begin(width, height, "Latin hypercube of " + std::to_string(e.Design.Samples) +
                                               " points after the last frame: mean over " + SeedsText(e));
    for (std::size_t m = 0; m < analyses.size(); ++m)
        for (std::size_t i = 0; i < k; ++i) svg += LhsCell(e, analyses[m], i, 90 + 240 * double(i), 80 + 240 * double(m));
    return svg + "</svg>\n";
}

}  // namespace

std::string SensitivitySvg(const TExperiment& e, const std::vector<TMetricAnalysis>& analyses) {
    if (e.Design.Kind == TDesignKind::Sobol) return SobolChart(e, analyses);
    if (e.Design.Kind == TDesignKind::Morris) return MorrisChart(e, analyses);
    // Any kind not tested above ends here, so a new kind of design needs its own branch.
    return LhsChart(e, analyses);
}

}  // namespace orvalis::sweep
