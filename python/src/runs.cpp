/*
 * Turns single runs, parameter sweeps and comma-separated text into tables of named columns. A
 * single run feeds a watcher that appends rows as it goes and hands its columns over at the end. A
 * sweep parses its experiment, shares the runs out among worker threads, keeps the results in run
 * order, then builds the results table and, on request, the analysis, which uses the results up
 * and so comes last. During a sweep the calling thread asks whether to go on and reports progress,
 * while the workers watch a shared stop flag.
 */
#include "python/src/runs.h"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <optional>
#include <new>
#include <thread>

#include "steer/state.h"
#include "tools/sweep/analysis.h"
#include "tools/sweep/experiment.h"
#include "tools/sweep/plot.h"
#include "tools/sweep/runner.h"

namespace orvalis::python {

namespace {

using TInts = std::vector<std::int64_t>;
using TReals = std::vector<double>;

// Asks goOn at most every 50 ms.
class TAsker {
public:
    explicit TAsker(const std::function<bool(std::int64_t)>& goOn) : goOn_(goOn) {}
    bool GoOn(std::int64_t done) {
        const auto now = std::chrono::steady_clock::now();
        // After an asking at 0 ms, calls at 10 and 49 ms return true unasked, and one at 50 ms
        // asks again. A false is not remembered, so the caller has to stop at the first one.
        if (now < askAt_) return true;
        askAt_ = now + std::chrono::milliseconds(50);
        return goOn_(done);
    }

private:
    // A reference, not a copy: the function has to outlive the asker. askAt_ starts at the time of
    // construction, so the first GoOn asks at once.
    const std::function<bool(std::int64_t)>& goOn_;
    std::chrono::steady_clock::time_point askAt_ = std::chrono::steady_clock::now();
};

// One row per market and recorded frame: 3 markets over 2 frames give 6 rows. The vectors grow
// together, so an index means the same row in all of them.
class TTraceColumns {
public:
    void Record(std::int64_t frame, const TWorld& world) {
        for (const auto& m : world.MarktList) {
            frame_.push_back(frame);
            market_.push_back(m->Number());
            x_.push_back(m->PositionX());
            y_.push_back(m->PositionY());
            stepX_.push_back(m->StepX());
            stepY_.push_back(m->StepY());
            customers_.push_back(m->Customers);
            price_.push_back(m->Price);
        }
    }
    // Moves the columns out instead of copying them, so it is called once, after the last Record.
    TTable Take() {
        return {{"frame", std::move(frame_)},     {"market", std::move(market_)},
                {"x", std::move(x_)},             {"y", std::move(y_)},
                {"step_x", std::move(stepX_)},    {"step_y", std::move(stepY_)},
                {"customers", std::move(customers_)}, {"price", std::move(price_)}};
    }

private:
    TInts frame_, market_, x_, y_, customers_;
    TReals stepX_, stepY_, price_;
};

class TMetricsColumns {
public:
    void Record(std::int64_t frame, const TMetrics& m) {
        frame_.push_back(frame);
        survivors_.push_back(m.Survivors);
        topMarket_.push_back(m.TopMarket);
        topShare_.push_back(m.TopShare);
        hhi_.push_back(m.Hhi);
        meanPrice_.push_back(m.MeanPrice);
    }
    TTable Take() {
        return {{"frame", std::move(frame_)},         {"survivors", std::move(survivors_)},
                {"top_market", std::move(topMarket_)}, {"top_share", std::move(topShare_)},
                {"hhi", std::move(hhi_)},             {"mean_price", std::move(meanPrice_)}};
    }

private:
    TInts frame_, survivors_, topMarket_;
    TReals topShare_, hhi_, meanPrice_;
};

// The run's trace and metrics into their columns; goOn asked between frames.
class TColumnsWatcher : public TRunWatcher {
public:
    explicit TColumnsWatcher(const std::function<bool(std::int64_t)>& goOn) : asker_(goOn) {}
    bool Traced(std::int64_t frame, const TWorld& world) override {
        trace_.Record(frame, world);
        return true;
    }
    bool Measured(std::int64_t frame, const TMetrics& m) override {
        metrics_.Record(frame, m);
        return true;
    }
    // Keeps the count for GoOn, which takes no argument itself but has to pass the frames done to
    // the caller's function.
    void Progress(std::int64_t frames) override { done_ = frames; }
    bool GoOn() override { return asker_.GoOn(done_); }
    TRunOutcome Take() { return {trace_.Take(), metrics_.Take()}; }

private:
    TAsker asker_;
    TTraceColumns trace_;
    TMetricsColumns metrics_;
    std::int64_t done_ = 0;
};

}  // namespace

// As orvalis-batch runs it: frames that repeat the last one are read without running
// them, and goOn (Ctrl-C) ends the run between frames.
TRunOutcome RunWorld(const TWorldSetup& setup, std::int64_t frames, std::int64_t every,
                     const std::vector<TChangeAt>& changes, std::int64_t stopSurvivors,
                     const std::function<bool(std::int64_t)>& goOn) {
    TRunPlan plan;
    plan.Frames = frames;
    plan.Every = every;
    plan.Measured = true;
    plan.StopSurvivors = stopSurvivors;
    for (const TChangeAt& c : changes) plan.Changes.push_back({c.Frame, ControlOf(c.Control), c.Value});
    TRun::TOptions options;
    TRun run(TRunSetup{setup.Width, setup.Height, setup.Markets, setup.Seed,
                       {setup.ProdKost, setup.FahrtKost, setup.Skalen, setup.Move ? 1 : 0}},
             options);
    TColumnsWatcher watcher(goOn);
    run.Run(plan, watcher);
    // The tables hold what was recorded up to the end of the run, so a run that goOn ended early
    // still gives its rows.
    return watcher.Take();
}

namespace {

// Each run once, on jobs threads; the runs in order, or nothing when goOn said stop.
std::vector<sweep::TRunResult> RunAll(const sweep::TExperiment& experiment, int jobs,
                                      const std::function<bool()>& goOn, const TSweepProgress& progress) {
    const std::int64_t runs = experiment.RunCount();
    // Sized before a worker starts and never resized, so each worker can fill the slot of its own
    // run without a lock.
    std::vector<std::optional<sweep::TRunResult>> results(static_cast<std::size_t>(runs));
    // Run numbers start at 1, so run r lands in slot r - 1. done counts finished runs, underWay
    // the frames of unfinished ones.
    std::atomic<std::int64_t> next{1}, done{0}, underWay{0};
    std::atomic<bool> stop{false};
    std::mutex mutex;
    std::condition_variable finished;
    // No more threads than runs, and at least one: 8 jobs for 3 runs give 3 threads, 0 jobs give
    // 1. The run count is capped before the cast so that it fits an int.
    int running = std::max(1, std::min<int>(jobs, int(std::min<std::int64_t>(runs, 1 << 20))));
    // Carries a worker's bad_alloc to the calling thread. An exception that leaves a thread's
    // function ends the process, so it is noted here and thrown again after the joins.
    std::atomic<bool> outOfMemory{false};
    std::vector<std::thread> threads;
    // n keeps the starting count, because workers already started may lower running while this
    // loop is still adding threads.
    for (int t = 0, n = running; t < n; ++t) {
        threads.emplace_back([&] {
            try {
                // The atomic increment gives each number to one worker only. A worker that draws a
                // number above runs is finished, so next ends up past the last run.
                for (std::int64_t run; !stop && (run = next++) <= runs;) {
                    auto& result = results[std::size_t(run - 1)];
                    result = sweep::RunOne(experiment, experiment.RunAt(run), stop, &underWay);
                    if (!result) break;
                    // Done: from now on it counts whole.
                    underWay -= result->Frames;
                    // Progress multiplies done by experiment.Frames, so the run's own frames leave
                    // underWay first; otherwise they would be counted on top of the whole run.
                    ++done;
                }
            } catch (const std::bad_alloc&) {
                // The run's world is gone again; the others stop, and the caller hears of it.
                outOfMemory = true;
                stop = true;
            }
            // running is a plain int, shared with the waiting thread under this mutex. A worker
            // gets here after running out of runs, after a stop and after a bad_alloc alike, so
            // the wait below can end.
            std::lock_guard lock(mutex);
            --running;
            finished.notify_all();
        });
    }
    {
        std::unique_lock lock(mutex);
        while (running > 0) {
            // Wakes when a worker ends or after 50 ms, whichever is first, so goOn is asked
            // regularly even during long runs. The loop tests running again, which makes an early
            // wake-up harmless.
            finished.wait_for(lock, std::chrono::milliseconds(50));
            // The callbacks run unlocked, so that a worker ending meanwhile need not wait for
            // them. After a stop neither is called again, but the loop still waits for the
            // workers.
            lock.unlock();
            if (!stop && !goOn()) stop = true;
            // A run under way counts by its frames.
            if (!stop && progress) progress(done * experiment.Frames + underWay, runs * experiment.Frames);
            lock.lock();
        }
    }
    // The workers use this function's locals by reference, so all are joined before it returns or
    // throws.
    for (auto& t : threads) t.join();
    if (outOfMemory) throw std::bad_alloc();
    std::vector<sweep::TRunResult> out;
    // A stop drops the finished runs too; the caller takes the empty vector as the sign of it.
    if (stop) return out;
    // The workers may end during the loop's last report, so the full count is reported once more
    // here.
    if (progress) progress(runs * experiment.Frames, runs * experiment.Frames);
    out.reserve(results.size());
    for (auto& r : results) out.push_back(std::move(*r));
    return out;
}

// The names of a comma-separated header line.
std::vector<std::string> Names(const std::string& header) {
    // Starts with one empty name, which the characters up to the first comma fill; "run,frame\n"
    // gives "run" and "frame".
    std::vector<std::string> names(1);
    for (char c : header) {
        if (c == ',') names.emplace_back();
        else if (c != '\n') names.back() += c;
    }
    return names;
}

// The results table in columns: run, point (a design's), the parameters, frame and
// the metrics, named by the header orvalis-sweep writes.
TTable TableOf(const sweep::TExperiment& e, const std::vector<sweep::TRunResult>& results) {
    const bool design = e.HasDesign();
    const std::size_t parameters = sweep::kParameterCount, first = design ? 2 : 1;
    // Whole-number columns in header order. With a design and, say, 4 parameters there are 2 + 4 +
    // 3 = 9: run, point, the parameters at 2 to 5, then frame, survivors and top market at 6 to 8.
    std::vector<TInts> whole(first + parameters + 3);
    TReals topShare, hhi, meanPrice;
    for (const sweep::TRunResult& r : results) {
        // The parameter values come from the experiment by run number and are repeated on every
        // measured frame's row.
        const sweep::TRunPoint point = e.RunAt(r.Run);
        for (const sweep::TMeasuredFrame& f : r.Measured) {
            whole[0].push_back(point.Run);
            if (design) whole[1].push_back(point.Point);
            for (std::size_t p = 0; p < parameters; ++p) whole[first + p].push_back(point.Values[p]);
            whole[first + parameters].push_back(f.Frame);
            whole[first + parameters + 1].push_back(f.Metrics.Survivors);
            whole[first + parameters + 2].push_back(f.Metrics.TopMarket);
            topShare.push_back(f.Metrics.TopShare);
            hhi.push_back(f.Metrics.Hhi);
            meanPrice.push_back(f.Metrics.MeanPrice);
        }
    }
    const std::vector<std::string> names = Names(sweep::TableHeader(design));
    TTable table;
    // Names are matched by position alone, so the order in which whole is filled, with the three
    // real columns after it, has to follow the header.
    for (std::size_t i = 0; i < whole.size(); ++i) table.push_back({names[i], std::move(whole[i])});
    table.push_back({names[whole.size()], std::move(topShare)});
    table.push_back({names[whole.size() + 1], std::move(hhi)});
    table.push_back({names[whole.size() + 2], std::move(meanPrice)});
    return table;
}

// The analysis table in columns, as AnalysisCsv writes it.
TTable AnalysisOf(const sweep::TExperiment& e, std::vector<sweep::TRunResult>&& results) {
    std::map<std::int64_t, sweep::TRunResult> runs;
    // Moves each result into the map, which leaves the caller's vector with emptied entries.
    for (sweep::TRunResult& r : results) runs.emplace(r.Run, std::move(r));
    const auto analyses = sweep::Analyse(e, runs, e.Design.Analyse);
    const std::vector<std::string> names = sweep::AnalysisColumns(e.Design.Kind);
    std::vector<std::string> metric, parameter;
    // The first two names belong to the metric and parameter texts. With 6 names there are 4 value
    // columns, and values[0] goes under names[2].
    std::vector<TReals> values(names.size() - 2);
    for (const sweep::TMetricAnalysis& a : analyses) {
        // One row per metric and design parameter: 4 metrics and 3 parameters make 12 rows.
        for (std::size_t i = 0; i < e.DesignParameters.size(); ++i) {
            metric.emplace_back(sweep::MetricName(a.Metric));
            parameter.emplace_back(sweep::InfoOf(e.DesignParameters[i]).Column);
            const std::vector<double> v = sweep::AnalysisValues(e.Design.Kind, a, i);
            for (std::size_t j = 0; j < values.size(); ++j) values[j].push_back(v[j]);
        }
    }
    TTable table{{names[0], std::move(metric)}, {names[1], std::move(parameter)}};
    for (std::size_t j = 0; j < values.size(); ++j) table.push_back({names[j + 2], std::move(values[j])});
    return table;
}

}  // namespace

TSweepOutcome SweepTable(const std::string& text, const std::string& path, int jobs, bool analysis,
                         const std::function<bool()>& goOn, const TSweepProgress& progress) {
    const sweep::TParsedExperiment parsed = sweep::ParseExperiment(text, path);
    if (!parsed.Error.empty()) return {{}, {}, parsed.Error};
    const sweep::TExperiment& experiment = parsed.Experiment;
    // Checked before the sweep starts, so that a long one isn't run only to fail at its analysis.
    if (analysis && !experiment.HasDesign())
        return {{}, {}, path + ": an analysis needs a design: a [design] table with kind lhs, sobol or morris"};
    std::vector<sweep::TRunResult> results = RunAll(experiment, jobs, goOn, progress);
    // A stopped sweep returns an outcome with neither table nor error text.
    if (results.empty()) return {};
    TSweepOutcome out;
    if (experiment.Start) out.Notice = ArithmeticNotice(*experiment.Start);
    // Has to come before AnalysisOf, which moves the results away.
    out.Table = TableOf(experiment, results);
    if (analysis) out.Analysis = AnalysisOf(experiment, std::move(results));
    return out;
}

namespace {

// The views point into the caller's text, which has to outlive them. Every comma splits, quotes or
// not: "a,,b" gives three fields, the middle one empty, and an empty line gives one empty field.
std::vector<std::string_view> Fields(std::string_view line) {
    std::vector<std::string_view> out;
    for (std::size_t start = 0;;) {
        const std::size_t comma = line.find(',', start);
        out.push_back(line.substr(start, comma == std::string_view::npos ? comma : comma - start));
        if (comma == std::string_view::npos) return out;
        start = comma + 1;
    }
}

// Whether the whole field reads as a T, into v.
template <typename T>
bool Read(std::string_view field, T& v) {
    const char* end = field.data() + field.size();
    const auto [ptr, ec] = std::from_chars(field.data(), end, v);
    // from_chars stops at the first character it can't use, so "12x" reads as 12 but fails on ptr.
    // A number out of T's range fails on ec.
    return ec == std::errc() && ptr == end && !field.empty();
}

// The column of these fields: whole numbers, else reals, else texts.
TColumn ColumnOf(std::string name, const std::vector<std::string_view>& fields) {
    // Converts while it tests: for "1" and "2.5" the second field fails here, and both are read
    // again as reals. A whole number too large for 64 bits goes the same way. Without rows the
    // column counts as whole numbers.
    TInts ints(fields.size());
    std::size_t i = 0;
    while (i < fields.size() && Read(fields[i], ints[i])) ++i;
    if (i == fields.size()) return {std::move(name), std::move(ints)};
    TReals reals(fields.size());
    for (i = 0; i < fields.size() && Read(fields[i], reals[i]);) ++i;
    if (i == fields.size()) return {std::move(name), std::move(reals)};
    return {std::move(name), std::vector<std::string>(fields.begin(), fields.end())};
}

}  // namespace

TTable ParseTable(const std::string& text, std::string& error) {
    std::string_view rest = text;
    // Takes one line off the front of rest. A last line without a newline is taken whole, and a
    // carriage return before the newline is dropped.
    auto nextLine = [&] {
        const std::size_t end = rest.find('\n');
        std::string_view line = rest.substr(0, end);
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        return line;
    };
    if (text.empty() || text[0] == '\n') {
        error = "line 1: no header";
        return {};
    }
    const std::vector<std::string_view> header = Fields(nextLine());
    std::vector<std::vector<std::string_view>> columns(header.size());
    for (std::int64_t number = 2; !rest.empty(); ++number) {
        const auto fields = Fields(nextLine());
        // Each accepted line adds one field to every column, which keeps the columns equally long.
        // A blank line counts as one field, so it is an error under a header of two or more.
        if (fields.size() != header.size()) {
            error = "line " + std::to_string(number) + ": " + std::to_string(fields.size()) +
                    " fields where the header has " + std::to_string(header.size());
            return {};
        }
        for (std::size_t i = 0; i < fields.size(); ++i) columns[i].push_back(fields[i]);
    }
    TTable table;
    for (std::size_t i = 0; i < header.size(); ++i) table.push_back(ColumnOf(std::string(header[i]), columns[i]));
    return table;
}

}  // namespace orvalis::python
