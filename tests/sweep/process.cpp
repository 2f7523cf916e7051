/*
 * Runs a program in a scratch directory and gives back its status and output. Start sends both
 * streams to files under "work"; Wait, given the same directory, reads them once the process has
 * ended, so one directory serves one captured process at a time.
 */
#include "process.h"

#include <unistd.h>

#include <algorithm>

namespace orvalis::sweep::test {

namespace fs = std::filesystem;

TScratch::TScratch() : TScratchDir("orvalis-sweep-test") { fs::create_directory(Path() / "work"); }

std::vector<std::string> TScratch::Entries() const {
    std::vector<std::string> names = TScratchDir::Entries();
    // std::remove keeps the others in their order.
    names.erase(std::remove(names.begin(), names.end(), "work"), names.end());
    return names;
}

// The captured streams live in a folder of their own beside the working directory.
static fs::path CaptureOf(const fs::path& cwd) { return cwd / "work"; }

pid_t Start(const std::string& exe, const std::vector<std::string>& args, const fs::path& cwd,
            const std::vector<std::string>& env) {
    return testproc::StartProcess(exe, args, cwd, (CaptureOf(cwd) / "out").string(), (CaptureOf(cwd) / "err").string(),
                                  env);
}

pid_t StartClosed(const std::string& exe, const std::vector<std::string>& args, const fs::path& cwd,
                  const std::vector<int>& closed) {
    // Built before fork, so the child makes only system calls until exec, even if the parent has
    // other threads.
    std::vector<std::string> strings{exe};
    strings.insert(strings.end(), args.begin(), args.end());
    std::vector<char*> argv;
    // These pointers lead into strings, which must not change from here on.
    for (auto& a : strings) argv.push_back(a.data());
    argv.push_back(nullptr);
    const std::string dir = cwd.string();
    const pid_t pid = ::fork();
    if (pid != 0) return pid;
    // _exit skips the exit handlers and buffers copied from the parent.
    if (::chdir(dir.c_str()) != 0) ::_exit(127);
    for (int fd : closed) ::close(fd);
    ::execv(argv[0], argv.data());
    ::_exit(127);
}

TResult Wait(pid_t pid, const fs::path& cwd) {
    const testproc::TEnd end = testproc::WaitProcess(pid);
    TResult r;
    if (end.Exited) r.Status = end.Code;
    // SIGKILL, number 9, gives 137; with neither exit nor signal, Status stays -1.
    if (end.Signal != 0) r.Status = 128 + end.Signal;
    r.Out = Read(CaptureOf(cwd) / "out");
    r.Err = Read(CaptureOf(cwd) / "err");
    return r;
}

TResult RunProcess(const std::string& exe, const std::vector<std::string>& args, const fs::path& cwd,
                   const std::vector<std::string>& env) {
    return Wait(Start(exe, args, cwd, env), cwd);
}

}  // namespace orvalis::sweep::test
