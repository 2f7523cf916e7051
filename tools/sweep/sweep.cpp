#include "tools/sweep/sweep.h"

#include <csignal>
#include <cstdio>
#include <cstring>
#include <cerrno>
#include <condition_variable>
#include <thread>

#include "tools/common/output_set.h"
#include "tools/sweep/design_outputs.h"
#include "tools/sweep/plot.h"

#ifndef ORVALIS_VERSION
#define ORVALIS_VERSION "unknown"
#endif

namespace orvalis::sweep {

std::atomic<bool> gStop{false};

namespace {

volatile std::sig_atomic_t gSignal = 0;

extern "C" void OnStopSignal(int sig) {
    gSignal = sig;
    gStop.store(true);
    std::signal(sig, SIG_DFL);
}

// The table and the chart in one set of outputs, opened.
struct TOutputs {
    tools::TOutputSet Set;
    tools::TOutput* Table = nullptr;
    tools::TOutput* Chart = nullptr;
    tools::TOutput* Analysis = nullptr;
    int Status = kExitDone;

    explicit TOutputs(const TSweepOptions& o) {
        Table = &Set.Add("--out", *o.Out);
        if (o.Plot) Chart = &Set.Add("--plot", *o.Plot);
        if (o.Analysis) Analysis = &Set.Add("--analysis", *o.Analysis);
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

}  // namespace

int StopSignal() { return gSignal; }

void CatchStopSignals() {
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) std::signal(sig, OnStopSignal);
}

bool ReadText(const std::string& path, std::string& text, std::string& error) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) {
        error = "cannot read '" + path + "': " + std::strerror(errno);
        return false;
    }
    char buf[1 << 16];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) text.append(buf, n);
    const bool ok = !std::ferror(f);
    std::fclose(f);
    if (!ok) error = "cannot read '" + path + "'";
    return ok;
}

int TSweep::Prepare(const std::vector<std::string>& args, std::string& text) {
    const TParsedOptions parsed = ParseSweepOptions(args);
    if (!parsed.Error.empty()) {
        Fail(parsed.Error);
        return kExitBadInput;
    }
    options_ = parsed.Options;
    if (options_.Help) return io_.Out(SweepUsage()) ? kExitDone : kExitOutputFailed;
    if (options_.Version)
        return io_.Out(std::string("orvalis-sweep ") + ORVALIS_VERSION + "\n") ? kExitDone : kExitOutputFailed;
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
    if (const std::string why = CheckOutputsFit(experiment_, options_); !why.empty()) {
        Fail(why);
        return kExitBadInput;
    }
    if (options_.DryRun) return DryRun();
    {
        // Tried before the first run, and given up again: the files are written at the end.
        TOutputs outputs(options_);
        if (outputs.Status != kExitDone) {
            Fail(outputs.Set.Error());
            return outputs.Status;
        }
        outputs.Set.Discard();
    }
    auto opened = TJournal::Open(TJournal::PathFor(*options_.Out), experiment_.Identity(), options_.Resume,
                                 ResumeCommand());
    if (!opened.Journal) {
        Fail(opened.Error);
        return opened.Status;
    }
    journal_ = std::move(opened.Journal);
    done_ = std::move(opened.Done);
    // A journal may hold runs of no number of this experiment only if it was made by
    // hand; they are not ours.
    for (auto it = done_.begin(); it != done_.end();)
        it = it->first < 1 || it->first > experiment_.RunCount() ? done_.erase(it) : std::next(it);
    if (options_.Resume && !done_.empty())
        io_.Error("orvalis-sweep: resuming: " + std::to_string(done_.size()) + " of " +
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
            if (!io_.Out(out)) return kExitOutputFailed;
            out.clear();
        }
    }
    const bool early = experiment_.StopSurvivors >= 0;
    out += DesignSummary(experiment_) + std::to_string(runs) + (runs == 1 ? " run, " : " runs, ") +
           std::to_string(runs * experiment_.Frames) + " frames" +
           (early ? " at most (a run stops after a frame with at most " +
                        std::to_string(experiment_.StopSurvivors) + " survivors)" : std::string()) + "\n";
    return io_.Out(out) ? kExitDone : kExitOutputFailed;
}

std::string TSweep::ResumeCommand() const {
    std::string command = "orvalis-sweep " + options_.Experiment + " --out " + *options_.Out;
    if (options_.Plot) command += " --plot " + *options_.Plot;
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

bool TSweep::Record(const TRunResult& run) {
    std::lock_guard lock(mutex_);
    if (journalFailed_) return false;
    if (!journal_->Add(run)) {
        journalFailed_ = true;
        gStop.store(true);
        return false;
    }
    ++doneHere_;
    framesHere_ += run.Frames;
    done_[run.Run] = run;
    return true;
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
    char rate[64];
    std::snprintf(rate, sizeof rate, ", %.0f frames/s", double(framesHere_) / seconds);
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
    if (journalFailed_) {
        Fail(journal_->Error());
        return kExitOutputFailed;
    }
    const std::int64_t total = experiment_.RunCount();
    if (std::int64_t(done_.size()) < total) {
        Fail("stopped with " + std::to_string(done_.size()) + " of " + std::to_string(total) +
             " runs done; they are kept in '" + TJournal::PathFor(*options_.Out) + "'. To go on: " + ResumeCommand());
        const int sig = StopSignal();
        return sig ? 128 + sig : kExitOutputFailed;
    }
    std::string table = TableHeader(experiment_.HasDesign());
    for (const auto& [run, result] : done_) table += result.Rows;
    TOutputs outputs(options_);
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

int TSweep::RunHere() {
    int jobs = options_.Jobs > 0 ? options_.Jobs : int(std::max(1u, std::thread::hardware_concurrency()));
    std::mutex m;
    std::condition_variable cv;
    int running = jobs;
    std::vector<std::thread> threads;
    for (int t = 0; t < jobs; ++t) {
        threads.emplace_back([&] {
            for (std::int64_t run; (run = NextRun()) != 0;) {
                const auto result = RunOne(experiment_, experiment_.RunAt(run), gStop);
                if (!result || !Record(*result)) break;
            }
            std::lock_guard lock(m);
            --running;
            cv.notify_all();
        });
    }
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
