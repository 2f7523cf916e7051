// Programs run as separate processes, in scratch directories of their own, and the
// files they write read back: what the tests of the headless tools share.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

namespace orvalis::testproc {

// A fresh, empty directory, removed with everything in it when it goes, read-only
// directories in it included.
class TScratchDir {
public:
    explicit TScratchDir(const std::string& prefix = "orvalis-test");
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

// Starts exe with args in cwd, its standard output and error written to the files
// given, the environment's entries ("NAME=value") added to its own; -1 where it
// cannot be started.
pid_t StartProcess(const std::string& exe, const std::vector<std::string>& args, const std::filesystem::path& cwd,
                   const std::string& outPath, const std::string& errPath, const std::vector<std::string>& env = {});

// How a process ended.
struct TEnd {
    bool Exited = false;  // with Code
    int Code = -1;
    int Signal = 0;       // the signal that ended it, where one did
};
TEnd WaitProcess(pid_t pid);

std::string ReadFile(const std::filesystem::path& path);
void WriteFile(const std::filesystem::path& path, const std::string& content);

}  // namespace orvalis::testproc
