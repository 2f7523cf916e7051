// Running orvalis-batch as a separate process, in a scratch directory of its own,
// and reading what it wrote.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace orvalis::batch::test {

// A fresh, empty directory, removed with everything in it at the end of the test.
class TScratchDir {
public:
    TScratchDir();
    ~TScratchDir();
    TScratchDir(const TScratchDir&) = delete;
    TScratchDir& operator=(const TScratchDir&) = delete;

    const std::filesystem::path& Path() const { return path_; }
    std::string operator/(const std::string& name) const { return (path_ / name).string(); }
    // The names of the entries, sorted; hidden ones included.
    std::vector<std::string> Entries() const;

private:
    std::filesystem::path path_;
};

struct TToolResult {
    int ExitStatus = -1;  // -1 when the process did not exit normally
    std::string Out;
    std::string Err;
};

// Runs the tool with the arguments in the given working directory. Standard output
// goes to stdoutPath when one is given (and Out stays empty).
TToolResult RunTool(const std::vector<std::string>& args, const std::filesystem::path& cwd,
                    const std::string& stdoutPath = "");

std::string ReadFile(const std::filesystem::path& path);
void WriteFile(const std::filesystem::path& path, const std::string& content);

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
