/*
 * Turns the finished runs of an experiment into one SVG document held in a string. PlotSvg first
 * lets Group reduce every run to the metric in its last row and collect runs with equal varied
 * parameters into one TStats. LineChart then draws the groups for one varied parameter, and
 * HeatMap for two. CheckPlottable must have returned an empty string before PlotSvg is called,
 * because the drawing code indexes the varied parameters by position. Nothing is kept between
 * calls.
 */
#include "tools/sweep/plot.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <vector>

#include "files/svg.h"

namespace orvalis::sweep {

namespace {

// The position in this array is the metric's index and also its column offset in FinalValue, so
// the order must follow the table's metric columns.
constexpr const char* kMetrics[] = {"survivors", "top_market", "top_share", "hhi", "mean_price"};
// The run, the parameters and the frame come before it in a row without a point column; adding a
// parameter shifts it.
constexpr int kMetricColumn0 = 10;  // the table's column of the first metric

// The plot area ends at 620 of 760, which leaves the right margin for the legend or the colour
// scale. SVG's y grows downwards, so kBottom is the larger number.
constexpr double kWidth = 760, kHeight = 480;
constexpr double kLeft = 80, kTop = 50, kRight = 620, kBottom = 410;

std::string Num(double v) { return files::SvgNumber(v); }

// A tick label: up to 6 significant digits.
std::string Label(double v, int digits = 6) {
    // The general format drops trailing zeros, so a tick summed up to 0.30000000000000004 reads
    // 0.3, while 1234567 becomes 1.23457e+06.
    char buf[32];
    const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::general, digits);
    return std::string(buf, r.ptr);
}

// The value of the metric in the last line of a run's rows.
double FinalValue(const std::string& rows, int metric) {
    // Starting at size - 2 steps over the newline that ends the last row, so the one found is the
    // end of the row before it. In "a\nb\n" that is position 1, and the last row starts at 2. With
    // a single row nothing is found and the start is 0.
    std::size_t start = rows.rfind('\n', rows.size() >= 2 ? rows.size() - 2 : 0);
    start = start == std::string::npos ? 0 : start + 1;
    // Each pass moves to the field after the next comma; metric 2 skips 12 commas.
    for (int column = 0; column < kMetricColumn0 + metric; ++column) start = rows.find(',', start) + 1;
    return std::strtod(rows.c_str() + start, nullptr);
}

// The infinite starting bounds make the first value added both Min and Max.
struct TStats {
    double Min = std::numeric_limits<double>::infinity();
    double Max = -std::numeric_limits<double>::infinity();
    double Sum = 0;
    int Count = 0;
    void Add(double v) {
        Min = std::min(Min, v);
        Max = std::max(Max, v);
        Sum += v;
        ++Count;
    }
    // Needs at least one Add; Group creates an entry only to add a value to it at once.
    double Mean() const { return Sum / Count; }
};

// A step of 1, 2 or 5 times a power of ten with about five steps over the span.
double TickStep(double span) {
    // Written as a negation so that NaN also gets the step 1, like a zero or negative span.
    if (!(span > 0)) return 1;
    // The power of ten at or below a fifth of the span. For 23 that is 1; the factors 1 and 2
    // would give 23 and 11.5 steps, so 5 is taken with 4.6.
    double step = std::pow(10.0, std::floor(std::log10(span / 5)));
    for (double f : {1.0, 2.0, 5.0, 10.0})
        if (span / (step * f) <= 6) return step * f;
    return step * 10;
}

// The text goes in unescaped, so s must hold no & or <. y is the baseline, which is why callers
// add about 4 to centre a label on a line.
std::string Text(double x, double y, const std::string& s, const char* anchor = "middle", int size = 12) {
    return "<text x=\"" + Num(x) + "\" y=\"" + Num(y) + "\" font-size=\"" + std::to_string(size) +
           "\" text-anchor=\"" + anchor + "\">" + s + "</text>\n";
}

// Leaves the svg element open; the caller appends the closing tag after its last shape.
std::string Begin(const std::string& title) {
    return "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + Num(kWidth) + "\" height=\"" + Num(kHeight) +
           "\" viewBox=\"0 0 " + Num(kWidth) + " " + Num(kHeight) + "\" font-family=\"sans-serif\">\n" +
           "<rect width=\"100%\" height=\"100%\" fill=\"white\"/>\n" + Text(kWidth / 2, 28, title, "middle", 15);
}

// The grouping of runs: each run's key (the varied parameters' values) and its final value.
std::map<std::vector<std::int64_t>, TStats> Group(const TExperiment& e, const std::map<std::int64_t, TRunResult>& runs,
                                                  int metric) {
    // The map sorts keys by the first varied parameter, then the second. LineChart relies on this
    // to go from left to right.
    std::map<std::vector<std::int64_t>, TStats> groups;
    const std::vector<int> varied = e.Varied();
    for (const auto& [run, result] : runs) {
        const TRunPoint point = e.RunAt(run);
        std::vector<std::int64_t> key;
        for (int p : varied) key.push_back(point.Values[p]);
        groups[key].Add(FinalValue(result.Rows, metric));
    }
    return groups;
}

std::string SeedsText(const TExperiment& e) {
    // An empty list of seeds still means one run per point, so it counts as one.
    const std::size_t n = std::max<std::size_t>(1, e.Values[kSeed].size());
    return n == 1 ? "one seed" : std::to_string(n) + " seeds";
}

std::string LineChart(const TExperiment& e, const std::map<std::vector<std::int64_t>, TStats>& groups,
                      const std::string& metric) {
    const TParameterInfo& p = InfoOf(e.Varied()[0]);
    // Reads the first and last key, so there must be at least one group; PlotSvg turns the empty
    // case away.
    double x0 = groups.begin()->first[0], x1 = groups.rbegin()->first[0];
    double y0 = std::numeric_limits<double>::infinity(), y1 = -y0;
    // The axis spans the extremes rather than the means, so that the whole band fits.
    for (const auto& [k, s] : groups) y0 = std::min(y0, s.Min), y1 = std::max(y1, s.Max);
    // A single value would make X divide by zero; with this its point lies on the left edge.
    if (x1 == x0) x1 = x0 + 1;
    const double yStep = TickStep(y1 - y0 > 0 ? y1 - y0 : 1);
    // Both ends go outwards to a multiple of the step: values from 3 to 26 give step 5 and an axis
    // from 0 to 30. If all values are 0, the step is 0.2 and the lower bound of y0 + yStep keeps
    // the axis from having no height.
    y0 = std::floor(y0 / yStep) * yStep;
    y1 = std::max(std::ceil(y1 / yStep) * yStep, y0 + yStep);
    auto X = [&](double x) { return kLeft + (x - x0) / (x1 - x0) * (kRight - kLeft); };
    auto Y = [&](double y) { return kBottom - (y - y0) / (y1 - y0) * (kBottom - kTop); };

    std::string svg = Begin(metric + " after the last frame: mean and range over " + SeedsText(e));
    // Half a step of slack keeps the top line when repeated addition overshoots y1 slightly.
    for (double y = y0; y <= y1 + yStep / 2; y += yStep) {
        svg += "<line x1=\"" + Num(kLeft) + "\" y1=\"" + Num(Y(y)) + "\" x2=\"" + Num(kRight) + "\" y2=\"" +
               Num(Y(y)) + "\" stroke=\"#dddddd\"/>\n" + Text(kLeft - 6, Y(y) + 4, Label(y), "end");
    }
    // The x axis isn't widened, so labels start at the first multiple inside it: from 3 to 26 they
    // are 5, 10, 15, 20 and 25.
    const double xStep = TickStep(x1 - x0);
    for (double x = std::ceil(x0 / xStep) * xStep; x <= x1; x += xStep)
        svg += Text(X(x), kBottom + 18, Label(x));
    std::string band, upper, lower, line;
    for (const auto& [k, s] : groups) upper += Num(X(k[0])) + "," + Num(Y(s.Max)) + " ";
    // The lower edge runs backwards so that it joins the end of the upper one and the polygon
    // doesn't cross itself.
    for (auto it = groups.rbegin(); it != groups.rend(); ++it)
        lower += Num(X(it->first[0])) + "," + Num(Y(it->second.Min)) + " ";
    for (const auto& [k, s] : groups) line += Num(X(k[0])) + "," + Num(Y(s.Mean())) + " ";
    svg += "<polygon points=\"" + upper + lower + "\" fill=\"#4878cf\" fill-opacity=\"0.25\" stroke=\"none\"/>\n";
    svg += "<polyline points=\"" + line + "\" fill=\"none\" stroke=\"#1f4e9c\" stroke-width=\"2\"/>\n";
    // A polyline of one point draws nothing, so these circles are what shows a lone value.
    for (const auto& [k, s] : groups)
        svg += "<circle cx=\"" + Num(X(k[0])) + "\" cy=\"" + Num(Y(s.Mean())) + "\" r=\"3\" fill=\"#1f4e9c\"/>\n";
    svg += "<rect x=\"" + Num(kLeft) + "\" y=\"" + Num(kTop) + "\" width=\"" + Num(kRight - kLeft) + "\" height=\"" +
           Num(kBottom - kTop) + "\" fill=\"none\" stroke=\"black\"/>\n";
    svg += Text((kLeft + kRight) / 2, kBottom + 44, p.Key);
    svg += "<text transform=\"translate(22," + Num((kTop + kBottom) / 2) +
           ") rotate(-90)\" font-size=\"12\" text-anchor=\"middle\">" + metric + "</text>\n";
    svg += "<rect x=\"640\" y=\"60\" width=\"24\" height=\"12\" fill=\"#4878cf\" fill-opacity=\"0.25\"/>\n" +
           Text(670, 70, "range", "start") + "<line x1=\"640\" y1=\"90\" x2=\"664\" y2=\"90\" stroke=\"#1f4e9c\" "
           "stroke-width=\"2\"/>\n" + Text(670, 94, "mean", "start");
    return svg + "</svg>\n";
}

// From pale yellow through orange to dark red as t goes from 0 to 1.
std::string HeatColor(double t) {
    const double stops[3][3] = {{255, 247, 188}, {254, 153, 41}, {153, 52, 4}};
    // u runs from 0 to 2 and its segment is i. For t = 0.25, f is 0.5 between the first two stops,
    // giving #ffc873. At t = 1, i stays 1 and f is 1, so stops isn't read past its end.
    const double u = std::clamp(t, 0.0, 1.0) * 2;
    const int i = u >= 1 ? 1 : 0;
    const double f = u - i;
    char buf[8];
    std::snprintf(buf, sizeof buf, "#%02x%02x%02x", int(std::lround(stops[i][0] + (stops[i + 1][0] - stops[i][0]) * f)),
                  int(std::lround(stops[i][1] + (stops[i + 1][1] - stops[i][1]) * f)),
                  int(std::lround(stops[i][2] + (stops[i + 1][2] - stops[i][2]) * f)));
    return buf;
}

std::string HeatMap(const TExperiment& e, const std::map<std::vector<std::int64_t>, TStats>& groups,
                    const std::string& metric) {
    const std::vector<int> varied = e.Varied();
    // Cells follow the order of the listed values and are equally large, whatever the distances
    // between the values.
    const auto& xs = e.Values[varied[0]];
    const auto& ys = e.Values[varied[1]];
    double lo = std::numeric_limits<double>::infinity(), hi = -lo;
    for (const auto& [k, s] : groups) lo = std::min(lo, s.Mean()), hi = std::max(hi, s.Mean());
    const double w = (kRight - kLeft) / double(xs.size()), h = (kBottom - kTop) / double(ys.size());
    std::string svg = Begin(metric + " after the last frame: mean over " + SeedsText(e));
    for (std::size_t i = 0; i < xs.size(); ++i) {
        for (std::size_t j = 0; j < ys.size(); ++j) {
            // The key must have the order in which Group builds it, that of e.Varied().
            const auto it = groups.find({xs[i], ys[j]});
            // A rectangle is placed by its top edge, hence j + 1: with 4 rows of height 90 the
            // first lies at 320, at the bottom.
            const double x = kLeft + w * double(i), y = kBottom - h * double(j + 1);
            // Equal means would divide 0 by 0, so they take the middle colour.
            const double t = it == groups.end() || !(hi > lo) ? 0.5 : (it->second.Mean() - lo) / (hi - lo);
            const std::string fill = it == groups.end() ? "#ffffff" : HeatColor(t);
            svg += "<rect x=\"" + Num(x) + "\" y=\"" + Num(y) + "\" width=\"" + Num(w) + "\" height=\"" + Num(h) +
                   "\" fill=\"" + fill + "\" stroke=\"white\"/>\n";
            // Numbers appear only where they fit, up to 15 columns and 22 rows, and turn white on
            // the darker colours.
            if (it != groups.end() && w >= 36 && h >= 16)
                svg += "<g fill=\"" + std::string(t > 0.6 ? "white" : "black") + "\">" +
                       Text(x + w / 2, y + h / 2 + 4, Label(it->second.Mean(), 4), "middle", 11) + "</g>\n";
        }
    }
    // Rounded up so that an axis gets at most 12 labels: 30 values label every third, 10 in all.
    const std::size_t xEvery = (xs.size() + 11) / 12, yEvery = (ys.size() + 11) / 12;
    for (std::size_t i = 0; i < xs.size(); i += xEvery) svg += Text(kLeft + w * (double(i) + 0.5), kBottom + 18, std::to_string(xs[i]));
    for (std::size_t j = 0; j < ys.size(); j += yEvery)
        svg += Text(kLeft - 6, kBottom - h * (double(j) + 0.5) + 4, std::to_string(ys[j]), "end");
    svg += Text((kLeft + kRight) / 2, kBottom + 44, InfoOf(varied[0]).Key);
    svg += "<text transform=\"translate(22," + Num((kTop + kBottom) / 2) + ") rotate(-90)\" font-size=\"12\" "
           "text-anchor=\"middle\">" + std::string(InfoOf(varied[1]).Key) + "</text>\n";
    // The colour scale.
    for (int k = 0; k < 20; ++k)
        svg += "<rect x=\"650\" y=\"" + Num(kBottom - (kBottom - kTop) * (k + 1) / 20.0) + "\" width=\"20\" height=\"" +
               Num((kBottom - kTop) / 20.0 + 0.5) + "\" fill=\"" + HeatColor((k + 0.5) / 20) + "\"/>\n";
    svg += Text(676, kBottom + 4, Label(lo), "start") + Text(676, kTop + 4, Label(hi), "start") +
           Text(660, kTop - 10, "mean " + metric, "middle", 11);
    return svg + "</svg>\n";
}

}  // namespace

// The loop's bound must match the length of kMetrics.
int MetricIndex(const std::string& name) {
    for (int i = 0; i < 5; ++i)
        if (name == kMetrics[i]) return i;
    return -1;
}

double ChartTickStep(double span) { return TickStep(span); }
std::string ChartLabel(double v, int digits) { return Label(v, digits); }

// There is no range check, so the -1 that MetricIndex gives for an unknown name must not get here.
const char* MetricName(int metric) { return kMetrics[metric]; }

// Written out by hand; keep it in step with kMetrics.
const char* MetricNames() { return "survivors, top_market, top_share, hhi, mean_price"; }

std::string CheckPlottable(const TExperiment& e) {
    const std::size_t n = e.Varied().size();
    if (n == 1 || n == 2) return {};
    return "--plot draws against one parameter, or a heat map over two, besides the seed; this experiment varies " +
           std::to_string(n);
}

std::string PlotSvg(const TExperiment& e, const std::map<std::int64_t, TRunResult>& runs, int metric) {
    const auto groups = Group(e, runs, metric);
    if (groups.empty()) return Begin("no runs") + "</svg>\n";
    // Any count but one goes to HeatMap, which reads two varied parameters.
    return e.Varied().size() == 1 ? LineChart(e, groups, kMetrics[metric]) : HeatMap(e, groups, kMetrics[metric]);
}

}  // namespace orvalis::sweep
