#include "tool.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include <gtest/gtest.h>

namespace orvalis::batch::test {

namespace fs = std::filesystem;

TScratchDir::TScratchDir() {
    std::string pattern = (fs::temp_directory_path() / "orvalis-batch-test-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
}

TScratchDir::~TScratchDir() {
    std::error_code ec;
    // Directories a test made read-only are opened up again first.
    for (const auto& e : fs::recursive_directory_iterator(path_, ec))
        if (e.is_directory(ec)) fs::permissions(e.path(), fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(path_, ec);
}

std::vector<std::string> TScratchDir::Entries() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(path_)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

TToolResult RunTool(const std::vector<std::string>& args, const fs::path& cwd, const std::string& stdoutPath) {
    // Standard output and error go to files beside the working directory.
    TScratchDir capture;
    const std::string outPath = stdoutPath.empty() ? capture / "out" : stdoutPath, errPath = capture / "err";
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int out = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (out < 0 || err < 0 || ::dup2(out, 1) < 0 || ::dup2(err, 2) < 0 || ::chdir(cwd.c_str()) != 0) ::_exit(127);
        std::vector<char*> argv;
        std::string exe = ORVALIS_BATCH_EXE;
        argv.push_back(exe.data());
        std::vector<std::string> copy = args;
        for (auto& a : copy) argv.push_back(a.data());
        argv.push_back(nullptr);
        ::execv(exe.c_str(), argv.data());
        ::_exit(127);
    }
    TToolResult result;
    int status = 0;
    if (pid < 0 || ::waitpid(pid, &status, 0) != pid) return result;
    if (WIFEXITED(status)) result.ExitStatus = WEXITSTATUS(status);
    if (stdoutPath.empty()) result.Out = ReadFile(outPath);
    result.Err = ReadFile(errPath);
    return result;
}

std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

void WriteFile(const fs::path& path, const std::string& content) {
    std::ofstream out(path, std::ios::binary);
    out << content;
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
        char* p = line.data();
        r.Frame = std::strtoll(p, &p, 10);
        r.Market = int(std::strtol(p + 1, &p, 10));
        r.X = std::strtoll(p + 1, &p, 10);
        r.Y = std::strtoll(p + 1, &p, 10);
        r.StepX = std::strtod(p + 1, &p);
        r.StepY = std::strtod(p + 1, &p);
        r.Customers = std::strtoll(p + 1, &p, 10);
        r.Price = std::strtod(p + 1, &p);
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
