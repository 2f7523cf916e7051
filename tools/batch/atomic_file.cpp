/*
 * Writes output to a hidden temporary file and renames it over the target at the end, so a reader
 * finds either the old content or all of the new. Create opens the file, Write appends to it, and
 * Finish syncs, closes and renames; when one of these later steps fails, Fail keeps the message
 * and Discard cleans up. The temporary names also stand in a fixed table, from which the signal
 * handler unlinks them. TStdout offers the same calls for standard output, where Finish has
 * nothing to do.
 */
#include "tools/batch/atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace orvalis::batch {

namespace {

std::string Reason(int err) { return std::strerror(err); }

// Writes all of bytes; false with errno set on failure.
bool WriteAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            // Interrupted before any byte was taken, so the same bytes are tried again.
            if (errno == EINTR) continue;
            return false;
        }
        // A write may take fewer bytes than offered: if 4 of 10 go out, the next round offers the
        // other 6.
        bytes.remove_prefix(std::size_t(n));
    }
    return true;
}

// The temporary files that exist, so that an interrupted run removes them. The
// signal handler reads only these fixed slots.
constexpr int kTempSlots = 8;
constexpr std::size_t kTempNameMax = 4096;
char tempNames[kTempSlots][kTempNameMax];
volatile std::sig_atomic_t tempUsed[kTempSlots];

// A name too long for a slot, or a ninth file at one time, is not remembered; Discard still
// removes it, but a signal does not.
void RememberTemp(const std::string& temp) {
    if (temp.size() >= kTempNameMax) return;
    for (int i = 0; i < kTempSlots; ++i) {
        if (tempUsed[i]) continue;
        std::memcpy(tempNames[i], temp.c_str(), temp.size() + 1);
        // Set after the name is copied, so that a signal in between finds the slot unused.
        tempUsed[i] = 1;
        return;
    }
}

void ForgetTemp(const std::string& temp) {
    for (int i = 0; i < kTempSlots; ++i)
        if (tempUsed[i] && temp == tempNames[i]) tempUsed[i] = 0;
}

extern "C" void RemoveTempsAndDie(int sig) {
    for (int i = 0; i < kTempSlots; ++i)
        if (tempUsed[i]) ::unlink(tempNames[i]);
    // With the default action back in place, the raised signal ends the process, and its parent
    // sees the signal as the cause.
    std::signal(sig, SIG_DFL);
    std::raise(sig);
}

}  // namespace

void RemoveTemporaryFilesOnSignals() {
    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) std::signal(sig, RemoveTempsAndDie);
}

std::unique_ptr<TAtomicFile> TAtomicFile::Create(const std::string& path, std::string& error) {
    const auto slash = path.rfind('/');
    const std::string dir = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    if (name.empty()) {
        error = "cannot write '" + path + "': " + Reason(path.empty() ? ENOENT : EISDIR);
        return nullptr;
    }
    // A directory in the way would only show at the rename, after the run.
    struct stat st;
    if (::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
        error = "cannot write '" + path + "': " + Reason(EISDIR);
        return nullptr;
    }
    // For "out/a.txt" this is "out/.a.txt.part-" and six characters that mkostemp fills in. It
    // stays in the same directory because rename cannot cross file systems.
    std::string temp = dir + "." + name + ".part-XXXXXX";
    std::vector<char> buf(temp.begin(), temp.end());
    buf.push_back('\0');
    const int fd = ::mkostemp(buf.data(), O_CLOEXEC);
    if (fd < 0) {
        error = "cannot write '" + path + "': " + Reason(errno);
        return nullptr;
    }
    temp.assign(buf.data());
    RememberTemp(temp);
    // The file gets the permissions a newly created file would get, not mkstemp's 0600.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    ::fchmod(fd, 0666 & ~mask);
    // The constructor is private, so make_unique cannot be used here.
    return std::unique_ptr<TAtomicFile>(new TAtomicFile(path, std::move(temp), fd));
}

TAtomicFile::~TAtomicFile() { Discard(); }

bool TAtomicFile::Fail(const char* what) {
    // The message is built before Discard, whose close and unlink may change errno.
    error_ = std::string(what) + " '" + path_ + "': " + Reason(errno);
    Discard();
    return false;
}

bool TAtomicFile::Write(std::string_view bytes) {
    if (fd_ < 0) return false;
    if (!WriteAll(fd_, bytes)) return Fail("cannot write");
    return true;
}

bool TAtomicFile::Finish() {
    if (fd_ < 0) return false;
    // Synced before the rename, so that the target's name does not come to stand for content that
    // is not yet on disk.
    if (::fsync(fd_) != 0) return Fail("cannot write");
    const int fd = fd_;
    // Cleared before the close, so that Discard does not close the descriptor a second time if the
    // close fails.
    fd_ = -1;
    if (::close(fd) != 0) return Fail("cannot write");
    if (::rename(temp_.c_str(), path_.c_str()) != 0) return Fail("cannot write");
    ForgetTemp(temp_);
    done_ = true;
    return true;
}

// Can be called repeatedly: the descriptor and the name are cleared once dealt with, and after a
// successful Finish nothing is left to do.
void TAtomicFile::Discard() {
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
    if (!done_ && !temp_.empty()) {
        ::unlink(temp_.c_str());
        ForgetTemp(temp_);
        temp_.clear();
    }
}

bool TStdout::Write(std::string_view bytes) {
    if (!WriteAll(STDOUT_FILENO, bytes)) {
        error_ = std::string("cannot write to standard output: ") + Reason(errno);
        return false;
    }
    return true;
}

bool TStdout::Finish() { return true; }

}  // namespace orvalis::batch
