#include "tools/sweep/journal_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

#include "files/message.h"

namespace orvalis::sweep {

namespace {

// The process that holds a lock on the file, from the kernel's list of locks; 0
// where it is not known.
long LockHolder(const struct stat& st) {
    std::ifstream locks("/proc/locks");
    char id[64];
    std::snprintf(id, sizeof id, "%02x:%02x:%llu", major(st.st_dev), minor(st.st_dev),
                  static_cast<unsigned long long>(st.st_ino));
    for (std::string line; std::getline(locks, line);) {
        std::istringstream fields(line);
        std::string number, kind, mode, access, file;
        long pid = 0;
        if (!(fields >> number >> kind >> mode >> access >> pid >> file)) continue;
        if (kind == "FLOCK" && file == id && pid > 0) return pid;
    }
    return 0;
}

std::string ProcessName(long pid) {
    std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
    std::string name;
    std::getline(comm, name);
    return name;
}

TLockedFile Failed(int status, std::string error) {
    TLockedFile f;
    f.Status = status;
    f.Error = std::move(error);
    return f;
}

std::string Held(const std::string& path, int fd) {
    struct stat st;
    std::string who;
    if (::fstat(fd, &st) == 0) {
        if (const long pid = LockHolder(st)) {
            const std::string name = ProcessName(pid);
            who = " (process " + std::to_string(pid) + (name.empty() ? "" : ", " + files::Quoted(name)) + ")";
        }
    }
    return "another sweep is writing " + files::Quoted(path) + who +
           "; wait for it to end, or choose another --out";
}

}  // namespace

TLockedFile OpenLocked(const std::string& path) {
    // The file may be removed or replaced between its opening and its lock (by the
    // sweep that held it, at its end): then it is opened again.
    for (int attempt = 0; attempt < 16; ++attempt) {
        TLockedFile f;
        f.Fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        f.Created = f.Fd >= 0;
        // Only a file that was there and is gone now is looked for again; a file
        // that cannot be made (no such directory) is a failure of its own.
        const bool existed = f.Fd < 0 && errno == EEXIST;
        if (existed) f.Fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
        if (f.Fd < 0) {
            if (existed && errno == ENOENT) continue;
            return Failed(1, "cannot write " + files::Quoted(path) + ": " + std::strerror(errno));
        }
        if (::flock(f.Fd, LOCK_EX | LOCK_NB) != 0) {
            const int err = errno;
            std::string error = err == EWOULDBLOCK ? Held(path, f.Fd)
                                                   : "cannot lock " + files::Quoted(path) + ": " + std::strerror(err);
            ::close(f.Fd);
            return Failed(1, std::move(error));
        }
        struct stat held, named;
        if (::fstat(f.Fd, &held) == 0 && ::stat(path.c_str(), &named) == 0 && held.st_dev == named.st_dev &&
            held.st_ino == named.st_ino)
            return f;
        ::close(f.Fd);
    }
    return Failed(1, "cannot lock " + files::Quoted(path) + ": it is replaced again and again");
}

}  // namespace orvalis::sweep
