// What the tools' SVG charts share.
#pragma once

#include <string>

namespace orvalis::files {

// A coordinate or length in a chart: at most two decimals, no trailing zeros
// (12.50 -> 12.5, 12.00 -> 12), and never "-0".
std::string SvgNumber(double v);

}  // namespace orvalis::files
