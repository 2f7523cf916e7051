#include "tools/sweep/journal.h"

#include "tools/sweep/journal_lock.h"

#include "platform/arithmetic.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <optional>
#include <string_view>

namespace orvalis::sweep {

namespace {

constexpr const char* kMagic = "orvalis-sweep journal 3\n";
// What journals of earlier versions start with: records they hold cannot be checked.
constexpr const char* kMagicStem = "orvalis-sweep journal ";

// FNV-1a, 64 bits, over the pieces one after the other.
std::uint64_t Checksum(std::initializer_list<std::string_view> pieces) {
    std::uint64_t h = 14695981039346656037ull;
    for (std::string_view bytes : pieces) {
        for (unsigned char c : bytes) {
            h ^= c;
            h *= 1099511628211ull;
        }
    }
    return h;
}

std::string ExperimentHeader(const std::string& identity) {
    return std::string(kMagic) + "experiment " + identity + "\n";
}
std::string ArithmeticLine(std::uint64_t fingerprint) { return "arithmetic " + ArithmeticHex(fingerprint) + "\n"; }
std::string Header(const std::string& identity, std::uint64_t fingerprint) {
    return ExperimentHeader(identity) + ArithmeticLine(fingerprint);
}
// The line a resume on another arithmetic appends, between the records.
std::string AcceptedLine(std::uint64_t fingerprint) { return "arithmetic " + ArithmeticHex(fingerprint) + " accepted\n"; }

// The fingerprint of an arithmetic line at at ("arithmetic HEX" and the rest), and
// where the line ends; nullopt where there is none.
std::optional<std::uint64_t> ArithmeticAt(const std::string& text, std::size_t at, const std::string& rest,
                                          std::size_t& end) {
    constexpr std::size_t kStem = 11, kHex = 16;  // "arithmetic ", the digits
    if (at > text.size() || text.size() - at < kStem + kHex + rest.size()) return std::nullopt;
    if (text.compare(at, kStem, "arithmetic ") != 0 || text.compare(at + kStem + kHex, rest.size(), rest) != 0)
        return std::nullopt;
    std::uint64_t f = 0;
    if (!ParseArithmeticHex(text.substr(at + kStem, kHex), f)) return std::nullopt;
    end = at + kStem + kHex + rest.size();
    return f;
}

// "run R F SIZE": what a record is, before its checksum.
std::string RecordHead(long long run, long long frames, std::size_t size) {
    return "run " + std::to_string(run) + " " + std::to_string(frames) + " " + std::to_string(size);
}

std::string Hex(std::uint64_t v) {
    char buf[24];
    std::snprintf(buf, sizeof buf, "%016llx", static_cast<unsigned long long>(v));
    return buf;
}

bool WriteAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        bytes.remove_prefix(std::size_t(n));
    }
    return true;
}

bool ReadWhole(int fd, std::string& out) {
    char buf[1 << 16];
    for (off_t at = 0;;) {
        const ssize_t n = ::pread(fd, buf, sizeof buf, at);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        if (n == 0) return true;
        out.append(buf, std::size_t(n));
        at += n;
    }
}

// One record at at: its line "run R F SIZE SUM" exactly as the journal writes it,
// then SIZE bytes whose checksum with the line and the identity is SUM.
std::optional<TRunResult> ReadRecord(const std::string& text, std::size_t at, const std::string& identity,
                                     std::size_t& end) {
    const std::size_t eol = text.find('\n', at);
    if (eol == std::string::npos || eol - at > 128) return std::nullopt;
    const std::string line = text.substr(at, eol - at);
    long long run = 0, frames = 0;
    unsigned long long size = 0, sum = 0;
    if (std::sscanf(line.c_str(), "run %lld %lld %llu %llx", &run, &frames, &size, &sum) != 4) return std::nullopt;
    if (size > text.size() - eol - 1) return std::nullopt;
    const std::string head = RecordHead(run, frames, std::size_t(size));
    if (line != head + " " + Hex(sum)) return std::nullopt;
    TRunResult r{run, frames, text.substr(eol + 1, size)};
    if (Checksum({identity, "\n", head, "\n", r.Rows}) != sum) return std::nullopt;
    end = eol + 1 + std::size_t(size);
    return r;
}

// The sound records after the header, up to the first that is not, and the lines of
// the arithmetics accepted between them; returns where the last sound one ends.
std::size_t ReadRecords(const std::string& text, std::size_t at, const std::string& identity,
                        const TJournal::TBelongs& belongs, std::map<std::int64_t, TRunResult>& done,
                        std::vector<std::uint64_t>& accepted) {
    while (at < text.size()) {
        std::size_t end = at;
        if (const auto f = ArithmeticAt(text, at, " accepted\n", end)) {
            accepted.push_back(*f);
            at = end;
            continue;
        }
        auto r = ReadRecord(text, at, identity, end);
        if (!r || (belongs && !belongs(*r))) break;
        // Runs are exact: a second record of a run holds the same rows.
        done.emplace(r->Run, std::move(*r));
        at = end;
    }
    return at;
}

}  // namespace

std::string JournalRecord(const TRunResult& r, const std::string& identity) {
    const std::string head = RecordHead(r.Run, r.Frames, r.Rows.size());
    return head + " " + Hex(Checksum({identity, "\n", head, "\n", r.Rows})) + "\n" + r.Rows;
}

TJournal::TArithmetic TJournal::TArithmetic::Here(bool accept) { return {ArithmeticFingerprint(), accept}; }

TJournal::TOpened TJournal::Open(const std::string& path, const std::string& identity, bool resume,
                                 const std::string& hint, const TBelongs& belongs, const TArithmetic& arithmetic) {
    TOpened o;
    auto fail = [&](int status, std::string error) {
        o.Status = status;
        o.Error = std::move(error);
        o.Done.clear();
        return std::move(o);
    };
    TLockedFile file = OpenLocked(path);
    if (file.Fd < 0) return fail(file.Status, file.Error);
    const int fd = file.Fd;
    // What fails from here leaves the file as it was, or removes it if this made it.
    auto give_up = [&](int status, std::string error) {
        if (file.Created) ::unlink(path.c_str());
        ::close(fd);
        return fail(status, std::move(error));
    };
    const bool exists = !file.Created;
    std::size_t keep = 0;
    std::string text;
    if (exists && !ReadWhole(fd, text)) return give_up(1, "cannot read '" + path + "': " + std::strerror(errno));
    // A journal killed before its header was written whole holds nothing to lose.
    const std::string header = Header(identity, arithmetic.Fingerprint);
    const bool fresh = !exists || (text.size() < header.size() && header.compare(0, text.size(), text) == 0);
    if (!fresh && !resume)
        return give_up(2, "'" + path + "' holds the runs of an unfinished sweep; add --resume to go on with it (" +
                              hint + "), or remove it to start afresh");
    if (!fresh) {
        if (text.compare(0, std::strlen(kMagic), kMagic) != 0 &&
            text.compare(0, std::strlen(kMagicStem), kMagicStem) == 0)
            return give_up(2, "'" + path + "' is the journal of an earlier orvalis-sweep, whose records cannot be "
                              "checked; remove it to start afresh");
        if (text.compare(0, std::strlen(kMagic), kMagic) != 0)
            return give_up(2, "'" + path + "' is not a journal of orvalis-sweep; remove it or choose another --out");
        const std::string experiment = ExperimentHeader(identity);
        if (text.compare(0, experiment.size(), experiment) != 0)
            return give_up(2, "'" + path + "' is the journal of another experiment; it cannot be resumed with this "
                              "one (remove it to start afresh, or choose another --out)");
        std::size_t end = 0;
        const auto begunOn = ArithmeticAt(text, experiment.size(), "\n", end);
        if (!begunOn) return give_up(2, "'" + path + "' is damaged in its header; remove it to start afresh");
        if (*begunOn != arithmetic.Fingerprint && !arithmetic.Accept)
            return give_up(2, "'" + path + "' holds runs computed on another arithmetic (fingerprint " +
                                  ArithmeticHex(*begunOn) + ", this machine's " + ArithmeticHex(arithmetic.Fingerprint) +
                                  "), whose rows this machine may not give alike; resume it on a machine of " +
                                  ArithmeticHex(*begunOn) + ", or add --accept-arithmetic to go on here knowingly "
                                  "(the journal records it)");
        if (*begunOn != arithmetic.Fingerprint) o.BegunOn = *begunOn;
        keep = ReadRecords(text, end, identity, belongs, o.Done, o.AcceptedBefore);
    }
    // A record cut short at the end goes; a new journal gets its header.
    // A resume on another arithmetic says so before the records it adds.
    const bool ok = !fresh ? ::ftruncate(fd, off_t(keep)) == 0 && ::lseek(fd, 0, SEEK_END) >= 0 &&
                                 (!o.BegunOn || (WriteAll(fd, AcceptedLine(arithmetic.Fingerprint)) &&
                                                 ::fdatasync(fd) == 0))
                           : ::ftruncate(fd, 0) == 0 && ::lseek(fd, 0, SEEK_SET) == 0 && WriteAll(fd, header) &&
                                 ::fdatasync(fd) == 0;
    if (!ok) {
        const int err = errno;
        if (fresh) file.Created = true;  // nothing of worth was in it
        return give_up(1, "cannot write '" + path + "': " + std::strerror(err));
    }
    o.Journal.reset(new TJournal(path, identity, fd));
    return o;
}

TJournal::~TJournal() {
    if (fd_ >= 0) ::close(fd_);
}

bool TJournal::Append(const TRunResult& run) {
    if (fd_ < 0) return false;
    if (!WriteAll(fd_, JournalRecord(run, identity_))) {
        error_ = "cannot write '" + path_ + "': " + std::strerror(errno);
        return false;
    }
    return true;
}

bool TJournal::Sync() {
    std::lock_guard lock(syncing_);
    if (fd_ < 0) return false;
    if (::fdatasync(fd_) != 0) {
        syncError_ = "cannot write '" + path_ + "': " + std::strerror(errno);
        return false;
    }
    return true;
}

void TJournal::Remove() {
    // Removed while still locked, so that no other sweep takes the old file.
    ::unlink(path_.c_str());
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

}  // namespace orvalis::sweep
