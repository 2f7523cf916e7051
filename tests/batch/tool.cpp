/*
 * Runs the tool as a child process with its output captured in files, and turns fixtures and
 * traces into values that tests can compare. RunTool waits for the process to end before it reads
 * the captured files, so their text is complete. ParseTrace reads a trace into rows, from which
 * FrameRows picks one frame; problems met on the way are recorded as test failures without
 * stopping the caller.
 */
#include "tool.h"

#include <cstdlib>
#include <sstream>

#include <gtest/gtest.h>

namespace orvalis::batch::test {

namespace fs = std::filesystem;

TToolResult RunTool(const std::vector<std::string>& args, const fs::path& cwd, const std::string& stdoutPath) {
    // Standard output and error go to files beside the working directory.
    TScratchDir capture("orvalis-batch-test");
    const std::string outPath = stdoutPath.empty() ? capture / "out" : stdoutPath, errPath = capture / "err";
    const testproc::TEnd end =
        testproc::WaitProcess(testproc::StartProcess(ORVALIS_BATCH_EXE, args, cwd, outPath, errPath));
    TToolResult result;
    // After a death by signal ExitStatus keeps its -1, which no expected status equals.
    if (end.Exited) result.ExitStatus = end.Code;
    if (stdoutPath.empty()) result.Out = ReadFile(outPath);
    result.Err = ReadFile(errPath);
    return result;
}

std::string Fixture(const std::string& name) {
    const fs::path path = fs::path(ORVALIS_BATCH_FIXTURES) / name;
    if (!fs::exists(path)) ADD_FAILURE() << "missing fixture " << path;
    return ReadFile(path);
}

std::vector<TTraceRow> ParseTrace(const std::string& csv) {
    std::istringstream in(csv);
    std::string line;
    std::getline(in, line);
    EXPECT_EQ(line, "frame,market,x,y,step_x,step_y,customers,price");
    std::vector<TTraceRow> rows;
    while (std::getline(in, line)) {
        TTraceRow r{};
        // Each call leaves p at the character that ended the number, and p + 1 steps over the
        // comma. For "5,2,764" the first call stops at the comma after 5 and the next one starts
        // at 2.
        char* p = line.data();
        r.Frame = std::strtoll(p, &p, 10);
        r.Market = int(std::strtol(p + 1, &p, 10));
        r.X = std::strtoll(p + 1, &p, 10);
        r.Y = std::strtoll(p + 1, &p, 10);
        r.StepX = std::strtod(p + 1, &p);
        r.StepY = std::strtod(p + 1, &p);
        r.Customers = std::strtoll(p + 1, &p, 10);
        r.Price = std::strtod(p + 1, &p);
        // The last number must reach the end of the line, so an extra column or a carriage return
        // is reported.
        EXPECT_EQ(*p, '\0') << line;
        rows.push_back(r);
    }
    return rows;
}

std::vector<TTraceRow> FrameRows(const std::vector<TTraceRow>& rows, long long frame) {
    std::vector<TTraceRow> out;
    for (const auto& r : rows)
        if (r.Frame == frame) out.push_back(r);
    return out;
}

}  // namespace orvalis::batch::test
