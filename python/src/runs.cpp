#include "python/src/runs.h"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <chrono>
#include <condition_variable>
#include <optional>
#include <thread>

#include "tools/sweep/experiment.h"
#include "tools/sweep/runner.h"

namespace orvalis::python {

namespace {

using TInts = std::vector<std::int64_t>;
using TReals = std::vector<double>;

// Asks goOn at most every 50 ms.
class TAsker {
public:
    explicit TAsker(const std::function<bool()>& goOn) : goOn_(goOn) {}
    bool GoOn() {
        const auto now = std::chrono::steady_clock::now();
        if (now < askAt_) return true;
        askAt_ = now + std::chrono::milliseconds(50);
        return goOn_();
    }

private:
    const std::function<bool()>& goOn_;
    std::chrono::steady_clock::time_point askAt_ = std::chrono::steady_clock::now();
};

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
    explicit TColumnsWatcher(const std::function<bool()>& goOn) : asker_(goOn) {}
    bool Traced(std::int64_t frame, const TWorld& world) override {
        trace_.Record(frame, world);
        return true;
    }
    bool Measured(std::int64_t frame, const TMetrics& m) override {
        metrics_.Record(frame, m);
        return true;
    }
    bool GoOn() override { return asker_.GoOn(); }
    TRunOutcome Take() { return {trace_.Take(), metrics_.Take()}; }

private:
    TAsker asker_;
    TTraceColumns trace_;
    TMetricsColumns metrics_;
};

}  // namespace

// As orvalis-batch runs it: frames that repeat the last one are read without running
// them, and goOn (Ctrl-C) ends the run between frames.
TRunOutcome RunWorld(const TWorldSetup& setup, std::int64_t frames, std::int64_t every,
                     const std::vector<TChangeAt>& changes, std::int64_t stopSurvivors,
                     const std::function<bool()>& goOn) {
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
    return watcher.Take();
}

std::string SweepTable(const std::string& text, const std::string& path, int jobs,
                       const std::function<bool()>& goOn, std::string& error) {
    const sweep::TParsedExperiment parsed = sweep::ParseExperiment(text, path);
    if (!parsed.Error.empty()) {
        error = parsed.Error;
        return {};
    }
    const sweep::TExperiment& experiment = parsed.Experiment;
    const std::int64_t runs = experiment.RunCount();
    std::vector<std::optional<sweep::TRunResult>> results(static_cast<std::size_t>(runs));
    std::atomic<std::int64_t> next{1};
    std::atomic<bool> stop{false};
    std::mutex mutex;
    std::condition_variable finished;
    int running = std::max(1, std::min<int>(jobs, int(std::min<std::int64_t>(runs, 1 << 20))));
    std::vector<std::thread> threads;
    for (int t = 0, n = running; t < n; ++t) {
        threads.emplace_back([&] {
            for (std::int64_t run; !stop && (run = next++) <= runs;)
                results[std::size_t(run - 1)] = sweep::RunOne(experiment, experiment.RunAt(run), stop);
            std::lock_guard lock(mutex);
            --running;
            finished.notify_all();
        });
    }
    {
        std::unique_lock lock(mutex);
        while (running > 0) {
            finished.wait_for(lock, std::chrono::milliseconds(50));
            lock.unlock();
            if (!stop && !goOn()) stop = true;
            lock.lock();
        }
    }
    for (auto& t : threads) t.join();
    if (stop) return {};
    std::string table = sweep::TableHeader();
    for (const auto& r : results) table += r->Rows;
    return table;
}

namespace {

std::vector<std::string_view> Fields(std::string_view line) {
    std::vector<std::string_view> out;
    for (std::size_t start = 0;;) {
        const std::size_t comma = line.find(',', start);
        out.push_back(line.substr(start, comma == std::string_view::npos ? comma : comma - start));
        if (comma == std::string_view::npos) return out;
        start = comma + 1;
    }
}

template <typename T>
void Append(std::vector<T>& column, std::string_view field) {
    T v{};
    std::from_chars(field.data(), field.data() + field.size(), v);
    column.push_back(v);
}

}  // namespace

TTable ParseTable(const std::string& text, const std::vector<std::string>& reals) {
    std::string_view rest = text;
    auto nextLine = [&] {
        const std::size_t end = rest.find('\n');
        const std::string_view line = rest.substr(0, end);
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
        return line;
    };
    TTable table;
    for (std::string_view name : Fields(nextLine())) {
        TColumn column{std::string(name), TInts{}};
        if (std::find(reals.begin(), reals.end(), name) != reals.end()) column.Values = TReals{};
        table.push_back(std::move(column));
    }
    while (!rest.empty()) {
        const auto fields = Fields(nextLine());
        for (std::size_t i = 0; i < table.size() && i < fields.size(); ++i)
            std::visit([&](auto& values) { Append(values, fields[i]); }, table[i].Values);
    }
    return table;
}

}  // namespace orvalis::python
