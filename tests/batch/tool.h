// Running orvalis-batch as a separate process, in a scratch directory of its own,
// and reading what it wrote.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/process.h"

namespace orvalis::batch::test {

using testproc::ReadFile;
using testproc::TScratchDir;
using testproc::WriteFile;

struct TToolResult {
    int ExitStatus = -1;  // -1 when the process did not exit normally
    std::string Out;
    std::string Err;
};

// Runs the tool with the arguments in the given working directory. Standard output
// goes to stdoutPath when one is given (and Out stays empty).
TToolResult RunTool(const std::vector<std::string>& args, const std::filesystem::path& cwd,
                    const std::string& stdoutPath = "");

// The fixture of that name in the fixtures folder.
std::string Fixture(const std::string& name);

// One trace row, parsed.
struct TTraceRow {
    long long Frame;
    int Market;
    long long X, Y;
    double StepX, StepY;
    long long Customers;
    double Price;
};
// The rows of a trace, after checking its header.
std::vector<TTraceRow> ParseTrace(const std::string& csv);
// The rows of one frame.
std::vector<TTraceRow> FrameRows(const std::vector<TTraceRow>& rows, long long frame);

}  // namespace orvalis::batch::test
