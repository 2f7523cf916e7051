/*
 * Takes a sweep from its command line to its finished table. Prepare checks the options, the
 * experiment and the output paths and loads the runs a journal already holds. RunHere then starts
 * threads that take run numbers from NextRun and give their results to Record, and Finish syncs
 * the journal, writes the outputs as one set and removes the journal. The threads share done_,
 * next_ and the counters under mutex_, while gStop is an atomic flag that ends the handing out of
 * runs. Prepare must have returned -1 before a run is handed out, and the threads must be joined
 * before Finish, which reads done_ without the lock.
 */
#include "tools/sweep/sweep.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <cerrno>
#include <condition_variable>
#include <new>
#include <optional>
#include <thread>

#include "platform/arithmetic.h"
#include "platform/cores.h"
#include "steer/state.h"
#include "tools/common/duration.h"
#include "files/message.h"
#include "files/output_set.h"
#include "files/signals.h"
#include "tools/common/version.h"
#include "tools/sweep/design_outputs.h"
#include "tools/sweep/plot.h"
#include "tools/sweep/record_check.h"

#ifndef ORVALIS_VERSION
#define ORVALIS_VERSION "unknown"
#endif

namespace orvalis::sweep {

std::atomic<bool> gStop{false};

namespace {

// The table and the chart in one set of outputs, opened.
struct TOutputs {
    files::TOutputSet Set;
    // These point into Set, so they are good only as long as it lives. Chart and Analysis stay
    // null when their option is not given, and WriteResults tests them before it writes.
    files::TOutput* Table = nullptr;
    files::TOutput* Chart = nullptr;
    files::TOutput* Analysis = nullptr;
    int Status = kExitDone;

    // Needs o.Out to be set. A failure to open does not throw: it is left in Status, which the
    // caller must look at before it writes.
    TOutputs(const TSweepOptions& o, const TExperiment& e, const std::string& journal) {
        Table = &Set.Add("--out", *o.Out);
        if (o.Plot) Chart = &Set.Add("--plot", *o.Plot);
        if (o.Analysis) Analysis = &Set.Add("--analysis", *o.Analysis);
        Set.AddInput("the experiment file", o.Experiment);
        Set.AddInput("the table's journal", journal);
        if (!e.StartPath.empty()) Set.AddInput("the start state", e.StartPath);
        Status = Set.Open();
    }
};

// runs x frames in decimal, exact where the product passes 64 bits.
std::string TotalFrames(std::int64_t runs, std::int64_t frames) {
    // 10^10 runs of 10^10 frames make 10^20, past 64 bits but well within 128. Neither factor may
    // be negative, since the cast would turn it into a huge number.
    unsigned __int128 n = static_cast<unsigned __int128>(runs) * static_cast<unsigned __int128>(frames);
    std::string digits;
    // Digits come out last first, so each goes in at the front: 120 gives "0", "20", "120". The
    // test stands at the end so that a product of 0 still gives "0".
    do {
        digits.insert(digits.begin(), char('0' + int(n % 10)));
        n /= 10;
    } while (n != 0);
    return digits;
}

// The table and the chart are files written whole at the end, the table with its
// journal beside it: a FIFO, a device or a socket is no place for either, nor an
// open file that /dev/stdout or /dev/fd/N leads to, nor anything else in /dev or /proc.
std::string NotAFileProblem(const char* option, const std::string& path) {
    const std::string why = "; the sweep writes its files whole at the end, the table with its journal beside it";
    struct stat st;
    // stat follows links, so this judges what a link leads to. A path that does not exist yet
    // passes, as the table is usually still to be made; a directory passes this test too.
    if (::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode))
        return std::string(option) + ": " + files::Quoted(path) + " is not a regular file" + why;
    std::string place, error;
    // Links that cannot be followed raise no problem here; for --out, Prepare follows them again
    // and reports the error.
    if (files::FollowLinks(path, place, error) && files::InSystemDirectory(place))
        return std::string(option) + ": " + files::Quoted(path) +
               (place == path ? std::string() : " leads to " + files::Quoted(place) + ", which") +
               " is no file in a directory of files" + why + "; name one in a directory of yours";
    return {};
}

}  // namespace

int StopSignal() { return files::StopSignalCaught(); }

void CatchStopSignals() { files::StopGentlyOn(&gStop); }

bool ReadText(const std::string& path, std::string& text, std::string& error) {
    return ReadExperimentFile(path, text, error);
}

// The steps go from cheap to lasting: options, experiment text, output paths, a trial opening of
// the outputs, and the journal last. Thus a bad command line or experiment ends the sweep before
// an output or a journal is opened.
int TSweep::Prepare(const std::vector<std::string>& args, std::string& text) {
    const TParsedOptions parsed = ParseSweepOptions(args);
    if (!parsed.Error.empty()) {
        Fail(parsed.Error);
        return kExitBadInput;
    }
    options_ = parsed.Options;
    if (options_.Help) return Answer(SweepUsage());
    if (options_.Version) return Answer(tools::VersionText("orvalis-sweep"));
    std::string error;
    if (!ReadText(options_.Experiment, text, error)) {
        Fail(error);
        return kExitBadInput;
    }
    const TParsedExperiment e = ParseExperiment(text, options_.Experiment);
    if (!e.Error.empty()) {
        Fail(e.Error);
        return kExitBadInput;
    }
    experiment_ = e.Experiment;
    // A notice about the start state's arithmetic is only reported; the sweep goes on.
    if (experiment_.Start)
        if (const std::string notice = ArithmeticNotice(*experiment_.Start); !notice.empty())
            Report("start '" + experiment_.StartPath + "': " + notice);
    if (const std::string why = CheckOutputsFit(experiment_, options_); !why.empty()) {
        Fail(why);
        return kExitBadInput;
    }
    // Stands after the checks of the experiment and its options, so a dry run reports those errors
    // too, but before the outputs and the journal are touched.
    if (options_.DryRun) return DryRun();
    for (const auto& [option, path] : {std::pair{"--out", options_.Out}, std::pair{"--plot", options_.Plot},
                                       std::pair{"--analysis", options_.Analysis}}) {
        if (!path) continue;
        if (const std::string why = NotAFileProblem(option, *path); !why.empty()) {
            Fail(why);
            return kExitBadInput;
        }
    }
    // A table behind a link has its journal beside the file itself: every name of
    // the table finds the one journal, and its lock.
    std::string place;
    if (!files::FollowLinks(*options_.Out, place, error)) {
        Fail("--out: cannot follow " + files::Quoted(*options_.Out) + ": " + error);
        return kExitBadInput;
    }
    journalPath_ = TJournal::PathFor(place);
    {
        // Tried before the first run, and given up again: the files are written at the end.
        TOutputs outputs(options_, experiment_, journalPath_);
        if (outputs.Status != kExitDone) {
            Fail(outputs.Set.Error());
            return outputs.Status;
        }
        outputs.Set.Discard();
    }
    // The lambda reads experiment_ through this, so experiment_ must have its final value by now.
    auto opened = TJournal::Open(journalPath_, experiment_.Identity(), options_.Resume,
                                 ResumeCommand(), [this](const TRunResult& r) { return BelongsTo(experiment_, r); },
                                 TJournal::TArithmetic::Here(options_.AcceptArithmetic));
    if (!opened.Journal) {
        Fail(opened.Error);
        return opened.Status;
    }
    journal_ = std::move(opened.Journal);
    // Filled before the first call of NextRun, which passes over the runs found here.
    done_ = std::move(opened.Done);
    // opened has lost its Journal and Done to the moves above; SayArithmetics reads only BegunOn
    // and AcceptedBefore, which are still whole.
    SayArithmetics(opened);
    if (options_.Resume && !done_.empty())
        Fail("resuming: " + std::to_string(done_.size()) + " of " +
                  std::to_string(experiment_.RunCount()) + " runs are in the journal");
    return -1;
}

// Prints the runs as comma-separated lines under a header, then a summary. The header's columns
// must keep the order in which RunFields writes its values.
int TSweep::DryRun() {
    std::string out = experiment_.HasDesign() ? "run,point" : "run";
    for (int i = 0; i < kParameterCount; ++i) out += std::string(",") + InfoOf(i).Column;
    out += '\n';
    const std::int64_t runs = experiment_.RunCount();
    for (std::int64_t r = 1; r <= runs; ++r) {
        out += RunFields(experiment_.RunAt(r)) + "\n";
        // Written out whenever more than 65536 characters have gathered, so that a design of very
        // many runs is not held in memory whole. A failed write ends the listing at once.
        if (out.size() > (1 << 16)) {
            if (Answer(out) != kExitDone) return kExitOutputFailed;
            out.clear();
        }
    }
    // A negative StopSurvivors means that no run stops early; 0 is a real limit, reached when
    // nothing survives. With a limit the frame total is an upper bound, hence "at most".
    const bool early = experiment_.StopSurvivors >= 0;
    out += DesignSummary(experiment_) + std::to_string(runs) + (runs == 1 ? " run, " : " runs, ") +
           TotalFrames(runs, experiment_.Frames) + " frames" +
           (early ? " at most (a run stops after a frame with at most " +
                        std::to_string(experiment_.StopSurvivors) + " survivors)" : std::string()) + "\n";
    return Answer(out);
}

int TSweep::Answer(const std::string& text) {
    // Cleared so that a code left by an earlier call is not blamed for this write. If the write
    // fails without setting errno, EIO is reported.
    errno = 0;
    if (io_.Out(text)) return kExitDone;
    Fail(std::string("cannot write to standard output: ") + std::strerror(errno != 0 ? errno : EIO));
    return kExitOutputFailed;
}

// A resume knows only what its command line says, so an option that shapes the outputs has to be
// repeated here. The plot metric is left out when it is "survivors", and paths are quoted for the
// shell.
std::string TSweep::ResumeCommand() const {
    using files::ShellQuoted;
    std::string command = "orvalis-sweep " + ShellQuoted(options_.Experiment) + " --out " + ShellQuoted(*options_.Out);
    if (options_.Plot) command += " --plot " + ShellQuoted(*options_.Plot);
    if (options_.PlotMetric != "survivors") command += " --plot-metric " + ShellQuoted(options_.PlotMetric);
    if (options_.Analysis) command += " --analysis " + ShellQuoted(*options_.Analysis);
    return command + " --resume" + (options_.AcceptArithmetic ? " --accept-arithmetic" : "");
}

// A journal resumed on another arithmetic: said now, and again with the table.
void TSweep::SayArithmetics(const TJournal::TOpened& opened) {
    std::vector<std::uint64_t> others = opened.AcceptedBefore;
    // The arithmetic the journal was begun on is named first, before those accepted later.
    if (opened.BegunOn) others.insert(others.begin(), *opened.BegunOn);
    const std::uint64_t here = ArithmeticFingerprint();
    std::string list;
    // Drops this machine's own fingerprint and repeats. Begun on 7, accepted before on 5, 9 and 7,
    // and now on 9, the list names 7 and 5. If it stays empty, mixed_ does too, and WriteResults
    // adds no notice to the table.
    for (const std::uint64_t f : others)
        if (f != here && list.find(ArithmeticHex(f)) == std::string::npos) list += (list.empty() ? "" : ", ") + ArithmeticHex(f);
    if (list.empty()) return;
    mixed_ = "runs computed on other arithmetics (" + list + ") besides this machine's (" + ArithmeticHex(here) +
             "), accepted with --accept-arithmetic";
    Report("resuming a journal with " + mixed_);
}

// next_ only moves forward, so one sweep gives out a number at most once. With 5 runs of which 1,
// 2 and 4 are done, the calls return 3, 5 and then 0. A run given out but not finished is left for
// a resume.
std::int64_t TSweep::NextRun() {
    std::lock_guard lock(mutex_);
    while (next_ <= experiment_.RunCount() && done_.count(next_)) ++next_;
    if (gStop.load() || next_ > experiment_.RunCount()) return 0;
    return next_++;
}

bool TSweep::Done(std::int64_t run) {
    std::lock_guard lock(mutex_);
    return done_.count(run) != 0;
}

bool TSweep::Complete() {
    std::lock_guard lock(mutex_);
    return std::int64_t(done_.size()) >= experiment_.RunCount();
}

// The journal takes the run before done_ does, so a run counted as done has been appended. False
// tells the caller to stop taking runs.
bool TSweep::Record(const TRunResult& run) {
    bool sync = false;
    {
        std::lock_guard lock(mutex_);
        // After one failure nothing more is appended, even by threads that were still finishing a
        // run.
        if (journalFailed_) return false;
        if (done_.count(run.Run)) return true;  // a run given out twice: the first copy is kept
        if (!journal_->Append(run)) return JournalFailed();
        ++doneHere_;
        framesHere_ += double(run.Frames);
        done_[run.Run] = run;
        // The records go to disk in groups: at most one sync per interval, made by
        // the thread that finds it due, while the others go on with their runs.
        const auto now = std::chrono::steady_clock::now();
        // With the last sync at 100 ms, a record at 130 ms waits and one at 150 ms syncs.
        // syncedAt_ is set under the lock and before the sync itself, so a second thread does not
        // find the same sync due.
        if (now - syncedAt_ >= kSyncInterval) {
            syncedAt_ = now;
            sync = true;
        }
    }
    // Runs without mutex_, so other threads may append meanwhile and TJournal has to allow that.
    // The lock is taken again on failure because JournalFailed needs it.
    if (sync && !journal_->Sync()) {
        std::lock_guard lock(mutex_);
        return JournalFailed();
    }
    return true;
}

// False also for a run that is not recorded at all.
bool TSweep::SameAsRecorded(const TRunResult& run) {
    std::lock_guard lock(mutex_);
    const auto recorded = done_.find(run.Run);
    return recorded != done_.end() && recorded->second.Frames == run.Frames && recorded->second.Rows == run.Rows;
}

void TSweep::OutOfMemory(std::int64_t run) {
    {
        std::lock_guard lock(mutex_);
        // Run numbers start at 1, so 0 can stand for none. Later failures do not replace the
        // first, which WriteResults names.
        if (memoryRun_ == 0) memoryRun_ = run;
    }
    gStop.store(true);
}

bool TSweep::JournalFailed() {
    journalFailed_ = true;
    gStop.store(true);
    return false;
}

void TSweep::ShowProgress() {
    if (!io_.Terminal) return;
    std::lock_guard lock(mutex_);
    const auto now = std::chrono::steady_clock::now();
    const double seconds = std::chrono::duration<double>(now - start_).count();
    // Nothing is shown in the first second, and then at most one line each half second.
    // WriteResults clears shown_ to get past this limit for the last line.
    if (seconds < 1 || (shown_ && now - shownAt_ < std::chrono::milliseconds(500))) return;
    shown_ = true;
    shownAt_ = now;
    const std::int64_t total = experiment_.RunCount(), done = std::int64_t(done_.size());
    const std::int64_t underWay = framesUnderWay_.load(std::memory_order_relaxed);
    // The carriage return goes back to the start of the line, and the escape sequence erases what
    // a longer line before it would leave at the end.
    io_.Progress("\r" + ProgressLine(done, total, experiment_.Frames, underWay, doneHere_, framesHere_ + double(underWay),
                                     seconds, threadsHere_) +
                 "\x1b[K");
}

std::string ProgressLine(std::int64_t done, std::int64_t runs, std::int64_t frames, std::int64_t underWay,
                         std::int64_t doneHere, double framesHere, double seconds, int threads) {
    // A run counts by its frames: done ones whole (one that stopped early or
    // repeated its state too), those under way by the frames they have run.
    const double all = double(runs) * double(frames);
    // With 3 of 10 runs of 1000 frames done and 500 frames under way, 3500 of 10000 are reached:
    // 35 % and 3.5 runs.
    const double reached = double(done) * double(frames) + double(underWay);
    const double runsReached = frames > 0 ? reached / double(frames) : double(done);
    const std::string on =
        threads > 0 ? " on " + std::to_string(threads) + (threads == 1 ? " thread" : " threads") : std::string();
    char text[192];
    std::snprintf(text, sizeof text, "%.0f of %.0f frames (%.0f %%), %.1f of %lld runs%s, %.0f frames/s", reached,
                  all, all > 0 ? 100.0 * reached / all : 100.0, runsReached, static_cast<long long>(runs), on.c_str(),
                  seconds > 0 ? framesHere / seconds : 0.0);
    std::string line = text;
    // The pace of this process: what it has reached since it started.
    const double reachedHere = double(doneHere) * double(frames) + double(underWay);
    if (seconds > 0 && reachedHere > 0 && reached < all)
        line += ", " + tools::Duration((all - reached) * seconds / reachedHere) + " left";
    return line;
}

int TSweep::Finish() {
    try {
        return WriteResults();
    } catch (const std::bad_alloc&) {
        // The journal is on disk and stays; the table can be written by a resume.
        Fail("cannot get the memory to write the table; the runs are kept in " + files::Quoted(journalPath_) +
             ". To go on: " + ResumeCommand());
        return kExitOutputFailed;
    }
}

int TSweep::WriteResults() {
    // Shows the final figures once more and ends the progress line, so that messages after it
    // start on a line of their own.
    if (shown_) {
        shown_ = false;
        shownAt_ = {};
        ShowProgress();
        io_.Progress("\n");
    }
    // What is recorded is on disk before the sweep says it is kept.
    if (!journalFailed_ && !journal_->Sync()) journalFailed_ = true;
    // Comes before the count of runs, since a failed journal also leaves runs undone and its error
    // is the cause to name.
    if (journalFailed_) {
        Fail(journal_->Error() + "; the runs recorded before are kept in " + files::Quoted(journalPath_) +
             ". To go on: " + ResumeCommand());
        return kExitOutputFailed;
    }
    const std::int64_t total = experiment_.RunCount();
    if (std::int64_t(done_.size()) < total) {
        const std::string memory = memoryRun_ == 0 ? std::string()
                                                   : "run " + std::to_string(memoryRun_) +
                                                         " cannot get the memory its world needs; ";
        Fail(memory + "stopped with " + std::to_string(done_.size()) + " of " + std::to_string(total) +
             " runs done; they are kept in " + files::Quoted(journalPath_) + ". To go on: " + ResumeCommand());
        // The shell's convention for a stop by signal: SIGINT, 2, gives 130 and SIGTERM, 15, gives
        // 143. A stop without a signal, as for memory, gives kExitOutputFailed.
        const int sig = StopSignal();
        return sig ? 128 + sig : kExitOutputFailed;
    }
    // Every run is done: a signal from now on ends the sweep at once, its
    // temporaries removed and the journal kept.
    files::StopGentlyOn(nullptr);
    // Whatever the journal held, the table has each run once, or is not written.
    if (const std::string why = CheckComplete(experiment_, done_); !why.empty()) {
        Fail("the runs are not complete (" + why + "); they are kept in " + files::Quoted(journalPath_));
        return kExitOutputFailed;
    }
    std::string table = TableHeader(experiment_.HasDesign());
    // The map is ordered by run number, so the table's order does not depend on which thread
    // finished first.
    for (const auto& [run, result] : done_) table += result.Rows;
    TOutputs outputs(options_, experiment_, journalPath_);
    // Each step runs only if those before it succeeded, so Commit is not reached unless every
    // output asked for has been written.
    const bool written = outputs.Status == kExitDone && outputs.Table->Write(table) &&
                         (!outputs.Chart || outputs.Chart->Write(ChartSvg(experiment_, done_, options_))) &&
                         (!outputs.Analysis || outputs.Analysis->Write(AnalysisText(experiment_, done_))) &&
                         outputs.Set.Commit();
    if (!written) {
        std::string error = outputs.Set.Error();
        // An output's own error is preferred to the set's; if several have one, the last in this
        // order is said.
        for (const files::TOutput* o : {outputs.Table, outputs.Chart, outputs.Analysis})
            if (o && !o->Error().empty()) error = o->Error();
        Fail(error + " (the runs are kept in " + files::Quoted(journalPath_) + ")");
        return kExitOutputFailed;
    }
    // Only after Commit: removed earlier, the journal would be missing if the outputs failed, and
    // the runs lost with it.
    journal_->Remove();
    if (!mixed_.empty()) Report("'" + *options_.Out + "' holds " + mixed_);
    return kExitDone;
}

int TSweep::RunHere(const tools::TThreadStart& start) {
    const int jobs = options_.Jobs > 0 ? options_.Jobs : UsableCores();
    std::mutex m;
    std::condition_variable cv;
    int running = 0;
    // What each thread does: takes runs until NextRun gives 0, RunOne gives no result, Record
    // fails or memory runs out. Every way out of the loop leads to the count below, on which the
    // waiting loop depends.
    const auto body = [&] {
        for (std::int64_t run; (run = NextRun()) != 0;) {
            try {
                const auto result = RunOne(experiment_, experiment_.RunAt(run), gStop, &framesUnderWay_);
                if (!result) break;
                // Done: from now on it counts whole.
                framesUnderWay_.fetch_sub(result->Frames, std::memory_order_relaxed);
                // The run's frames have just left framesUnderWay_, before Record counts it as
                // done. A progress line in between may show a little too few frames, but does not
                // count the run twice.
                if (!Record(*result)) break;
            } catch (const std::bad_alloc&) {
                // Its world is gone again, and with it the memory it had.
                OutOfMemory(run);
                break;
            }
        }
        std::lock_guard lock(m);
        --running;
        cv.notify_all();
    };
    std::string why;
    std::vector<std::thread> threads;
    {
        // Counted before they start, so that none ends before it is counted.
        std::lock_guard lock(m);
        running = jobs;
        threads = tools::StartThreads(jobs, body, why, start);
        // With 8 jobs and 6 threads started, running goes from 8 to 6. The lock is held all the
        // while, so a thread that ends early waits to lower the count.
        running -= jobs - int(threads.size());
    }
    {
        std::lock_guard lock(mutex_);
        threadsHere_ = int(threads.size());
    }
    // Finish still decides the outcome: if the journal already held every run, the table is
    // written without a thread.
    if (threads.empty()) {
        Fail("cannot start a thread for the runs: " + why);
        gStop.store(true);
        return Finish();
    }
    if (int(threads.size()) < jobs)
        Fail("started " + std::to_string(threads.size()) + " of " + std::to_string(jobs) + " threads (" + why +
             "); the runs go on with those");
    {
        std::unique_lock lock(m);
        while (running > 0) {
            // Wakes when a thread ends, or after 250 ms to refresh the progress. The lock is let
            // go while the line is written, so ending threads need not wait for the terminal;
            // running is tested again under it, so a notice missed meanwhile does no harm.
            cv.wait_for(lock, std::chrono::milliseconds(250));
            lock.unlock();
            ShowProgress();
            lock.lock();
        }
    }
    // The threads use m, cv and running of this call by reference, and Finish reads what they
    // recorded, so all must have ended first.
    for (auto& t : threads) t.join();
    return Finish();
}

int SweepMain(const std::vector<std::string>& args, const TSweepIo& io) {
    TSweep sweep(io);
    std::string text;
    const int status = sweep.Prepare(args, text);
    // Any status from 0 up is final, 0 included, as after --help or a dry run. Only -1 leaves a
    // journal open, which RunHere needs.
    if (status >= 0) return status;
    return sweep.RunHere();
}

}  // namespace orvalis::sweep
