// The exit statuses every tool uses.
#pragma once

namespace orvalis::files {

constexpr int kExitDone = 0;
constexpr int kExitOutputFailed = 1;   // an output could not be written
constexpr int kExitBadCommandLine = 2;
constexpr int kExitOtherArithmetic = 3;  // --arithmetic: not the reference's

}  // namespace orvalis::files
