/*
 * Formats with two fixed decimals, then trims: -0.004 passes through "-0.00" and "-0." to "-0" and
 * becomes "0".
 */
#include "files/svg.h"

#include <charconv>

namespace orvalis::files {

std::string SvgNumber(double v) {
    char buf[32];
    const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, 2);
    std::string s(buf, r.ptr);
    while (s.back() == '0') s.pop_back();
    if (s.back() == '.') s.pop_back();
    return s == "-0" ? "0" : s;
}

}  // namespace orvalis::files
