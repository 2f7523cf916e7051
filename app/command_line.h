// The window program's command line: --help and --version answered before the
// application starts (no display needed), Qt's own options (-style, -platform,
// -reverse, ...) passed on to it, anything else refused.
#pragma once

#include <string>

namespace orvalis::app {

struct TCommandLine {
    enum TAction { Start, Answer, Refuse } Action = Start;
    std::string Text;  // Answer: for standard output; Refuse: the one line for standard error
    std::string Platform;  // Start: the value of -platform where one is given
};

TCommandLine ReadCommandLine(int argc, const char* const* argv);

// The text of --help.
std::string HelpText();

// Exit status of a refused command line.
inline constexpr int kExitBadCommandLine = 2;

}  // namespace orvalis::app
