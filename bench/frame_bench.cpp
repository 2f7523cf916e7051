// Speed of the frame, against the least pixel traffic a frame of its size must do.
//
//   frame/default    the default world (770 x 450, 10 markets) with movement on
//   frame/nopicture  the default world, its frames painting on request and none
//                    requested (a run that writes no picture)
//   still/nopicture  the same with the markets standing still: the frame chooses from
//                    the distances it kept
//   alone/nopicture  frame/nopicture on one thread
//   floor/nopicture  on one thread, every cell's fields a frame reads, read, and its ten
//                    distances written: the least memory traffic of a headless frame
//   late/default     the same world as it stands from about frame 150,000 on: its
//                    velocities grown by the 1.0001 of every frame since, so that the
//                    markets stand far outside the field; it should run as fast
//   corners/nopicture the default world painting on request as a moving run leaves it
//                    at frame 230,000 (run there once, untimed): every market on a
//                    corner of the 32-bit range, several on one corner; it should
//                    run as fast as frame/nopicture
//   onemarket/nopicture the same world at frame 60,000 (run there once, untimed),
//                    where one market serves every cell
//   floor/onemarket  what such a frame must do besides its cells: the markets' moves
//                    and prices (the rows' cost bounds not included)
//   frame/scale      a 1920 x 1080 picture with 100 markets
//   alone/...        the same frames on one thread
//   reference/...    the same frames by the reference frame, as the program ran them before
//   floor/WxH        fill one bitmap of the size with one colour, copy it into another
//   grid/WxH/M       the frame on one thread on four picture sizes, with 10 and with
//                    100 markets (one thread, so that the table shows the work alone)
//   headless/WxH/M   alone/nopicture on two sizes with 30 and with 100 markets: the
//                    bounds of runs of cells with many markets
//   setup/default    creating the default world
//
// Every frame is timed in a world that has run a while (warm-up frames before the
// clock starts). After the runs the summary prints the ratios frame / floor, the
// cost per cell and market pair, the table of sizes, and the world's memory.
//
// --frame-path=portable|avx2|avx512 chooses the frame's kernel (default: the best
// the processor has), --frame-threads=1|2 the thread count of frame/ (default: the
// frame's own choice). Google Benchmark's own options work as usual.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/blockcopy.h"
#include "platform/pixelfill.h"
#include "platform/rtl.h"
#include "steer/fast/frame_fast.h"
#include "steer/frame_reference.h"
#include "steer/world.h"

namespace orvalis {
namespace {

struct TSize {
    int width, height;
};
constexpr TSize kDefault{kPictureWidth, kPictureHeight};
constexpr TSize kScale{1920, 1080};
constexpr TSize kGridSizes[] = {{770, 450}, {1280, 720}, {1600, 900}, {1920, 1080}};
constexpr int kWarmUp = 1000;

std::string SizeName(TSize s) { return std::to_string(s.width) + "x" + std::to_string(s.height); }

// The fast frames' options: the environment's, unless --frame-path and
// --frame-threads say otherwise.
TFastFrameOptions gOptions = FastFrameOptionsFromEnvironment();

// The frame a late world stands at.
constexpr int kLate = 150000;

// A world on plain steering with movement on that has run kWarmUp frames, its fast
// frame on the options given; a late one then has its velocities grown as
// kLate - 2 kWarmUp frames grow them, and runs kWarmUp frames more.
struct TBenchWorld {
    TBenchWorld(TSize size, int markets, const TFastFrameOptions& options = gOptions, TPainting painting = {},
                bool late = false)
        : steering(size.width, size.height), world(steering, markets) {
        world.FastFrame().SetOptions(options);
        world.Painting = painting;
        RandSeed = 0;
        world.FormCreate();
        steering.Move = true;
        bool done = false;
        for (int i = 0; i < kWarmUp; ++i) world.ApplicationEvents1Idle(done);
        if (!late) return;
        const double growth = std::pow(1.0001, kLate - 2 * kWarmUp);
        for (auto& m : world.MarktList) m->SetStepX(m->StepX() * growth), m->SetStepY(m->StepY() * growth);
        for (int i = 0; i < kWarmUp; ++i) world.ApplicationEvents1Idle(done);
    }
    std::size_t Pairs() const { return world.Cells().All().size() * world.MarktList.size(); }
    TFixedSteering steering;
    TWorld world;
};

// NoPicture: frames that paint on request, with no request; Still: the same with
// the markets standing still after the warm-up.
enum class TWay { Fast, Alone, Reference, NoPicture, Late, Still, AloneNoPicture };

void Frames(benchmark::State& state, TSize size, int markets, TWay way) {
    TFastFrameOptions options = gOptions;
    if (way == TWay::Alone || way == TWay::AloneNoPicture) options.Threads = TFrameThreads::One;
    const bool onRequest = way == TWay::NoPicture || way == TWay::Still || way == TWay::AloneNoPicture;
    TBenchWorld w(size, markets, options, onRequest ? TPainting::OnRequest : TPainting::EveryFrame, way == TWay::Late);
    bool done = false;
    w.steering.Move = way != TWay::Still;
    for (auto _ : state) {
        if (way == TWay::Reference)
            ReferenceFrame(w.world, done);
        else
            w.world.ApplicationEvents1Idle(done);
    }
    state.counters["pixels"] = double(size.width) * size.height;
    state.counters["pairs"] = double(w.Pairs());
}

// The frames the one-market world and the corners world stand at.
constexpr int kOneMarket = 60000;
constexpr int kCorners = 230000;

// The default world of a moving run that paints on request, run to frame `frame`.
std::unique_ptr<TBenchWorld> RunTo(int frame) {
    auto made = std::make_unique<TBenchWorld>(kDefault, 10, gOptions, TPainting::OnRequest);
    bool done = false;
    for (int i = kWarmUp; i < frame; ++i) made->world.ApplicationEvents1Idle(done);
    return made;
}

TBenchWorld& OneMarketWorld() {
    static const std::unique_ptr<TBenchWorld> w = RunTo(kOneMarket);
    return *w;
}

void OneMarket(benchmark::State& state) {
    TBenchWorld& w = OneMarketWorld();
    bool done = false;
    for (auto _ : state) w.world.ApplicationEvents1Idle(done);
    int serving = 0;
    for (const auto& m : w.world.MarktList) serving += m->Customers > 1;
    state.counters["serving"] = serving;
    // The rows the last frame left as they stood, of all the grid's.
    state.counters["rows left"] = double(w.world.FastFrame().LastWay().RowsLeft);
}

// The moves and prices of the one-market world's frames alone.
void OneMarketFloor(benchmark::State& state) {
    TBenchWorld& w = OneMarketWorld();
    const std::int32_t prodKost = ProdKostOf(w.steering.ProdKostPosition());
    const double skalenertrag = static_cast<double>(SkalenertragOf(w.steering.SkalenPosition()));
    for (auto _ : state) {
        w.world.MoveMarkts();
        for (auto& m : w.world.MarktList) m->CalcPrice(prodKost, skalenertrag);
        benchmark::ClobberMemory();
    }
}

// The default world of a moving run that paints on request, run to frame kCorners
// once; the timed frames go on from there.
void Corners(benchmark::State& state) {
    static const std::unique_ptr<TBenchWorld> w = RunTo(kCorners);
    int onCorners = 0;
    for (const auto& m : w->world.MarktList)
        onCorners += (m->PositionX() == INT32_MIN || m->PositionX() == INT32_MAX) &&
                     (m->PositionY() == INT32_MIN || m->PositionY() == INT32_MAX);
    if (onCorners != int(w->world.MarktList.size())) state.SkipWithError("not every market stands on a corner");
    bool done = false;
    for (auto _ : state) w->world.ApplicationEvents1Idle(done);
    state.counters["pairs"] = double(w->Pairs());
}

void Floor(benchmark::State& state, TSize size) {
    TBitmap from(size.width, size.height), to(size.width, size.height);
    const std::size_t pixels = std::size_t(size.width) * std::size_t(size.height);
    TPixel colour = 0xFF008000;
    for (auto _ : state) {
        FillPixels(from.Bits(), pixels, colour++);
        BitBlt(to, 0, 0, size.width, size.height, from, 0, 0, SRCCOPY);
        benchmark::DoNotOptimize(to.Bits());
        benchmark::ClobberMemory();
    }
}

void HeadlessFloor(benchmark::State& state) {
    TBenchWorld w(kDefault, 10, gOptions, TPainting::OnRequest);
    std::span<TCell> cells = w.world.CellsToChange().All();
    double value = 0;
    for (auto _ : state) {
        std::int64_t seen = 0;
        value += 1;
        for (TCell& cell : cells) {
            seen += cell.PositionX() + cell.PositionY() + cell.Size() + cell.Distance() + cell.ChosenMarkt +
                    std::int64_t(cell.FillColor()) + std::int64_t(cell.MarktDist.Length());
            std::fill_n(cell.MarktDist.Data(), cell.MarktDist.Length(), value);
        }
        benchmark::DoNotOptimize(seen);
        benchmark::ClobberMemory();
    }
}

void Setup(benchmark::State& state) {
    for (auto _ : state) {
        TFixedSteering steering;
        TWorld world(steering);
        RandSeed = 0;
        const auto start = std::chrono::steady_clock::now();
        world.FormCreate();
        const auto stop = std::chrono::steady_clock::now();
        state.SetIterationTime(std::chrono::duration<double>(stop - start).count());
        world.FormDestroy();
    }
}

// Heap bytes in use, as the allocator counts them.
std::size_t HeapInUse() {
    const struct mallinfo2 m = mallinfo2();
    return m.uordblks + m.hblkhd;
}

struct TMemory {
    std::size_t afterSetup = 0, afterFirst = 0, afterMany = 0, picture = 0;
};

TMemory MeasureMemory() {
    TMemory m;
    const std::size_t before = HeapInUse();
    auto steering = std::make_unique<TFixedSteering>();
    steering->Move = true;
    auto world = std::make_unique<TWorld>(*steering);
    RandSeed = 0;
    world->FormCreate();
    m.afterSetup = HeapInUse() - before;
    m.picture = steering->Image.Picture().Stride() * std::size_t(steering->Image.Picture().Height());
    bool done = false;
    world->ApplicationEvents1Idle(done);
    m.afterFirst = HeapInUse() - before;
    for (int i = 0; i < 20000; ++i) world->ApplicationEvents1Idle(done);
    m.afterMany = HeapInUse() - before;
    return m;
}

// Keeps every run's time per iteration, for the summary.
class TReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& r : runs) {
            if (r.error_occurred || r.iterations == 0) continue;
            const double perIteration = r.real_accumulated_time / double(r.iterations);
            if (r.run_type == Run::RT_Iteration)
                seconds_[r.run_name.function_name].push_back(perIteration);
            else if (r.aggregate_name == "median")
                medians_[r.run_name.function_name] = perIteration;
        }
    }
    // The median over repetitions, in seconds; 0 if the benchmark did not run.
    double Seconds(const std::string& name) const {
        if (const auto m = medians_.find(name); m != medians_.end()) return m->second;
        const auto it = seconds_.find(name);
        if (it == seconds_.end()) return 0;
        std::vector<double> v = it->second;
        std::sort(v.begin(), v.end());
        return v[v.size() / 2];
    }

private:
    std::map<std::string, std::vector<double>> seconds_;
    std::map<std::string, double> medians_;
};

void PrintSummary(const TReporter& r) {
    auto us = [](double s) { return s * 1e6; };
    const char* threads = gOptions.Threads == TFrameThreads::One ? "one thread"
                          : gOptions.Threads == TFrameThreads::Two ? "two threads"
                          : std::thread::hardware_concurrency() >= 2
                              ? "one or two threads, as trial frames find faster (grids of 2048 cells or more)"
                              : "one thread";
    std::printf("\nframe path: %s; frame/ on %s; alone/ and grid/ on one thread\n", FramePathName(gOptions.Path),
                threads);
    const struct {
        const char* name;
        TSize size;
        double target;
    } pairs[] = {{"default", kDefault, 2.5}, {"scale", kScale, 5.0}};
    for (const auto& p : pairs) {
        const std::string n = p.name;
        const double frame = r.Seconds("frame/" + n), alone = r.Seconds("alone/" + n);
        const double plain = r.Seconds("reference/" + n), floor = r.Seconds("floor/" + SizeName(p.size));
        if (frame <= 0 || floor <= 0) continue;
        std::printf("frame/%-8s %9.1f us   floor/%s %8.1f us   frame / floor = %.2f (target <= %.1f: %s)\n",
                    p.name, us(frame), SizeName(p.size).c_str(), us(floor), frame / floor, p.target,
                    frame / floor <= p.target ? "met" : "MISSED");
        if (alone > 0) std::printf("alone/%-8s %9.1f us   on one thread: alone / floor = %.2f\n", p.name, us(alone), alone / floor);
        if (const double late = r.Seconds("late/" + n); late > 0)
            std::printf("late/%-9s %9.1f us   from frame %d: %.0f frames/s against %.0f, late / frame = %.2f "
                        "(target <= 1.2: %s)\n",
                        p.name, us(late), kLate, 1 / late, 1 / frame, late / frame, late / frame <= 1.2 ? "met" : "MISSED");
        if (plain > 0)
            std::printf("reference/%-4s %9.1f us   the reference frame: reference / floor = %.1f, reference / frame = %.1f\n", p.name,
                        us(plain), plain / floor, plain / frame);
    }
    if (const double none = r.Seconds("frame/nopicture"), frame = r.Seconds("frame/default"); none > 0 && frame > 0)
        std::printf("frame/nopicture %7.1f us   frame/nopicture / frame/default = %.2f (target <= 0.35: %s)\n", us(none),
                    none / frame, none / frame <= 0.35 ? "met" : "MISSED");
    if (const double corners = r.Seconds("corners/nopicture"), none = r.Seconds("frame/nopicture"); corners > 0 && none > 0)
        std::printf("corners/nopicture %5.1f us   from frame %d: corners / frame/nopicture = %.2f (target <= 1.2: %s)\n",
                    us(corners), kCorners, corners / none, corners / none <= 1.2 ? "met" : "MISSED");
    if (const double one = r.Seconds("onemarket/nopicture"), floor = r.Seconds("floor/onemarket"); one > 0 && floor > 0)
        std::printf("onemarket/nopicture %3.1f us   from frame %d: floor/onemarket (moves and prices) %.1f us, "
                    "onemarket / floor = %.1f (target <= 10 us: %s)\n",
                    us(one), kOneMarket, us(floor), one / floor, us(one) <= 10 ? "met" : "MISSED");
    if (const double still = r.Seconds("still/nopicture"), none = r.Seconds("frame/nopicture"); still > 0 && none > 0)
        std::printf("still/nopicture %7.1f us   markets still: still / frame/nopicture = %.2f\n", us(still), still / none);
    if (const double alone = r.Seconds("alone/nopicture"), floor = r.Seconds("floor/nopicture"); alone > 0 && floor > 0)
        std::printf("alone/nopicture %7.1f us   floor/nopicture %7.1f us   alone / floor = %.2f\n", us(alone), us(floor),
                    alone / floor);
    if (const double setup = r.Seconds("setup/default"); setup > 0)
        std::printf("setup/default %9.1f us   creating the default world\n", us(setup));
    if (const double scale = r.Seconds("frame/scale"); scale > 0) {
        const double pairs = double(std::llround(1920 / 8.0)) * double(std::llround(1080 / 8.0)) * 100;
        const double floor = r.Seconds("floor/" + SizeName(kScale));
        std::printf("frame/scale per cell and market pair: %.2f ns (beyond the floor: %.2f ns)\n", scale / pairs * 1e9,
                    (scale - floor) / pairs * 1e9);
    }

    // The table of sizes: each size with 10 and with 100 markets. The difference
    // gives the cost of a cell and market pair at that size; what the frame with 10
    // markets costs beyond its pairs, per pixel, the cost of the picture.
    std::printf("\nthe frame on one thread by size (grid/):\n");
    std::printf("size        pixels    cells   10 markets  100 markets    floor   ns per pair  ns per pixel\n");
    for (const TSize s : kGridSizes) {
        const double t10 = r.Seconds("grid/" + SizeName(s) + "/10"), t100 = r.Seconds("grid/" + SizeName(s) + "/100");
        if (t10 <= 0 || t100 <= 0) continue;
        const double pixels = double(s.width) * s.height;
        const double cells = double(std::llround(s.width / 8.0)) * double(std::llround(s.height / 8.0));
        const double perPair = (t100 - t10) / (90 * cells);
        const double perPixel = (t10 - 10 * cells * perPair) / pixels;
        std::printf("%-10s %7.0f %8.0f %9.1f us %10.1f us %6.1f us %10.3f %12.3f\n", SizeName(s).c_str(), pixels,
                    cells, us(t10), us(t100), us(r.Seconds("floor/" + SizeName(s))), perPair * 1e9, perPixel * 1e9);
    }
}

void PrintMemory() {
    const TMemory m = MeasureMemory();
    auto mib = [](std::size_t b) { return double(b) / (1024.0 * 1024.0); };
    std::printf("\nmemory of the default world (heap in use):\n");
    std::printf("  after setup %.2f MiB, after the first frame %.2f MiB, after 20000 more frames %.2f MiB (%s)\n",
                mib(m.afterSetup), mib(m.afterFirst), mib(m.afterMany),
                m.afterMany == m.afterFirst ? "nothing grew" : "GREW");
    std::printf("  of which the picture's own bitmap %.2f MiB; the world without it %.2f MiB (target <= 4 MiB: %s)\n",
                mib(m.picture), mib(m.afterMany - m.picture), m.afterMany <= (std::size_t(4) << 20) ? "met, with it"
                : m.afterMany - m.picture <= (std::size_t(4) << 20) ? "met" : "MISSED");
}

void Register() {
    auto frames = [](const std::string& name, TSize size, int markets, TWay way, int iterations) {
        benchmark::RegisterBenchmark(name.c_str(), [=](benchmark::State& s) { Frames(s, size, markets, way); })
            ->Iterations(iterations)
            ->Unit(benchmark::kMicrosecond)
            ->UseRealTime();
    };
    auto floor = [](TSize size, int iterations) {
        benchmark::RegisterBenchmark(("floor/" + SizeName(size)).c_str(), [=](benchmark::State& s) { Floor(s, size); })
            ->Iterations(iterations)
            ->Unit(benchmark::kMicrosecond)
            ->UseRealTime();
    };
    floor(kDefault, 20000);
    frames("frame/default", kDefault, 10, TWay::Fast, 5000);
    frames("frame/nopicture", kDefault, 10, TWay::NoPicture, 5000);
    frames("still/nopicture", kDefault, 10, TWay::Still, 5000);
    frames("alone/nopicture", kDefault, 10, TWay::AloneNoPicture, 5000);
    benchmark::RegisterBenchmark("floor/nopicture", HeadlessFloor)->Iterations(5000)->Unit(benchmark::kMicrosecond)->UseRealTime();
    frames("alone/default", kDefault, 10, TWay::Alone, 5000);
    frames("reference/default", kDefault, 10, TWay::Reference, 1000);
    frames("late/default", kDefault, 10, TWay::Late, 5000);
    benchmark::RegisterBenchmark("onemarket/nopicture", OneMarket)->Iterations(20000)->Unit(benchmark::kMicrosecond)->UseRealTime();
    benchmark::RegisterBenchmark("floor/onemarket", OneMarketFloor)->Iterations(20000)->Unit(benchmark::kMicrosecond)->UseRealTime();
    benchmark::RegisterBenchmark("corners/nopicture", Corners)->Iterations(20000)->Unit(benchmark::kMicrosecond)->UseRealTime();
    floor(kScale, 2000);
    frames("frame/scale", kScale, 100, TWay::Fast, 1000);
    frames("alone/scale", kScale, 100, TWay::Alone, 500);
    frames("reference/scale", kScale, 100, TWay::Reference, 20);
    for (const TSize s : kGridSizes) {
        if (s.width != kDefault.width && s.width != kScale.width) floor(s, 2000);
        for (const int m : {10, 100}) frames("grid/" + SizeName(s) + "/" + std::to_string(m), s, m, TWay::Alone, 500);
    }
    for (const TSize s : {kDefault, TSize{1540, 900}})
        for (const int m : {30, 100})
            frames("headless/" + SizeName(s) + "/" + std::to_string(m), s, m, TWay::AloneNoPicture, 500);
    benchmark::RegisterBenchmark("setup/default", Setup)->Iterations(50)->Unit(benchmark::kMicrosecond)->UseManualTime();
}

}  // namespace
}  // namespace orvalis

int main(int argc, char** argv) {
    using namespace orvalis;
    // Our own options first; Google Benchmark reads the rest.
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const std::string pathOption = "--frame-path=", threadOption = "--frame-threads=";
        if (arg.rfind(pathOption, 0) == 0) {
            const std::string name = arg.substr(pathOption.size());
            bool set = false;
            for (TFramePath p : {TFramePath::Portable, TFramePath::Avx2, TFramePath::Avx512})
                if (name == FramePathName(p) && FramePathSupported(p)) gOptions.Path = p, set = true;
            if (!set) {
                std::fprintf(stderr, "frame path '%s' is unknown or not supported here\n", name.c_str());
                return 2;
            }
        } else if (arg.rfind(threadOption, 0) == 0) {
            const std::string n = arg.substr(threadOption.size());
            if (n != "1" && n != "2") {
                std::fprintf(stderr, "--frame-threads takes 1 or 2\n");
                return 2;
            }
            gOptions.Threads = n == "1" ? TFrameThreads::One : TFrameThreads::Two;
        } else {
            continue;
        }
        std::copy(argv + i + 1, argv + argc, argv + i);
        --argc;
        --i;
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 2;
    benchmark::AddCustomContext("frame path", FramePathName(gOptions.Path));
    Register();
    TReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    PrintSummary(reporter);
    PrintMemory();
    benchmark::Shutdown();
    return 0;
}
