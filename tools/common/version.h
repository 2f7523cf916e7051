// What every program of Orvalis answers to --version: the window, the tools and the
// Python module's __version__ all take it from here.
#pragma once

#include <string>
#include <string_view>

namespace orvalis::tools {

// The version of this build, "0.1.0".
const char* Version();

// The text --version prints: "PROGRAM VERSION" and what else identifies the build,
// a line each.
std::string VersionText(std::string_view program);

}  // namespace orvalis::tools
