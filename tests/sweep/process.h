// orvalis-sweep and orvalis-batch run as processes in a scratch directory.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

namespace orvalis::sweep::test {

class TScratch {
public:
    TScratch();
    ~TScratch();
    TScratch(const TScratch&) = delete;
    TScratch& operator=(const TScratch&) = delete;
    std::string operator/(const std::string& name) const { return (path_ / name).string(); }
    const std::filesystem::path& Path() const { return path_; }
    std::vector<std::string> Entries() const;  // sorted, hidden ones too

private:
    std::filesystem::path path_;
};

struct TResult {
    int Status = -1;  // exit status; 128 + signal when killed by one
    std::string Out, Err;
};

// Starts exe with args in cwd, standard output and error to files in cwd/.capture-*.
pid_t Start(const std::string& exe, const std::vector<std::string>& args, const std::filesystem::path& cwd,
            const std::vector<std::string>& env = {});
// Waits for the process started in cwd and reads what it wrote.
TResult Wait(pid_t pid, const std::filesystem::path& cwd);
TResult RunProcess(const std::string& exe, const std::vector<std::string>& args, const std::filesystem::path& cwd,
            const std::vector<std::string>& env = {});

std::string Read(const std::filesystem::path& path);
void Write(const std::filesystem::path& path, const std::string& content);

}  // namespace orvalis::sweep::test
