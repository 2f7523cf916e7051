// Costs of recording and of saved states.
//
//   batch/moving        orvalis-batch --frames 10000 --move, nothing written
//   batch/moving_gif10  the same with --gif-every 10 into /dev/null: the pictures
//                       painted whole and encoded every 10th frame
//   batch/gif10_by_turns the two runs by turns, nine times, and what the GIF adds
//                       to the median run: steadier where other work shares the
//                       machine and its load comes and goes
//   gif/frame           encoding one GIF frame of the moving default world on one
//                       thread: the picture after frame 110 over the one after 100
//                       (what each of the run's encoding threads does per frame)
//   gif/lzw             the LZW data alone of that frame's indices
//   state/save          saving the default world after 100 moving frames
//   state/load          reading that state and building the world from it
//
// After the runs the summary prints what the GIF adds to the moving run, in percent
// (the aim: at most 30), and the save and load times (the aim: under 5 ms each).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "files/gif_frame.h"
#include "files/gif_lzw.h"
#include "files/gif_picture.h"
#include "platform/arithmetic.h"
#include "platform/rtl.h"
#include "steer/state.h"
#include "steer/world.h"
#include "tools/batch/run.h"

namespace {

using namespace orvalis;

// Mean real and CPU time per iteration, in milliseconds, by benchmark name.
struct TTimes {
    double Real = 0, Cpu = 0;
};
std::map<std::string, TTimes> gTimes;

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
    for (auto _ : state) state.SetIterationTime(RunBatch(false));
}
void BatchMovingGif(benchmark::State& state) {
    for (auto _ : state) state.SetIterationTime(RunBatch(true));
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n % 2 == 1 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// The median runs of batch/gif10_by_turns, in milliseconds, and what the GIF adds, in percent.
struct TByTurns {
    double Plain = 0, Gif = 0, Added = 0;
    bool Done = false;
} gByTurns;

void BatchByTurns(benchmark::State& state) {
    std::vector<double> plain, gif;
    for (auto _ : state) {
        const double p = RunBatch(false), g = RunBatch(true);
        plain.push_back(p * 1e3);
        gif.push_back(g * 1e3);
        state.SetIterationTime(p + g);
    }
    const double p = Median(plain), g = Median(gif);
    gByTurns = {p, g, 100.0 * (g / p - 1.0), true};
    state.counters["plain_ms"] = gByTurns.Plain;
    state.counters["gif_ms"] = gByTurns.Gif;
    state.counters["added_%"] = gByTurns.Added;
}

struct TWorldAt100 {
    TFixedSteering steering;
    TWorld world{steering};
    TWorldAt100() {
        steering.Move = true;
        RandSeed = 0;
        world.Painting = TPainting::OnRequest;
        world.FormCreate();
        Frames(100);
    }
    void Frames(int n) {
        for (int i = 0; i < n; ++i) {
            bool done = true;
            world.ApplicationEvents1Idle(done);
        }
    }
};

// Times encode(out, error), one GIF frame, and counts its bytes.
template <class Encode>
void TimeFrame(benchmark::State& state, Encode encode) {
    std::string out, error;
    for (auto _ : state) {
        out.clear();
        if (!encode(out, error)) state.SkipWithError(error.c_str());
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["bytes"] = double(out.size());
}

void GifFrame(benchmark::State& state) {
    TWorldAt100 w;
    w.world.PaintPicture();
    const TBitmap& shown = w.steering.Image.Picture();
    const std::vector<TPixel> before(shown.Bits(), shown.Bits() + std::size_t(shown.Width()) * std::size_t(shown.Height()));
    w.Frames(10);
    w.world.PaintPicture();
    TGifFrameCoder coder;
    TimeFrame(state, [&](std::string& out, std::string& error) {
        return coder.Encode(shown.Bits(), before.data(), shown.Width(), shown.Height(), 5, out, error);
    });
}

// The same frame from pictures kept as colour numbers, as the encoder keeps them, and
// the numbering of one picture.
void GifNumberedFrame(benchmark::State& state) {
    TWorldAt100 w;
    w.world.PaintPicture();
    const TBitmap& shown = w.steering.Image.Picture();
    const std::size_t count = std::size_t(shown.Width()) * std::size_t(shown.Height());
    std::shared_ptr<TGifColours> colours;
    TGifPicture before, now;
    before.Take(shown.Bits(), count, std::size_t(shown.Width()), colours);
    w.Frames(10);
    w.world.PaintPicture();
    now.Take(shown.Bits(), count, std::size_t(shown.Width()), colours);
    TGifFrameCoder coder;
    TimeFrame(state, [&](std::string& out, std::string& error) {
        return coder.Encode(now, &before, shown.Width(), shown.Height(), 5, out, error);
    });
}

// The frame's indices as the frame coder makes them: 0 where the pixel stays, the
// other colours numbered from 1 as they first come.
void GifLzw(benchmark::State& state) {
    TWorldAt100 w;
    w.world.PaintPicture();
    const TBitmap& shown = w.steering.Image.Picture();
    const std::size_t count = std::size_t(shown.Width()) * std::size_t(shown.Height());
    const std::vector<TPixel> before(shown.Bits(), shown.Bits() + count);
    w.Frames(10);
    w.world.PaintPicture();
    std::map<TPixel, int> numbers;
    std::vector<std::uint8_t> indices(count);
    for (std::size_t k = 0; k < count; ++k) {
        const TPixel p = shown.Bits()[k];
        if (p == before[k]) continue;
        indices[k] = std::uint8_t(numbers.emplace(p, int(numbers.size()) + 1).first->second);
    }
    int bits = 1;
    while ((1 << bits) < int(numbers.size()) + 1) ++bits;
    TGifLzw lzw;
    std::string out;
    for (auto _ : state) {
        out.clear();
        lzw.Encode(indices.data(), count, bits, out);
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["bytes"] = double(out.size());
    state.counters["bits"] = bits;
}

void GifNumbering(benchmark::State& state) {
    TWorldAt100 w;
    w.world.PaintPicture();
    const TBitmap& shown = w.steering.Image.Picture();
    std::shared_ptr<TGifColours> colours;
    TGifPicture picture;
    for (auto _ : state) {
        picture.Take(shown.Bits(), std::size_t(shown.Width()) * std::size_t(shown.Height()), std::size_t(shown.Width()),
                     colours);
        benchmark::DoNotOptimize(picture.Ids.data());
    }
}

void StateSave(benchmark::State& state) {
    TWorldAt100 w;
    std::size_t bytes = 0;
    // A process computes its arithmetic's fingerprint, which a state carries, once:
    // not part of a save (arithmetic/fingerprint in orvalis_arithmetic_bench).
    ArithmeticFingerprint();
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

BENCHMARK(BatchMoving)
    ->Name("batch/moving")
    ->UseManualTime()
    ->MeasureProcessCPUTime()
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BatchMovingGif)
    ->Name("batch/moving_gif10")
    ->UseManualTime()
    ->MeasureProcessCPUTime()
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BatchByTurns)->Name("batch/gif10_by_turns")->UseManualTime()->Iterations(9)->Unit(benchmark::kMillisecond);
BENCHMARK(GifFrame)->Name("gif/frame")->Unit(benchmark::kMillisecond);
BENCHMARK(GifNumberedFrame)->Name("gif/numbered_frame")->Unit(benchmark::kMillisecond);
BENCHMARK(GifLzw)->Name("gif/lzw")->Unit(benchmark::kMillisecond);
BENCHMARK(GifNumbering)->Name("gif/numbering")->Unit(benchmark::kMillisecond);
BENCHMARK(StateSave)->Name("state/save")->Unit(benchmark::kMillisecond);
BENCHMARK(StateLoad)->Name("state/load")->Unit(benchmark::kMillisecond);

// Keeps the mean times per iteration for the summary.
class TReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& r : runs) {
            std::string name = r.benchmark_name();
            name = name.substr(0, name.find('/', name.find('/') + 1));
            gTimes[name] = {r.GetAdjustedRealTime(), r.GetAdjustedCPUTime()};  // ms, the runs' unit
        }
        ConsoleReporter::ReportRuns(runs);
    }
};

void Summary() {
    const auto plain = gTimes.find("batch/moving"), gif = gTimes.find("batch/moving_gif10");
    if (plain != gTimes.end() && gif != gTimes.end())
        std::printf("GIF every 10th frame adds %.0f %% real time, %.0f %% CPU time to a moving run of 10,000 frames "
                    "(%.0f -> %.0f ms, CPU %.0f -> %.0f ms)\n",
                    100.0 * (gif->second.Real / plain->second.Real - 1.0),
                    100.0 * (gif->second.Cpu / plain->second.Cpu - 1.0), plain->second.Real, gif->second.Real,
                    plain->second.Cpu, gif->second.Cpu);
    if (gByTurns.Done)
        std::printf("by turns, median of nine: GIF every 10th frame adds %.0f %% (%.0f -> %.0f ms; aim: at most 30)\n",
                    gByTurns.Added, gByTurns.Plain, gByTurns.Gif);
    if (const auto t = gTimes.find("gif/frame"); t != gTimes.end())
        std::printf("one GIF frame of the moving world, one thread: %.2f ms\n", t->second.Cpu);
    for (const char* name : {"state/save", "state/load"})
        if (const auto t = gTimes.find(name); t != gTimes.end())
            std::printf("default world, %s: %.2f ms real, %.2f ms CPU\n", name, t->second.Real, t->second.Cpu);
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    TReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    Summary();
    benchmark::Shutdown();
}
