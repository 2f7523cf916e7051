// What a sweep writes besides its table, for factorial experiments and designs alike:
// the chart, the sensitivity analysis, and the dry run's summary of a design.
#pragma once

#include <map>
#include <string>

#include "tools/sweep/experiment.h"
#include "tools/sweep/options.h"
#include "tools/sweep/runner.h"

namespace orvalis::sweep {

// Empty when the experiment can give the outputs the options ask for, else why not.
std::string CheckOutputsFit(const TExperiment& e, const TSweepOptions& o);

// The chart of the finished runs: a design's sensitivity chart, else the metric
// against the varied parameters.
std::string ChartSvg(const TExperiment& e, const std::map<std::int64_t, TRunResult>& runs, const TSweepOptions& o);

// The analysis table of a design's finished runs.
std::string AnalysisText(const TExperiment& e, const std::map<std::int64_t, TRunResult>& runs);

// "sobol: 512 x (3 + 2) = 2560 points, 3 seeds; " for a design, empty without one.
std::string DesignSummary(const TExperiment& e);

}  // namespace orvalis::sweep
