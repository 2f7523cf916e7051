#include "tools/sweep/journal.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace orvalis::sweep {

namespace {

constexpr const char* kMagic = "orvalis-sweep journal 1\n";

// FNV-1a, 64 bits.
std::uint64_t Checksum(std::string_view bytes) {
    std::uint64_t h = 14695981039346656037ull;
    for (unsigned char c : bytes) {
        h ^= c;
        h *= 1099511628211ull;
    }
    return h;
}

std::string Header(const std::string& identity) { return std::string(kMagic) + "experiment " + identity + "\n"; }

bool WriteAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        bytes.remove_prefix(std::size_t(n));
    }
    return true;
}

bool ReadWhole(const std::string& path, std::string& out) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return false;
    char buf[1 << 16];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
    const bool ok = !std::ferror(f);
    std::fclose(f);
    return ok;
}

// The complete records after the header; returns where the last complete one ends.
std::size_t ReadRecords(const std::string& text, std::size_t at, std::map<std::int64_t, TRunResult>& done) {
    while (at < text.size()) {
        const std::size_t eol = text.find('\n', at);
        if (eol == std::string::npos) break;
        long long run = 0, frames = 0;
        unsigned long long size = 0, sum = 0;
        const std::string line = text.substr(at, eol - at);
        if (std::sscanf(line.c_str(), "run %lld %lld %llu %llx", &run, &frames, &size, &sum) != 4) break;
        if (size > text.size() - eol - 1) break;
        TRunResult r{run, frames, text.substr(eol + 1, size)};
        if (Checksum(r.Rows) != sum) break;
        done[run] = std::move(r);
        at = eol + 1 + size;
    }
    return at;
}

}  // namespace

std::string JournalRecord(const TRunResult& r) {
    char line[128];
    std::snprintf(line, sizeof line, "run %lld %lld %zu %016llx\n", static_cast<long long>(r.Run),
                  static_cast<long long>(r.Frames), r.Rows.size(),
                  static_cast<unsigned long long>(Checksum(r.Rows)));
    return line + r.Rows;
}

TJournal::TOpened TJournal::Open(const std::string& path, const std::string& identity, bool resume,
                                 const std::string& hint) {
    TOpened o;
    auto fail = [&](int status, std::string error) {
        o.Status = status;
        o.Error = std::move(error);
        o.Done.clear();
        return std::move(o);
    };
    struct stat st;
    const bool exists = ::stat(path.c_str(), &st) == 0;
    std::size_t keep = 0;
    std::string text;
    if (exists && !ReadWhole(path, text)) return fail(1, "cannot read '" + path + "': " + std::strerror(errno));
    // A journal killed before its header was written whole holds nothing to lose.
    const std::string header = Header(identity);
    const bool fresh = !exists || (text.size() < header.size() && header.compare(0, text.size(), text) == 0);
    if (!fresh && !resume)
        return fail(2, "'" + path + "' holds the runs of an unfinished sweep; add --resume to go on with it (" +
                           hint + "), or remove it to start afresh");
    if (!fresh) {
        if (text.compare(0, std::strlen(kMagic), kMagic) != 0)
            return fail(2, "'" + path + "' is not a journal of orvalis-sweep; remove it or choose another --out");
        if (text.compare(0, header.size(), header) != 0)
            return fail(2, "'" + path + "' is the journal of another experiment; it cannot be resumed with this "
                           "one (remove it to start afresh, or choose another --out)");
        keep = ReadRecords(text, header.size(), o.Done);
    }
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | (fresh ? O_TRUNC : 0), 0666);
    if (fd < 0) return fail(1, "cannot write '" + path + "': " + std::strerror(errno));
    o.Journal.reset(new TJournal(path, fd));
    // A record cut short at the end goes; a new journal gets its header.
    const bool ok = !fresh ? ::ftruncate(fd, off_t(keep)) == 0 && ::lseek(fd, 0, SEEK_END) >= 0
                           : WriteAll(fd, Header(identity)) && ::fdatasync(fd) == 0;
    if (!ok) {
        const int err = errno;
        if (fresh) o.Journal->Remove();
        o.Journal.reset();
        return fail(1, "cannot write '" + path + "': " + std::strerror(err));
    }
    return o;
}

TJournal::~TJournal() {
    if (fd_ >= 0) ::close(fd_);
}

bool TJournal::Add(const TRunResult& run) {
    if (fd_ < 0) return false;
    if (!WriteAll(fd_, JournalRecord(run)) || ::fdatasync(fd_) != 0) {
        error_ = "cannot write '" + path_ + "': " + std::strerror(errno);
        return false;
    }
    return true;
}

void TJournal::Remove() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    ::unlink(path_.c_str());
}

}  // namespace orvalis::sweep
