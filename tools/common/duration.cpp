/*
 * Rounds to whole seconds before choosing the units, so 59.6 reads "1 min 00 s" and not "60 s";
 * from one hour up the odd seconds are dropped.
 */
#include "tools/common/duration.h"

#include <cstdio>

namespace orvalis::tools {

std::string Duration(double seconds) {
    const long long s = static_cast<long long>(seconds + 0.5);
    char buf[48];
    if (s >= 3600) std::snprintf(buf, sizeof buf, "%lld h %02lld min", s / 3600, s / 60 % 60);
    else if (s >= 60) std::snprintf(buf, sizeof buf, "%lld min %02lld s", s / 60, s % 60);
    else std::snprintf(buf, sizeof buf, "%lld s", s);
    return buf;
}

}  // namespace orvalis::tools
