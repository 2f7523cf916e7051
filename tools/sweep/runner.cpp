#include "tools/sweep/runner.h"

#include "platform/rtl.h"
#include "steer/fast/frame_fast.h"
#include "steer/metrics.h"
#include "steer/state.h"
#include "steer/world.h"
#include "steer/outputs/metrics_writer.h"
#include "tools/common/frames.h"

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

// Every frame from first to the run's end repeats the last one run, so it has the
// same metrics; a repeated state cannot stop the run, or the frame before would have.
void AppendRepeatedRows(TRunResult& result, const std::string& fields, std::int64_t first, const TExperiment& e,
                        const TMetrics& m) {
    auto append = [&](std::int64_t frame) {
        result.Rows += fields + std::to_string(frame) + ",";
        AppendMetrics(result.Rows, m);
        result.Rows += '\n';
    };
    const std::int64_t every = e.Interval(), last = e.LastFrame();
    for (std::int64_t frame = tools::FirstMultipleFrom(first, every); frame <= last;
         frame = tools::NextMultiple(frame, every, last))
        append(frame);
    if (last % every != 0) append(last);
    result.Frames = e.Frames;
}

}  // namespace

std::optional<TRunResult> RunOne(const TExperiment& e, const TRunPoint& point, const std::atomic<bool>& stop) {
    const auto& v = point.Values;
    TFixedSteering steering{int(v[kWidth]), int(v[kHeight])};
    steering.ProdKost = int(v[kProdKost]);
    steering.FahrtKost = int(v[kFahrtKost]);
    steering.Skalen = int(v[kSkalen]);
    steering.Move = v[kMove] != 0;
    RandSeed = std::uint32_t(v[kSeed]);
    TWorld world(steering, int(v[kMarkets]));
    // Nothing looks at the picture of a sweep's run.
    world.Painting = TPainting::OnRequest;
    // The runs are what goes side by side: each frame on one thread.
    TFastFrameOptions options = world.FastFrame().Options();
    options.Threads = TFrameThreads::One;
    world.FastFrame().SetOptions(options);
    if (e.Start) {
        // The run's parameters are the steering's already; its seed replaces the
        // random source's state, which without one is the saved state.
        RestoreState(*e.Start, world);
        RandSeed = std::uint32_t(v[kSeed]);
        world.Painting = TPainting::OnRequest;
    } else {
        world.FormCreate();
    }

    TRunResult result;
    result.Run = point.Run;
    const std::string fields = RunFields(point) + ",";
    const std::int64_t every = e.Interval(), first = e.FirstFrame(), last = e.LastFrame();
    for (std::int64_t frame = first + 1; frame <= last; ++frame) {
        if (stop.load(std::memory_order_relaxed)) return std::nullopt;
        // A loaded world repeats its last frame only under the controls it was saved with.
        if (world.FrameRepeated() && !(e.Start && frame == first + 1)) {
            AppendRepeatedRows(result, fields, frame, e, Measure(world));
            break;
        }
        bool done = true;
        world.ApplicationEvents1Idle(done);
        result.Frames = frame - first;
        const bool measured = MeasuredFrame(frame, every, last);
        if (!measured && e.StopSurvivors < 0) continue;
        const TMetrics m = Measure(world);
        const bool stops = StopsAfter(m, e.StopSurvivors);
        if (!measured && !stops) continue;
        result.Rows += fields + std::to_string(frame) + ",";
        AppendMetrics(result.Rows, m);
        result.Rows += '\n';
        if (stops) break;
    }
    world.FormDestroy();
    return result;
}

}  // namespace orvalis::sweep
