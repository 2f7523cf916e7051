// orvalis-sweep and orvalis-batch run as processes in a scratch directory.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/process.h"

namespace orvalis::sweep::test {

// A scratch directory with a folder "work" in it for the captured streams, which
// Entries leaves out.
class TScratch : public testproc::TScratchDir {
public:
    TScratch();
    std::vector<std::string> Entries() const;  // sorted, hidden ones too
};

struct TResult {
    int Status = -1;  // exit status; 128 + signal when killed by one
    std::string Out, Err;
};

// Starts exe with args in cwd (a scratch directory), standard output and error to
// the files out and err in its folder "work".
pid_t Start(const std::string& exe, const std::vector<std::string>& args, const std::filesystem::path& cwd,
            const std::vector<std::string>& env = {});
// As Start, with the standard streams of those numbers closed.
pid_t StartClosed(const std::string& exe, const std::vector<std::string>& args, const std::filesystem::path& cwd,
                  const std::vector<int>& closed);
// Waits for the process started in cwd and reads what it wrote.
TResult Wait(pid_t pid, const std::filesystem::path& cwd);
TResult RunProcess(const std::string& exe, const std::vector<std::string>& args, const std::filesystem::path& cwd,
                   const std::vector<std::string>& env = {});

inline std::string Read(const std::filesystem::path& path) { return testproc::ReadFile(path); }
inline void Write(const std::filesystem::path& path, const std::string& content) { testproc::WriteFile(path, content); }

}  // namespace orvalis::sweep::test
