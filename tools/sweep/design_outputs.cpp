/*
 * Decides which outputs an experiment can give and makes their text from the finished runs.
 * CheckOutputsFit comes first: AnalysisText has no test of its own for a design. ChartSvg draws
 * the plain plot without a design, and otherwise analyses the runs and charts the result.
 */
#include "tools/sweep/design_outputs.h"

#include "tools/sweep/analysis.h"
#include "tools/sweep/plot.h"
#include "tools/sweep/sensitivity_plot.h"

namespace orvalis::sweep {

namespace {

// The metrics a design's chart shows: the one asked for, else those analysed.
std::vector<int> ChartMetrics(const TExperiment& e, const TSweepOptions& o) {
    // A metric asked for by option replaces the analysed ones in the chart; the analysis table
    // keeps to Design.Analyse.
    if (o.PlotMetricGiven) return {MetricIndex(o.PlotMetric)};
    return e.Design.Analyse;
}

}  // namespace

std::string CheckOutputsFit(const TExperiment& e, const TSweepOptions& o) {
    if (o.Analysis && !e.HasDesign())
        return "--analysis needs a design: a [design] table with kind lhs, sobol or morris in the experiment";
    // A design is not put to CheckPlottable, as its chart is drawn by SensitivitySvg.
    if (o.Plot && !e.HasDesign()) return CheckPlottable(e);
    return {};
}

std::string ChartSvg(const TExperiment& e, const std::map<std::int64_t, TRunResult>& runs, const TSweepOptions& o) {
    if (!e.HasDesign()) return PlotSvg(e, runs, MetricIndex(o.PlotMetric));
    return SensitivitySvg(e, Analyse(e, runs, ChartMetrics(e, o)));
}

std::string AnalysisText(const TExperiment& e, const std::map<std::int64_t, TRunResult>& runs) {
    return AnalysisCsv(e, Analyse(e, runs, e.Design.Analyse));
}

std::string DesignSummary(const TExperiment& e) {
    if (!e.HasDesign()) return {};
    const std::size_t k = e.DesignParameters.size();
    // Empty for lhs, whose samples are the points: "lhs: 100 points, 2 seeds; ". Morris with 10
    // trajectories over 3 parameters gives "morris: 10 x (3 + 1) = 40 points, 1 seed; ".
    const std::string per = e.Design.Kind == TDesignKind::Sobol    ? " x (" + std::to_string(k) + " + 2)"
                            : e.Design.Kind == TDesignKind::Morris ? " x (" + std::to_string(k) + " + 1)"
                                                                   : "";
    const std::int64_t seeds = e.SeedCount();
    const std::string points = std::to_string(e.PointCount()) + " points, ";
    return std::string(DesignName(e.Design.Kind)) + ": " +
           (per.empty() ? points : std::to_string(e.Design.Samples) + per + " = " + points) + std::to_string(seeds) + (seeds == 1 ? " seed; " : " seeds; ");
}

}  // namespace orvalis::sweep
