// The journal of a sweep: a file beside the results table to which every finished
// run is appended as it finishes, so that an interrupted sweep can go on where it
// stopped. Each record carries its run, frames, length and a checksum over all of
// them, the rows and the experiment's identity; a record cut short by a kill, or
// changed in any byte, ends what is read of the journal, and the runs after it are
// run again. Its header names the arithmetic of the machine that leads the sweep
// (platform/arithmetic.h): a journal of another is resumed only knowingly, and the
// journal then says so.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "tools/sweep/runner.h"

namespace orvalis::sweep {

class TJournal {
public:
    // The journal's name for a results table.
    static std::string PathFor(const std::string& out) { return out + ".journal"; }

    // Whether a record read back belongs to the experiment (its run number, its
    // parameters and frames); a record that does not ends the reading as a damaged one does.
    using TBelongs = std::function<bool(const TRunResult&)>;

    // The arithmetic of the machine that leads the sweep, and whether a journal of
    // another may be resumed (--accept-arithmetic).
    struct TArithmetic {
        std::uint64_t Fingerprint = 0;
        bool Accept = false;
        static TArithmetic Here(bool accept = false);
    };

    // Outcome of opening: the journal, or why not and the exit status to give.
    struct TOpened {
        std::unique_ptr<TJournal> Journal;
        std::map<std::int64_t, TRunResult> Done;  // runs recorded before, when resuming
        std::string Error;
        int Status = 0;
        // The arithmetic the journal was begun on, where it is not this one (accepted);
        // and each other one a resume accepted before, in their order.
        std::optional<std::uint64_t> BegunOn;
        std::vector<std::uint64_t> AcceptedBefore;
    };
    // A new journal for the experiment; or, with resume, the one there is, whose
    // finished runs come back in Done (no journal there: a new one). An existing
    // journal is never replaced without resume, one of another experiment is refused,
    // and so is one of another arithmetic unless arithmetic.Accept, which the journal
    // then records.
    static TOpened Open(const std::string& path, const std::string& identity, bool resume, const std::string& hint,
                        const TBelongs& belongs = {}, const TArithmetic& arithmetic = TArithmetic::Here());

    ~TJournal();
    TJournal(const TJournal&) = delete;
    TJournal& operator=(const TJournal&) = delete;

    // Appends the run and flushes it to disk; false with Error() on failure.
    bool Add(const TRunResult& run) { return Append(run) && Sync(); }
    // Appends the run, durable once the next Sync returns. Not called from two
    // threads at once.
    bool Append(const TRunResult& run);
    // Flushes every record appended so far to disk; may run beside Append.
    bool Sync();
    const std::string& Error() const { return error_.empty() ? syncError_ : error_; }
    // Closes and deletes the journal, once the table holds everything.
    void Remove();

private:
    TJournal(std::string path, std::string identity, int fd)
        : path_(std::move(path)), identity_(std::move(identity)), fd_(fd) {}

    std::string path_;
    std::string identity_;
    int fd_ = -1;
    std::string error_;      // of Append
    std::string syncError_;  // of Sync, under syncing_
    std::mutex syncing_;
};

// A record's text, as the journal of the experiment of that identity holds it.
std::string JournalRecord(const TRunResult& run, const std::string& identity);

}  // namespace orvalis::sweep
