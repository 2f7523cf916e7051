#include "tools/sweep/runner.h"

#include "platform/rtl.h"
#include "steer/fast/frame_fast.h"
#include "steer/metrics.h"
#include "steer/run.h"
#include "steer/outputs/metrics_writer.h"
#include "steer/settings.h"

namespace orvalis::sweep {

std::string TableHeader(bool point) {
    std::string header = point ? "run,point" : "run";
    for (int i = 0; i < kParameterCount; ++i) header += std::string(",") + InfoOf(i).Column;
    return header + ",frame," + kMetricsColumns + "\n";
}

std::string RunFields(const TRunPoint& point) {
    std::string fields = std::to_string(point.Run);
    if (point.Point > 0) fields += "," + std::to_string(point.Point);
    for (std::int64_t v : point.Values) fields += "," + std::to_string(v);
    return fields;
}

namespace {

// The run's rows of the results table (one per measured frame, kept as numbers
// too), and its frames counted as they are run.
class TRowsWatcher : public TRunWatcher {
public:
    TRowsWatcher(TRunResult& result, std::string fields, const std::atomic<bool>& stop,
                 std::atomic<std::int64_t>* framesDone)
        : result_(result), fields_(std::move(fields)), stop_(stop), framesDone_(framesDone) {}
    bool Measured(std::int64_t frame, const TMetrics& m) override {
        result_.Rows += fields_ + std::to_string(frame) + ",";
        AppendMetrics(result_.Rows, m);
        result_.Rows += '\n';
        result_.Measured.push_back({frame, m});
        return true;
    }
    void Progress(std::int64_t frames) override {
        if (framesDone_) framesDone_->fetch_add(frames - counted_, std::memory_order_relaxed);
        counted_ = frames;
    }
    bool GoOn() override { return !stop_.load(std::memory_order_relaxed); }

private:
    TRunResult& result_;
    const std::string fields_;
    const std::atomic<bool>& stop_;
    std::atomic<std::int64_t>* framesDone_;
    std::int64_t counted_ = 0;
};

}  // namespace

std::optional<TRunResult> RunOne(const TExperiment& e, const TRunPoint& point, const std::atomic<bool>& stop,
                                 std::atomic<std::int64_t>* framesDone) {
    const auto& v = point.Values;
    // Nothing looks at the picture of a sweep's run.
    const TRun::TOptions options;
    std::optional<TRun> run;
    const TControlPositions controls{int(v[kProdKost]), int(v[kFahrtKost]), int(v[kSkalen]), v[kMove] != 0 ? 1 : 0};
    if (e.Start) {
        // The run's seed replaces the saved random state, and its parameters are
        // set before its first frame where they differ from the saved ones.
        run.emplace(*e.Start, std::uint32_t(v[kSeed]), options);
        const TControlPositions saved = run->Log().StartPositions();
        for (TRunControl c : {TRunControl::ProdKost, TRunControl::FahrtKost, TRunControl::Skalen, TRunControl::Move})
            if (controls[c] != saved[c]) run->Set(c, controls[c]);
    } else {
        run.emplace(TRunSetup{int(v[kWidth]), int(v[kHeight]), int(v[kMarkets]), std::uint32_t(v[kSeed]), controls},
                    options);
    }
    // The runs are what goes side by side: each frame on one thread.
    TFastFrameOptions frameOptions = run->World().FastFrame().Options();
    frameOptions.Threads = TFrameThreads::One;
    run->World().FastFrame().SetOptions(frameOptions);

    TRunResult result;
    result.Run = point.Run;
    TRowsWatcher rows(result, RunFields(point) + ",", stop, framesDone);
    TRunPlan plan;
    plan.Frames = e.Frames;
    plan.Every = e.Interval();
    plan.Measured = true;
    plan.StopSurvivors = e.StopSurvivors;
    if (run->Run(plan, rows) == TRunEnd::Interrupted) return std::nullopt;
    result.Frames = run->Frame() - e.FirstFrame();
    return result;
}

}  // namespace orvalis::sweep
