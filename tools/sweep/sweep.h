// A sweep on the process that leads it: the experiment read and checked, the outputs
// tried, the journal opened; then the runs handed out one by one to whoever runs them
// (threads here, or other processes through MPI), each finished run recorded; at the
// end the table and the chart written whole.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "files/exit_status.h"
#include "files/message.h"
#include "tools/common/threads.h"
#include "tools/sweep/experiment.h"
#include "tools/sweep/journal.h"
#include "tools/sweep/options.h"
#include "tools/sweep/runner.h"

namespace orvalis::sweep {

using files::kExitDone;
using files::kExitOutputFailed;
constexpr int kExitBadInput = files::kExitBadCommandLine;  // also a bad experiment file

struct TSweepIo {
    std::function<void(std::string_view)> Error;  // one line, without its end
    std::function<bool(std::string_view)> Out;    // standard output
    std::function<void(std::string_view)> Progress;
    bool Terminal = false;  // progress goes to a terminal
};

// Raised by SIGINT, SIGTERM and SIGHUP (see CatchStopSignals), or by a failure.
extern std::atomic<bool> gStop;
// The signal that stopped the sweep, 0 if none.
int StopSignal();
// While the runs go on, the first SIGINT, SIGTERM or SIGHUP raises gStop; a second
// one, or any other that ends a process, ends it (files/signals.h).
void CatchStopSignals();

// The experiment file's text, or why it cannot be read.
bool ReadText(const std::string& path, std::string& text, std::string& error);

class TSweep {
public:
    explicit TSweep(const TSweepIo& io) : io_(io) {}

    // Everything before the first run. Returns -1 to go on, else the exit status (a
    // dry run ends here with 0). text is the experiment file's content.
    int Prepare(const std::vector<std::string>& args, std::string& text);
    // Runs every missing run on threads of this process (as many of --jobs as can be
    // started, through start where given); then Finish.
    int RunHere(const tools::TThreadStart& start = {});

    const TExperiment& Experiment() const { return experiment_; }
    const TSweepOptions& Options() const { return options_; }

    // The next run to do, 0 when none is left or the sweep stops.
    std::int64_t NextRun();
    // Whether the run is recorded; whether every run is.
    bool Done(std::int64_t run);
    bool Complete();
    // A finished run into the journal; false (and the sweep stops) if it cannot be written.
    bool Record(const TRunResult& run);
    // Whether a second copy of a recorded run has the same frames and rows.
    bool SameAsRecorded(const TRunResult& run);
    // Refreshes the progress line; may be called at any time.
    void ShowProgress();
    // A run's world could not get its memory: the sweep stops, and says so at its end.
    void OutOfMemory(std::int64_t run);
    // A line of error, as the sweep's own.
    void Report(const std::string& line) { Fail(line); }
    // Writes the table and the chart, or says how to resume; the exit status.
    int Finish();

private:
    // One line of error: whatever it quotes, its control characters escaped.
    void Fail(const std::string& line) { io_.Error("orvalis-sweep: " + files::Escaped(line)); }
    // text on standard output; a failed write said.
    int Answer(const std::string& text);
    int DryRun();
    int WriteResults();  // Finish, where memory does not run out
    std::string ResumeCommand() const;
    void SayArithmetics(const TJournal::TOpened& opened);
    bool JournalFailed();  // under mutex_: the sweep stops; false

    // The most time a recorded run waits before it is synced to disk.
    static constexpr std::chrono::milliseconds kSyncInterval{50};

    const TSweepIo& io_;
    TSweepOptions options_;
    TExperiment experiment_;
    std::string journalPath_;  // beside the table's real file, its links followed
    std::unique_ptr<TJournal> journal_;
    std::map<std::int64_t, TRunResult> done_;
    std::string mixed_;  // the other arithmetics of a journal resumed knowingly, if any
    std::mutex mutex_;
    std::int64_t next_ = 1;
    bool journalFailed_ = false;
    std::int64_t memoryRun_ = 0;  // the first run that could not get its memory
    std::chrono::steady_clock::time_point syncedAt_{};
    // Progress: runs and frames done by this process, since it started.
    std::int64_t doneHere_ = 0;
    double framesHere_ = 0;  // a run that repeats its state counts its frames without running them
    std::atomic<std::int64_t> framesUnderWay_{0};  // frames of the runs under way here
    int threadsHere_ = 0;    // the threads running runs here, once started (none under MPI)
    std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now(), shownAt_{};
    bool shown_ = false;
};

// The progress line of a sweep: done of runs runs of frames frames each, underWay
// frames run of the runs under way; doneHere runs done and framesHere frames run by
// this process in seconds since it started, whose pace tells the time left.
std::string ProgressLine(std::int64_t done, std::int64_t runs, std::int64_t frames, std::int64_t underWay,
                         std::int64_t doneHere, double framesHere, double seconds, int threads = 0);

// The whole program on one process: with threads.
int SweepMain(const std::vector<std::string>& args, const TSweepIo& io);

}  // namespace orvalis::sweep
