// Costs of recording and of saved states.
//
//   batch/moving        orvalis-batch --frames 10000 --move, nothing written
//   batch/moving_gif10  the same with --gif-every 10 into /dev/null: the pictures
//                       painted whole and encoded every 10th frame
//   state/save          saving the default world after 100 moving frames
//   state/load          reading that state and building the world from it
//
// After the runs the summary prints what the GIF adds to the moving run, in percent
// (the aim: at most 30), and the save and load times (the aim: under 5 ms each).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <string>

#include "platform/rtl.h"
#include "steer/state.h"
#include "steer/world.h"
#include "tools/batch/run.h"

namespace {

using namespace orvalis;

double gPlain = 0, gGif = 0, gSave = 0, gLoad = 0;

double RunBatch(bool gif) {
    batch::TOptions o;
    o.Frames = 10000;
    o.Move = true;
    if (gif) {
        o.Gif = "/dev/null";
        o.GifEvery = 10;
    }
    batch::TRunIo io;
    io.Error = [](std::string_view line) { std::fprintf(stderr, "%.*s\n", int(line.size()), line.data()); };
    io.Progress = [](std::string_view) {};
    const auto t0 = std::chrono::steady_clock::now();
    if (batch::Run(o, io) != 0) std::fprintf(stderr, "run failed\n");
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

void BatchMoving(benchmark::State& state) {
    for (auto _ : state) state.SetIterationTime(gPlain = RunBatch(false));
}
void BatchMovingGif(benchmark::State& state) {
    for (auto _ : state) state.SetIterationTime(gGif = RunBatch(true));
}

struct TWorldAt100 {
    TFixedSteering steering;
    TWorld world{steering};
    TWorldAt100() {
        steering.Move = true;
        RandSeed = 0;
        world.Painting = TPainting::OnRequest;
        world.FormCreate();
        for (int i = 0; i < 100; ++i) {
            bool done = true;
            world.ApplicationEvents1Idle(done);
        }
    }
};

void StateSave(benchmark::State& state) {
    TWorldAt100 w;
    std::size_t bytes = 0;
    for (auto _ : state) {
        const std::string s = SaveState(w.world, ControlsOf(w.steering), 100, "bench");
        bytes = s.size();
        benchmark::DoNotOptimize(s.data());
    }
    state.counters["bytes"] = double(bytes);
}

void StateLoad(benchmark::State& state) {
    TWorldAt100 w;
    const std::string s = SaveState(w.world, ControlsOf(w.steering), 100, "bench");
    TFixedSteering steering;
    TWorld loaded(steering);
    for (auto _ : state) {
        TSavedState saved;
        if (!ReadState(s, saved).empty() || !RestoreState(saved, loaded)) state.SkipWithError("state refused");
    }
}

BENCHMARK(BatchMoving)->Name("batch/moving")->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BatchMovingGif)->Name("batch/moving_gif10")->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(StateSave)->Name("state/save")->Unit(benchmark::kMillisecond);
BENCHMARK(StateLoad)->Name("state/load")->Unit(benchmark::kMillisecond);

// Keeps the mean time per iteration of the state benchmarks for the summary.
class TReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& r : runs) {
            const double ms = r.GetAdjustedRealTime();  // in the run's unit, ms here
            if (r.benchmark_name() == "state/save") gSave = ms;
            if (r.benchmark_name() == "state/load") gLoad = ms;
        }
        ConsoleReporter::ReportRuns(runs);
    }
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    TReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    if (gPlain > 0 && gGif > 0)
        std::printf("GIF every 10th frame adds %.1f %% to a moving run of 10,000 frames (%.3f s -> %.3f s)\n",
                    100.0 * (gGif / gPlain - 1.0), gPlain, gGif);
    if (gSave > 0 || gLoad > 0) std::printf("default world: save %.2f ms, load %.2f ms\n", gSave, gLoad);
    benchmark::Shutdown();
}
