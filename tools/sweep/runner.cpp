#include "tools/sweep/runner.h"

#include "platform/rtl.h"
#include "steer/metrics.h"
#include "steer/world.h"
#include "tools/batch/metrics_writer.h"

namespace orvalis::sweep {

std::string TableHeader() {
    std::string header = "run";
    for (int i = 0; i < kParameterCount; ++i) header += std::string(",") + InfoOf(i).Column;
    return header + ",frame," + kMetricsColumns + "\n";
}

std::string RunFields(const TRunPoint& point) {
    std::string fields = std::to_string(point.Run);
    for (std::int64_t v : point.Values) fields += "," + std::to_string(v);
    return fields;
}

std::optional<TRunResult> RunOne(const TExperiment& e, const TRunPoint& point, const std::atomic<bool>& stop) {
    const auto& v = point.Values;
    TFixedSteering steering{int(v[kWidth]), int(v[kHeight])};
    steering.ProdKost = int(v[kProdKost]);
    steering.FahrtKost = int(v[kFahrtKost]);
    steering.Skalen = int(v[kSkalen]);
    steering.Move = v[kMove] != 0;
    RandSeed = std::uint32_t(v[kSeed]);
    TWorld world(steering, int(v[kMarkets]));
    world.FormCreate();

    TRunResult result;
    result.Run = point.Run;
    const std::string fields = RunFields(point) + ",";
    const std::int64_t every = e.Interval();
    for (std::int64_t frame = 1; frame <= e.Frames; ++frame) {
        if (stop.load(std::memory_order_relaxed)) return std::nullopt;
        bool done = true;
        world.ApplicationEvents1Idle(done);
        result.Frames = frame;
        const bool measured = MeasuredFrame(frame, every, e.Frames);
        if (!measured && e.StopSurvivors < 0) continue;
        const TMetrics m = Measure(world);
        const bool stops = StopsAfter(m, e.StopSurvivors);
        if (!measured && !stops) continue;
        result.Rows += fields + std::to_string(frame) + ",";
        batch::AppendMetrics(result.Rows, m);
        result.Rows += '\n';
        if (stops) break;
    }
    world.FormDestroy();
    return result;
}

}  // namespace orvalis::sweep
