#include "tools/sweep/sweep.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <cerrno>
#include <condition_variable>
#include <thread>

#include "platform/cores.h"
#include "tools/common/message.h"
#include "tools/common/output_set.h"
#include "tools/common/signals.h"
#include "tools/sweep/design_outputs.h"
#include "tools/sweep/plot.h"
#include "tools/sweep/record_check.h"
#include "tools/sweep/toml_guard.h"

#ifndef ORVALIS_VERSION
#define ORVALIS_VERSION "unknown"
#endif

namespace orvalis::sweep {

std::atomic<bool> gStop{false};

namespace {

// The table and the chart in one set of outputs, opened.
struct TOutputs {
    tools::TOutputSet Set;
    tools::TOutput* Table = nullptr;
    tools::TOutput* Chart = nullptr;
    tools::TOutput* Analysis = nullptr;
    int Status = kExitDone;

    TOutputs(const TSweepOptions& o, const TExperiment& e) {
        Table = &Set.Add("--out", *o.Out);
        if (o.Plot) Chart = &Set.Add("--plot", *o.Plot);
        if (o.Analysis) Analysis = &Set.Add("--analysis", *o.Analysis);
        Set.AddInput("the experiment file", o.Experiment);
        Set.AddInput("the table's journal", TJournal::PathFor(*o.Out));
        if (!e.StartPath.empty()) Set.AddInput("the start state", e.StartPath);
        Status = Set.Open();
    }
};

std::string Duration(double seconds) {
    const long long s = static_cast<long long>(seconds + 0.5);
    char buf[48];
    if (s >= 3600) std::snprintf(buf, sizeof buf, "%lld h %02lld min", s / 3600, s / 60 % 60);
    else if (s >= 60) std::snprintf(buf, sizeof buf, "%lld min %02lld s", s / 60, s % 60);
    else std::snprintf(buf, sizeof buf, "%lld s", s);
    return buf;
}

// runs x frames in decimal, exact where the product passes 64 bits.
std::string TotalFrames(std::int64_t runs, std::int64_t frames) {
    unsigned __int128 n = static_cast<unsigned __int128>(runs) * static_cast<unsigned __int128>(frames);
    std::string digits;
    do {
        digits.insert(digits.begin(), char('0' + int(n % 10)));
        n /= 10;
    } while (n != 0);
    return digits;
}

// The table and the chart are files written whole at the end, the table with its
// journal beside it: a FIFO, a device or a socket is no place for either.
std::string NotAFileProblem(const char* option, const std::string& path) {
    struct stat st;
    if (::stat(path.c_str(), &st) != 0 || S_ISREG(st.st_mode) || S_ISDIR(st.st_mode)) return {};
    return std::string(option) + ": " + tools::Quoted(path) +
           " is not a regular file; the sweep writes its files whole at the end, the table with its journal "
           "beside it";
}

}  // namespace

int StopSignal() { return tools::StopSignalCaught(); }

void CatchStopSignals() { tools::StopGentlyOn(&gStop); }

bool ReadText(const std::string& path, std::string& text, std::string& error) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        error = "cannot read " + tools::Quoted(path) + ": " + std::strerror(errno);
        return false;
    }
    // Read up to one byte past the limit, from a file, a pipe or a device alike.
    char buf[1 << 16];
    while (text.size() <= kExperimentBytesMax) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            error = "cannot read " + tools::Quoted(path) + ": " + std::strerror(errno);
            ::close(fd);
            return false;
        }
        if (n == 0) break;
        text.append(buf, std::size_t(n));
    }
    ::close(fd);
    if (text.size() > kExperimentBytesMax) {
        error = tools::Quoted(path) + " is larger than " + std::to_string(kExperimentBytesMax) +
                " bytes; an experiment file is a few lines of TOML";
        return false;
    }
    return true;
}

int TSweep::Prepare(const std::vector<std::string>& args, std::string& text) {
    const TParsedOptions parsed = ParseSweepOptions(args);
    if (!parsed.Error.empty()) {
        Fail(parsed.Error);
        return kExitBadInput;
    }
    options_ = parsed.Options;
    if (options_.Help) return Answer(SweepUsage());
    if (options_.Version) return Answer(std::string("orvalis-sweep ") + ORVALIS_VERSION + "\n");
    std::string error;
    if (!ReadText(options_.Experiment, text, error)) {
        Fail(error);
        return kExitBadInput;
    }
    if (const std::string deep = NestingProblem(text); !deep.empty()) {
        Fail(options_.Experiment + ":" + deep);
        return kExitBadInput;
    }
    const TParsedExperiment e = ParseExperiment(text, options_.Experiment);
    if (!e.Error.empty()) {
        Fail(e.Error);
        return kExitBadInput;
    }
    experiment_ = e.Experiment;
    if (const std::string why = CheckOutputsFit(experiment_, options_); !why.empty()) {
        Fail(why);
        return kExitBadInput;
    }
    if (options_.DryRun) return DryRun();
    for (const auto& [option, path] : {std::pair{"--out", options_.Out}, std::pair{"--plot", options_.Plot},
                                       std::pair{"--analysis", options_.Analysis}}) {
        if (!path) continue;
        if (const std::string why = NotAFileProblem(option, *path); !why.empty()) {
            Fail(why);
            return kExitBadInput;
        }
    }
    {
        // Tried before the first run, and given up again: the files are written at the end.
        TOutputs outputs(options_, experiment_);
        if (outputs.Status != kExitDone) {
            Fail(outputs.Set.Error());
            return outputs.Status;
        }
        outputs.Set.Discard();
    }
    auto opened = TJournal::Open(TJournal::PathFor(*options_.Out), experiment_.Identity(), options_.Resume,
                                 ResumeCommand(), [this](const TRunResult& r) { return BelongsTo(experiment_, r); });
    if (!opened.Journal) {
        Fail(opened.Error);
        return opened.Status;
    }
    journal_ = std::move(opened.Journal);
    done_ = std::move(opened.Done);
    if (options_.Resume && !done_.empty())
        Fail("resuming: " + std::to_string(done_.size()) + " of " +
                  std::to_string(experiment_.RunCount()) + " runs are in the journal");
    return -1;
}

int TSweep::DryRun() {
    std::string out = experiment_.HasDesign() ? "run,point" : "run";
    for (int i = 0; i < kParameterCount; ++i) out += std::string(",") + InfoOf(i).Column;
    out += '\n';
    const std::int64_t runs = experiment_.RunCount();
    for (std::int64_t r = 1; r <= runs; ++r) {
        out += RunFields(experiment_.RunAt(r)) + "\n";
        if (out.size() > (1 << 16)) {
            if (Answer(out) != kExitDone) return kExitOutputFailed;
            out.clear();
        }
    }
    const bool early = experiment_.StopSurvivors >= 0;
    out += DesignSummary(experiment_) + std::to_string(runs) + (runs == 1 ? " run, " : " runs, ") +
           TotalFrames(runs, experiment_.Frames) + " frames" +
           (early ? " at most (a run stops after a frame with at most " +
                        std::to_string(experiment_.StopSurvivors) + " survivors)" : std::string()) + "\n";
    return Answer(out);
}

int TSweep::Answer(const std::string& text) {
    errno = 0;
    if (io_.Out(text)) return kExitDone;
    Fail(std::string("cannot write to standard output: ") + std::strerror(errno != 0 ? errno : EIO));
    return kExitOutputFailed;
}

std::string TSweep::ResumeCommand() const {
    using tools::ShellQuoted;
    std::string command = "orvalis-sweep " + ShellQuoted(options_.Experiment) + " --out " + ShellQuoted(*options_.Out);
    if (options_.Plot) command += " --plot " + ShellQuoted(*options_.Plot);
    if (options_.PlotMetric != "survivors") command += " --plot-metric " + options_.PlotMetric;
    if (options_.Analysis) command += " --analysis " + *options_.Analysis;
    return command + " --resume";
}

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

bool TSweep::Record(const TRunResult& run) {
    bool sync = false;
    {
        std::lock_guard lock(mutex_);
        if (journalFailed_) return false;
        if (done_.count(run.Run)) return true;  // a run given out twice: the first copy is kept
        if (!journal_->Append(run)) return JournalFailed();
        ++doneHere_;
        framesHere_ += double(run.Frames);
        done_[run.Run] = run;
        // The records go to disk in groups: at most one sync per interval, made by
        // the thread that finds it due, while the others go on with their runs.
        const auto now = std::chrono::steady_clock::now();
        if (now - syncedAt_ >= kSyncInterval) {
            syncedAt_ = now;
            sync = true;
        }
    }
    if (sync && !journal_->Sync()) {
        std::lock_guard lock(mutex_);
        return JournalFailed();
    }
    return true;
}

bool TSweep::SameAsRecorded(const TRunResult& run) {
    std::lock_guard lock(mutex_);
    const auto recorded = done_.find(run.Run);
    return recorded != done_.end() && recorded->second.Frames == run.Frames && recorded->second.Rows == run.Rows;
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
    if (seconds < 1 || (shown_ && now - shownAt_ < std::chrono::milliseconds(500))) return;
    shown_ = true;
    shownAt_ = now;
    const std::int64_t total = experiment_.RunCount(), done = std::int64_t(done_.size());
    std::string line = "\r" + std::to_string(done) + " of " + std::to_string(total) + " runs";
    if (threadsHere_ > 0) line += " on " + std::to_string(threadsHere_) + (threadsHere_ == 1 ? " thread" : " threads");
    char rate[64];
    std::snprintf(rate, sizeof rate, ", %.0f frames/s", framesHere_ / seconds);
    line += rate;
    if (doneHere_ > 0 && done < total)
        line += ", " + Duration(seconds / double(doneHere_) * double(total - done)) + " left";
    io_.Progress(line + "\x1b[K");
}

int TSweep::Finish() {
    if (shown_) {
        shown_ = false;
        shownAt_ = {};
        ShowProgress();
        io_.Progress("\n");
    }
    // What is recorded is on disk before the sweep says it is kept.
    if (!journalFailed_ && !journal_->Sync()) journalFailed_ = true;
    if (journalFailed_) {
        Fail(journal_->Error() + "; the runs recorded before are kept in '" + TJournal::PathFor(*options_.Out) +
             "'. To go on: " + ResumeCommand());
        return kExitOutputFailed;
    }
    const std::int64_t total = experiment_.RunCount();
    if (std::int64_t(done_.size()) < total) {
        Fail("stopped with " + std::to_string(done_.size()) + " of " + std::to_string(total) +
             " runs done; they are kept in '" + TJournal::PathFor(*options_.Out) + "'. To go on: " + ResumeCommand());
        const int sig = StopSignal();
        return sig ? 128 + sig : kExitOutputFailed;
    }
    // Every run is done: a signal from now on ends the sweep at once, its
    // temporaries removed and the journal kept.
    tools::StopGentlyOn(nullptr);
    // Whatever the journal held, the table has each run once, or is not written.
    if (const std::string why = CheckComplete(experiment_, done_); !why.empty()) {
        Fail("the runs are not complete (" + why + "); they are kept in '" + TJournal::PathFor(*options_.Out) + "'");
        return kExitOutputFailed;
    }
    std::string table = TableHeader(experiment_.HasDesign());
    for (const auto& [run, result] : done_) table += result.Rows;
    TOutputs outputs(options_, experiment_);
    const bool written = outputs.Status == kExitDone && outputs.Table->Write(table) &&
                         (!outputs.Chart || outputs.Chart->Write(ChartSvg(experiment_, done_, options_))) &&
                         (!outputs.Analysis || outputs.Analysis->Write(AnalysisText(experiment_, done_))) &&
                         outputs.Set.Commit();
    if (!written) {
        std::string error = outputs.Set.Error();
        for (const tools::TOutput* o : {outputs.Table, outputs.Chart, outputs.Analysis})
            if (o && !o->Error().empty()) error = o->Error();
        Fail(error + " (the runs are kept in '" + TJournal::PathFor(*options_.Out) + "')");
        return kExitOutputFailed;
    }
    journal_->Remove();
    return kExitDone;
}

int TSweep::RunHere(const tools::TThreadStart& start) {
    const int jobs = options_.Jobs > 0 ? options_.Jobs : UsableCores();
    std::mutex m;
    std::condition_variable cv;
    int running = 0;
    const auto body = [&] {
        for (std::int64_t run; (run = NextRun()) != 0;) {
            const auto result = RunOne(experiment_, experiment_.RunAt(run), gStop);
            if (!result || !Record(*result)) break;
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
        running -= jobs - int(threads.size());
    }
    {
        std::lock_guard lock(mutex_);
        threadsHere_ = int(threads.size());
    }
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
            cv.wait_for(lock, std::chrono::milliseconds(250));
            lock.unlock();
            ShowProgress();
            lock.lock();
        }
    }
    for (auto& t : threads) t.join();
    return Finish();
}

int SweepMain(const std::vector<std::string>& args, const TSweepIo& io) {
    TSweep sweep(io);
    std::string text;
    const int status = sweep.Prepare(args, text);
    if (status >= 0) return status;
    return sweep.RunHere();
}

}  // namespace orvalis::sweep
