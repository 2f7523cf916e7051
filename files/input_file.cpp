/*
 * Reads a whole file or standard input into a string under a size limit, and words the reason when
 * it cannot. ReadInputFile refuses what it can tell from the name and from fstat, then leaves the
 * reading to ReadAll. The failure helpers return false, so a check can set the error and its
 * result in one expression.
 */
#include "files/input_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

#include "files/message.h"

namespace orvalis::files {

namespace {

// Sets what went wrong; false.
bool Failed(TReadFailure* failure, TReadFailure::TKind kind, int err, std::string& error, std::string text) {
    if (failure) *failure = {kind, err};
    error = std::move(text);
    return false;
}

bool SystemFailed(TReadFailure* failure, int err, std::string& error) {
    return Failed(failure, TReadFailure::TKind::System, err, error, std::strerror(err));
}

bool TooLarge(TReadFailure* failure, std::size_t maxBytes, std::string& error) {
    return Failed(failure, TReadFailure::TKind::TooLarge, 0, error, "larger than " + std::to_string(maxBytes) + " bytes");
}

// On failure bytes may hold the part read so far.
bool ReadAll(int fd, std::size_t maxBytes, std::string& bytes, std::string& error, TReadFailure* failure) {
    bytes.clear();
    char buf[1 << 16];
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        // A signal interrupted the call before it read anything, so it is simply repeated.
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return SystemFailed(failure, errno, error);
        if (n == 0) return true;
        // Checked before appending, so bytes never grows past maxBytes. With a limit of 100000 and
        // full reads, the first 65536 bytes fit and the second read, making 131072, fails.
        if (bytes.size() + std::size_t(n) > maxBytes) return TooLarge(failure, maxBytes, error);
        bytes.append(buf, std::size_t(n));
    }
}

}  // namespace

std::string PathProblem(std::string_view what, std::string_view path) {
    if (path.find('\0') == std::string_view::npos) return {};
    return std::string(what) + ": " + Quoted(path) + " holds a NUL byte, which no file name can hold";
}

bool ReadInputFile(const std::string& path, std::size_t maxBytes, std::string& bytes, std::string& error,
                   TReadFailure* failure) {
    // Clears what an earlier call left, so that a success reports None.
    if (failure) *failure = {};
    if (path.find('\0') != std::string::npos)
        return Failed(failure, TReadFailure::TKind::BadName, 0, error, "a file name cannot hold a NUL byte");
    if (path == "-") return ReadAll(STDIN_FILENO, maxBytes, bytes, error, failure);
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return SystemFailed(failure, errno, error);
    struct stat st {};
    bool ok = ::fstat(fd, &st) == 0 || SystemFailed(failure, errno, error);
    // Opening a directory for reading succeeds, so it has to be refused here. FIFOs and devices go
    // on to ReadAll.
    if (ok && S_ISDIR(st.st_mode)) ok = SystemFailed(failure, EISDIR, error);
    // Saves reading a file known to be too large. ReadAll counts all the same, since a file can
    // grow meanwhile and a pipe has no size to ask for.
    if (ok && S_ISREG(st.st_mode) && std::uint64_t(st.st_size) > maxBytes) ok = TooLarge(failure, maxBytes, error);
    if (ok) ok = ReadAll(fd, maxBytes, bytes, error, failure);
    ::close(fd);
    return ok;
}

}  // namespace orvalis::files
