#include "files/input_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

namespace orvalis::files {

namespace {

bool ReadAll(int fd, std::size_t maxBytes, std::string& bytes, std::string& error) {
    bytes.clear();
    char buf[1 << 16];
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            error = std::strerror(errno);
            return false;
        }
        if (n == 0) return true;
        if (bytes.size() + std::size_t(n) > maxBytes) {
            error = "larger than " + std::to_string(maxBytes) + " bytes";
            return false;
        }
        bytes.append(buf, std::size_t(n));
    }
}

}  // namespace

bool ReadInputFile(const std::string& path, std::size_t maxBytes, std::string& bytes, std::string& error) {
    if (path == "-") return ReadAll(STDIN_FILENO, maxBytes, bytes, error);
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        error = std::strerror(errno);
        return false;
    }
    struct stat st {};
    bool ok = ::fstat(fd, &st) == 0;
    if (!ok) error = std::strerror(errno);
    if (ok && S_ISDIR(st.st_mode)) {
        error = "is a directory";
        ok = false;
    }
    if (ok && S_ISREG(st.st_mode) && std::uint64_t(st.st_size) > maxBytes) {
        error = "larger than " + std::to_string(maxBytes) + " bytes";
        ok = false;
    }
    if (ok) ok = ReadAll(fd, maxBytes, bytes, error);
    ::close(fd);
    return ok;
}

}  // namespace orvalis::files
