/*
 * Runs a program as a child process and collects what it leaves behind. StartProcess forks, sends
 * the child's output to files and returns at once; WaitProcess then reaps the child and tells how
 * it ended, after which ReadFile can fetch the complete output. A TScratchDir used as the working
 * directory must outlive the child.
 */
#include "tests/support/process.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string_view>

namespace orvalis::testproc {

namespace fs = std::filesystem;

TScratchDir::TScratchDir(const std::string& prefix) {
    // mkdtemp needs the six X's at the end and writes the name it chose over them in pattern.
    std::string pattern = (fs::temp_directory_path() / (prefix + "-XXXXXX")).string();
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

pid_t StartProcess(const std::string& exe, const std::vector<std::string>& args, const fs::path& cwd,
                   const std::string& outPath, const std::string& errPath, const std::vector<std::string>& env) {
    // Everything the child needs is made before the fork: after it, the child of a
    // test with threads may only call what is safe there.
    std::vector<std::string> strings{exe};
    strings.insert(strings.end(), args.begin(), args.end());
    // argv and envp point into strings and entries, so neither vector may change once the pointers
    // are taken.
    std::vector<char*> argv;
    for (auto& a : strings) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> entries = env;
    std::vector<char*> envp;
    // The entries given take the place of the environment's of the same name.
    const auto named = [&](const char* e) {
        return std::any_of(entries.begin(), entries.end(), [&](const std::string& x) {
            // n counts the '=', so PATH=/x compares five characters and leaves PATHS alone. An
            // entry needs its '=': without one n is 0 and matches every variable.
            const std::size_t n = x.find('=') + 1;
            return std::string_view(e).substr(0, n) == std::string_view(x).substr(0, n);
        });
    };
    for (char** e = environ; *e != nullptr; ++e)
        if (!named(*e)) envp.push_back(*e);
    for (auto& e : entries) envp.push_back(e.data());
    envp.push_back(nullptr);
    const std::string dir = cwd.string();
    const pid_t pid = ::fork();
    if (pid != 0) return pid;
    // Opened before chdir, so relative output paths start from the parent's directory, while a
    // relative exe is looked up from cwd.
    const int out = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // A failed setup ends the child with code 127; _exit skips the exit handlers copied from the
    // parent.
    if (out < 0 || err < 0 || ::dup2(out, 1) < 0 || ::dup2(err, 2) < 0 || ::chdir(dir.c_str()) != 0) ::_exit(127);
    ::execve(argv[0], argv.data(), envp.data());
    ::_exit(127);
}

TEnd WaitProcess(pid_t pid) {
    TEnd end;
    int status = 0;
    // A pid of -1 would make waitpid take any child, so a failed start returns the default TEnd,
    // neither exited nor signalled.
    if (pid < 0 || ::waitpid(pid, &status, 0) != pid) return end;
    if (WIFEXITED(status)) end.Exited = true, end.Code = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) end.Signal = WTERMSIG(status);
    return end;
}

std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    // A missing file gives an empty string, just as an empty one does.
    s << in.rdbuf();
    return s.str();
}

void WriteFile(const fs::path& path, const std::string& content) {
    std::ofstream out(path, std::ios::binary);
    out << content;
}

}  // namespace orvalis::testproc
