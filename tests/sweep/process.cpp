#include "process.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace orvalis::sweep::test {

namespace fs = std::filesystem;

TScratch::TScratch() {
    std::string pattern = (fs::temp_directory_path() / "orvalis-sweep-test-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
    fs::create_directory(path_ / "work");
}

TScratch::~TScratch() {
    std::error_code ec;
    for (const auto& e : fs::recursive_directory_iterator(path_, ec))
        if (e.is_directory(ec)) fs::permissions(e.path(), fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(path_, ec);
}

std::vector<std::string> TScratch::Entries() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(path_))
        if (e.path().filename() != "work") names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// The captured streams live in a folder of their own beside the working directory.
static fs::path CaptureOf(const fs::path& cwd) { return cwd / "work"; }

pid_t Start(const std::string& exe, const std::vector<std::string>& args, const fs::path& cwd,
            const std::vector<std::string>& env) {
    const std::string out = (CaptureOf(cwd) / "out").string(), err = (CaptureOf(cwd) / "err").string();
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int o = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int e = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (o < 0 || e < 0 || ::dup2(o, 1) < 0 || ::dup2(e, 2) < 0 || ::chdir(cwd.c_str()) != 0) ::_exit(127);
        for (const std::string& kv : env) ::putenv(const_cast<char*>(kv.c_str()));
        std::vector<std::string> copy = args;
        std::string program = exe;
        std::vector<char*> argv{program.data()};
        for (auto& a : copy) argv.push_back(a.data());
        argv.push_back(nullptr);
        ::execv(program.c_str(), argv.data());
        ::_exit(127);
    }
    return pid;
}

TResult Wait(pid_t pid, const fs::path& cwd) {
    TResult r;
    int status = 0;
    if (pid < 0 || ::waitpid(pid, &status, 0) != pid) return r;
    if (WIFEXITED(status)) r.Status = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) r.Status = 128 + WTERMSIG(status);
    r.Out = Read(CaptureOf(cwd) / "out");
    r.Err = Read(CaptureOf(cwd) / "err");
    return r;
}

TResult RunProcess(const std::string& exe, const std::vector<std::string>& args, const fs::path& cwd,
            const std::vector<std::string>& env) {
    return Wait(Start(exe, args, cwd, env), cwd);
}

std::string Read(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

void Write(const fs::path& path, const std::string& content) {
    std::ofstream out(path, std::ios::binary);
    out << content;
}

}  // namespace orvalis::sweep::test
