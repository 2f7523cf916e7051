// A batch run: the world set up and run frame after frame as the window runs it,
// with the controls set from the options, and its outputs written.
#pragma once

#include <string_view>

#include "tools/batch/options.h"
#include "tools/batch/progress.h"
#include "files/exit_status.h"

namespace orvalis::batch {

using files::kExitBadCommandLine;
using files::kExitDone;
using files::kExitOutputFailed;

struct TRunIo {
    // One line of error, without its end of line.
    std::function<void(std::string_view)> Error;
    // Where progress goes, and whether it is a terminal.
    TProgress::TWriter Progress;
    bool ProgressIsTerminal = false;
    TProgress::TClock Clock = SteadySeconds;
};

int Run(const TOptions& options, const TRunIo& io);

// The whole program: parses the arguments after the program's name, answers --help
// and --version, and runs.
int BatchMain(const std::vector<std::string>& args, const TRunIo& io);

}  // namespace orvalis::batch
