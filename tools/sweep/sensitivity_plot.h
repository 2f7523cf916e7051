// The charts of a design's sensitivity analysis, one panel per metric: for sobol the
// first-order and total indices of each parameter as bars with their intervals, for
// morris mu* against sigma with the parameters labelled, for lhs the metric against
// each parameter as small scatter plots.
#pragma once

#include <string>
#include <vector>

#include "tools/sweep/analysis.h"

namespace orvalis::sweep {

std::string SensitivitySvg(const TExperiment& e, const std::vector<TMetricAnalysis>& analyses);

}  // namespace orvalis::sweep
