// The sensitivity analysis of a finished design sweep: for each metric its final
// value in every run (the value after the run's last frame), the mean over the seeds
// of each design point, and the estimators of the design's kind over those means.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "tools/sweep/experiment.h"
#include "tools/sweep/runner.h"
#include "tools/sweep/sensitivity.h"

namespace orvalis::sweep {

inline constexpr int kBootstrapResamples = 1000;

struct TMetricAnalysis {
    int Metric = 0;                     // by MetricIndex
    std::vector<double> Means;          // each design point's mean over the seeds
    std::vector<TSobolIndex> Sobol;     // sobol: per design parameter
    std::vector<TMorrisEffect> Morris;  // morris: per design parameter
    std::vector<double> Pearson, Spearman;  // lhs: per design parameter
};

// The analyses of the metrics of a design experiment whose runs are all finished.
std::vector<TMetricAnalysis> Analyse(const TExperiment& e, const std::map<std::int64_t, TRunResult>& runs,
                                     const std::vector<int>& metrics);

// The analysis table's columns for a design of that kind: metric, parameter, then
// the estimates, whose values for design parameter i of an analysis are these.
std::vector<std::string> AnalysisColumns(TDesignKind kind);
std::vector<double> AnalysisValues(TDesignKind kind, const TMetricAnalysis& a, std::size_t i);

// The analysis table: one line per metric and design parameter.
std::string AnalysisCsv(const TExperiment& e, const std::vector<TMetricAnalysis>& analyses);

// The metric's value in the last line of a design run's rows.
double FinalDesignValue(const std::string& rows, int metric);

}  // namespace orvalis::sweep
