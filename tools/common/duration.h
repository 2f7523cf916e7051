// How long something takes, as the tools' progress lines say it.
#pragma once

#include <string>

namespace orvalis::tools {

// "1 h 02 min", "3 min 05 s" or "12 s", to the nearest second.
std::string Duration(double seconds);

}  // namespace orvalis::tools
