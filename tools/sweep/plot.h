// The chart of a sweep: the final value of one metric in every run, against the one
// parameter the experiment varies (the mean over the other runs of each value as a
// line, their range as a band), or as a heat map of the mean over two parameters.
#pragma once

#include <map>
#include <string>

#include "tools/sweep/experiment.h"
#include "tools/sweep/runner.h"

namespace orvalis::sweep {

// The metrics a chart can show, as named in the table; -1 for another name.
int MetricIndex(const std::string& name);
const char* MetricNames();  // "survivors, top_market, ..."
const char* MetricName(int metric);

// The charts' tick step for a span (1, 2 or 5 times a power of ten, about five steps)
// and their tick labels (up to digits significant digits).
double ChartTickStep(double span);
std::string ChartLabel(double v, int digits = 6);

// Empty when the experiment can be charted, else why not.
std::string CheckPlottable(const TExperiment& experiment);

// The SVG of metric (by MetricIndex) for the finished runs of the experiment.
std::string PlotSvg(const TExperiment& experiment, const std::map<std::int64_t, TRunResult>& runs, int metric);

}  // namespace orvalis::sweep
