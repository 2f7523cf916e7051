#include "tools/sweep/sensitivity_plot.h"

namespace orvalis::sweep {

std::string SensitivitySvg(const TExperiment&, const std::vector<TMetricAnalysis>&) {
    return "<svg xmlns=\"http://www.w3.org/2000/svg\"/>\n";
}

}  // namespace orvalis::sweep
