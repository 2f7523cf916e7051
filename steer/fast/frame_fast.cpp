// The cells' part of the frame in one pass over the cells: distances and choices in
// the kernel (steer/fast/frame_kernel.h; the reasons for its exactness in
// steer/fast/EXACTNESS.md), the
// cells the kernel leaves open in extended precision as the reference frame does, and the
// squares painted as their final pixels (steer/frame_draw.h).
//
// Where the world is not the regular grid this is built for (a cell moved or
// resized, a pen without outline, no markets), the frame takes the reference way.
#include "steer/fast/frame_fast.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <cstdint>
#include <cstring>
#include <exception>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <vector>
#include <emmintrin.h>
#include <xmmintrin.h>

#include "platform/rtl.h"
#include "steer/fast/frame_draw.h"
#include "steer/fast/frame_kernel.h"
#include "steer/fast/rule.h"
#include "steer/frame_reference.h"
#include "steer/settings.h"
#include "steer/world.h"

namespace orvalis {

// ---------------------------------------------------------------------------------
// Which kernel runs, and the options from the environment.

namespace {

constexpr const char* kPathNames[] = {"portable", "avx2", "avx512"};

// The text of an environment variable, and whether it is set.
std::pair<bool, std::string> Environment(const char* name) {
    const char* text = std::getenv(name);
    return {text != nullptr, text ? text : ""};
}

}  // namespace

const char* FramePathName(TFramePath path) { return kPathNames[int(path)]; }

bool FramePathSupported(TFramePath path) {
    switch (path) {
        case TFramePath::Portable: return true;
        case TFramePath::Avx2: return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("popcnt");
        case TFramePath::Avx512:
            return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
                   __builtin_cpu_supports("avx512dq") && __builtin_cpu_supports("avx512vl") &&
                   __builtin_cpu_supports("popcnt");
    }
    return false;
}

TFramePath BestFramePath() {
    if (FramePathSupported(TFramePath::Avx512)) return TFramePath::Avx512;
    if (FramePathSupported(TFramePath::Avx2)) return TFramePath::Avx2;
    return TFramePath::Portable;
}

namespace {

// The path ORVALIS_FRAME_PATH names, if the processor has it.
std::optional<TFramePath> PathFromEnvironment() {
    const auto [set, name] = Environment("ORVALIS_FRAME_PATH");
    if (!set) return std::nullopt;
    for (int p = 0; p < 3; ++p)
        if (name == kPathNames[p] && FramePathSupported(TFramePath(p))) return TFramePath(p);
    return std::nullopt;
}

std::optional<TFrameThreads> ThreadsFromEnvironment() {
    const auto [set, text] = Environment("ORVALIS_FRAME_THREADS");
    if (set && text == "1") return TFrameThreads::One;
    if (set && text == "2") return TFrameThreads::Two;
    return std::nullopt;
}

}  // namespace

TFastFrameOptions FastFrameOptionsFromEnvironment() {
    TFastFrameOptions o;
    o.Path = PathFromEnvironment().value_or(BestFramePath());
    o.Threads = ThreadsFromEnvironment().value_or(TFrameThreads::Choose);
    return o;
}

std::string RejectedFramePath() {
    const auto [set, text] = Environment("ORVALIS_FRAME_PATH");
    return set && !PathFromEnvironment() ? text : std::string();
}

std::string RejectedFrameThreads() {
    const auto [set, text] = Environment("ORVALIS_FRAME_THREADS");
    return set && !ThreadsFromEnvironment() ? text : std::string();
}

const char* FastConditionName(TFastCondition condition) {
    switch (condition) {
        case TFastCondition::Met: return "met";
        case TFastCondition::NoMarkets: return "no markets";
        case TFastCondition::ForeignCanvas: return "not OffScreen's canvas";
        case TFastCondition::PenNotSolid: return "pen not solid";
        case TFastCondition::CellOffGrid: return "a cell off the grid";
        case TFastCondition::NoCells: return "no cells";
        case TFastCondition::TransportOutOfRange: return "transport factor out of range";
        case TFastCondition::MarketOutOfReach: return "a market out of reach";
        case TFastCondition::PriceOutOfRange: return "a price out of range";
    }
    return "?";
}

// ---------------------------------------------------------------------------------
// The second thread: runs one task at a time for the frame, the frame waiting for
// it. Between frames it keeps watching for the next task for a short while, then
// sleeps until there is one.

class TFrameWorker {
public:
    TFrameWorker() : thread_([this] { Loop(); }) {}
    TFrameWorker(const TFrameWorker&) = delete;
    TFrameWorker& operator=(const TFrameWorker&) = delete;
    ~TFrameWorker() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stop_ = true;
        }
        wake_.notify_one();
        thread_.join();
    }

    // Runs task(argument) on the worker, in the calling thread's floating-point modes.
    void Start(void (*task)(void*), void* argument) {
        task_ = task;
        argument_ = argument;
        mxcsr_ = _mm_getcsr();
        asm volatile("fnstcw %0" : "=m"(x87_));
        posted_.fetch_add(1, std::memory_order_release);
        std::lock_guard<std::mutex> lock(mutex_);
        if (sleeping_) wake_.notify_one();
    }
    // Returns once the task has finished; what it threw is thrown here.
    void Wait() {
        const std::uint64_t posted = posted_.load(std::memory_order_relaxed);
        if (!Watch([&] { return done_.load(std::memory_order_acquire) == posted; })) {
            std::unique_lock<std::mutex> lock(mutex_);
            waiting_ = true;
            finished_.wait(lock, [&] { return done_.load(std::memory_order_acquire) == posted; });
            waiting_ = false;
        }
        if (failure_) std::rethrow_exception(std::exchange(failure_, nullptr));
    }

private:
    // Watches for ready() for about a fifth of a millisecond, giving the processor
    // away in between after the first few microseconds, in case the other thread
    // waits for it.
    template <class F>
    static bool Watch(F ready) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(200);
        for (int i = 0;; ++i) {
            if (ready()) return true;
            if (i < 128) {
                _mm_pause();
                continue;
            }
            std::this_thread::yield();
            if ((i & 15) == 0 && std::chrono::steady_clock::now() > until) return false;
        }
    }

    void Loop() {
        std::uint64_t seen = 0;
        for (;;) {
            if (!Watch([&] { return posted_.load(std::memory_order_acquire) != seen; })) {
                std::unique_lock<std::mutex> lock(mutex_);
                sleeping_ = true;
                wake_.wait(lock, [&] { return stop_ || posted_.load(std::memory_order_acquire) != seen; });
                sleeping_ = false;
                if (stop_) return;
            }
            seen = posted_.load(std::memory_order_acquire);
            _mm_setcsr(mxcsr_);
            asm volatile("fldcw %0" : : "m"(x87_));
            try {
                task_(argument_);
            } catch (...) {
                failure_ = std::current_exception();
            }
            done_.store(seen, std::memory_order_release);
            std::lock_guard<std::mutex> lock(mutex_);
            if (waiting_) finished_.notify_one();
        }
    }

    void (*task_)(void*) = nullptr;
    void* argument_ = nullptr;
    std::exception_ptr failure_;
    unsigned mxcsr_ = 0;
    unsigned short x87_ = 0;
    std::atomic<std::uint64_t> posted_{0}, done_{0};
    std::mutex mutex_;
    std::condition_variable wake_, finished_;
    bool sleeping_ = false, waiting_ = false, stop_ = false;
    std::thread thread_;
};

// ---------------------------------------------------------------------------------
// The working space.

// The bytes of a cache line: what the two threads write is kept this far apart,
// and the kernel's streaming space starts on one.
constexpr std::size_t kCacheLine = 64;

struct TFrameScratch {
    // The shape it was made for.
    int rows = -1, cols = -1;
    std::size_t markets = 0;

    // Per cell: where the kernel writes its distances (its own array; where the
    // frame owes them, TShare::owedDist instead), where its own distances were when
    // the frame found it, its choice, and its colour and choice before this frame's.
    std::vector<double*> dist, cellDist;
    std::vector<std::int32_t> chosen, chosenBefore;
    std::vector<TColor> colourBefore;
    // Per market.
    std::vector<std::int32_t> marketX, marketY;
    std::vector<double> price;
    std::vector<float> priceSingle;
    std::vector<std::uint8_t> wide, near;
    std::vector<TColor> marketColour;

    // The frame's threads: this one and, on two, the worker. They take rows of
    // cells, then bands of pixel rows, one at a time from a common count, this one
    // from the top down and the worker from the bottom up, so that each works
    // through memory of its own until they meet. Each share on cache lines of its
    // own, and each count and the flag on one: every row one thread counts moved
    // the line of the other's row count along with it.
    struct alignas(kCacheLine) TShare {
        // Four counters per market, a cache line away from anything the other
        // thread writes.
        std::vector<std::int32_t> counters;
        static constexpr std::size_t kGuard = kCacheLine / sizeof(std::int32_t);
        std::int32_t* Customers() { return counters.data() + kGuard; }
        std::vector<unsigned char> space;  // the kernel's, when it streams
        // Where the frame owes the distances: a row of them, and for every cell of
        // the grid the place of its column's in that row.
        std::vector<double> rowDist;
        std::vector<double*> owedDist;
        std::size_t changed = 0;           // choices and colours this share changed
        std::size_t open = 0;              // cells it chose the exact way
        int rowsDone = 0;                  // rows it chose, from its end of the grid
        void* Space() {
            const std::size_t off = reinterpret_cast<std::uintptr_t>(space.data()) % kCacheLine;
            return space.data() + (kCacheLine - off) % kCacheLine;
        }
    } shares[2];
    alignas(kCacheLine) std::atomic<int> rowsTaken{0};
    alignas(kCacheLine) std::atomic<int> bandsTaken{0};
    // Set where a thread found a cell off the grid: the frame goes the reference way.
    alignas(kCacheLine) std::atomic<bool> offGrid{false};
    std::unique_ptr<TFrameWorker> worker;
    // Where the frame chooses the thread count: frames into the present round, the
    // time the trial frames took alone and with the worker, and the choice.
    int round = 0;
    std::chrono::steady_clock::duration alone{}, paired{};
    bool pairedFaster = true;

    // Distances of markets that stand still (kernel::TJob::known): where the markets
    // stood in the last frame, whether the cells hold their distances to those
    // places (the frame measured every cell on the grid), and whether known holds
    // them as well. This frame's: choose from known, or keep what it measures there.
    std::vector<std::int32_t> lastX, lastY;
    bool cellsMeasured = false, knownKept = false;
    bool useKnown = false, keepKnown = false;
    std::vector<float> known;
    std::size_t knownStride = 0;

    // Distances owed: the last frame wrote no cell's distances, and these are the
    // places of the markets it measured them to (TFastFrame::WriteDistances).
    bool owed = false;
    std::vector<std::int32_t> owedX, owedY;

    // Before a frame, on the kernel's way or not: whether it chooses from known
    // distances, or keeps them.
    void PlanKnown(const TWorld& world, bool kernel) {
        bool still = lastX.size() == markets;
        lastX.resize(markets), lastY.resize(markets);
        for (std::size_t j = 0; j < markets; ++j) {
            const TAgent& m = *world.MarktList[j];
            still &= lastX[j] == m.PositionX() && lastY[j] == m.PositionY();
            lastX[j] = m.PositionX(), lastY[j] = m.PositionY();
        }
        if (!still) knownKept = false;
        knownStride = kernel::StreamPadding(cols);
        const std::size_t size = std::size_t(rows) * markets * knownStride;
        useKnown = kernel && still && cellsMeasured && knownKept;
        keepKnown = kernel && still && !useKnown && size * sizeof(float) <= kKnownLimit;
        if (keepKnown) known.resize(size);
        cellsMeasured = false;
    }
    // After a frame that measured (or knew) every cell's distances, or not.
    void AfterKnown(bool measured) {
        cellsMeasured = measured;
        knownKept = knownKept || (measured && keepKnown);
    }
    // The most memory the known distances take.
    static constexpr std::size_t kKnownLimit = std::size_t(64) << 20;

    void Shape(int r, int c, std::size_t m) {
        if (r == rows && c == cols && m == markets) return;
        rows = r, cols = c, markets = m;
        lastX.clear(), lastY.clear();
        cellsMeasured = knownKept = owed = false;
        const std::size_t cells = std::size_t(r) * std::size_t(c);
        dist.assign(cells, nullptr);
        cellDist.assign(cells, nullptr);
        chosen.assign(cells, 0);
        chosenBefore.assign(cells, 0);
        colourBefore.assign(cells, 0);
        marketX.assign(m, 0);
        marketY.assign(m, 0);
        price.assign(m, 0.0);
        priceSingle.assign(m, 0.0f);
        wide.assign(m, 0);
        near.assign(m, 0);
        marketColour.assign(m, 0);
        for (TShare& share : shares) {
            share.counters.assign(4 * m + 2 * TShare::kGuard, 0);
            share.space.assign(kernel::StreamSpace(int(m)) + kCacheLine, 0);
            share.rowDist.assign(std::size_t(c) * m, 0.0);
            share.owedDist.resize(cells);
            for (std::size_t i = 0; i < cells; ++i) share.owedDist[i] = share.rowDist.data() + (i % std::size_t(c)) * m;
        }
    }
};

namespace {

using rule::Magnitude;

// A double rounded to single precision, +-infinity beyond its range.
float SingleOf(double v) { return _mm_cvtss_f32(_mm_cvtsd_ss(_mm_setzero_ps(), _mm_set_sd(v))); }

// The grid's extent: the first and last cell centres along each axis.
struct TGridBox {
    std::int64_t left, right, top, bottom;
};
TGridBox GridBox(int rows, int cols) {
    return {GridCentre(0), GridCentre(cols - 1), GridCentre(0), GridCentre(rows - 1)};
}

// How far the cell centres lie from a market: the farthest along each axis, and
// the nearest, outside the span of the centres.
struct TReach {
    std::int64_t fx, fy, near;
    // Beyond the double roots: the far roots take it [E 4].
    bool Far() const { return fx > kernel::kWideReach || fy > kernel::kWideReach; }
    // Where the kernel can measure it at all.
    bool InReach() const {
        return !Far() || (fx <= kernel::kFarReach && fy <= kernel::kFarReach && near > kernel::kFarNear + 64);
    }
};
TReach Reach(const TAgent& m, const TGridBox& g) {
    const std::int64_t x = m.PositionX(), y = m.PositionY();
    const std::int64_t nx = std::max({g.left - x, x - g.right, std::int64_t(0)});
    const std::int64_t ny = std::max({g.top - y, y - g.bottom, std::int64_t(0)});
    return {std::max(Magnitude(x - g.left), Magnitude(x - g.right)),
            std::max(Magnitude(y - g.top), Magnitude(y - g.bottom)), std::max(nx, ny)};
}

bool OnGrid(const TCell& cell, int r, int c) {
    return cell.PositionX() == GridCentre(c) && cell.PositionY() == GridCentre(r) && cell.Size() == kCellSize;
}

// Fills the kernel's market arrays (the markets meet TFastFrame::Conditions).
void PrepareMarkets(TFrameScratch& s, const TWorld& world) {
    const TGridBox g = GridBox(s.rows, s.cols);
    for (std::size_t j = 0; j < s.markets; ++j) {
        const TAgent& m = *world.MarktList[j];
        const TReach reach = Reach(m, g);
        const bool far = reach.Far();
        s.marketX[j] = m.PositionX();
        s.marketY[j] = m.PositionY();
        s.price[j] = m.Price;
        s.priceSingle[j] = SingleOf(m.Price);
        s.wide[j] = far ? 2 : reach.fx > kernel::kNarrowReach || reach.fy > kernel::kNarrowReach;
        s.near[j] = !far && reach.fx * reach.fx + reach.fy * reach.fy < kernel::kNearSquares;
    }
}

// The choice of a cell the kernel left open, from its distances, in extended
// precision like the reference frame; where no cost is below the search's start,
// the cell keeps the market it had.
std::int32_t ExactChoice(const TWorld& world, std::int32_t chosenBefore, const double* dist, long double fahrtKost) {
    return rule::Cheapest(world.MarktList.size(), chosenBefore,
                          [&](std::size_t j) { return rule::Cost(world.MarktList[j]->Price, fahrtKost, dist[j]); });
}

using rule::DistanceOf;

// A cell's distances to every market, to out.
void Measure(const TWorld& world, const TCell& cell, double* out) {
    for (std::size_t j = 0; j < world.MarktList.size(); ++j) {
        const TAgent& m = *world.MarktList[j];
        out[j] = static_cast<double>(DistanceOf(cell, m.PositionX(), m.PositionY()));
    }
}

// What the threads of a frame work from.
struct TFrameWork {
    const TWorld& world;
    TFrameScratch& s;
    std::span<TCell> cells;
    int rows, cols;
    std::size_t markets;
    long double fahrtKost;
    TFramePath path;
    bool kernel;
    bool owe;  // the cells' distances are owed (on the kernel's way only): written to rowDist
    kernel::TJob job;
    TBitmap* surface;
    TBitmap* mirror;
    TRowWriter writer;
};

// A row's distances, as the kernel just measured them, kept in single precision.
void KeepKnown(TFrameScratch& s, int r, const double* const* rowDist) {
    const std::size_t cols = std::size_t(s.cols), stride = s.knownStride;
    float* const out = s.known.data() + std::size_t(r) * s.markets * stride;
    for (std::size_t j = 0; j < s.markets; ++j) {
        float* const line = out + j * stride;
        for (std::size_t c = 0; c < cols; ++c) line[c] = SingleOf(rowDist[c][j]);
        std::fill(line + cols, line + stride, line[cols - 1]);
    }
}

// The choices of the job's rows from the distances kept; AVX-512 processors take the
// AVX2 chooser, which gives the same results.
void RunKnown(TFramePath path, const kernel::TJob& job) {
    if (path == TFramePath::Portable)
        kernel::ChooseKnownPortable(job);
    else
        kernel::ChooseKnownAvx2(job);
}

// How a row's cells stand: their distances 16-byte aligned, on the grid, and
// where the last frame left them.
struct TRowStart {
    bool aligned = true, onGrid = true, intact = true;
};

// A cell started as the reference frame starts each: its distances sized to the
// markets and its search's start set; where its distances now are.
[[gnu::always_inline]] inline double* StartCell(TCell& cell, std::size_t markets) {
    cell.MarktDist.SetLength(markets);
    if (cell.Distance() != std::numeric_limits<std::int32_t>::max())
        cell.SetDistance(std::numeric_limits<std::int32_t>::max());
    return cell.MarktDist.Data();
}

// Row r's cells (row) started as the reference frame starts each cell, their
// distances' places and what the frame will change kept, and checked.
TRowStart StartRow(const TFrameWork& w, int r, TCell* row) {
    TFrameScratch& s = w.s;
    const std::size_t begin = std::size_t(r) * std::size_t(w.cols), cols = std::size_t(w.cols);
    // The scratch arrays' places held here: the cells' stores cannot move them.
    double** const __restrict cellDist = s.cellDist.data() + begin;
    double** const __restrict kernelDist = s.dist.data() + begin;
    std::int32_t* const __restrict chosenBefore = s.chosenBefore.data() + begin;
    TColor* const __restrict colourBefore = s.colourBefore.data() + begin;
    const std::size_t markets = w.markets;
    bool onGrid = true, intact = true, aligned = true;
    for (std::size_t c = 0; c < cols; ++c) {
        TCell& cell = row[c];
        onGrid &= OnGrid(cell, r, int(c));
        intact &= cell.MarktDist.Length() == markets;
        double* const dist = StartCell(cell, markets);
        intact &= cellDist[c] == dist;
        cellDist[c] = dist;
        aligned &= (reinterpret_cast<std::uintptr_t>(dist) & 15) == 0;
        chosenBefore[c] = cell.ChosenMarkt;
        colourBefore[c] = cell.FillColor();
    }
    for (std::size_t c = 0; c < cols; ++c) kernelDist[c] = cellDist[c];
    return {aligned, onGrid, intact};
}

// What a thread's rows add up to: the customers' counters, the choices and colours
// changed, and the cells chosen the exact way.
struct TTally {
    std::int32_t* customers;
    std::size_t changed = 0, open = 0;
};

// Whether the eight cells from i on chose one market, the one they had, and keep
// their colours: then that market.
int UniformAndKept(const TFrameScratch& s, std::size_t i) {
    const std::int32_t market = s.chosen[i];
    if (market < 0) return -1;
    const auto load = [](const void* p) { return _mm_loadu_si128(static_cast<const __m128i*>(p)); };
    const __m128i m = _mm_set1_epi32(market), colour = _mm_set1_epi32(std::int32_t(s.marketColour[std::size_t(market)]));
    const __m128i same = _mm_and_si128(
        _mm_and_si128(_mm_and_si128(_mm_cmpeq_epi32(load(&s.chosen[i]), m), _mm_cmpeq_epi32(load(&s.chosen[i + 4]), m)),
                      _mm_and_si128(_mm_cmpeq_epi32(load(&s.chosenBefore[i]), m),
                                    _mm_cmpeq_epi32(load(&s.chosenBefore[i + 4]), m))),
        _mm_and_si128(_mm_cmpeq_epi32(load(&s.colourBefore[i]), colour),
                      _mm_cmpeq_epi32(load(&s.colourBefore[i + 4]), colour)));
    return _mm_movemask_epi8(same) == 0xFFFF ? market : -1;
}

// The choices and colours of row's cells (from cell begin on) as the kernel left
// them (or from the distances where it left them open), written where they changed
// (most cells keep both, and are not even read again), and counted. For frames
// that write the distances; those that owe them take StartAndWriteRow.
void WriteChoices(const TFrameWork& w, const kernel::TJob& job, TCell* row, std::size_t begin, TTally& t) {
    const TFrameScratch& s = w.s;
    const std::size_t end = begin + std::size_t(w.cols);
    for (std::size_t i = begin; i < end; ++i) {
        // Neighbours mostly choose alike: whole groups at once where nothing changes,
        // and four counters keep the additions apart.
        if ((i - begin) % 8 == 0 && i + 8 <= end) {
            if (const int market = UniformAndKept(s, i); market >= 0) {
                t.customers[4 * std::size_t(market)] += 8;
                i += 7;
                continue;
            }
        }
        std::int32_t chosen = s.chosen[i];
        double* const dist = job.dist[i];
        if (chosen < 0 && w.kernel) chosen = kernel::ChooseByDoubles(job, dist);
        if (chosen < 0) chosen = ExactChoice(w.world, s.chosenBefore[i], dist, w.fahrtKost), ++t.open;
        if (s.chosenBefore[i] != chosen) row[i - begin].ChosenMarkt = chosen, ++t.changed;
        const TColor colour = s.marketColour[std::size_t(chosen)];
        if (s.colourBefore[i] != colour) row[i - begin].SetFillColor(colour), ++t.changed;
        ++t.customers[4 * std::size_t(chosen) + (i & 3)];
    }
}

// The choice of a cell the kernel left open in a frame that owes the distances:
// measured first (the kernel may have written none), then by double estimates, then
// the exact way.
std::int32_t OpenChoice(const TFrameWork& w, const kernel::TJob& job, const TCell& cell, std::size_t i,
                        std::int32_t chosenBefore, TTally& t) {
    double* const dist = job.dist[i];
    Measure(w.world, cell, dist);
    if (const std::int32_t chosen = kernel::ChooseByDoubles(job, dist); chosen >= 0) return chosen;
    ++t.open;
    return ExactChoice(w.world, chosenBefore, dist, w.fahrtKost);
}

// The one market the kernel chose for all of a row's cols cells, or -1.
int RowMarket(const std::int32_t* chosen, std::size_t cols) {
    const std::int32_t market = chosen[0];
    if (market < 0) return -1;
    const __m128i m = _mm_set1_epi32(market);
    __m128i same = _mm_set1_epi32(-1);
    std::size_t c = 0;
    for (; c + 4 <= cols; c += 4)
        same = _mm_and_si128(same, _mm_cmpeq_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(chosen + c)), m));
    bool all = _mm_movemask_epi8(same) == 0xFFFF;
    for (; c < cols; ++c) all &= chosen[c] == market;
    return all ? market : -1;
}

// Where the frame owes the distances, the kernel reads nothing of the cells: row r
// is measured and chosen first, and then its cells are started as the reference
// frame starts each cell, checked, and given their choices in one pass. Where the
// kernel chose one market for the row (kOne), as it does where one market serves
// every cell, the cells that keep it are not written and the row is counted at
// once; elsewhere every cell's choice and colour are written, changed or not:
// where markets move, whole groups of cells change market from frame to frame,
// and a test of each would be guessed wrong about as often as right (so would a
// test for groups that chose alike). False where a cell lies off the grid: the
// cells before it get their choices and colours back.
template <bool kOne>
bool StartAndWriteCells(const TFrameWork& w, const kernel::TJob& job, int r, TCell* row, TTally& t, int market) {
    TFrameScratch& s = w.s;
    const std::size_t begin = std::size_t(r) * std::size_t(w.cols), cols = std::size_t(w.cols), markets = w.markets;
    // The scratch arrays' places held here: the cells' stores cannot move them.
    double** const __restrict cellDist = s.cellDist.data() + begin;
    std::int32_t* const __restrict chosenBefore = s.chosenBefore.data() + begin;
    TColor* const __restrict colourBefore = s.colourBefore.data() + begin;
    const std::int32_t* const __restrict chosen = s.chosen.data() + begin;
    const TColor* const __restrict marketColour = s.marketColour.data();
    std::int32_t* const __restrict customers = t.customers;
    const TColor marketsColour = kOne ? marketColour[std::size_t(market)] : 0;
    std::size_t changed = 0;
    for (std::size_t c = 0; c < cols; ++c) {
        TCell& cell = row[c];
        if (!OnGrid(cell, r, int(c))) {
            for (std::size_t k = 0; k < c; ++k) row[k].ChosenMarkt = chosenBefore[k], row[k].SetFillColor(colourBefore[k]);
            return false;
        }
        cellDist[c] = StartCell(cell, markets);
        const std::int32_t before = cell.ChosenMarkt;
        const TColor colourWas = cell.FillColor();
        chosenBefore[c] = before;
        colourBefore[c] = colourWas;
        if constexpr (kOne) {
            if (before != market) cell.ChosenMarkt = market, ++changed;
            if (colourWas != marketsColour) cell.SetFillColor(marketsColour), ++changed;
        } else {
            std::int32_t choice = chosen[c];
            if (choice < 0) choice = OpenChoice(w, job, cell, begin + c, before, t);
            const TColor colour = marketColour[std::size_t(choice)];
            cell.ChosenMarkt = choice;
            cell.SetFillColor(colour);
            changed += std::size_t(before != choice) + std::size_t(colourWas != colour);
            ++customers[4 * std::size_t(choice) + (c & 3)];
        }
    }
    if constexpr (kOne) customers[4 * std::size_t(market)] += std::int32_t(cols);
    t.changed += changed;
    return true;
}

// Row r's cells in one pass, the kernel's choices made (StartAndWriteCells).
bool StartAndWriteRow(const TFrameWork& w, const kernel::TJob& job, int r, TCell* row, TTally& t) {
    const std::size_t cols = std::size_t(w.cols);
    const int market = RowMarket(w.s.chosen.data() + std::size_t(r) * cols, cols);
    return market >= 0 ? StartAndWriteCells<true>(w, job, r, row, t, market)
                       : StartAndWriteCells<false>(w, job, r, row, t, -1);
}

// Row r where the frame owes the distances: measured and chosen, and its cells
// then started and given their choices in one pass. False where a cell lies off
// the grid.
bool ChooseOwedRow(const TFrameWork& w, kernel::TJob& job, int r, TCell* row, TTally& t) {
    TFrameScratch& s = w.s;
    job.rowBegin = r;
    job.rowEnd = r + 1;
    // The known distances hold for every cell on the grid, whatever its own array
    // holds: the frame reads none of those.
    if (s.useKnown) {
        RunKnown(w.path, job);
    } else {
        // Only the AVX2 kernel bounds the runs' costs: AVX-512 processors take it
        // too (the results are the same).
        RunKernel(w.path == TFramePath::Avx512 ? TFramePath::Avx2 : w.path, job);
        if (s.keepKnown) KeepKnown(s, r, job.dist + std::size_t(r) * std::size_t(w.cols));
    }
    return StartAndWriteRow(w, job, r, row, t);
}

// Row r where the frame writes the distances into the cells' own arrays: its cells
// started and checked, measured and chosen, and given their choices. False where
// a cell lies off the grid.
bool ChooseRow(const TFrameWork& w, kernel::TJob& job, int r, TCell* row, TTally& t) {
    TFrameScratch& s = w.s;
    const std::size_t begin = std::size_t(r) * std::size_t(w.cols), end = begin + std::size_t(w.cols);
    const auto [aligned, onGrid, intact] = StartRow(w, r, row);
    if (!onGrid) return false;
    if (w.kernel) {
        job.rowBegin = r;
        job.rowEnd = r + 1;
        job.stream = w.job.stream && aligned;
        if (s.useKnown && intact) {
            RunKnown(w.path, job);
        } else {
            RunKernel(w.path, job);
            if (s.keepKnown) KeepKnown(s, r, job.dist + begin);
        }
    } else {
        for (std::size_t i = begin; i < end; ++i) Measure(w.world, row[i - begin], job.dist[i]), s.chosen[i] = -1;
    }
    WriteChoices(w, job, row, begin, t);
    return true;
}

// Rows one by one as the thread takes them, from its end of the grid.
void Choose(const TFrameWork& w, TFrameScratch::TShare& share) {
    TFrameScratch& s = w.s;
    const bool fromTop = &share == &s.shares[0];
    TTally tally{share.Customers()};
    std::fill(tally.customers, tally.customers + 4 * w.markets, 0);
    kernel::TJob job = w.job;
    job.space = share.Space();
    if (w.owe) job.dist = share.owedDist.data();
    share.rowsDone = 0;
    for (int taken = 0;; ++taken) {
        if (s.offGrid.load(std::memory_order_relaxed)) break;
        if (s.rowsTaken.fetch_add(1, std::memory_order_relaxed) >= w.rows) break;
        const int r = fromTop ? taken : w.rows - 1 - taken;
        TCell* const row = w.cells.data() + std::size_t(r) * std::size_t(w.cols);
        if (!(w.owe ? ChooseOwedRow(w, job, r, row, tally) : ChooseRow(w, job, r, row, tally))) {
            s.offGrid.store(true, std::memory_order_relaxed);
            break;
        }
        ++share.rowsDone;
    }
    share.changed = tally.changed;
    share.open = tally.open;
}

// The choices and colours of the rows the shares chose put back as they were
// before the frame, so that the reference frame can take it from the start.
void PutBack(const TFrameWork& w, int shareCount) {
    for (int k = 0; k < shareCount; ++k) {
        const TFrameScratch::TShare& share = w.s.shares[k];
        for (int taken = 0; taken < share.rowsDone; ++taken) {
            const int r = k == 0 ? taken : w.rows - 1 - taken;
            const std::size_t begin = std::size_t(r) * std::size_t(w.cols);
            for (std::size_t i = begin; i < begin + std::size_t(w.cols); ++i) {
                w.cells[i].ChosenMarkt = w.s.chosenBefore[i];
                w.cells[i].SetFillColor(w.s.colourBefore[i]);
            }
        }
    }
}

// Bands of pixel rows as the thread takes them, one per row of cells: from the
// top edge of its squares to the top edge of the next row's (the last band to the
// bitmap's bottom).
void Paint(const TFrameWork& w, bool fromTop) {
    const int height = w.surface->Height(), bands = std::max(w.rows, 1);
    for (int taken = 0;; ++taken) {
        if (w.s.bandsTaken.fetch_add(1, std::memory_order_relaxed) >= bands) break;
        const int band = fromTop ? taken : bands - 1 - taken;
        // A band runs from the top edge of its squares to the top edge of the next row's.
        const int top = kGridSpacing * band + kGridOffset - kCellSize;
        const int from = band == 0 ? 0 : top, to = band + 1 == bands ? height : top + kGridSpacing;
        DrawCellSquares(*w.surface, w.rows, w.cols, w.s.colourBefore.data(), w.writer, w.mirror, from, to);
    }
    if (w.writer.mirrorCopy == kernel::StreamCopyAvx512) kernel::Fence();
}

// Runs f on this thread and, with two shares, on the worker at the same time.
template <class F>
void ForEachShare(const TFrameWork& w, int shares, F f) {
    if (shares == 1) {
        f(w.s.shares[0]);
        return;
    }
    struct TTask {
        F* f;
        TFrameScratch::TShare* share;
    } task{&f, &w.s.shares[1]};
    w.s.worker->Start([](void* t) { (*static_cast<TTask*>(t)->f)(*static_cast<TTask*>(t)->share); }, &task);
    try {
        f(w.s.shares[0]);
    } catch (...) {
        // The worker still uses the task: it finishes first.
        try {
            w.s.worker->Wait();
        } catch (...) {
        }
        throw;
    }
    w.s.worker->Wait();
}

// Where the frame chooses the thread count, it tries both now and then and keeps
// the faster: in each round of 2048 frames, 8 run on this thread alone, 8 with the
// worker, and the rest the way that took less time. So the worker helps where the
// second core is free and stays out where it is busy elsewhere.
constexpr int kTrial = 8, kRound = 2048;

bool PairedNext(const TFrameScratch& s) { return s.round < kTrial ? false : s.round < 2 * kTrial ? true : s.pairedFaster; }

void Took(TFrameScratch& s, std::chrono::steady_clock::duration time) {
    if (s.round < kTrial)
        s.alone += time;
    else if (s.round < 2 * kTrial)
        s.paired += time;
    if (++s.round == 2 * kTrial) s.pairedFaster = s.paired < s.alone;
    if (s.round == kRound) {
        s.round = 0;
        s.alone = s.paired = {};
    }
}

}  // namespace

void RunKernel(TFramePath path, const kernel::TJob& job) {
    switch (path) {
        case TFramePath::Avx512: kernel::RunAvx512(job); break;
        case TFramePath::Avx2: kernel::RunAvx2(job); break;
        case TFramePath::Portable: kernel::RunPortable(job); break;
    }
}

TRowWriter RowWriter(TFramePath path, bool stream) {
    switch (path) {
        case TFramePath::Avx512:
            return {kernel::FillAvx512, kernel::CopyAvx512, stream ? kernel::StreamCopyAvx512 : kernel::CopyAvx512};
        case TFramePath::Avx2: return {kernel::FillAvx2, kernel::CopyAvx2, kernel::CopyAvx2};
        case TFramePath::Portable: break;
    }
    return {kernel::FillPortable, kernel::CopyPortable, kernel::CopyPortable};
}

TFastFrame::TFastFrame(const TFastFrameOptions& options) : s_(std::make_unique<TFrameScratch>()) {
    if (!SetOptions(options)) SetOptions({BestFramePath(), options.Threads, options.Streaming});
}

TFastFrame::~TFastFrame() = default;

bool TFastFrame::SetOptions(const TFastFrameOptions& options) {
    if (!FramePathSupported(options.Path)) return false;
    options_ = options;
    return true;
}

TFastCondition TFastFrame::Conditions(const TWorld& world, const TCanvas& canvas, long double fahrtKost) {
    return ConditionsOf(world, canvas, fahrtKost, true);
}

TFastCondition TFastFrame::ConditionsOf(const TWorld& world, const TCanvas& canvas, long double fahrtKost,
                                        bool grid) {
    using C = TFastCondition;
    if (world.MarktList.empty()) return C::NoMarkets;
    if (&canvas != &world.OffScreen->Canvas()) return C::ForeignCanvas;
    if (canvas.Pen.Style != psSolid) return C::PenNotSolid;
    const std::span<const TCell> cells = world.Cells.All();
    const int cols = world.Cells.Cols(), rows = cells.empty() ? 0 : world.Cells.Rows();
    const TCell* cell = cells.data();
    for (int r = 0; grid && r < rows; ++r)
        for (int c = 0; c < cols; ++c, ++cell)
            if (!OnGrid(*cell, r, c)) return C::CellOffGrid;
    if (cells.empty()) return C::NoCells;
    // The error bounds of the kernels' estimates [E 5].
    if (!(fahrtKost == 0 || (fahrtKost >= 0.001L && fahrtKost <= std::numeric_limits<double>::max()))) return C::TransportOutOfRange;
    const TGridBox g = GridBox(world.Cells.Rows(), cols);
    for (const auto& m : world.MarktList)
        if (!Reach(*m, g).InReach()) return C::MarketOutOfReach;
    for (const auto& m : world.MarktList)
        if (m->Price < 0 || (m->Price > 0 && m->Price < 0x1p-100)) return C::PriceOutOfRange;
    return C::Met;
}

namespace {

kernel::TJob KernelJob(TFrameScratch& s, long double fahrtKost, bool stream, bool owe) {
    kernel::TJob job;
    job.marketCount = int(s.markets);
    job.marketX = s.marketX.data();
    job.marketY = s.marketY.data();
    job.price = s.price.data();
    job.priceSingle = s.priceSingle.data();
    job.wide = s.wide.data();
    job.near = s.near.data();
    job.fahrtKost = static_cast<double>(fahrtKost);
    job.cols = s.cols;
    job.dist = s.dist.data();
    job.chosen = s.chosen.data();
    job.stream = stream;
    job.known = s.useKnown ? s.known.data() : nullptr;
    job.knownStride = s.knownStride;
    // Distances kept for the next frames come from every cell.
    job.decide = owe && !s.keepKnown;
    return job;
}

// Distances far beyond what the caches hold go past them, where the kernel can,
// and so do the picture's rows.
bool Streams(const TFastFrameOptions& o, std::size_t pairs) {
    if (o.Path != TFramePath::Avx512) return false;
    return o.Streaming == TFrameStreaming::On ||
           (o.Streaming == TFrameStreaming::Choose && pairs * sizeof(double) >= (std::size_t(8) << 20));
}

// Every market's count from the shares' counters, and its next price.
void CountAndPrice(TWorld& world, TFrameScratch& s, int shareCount) {
    TSteering& steering = world.Steering();
    const std::int32_t prodKost = ProdKostOf(steering.ProdKostPosition());
    const double skalenertrag = static_cast<double>(SkalenertragOf(steering.SkalenPosition()));
    for (std::size_t j = 0; j < s.markets; ++j) {
        std::int32_t customers = 1;
        for (int k = 0; k < shareCount; ++k)
            for (int c = 0; c < 4; ++c) customers += s.shares[k].Customers()[4 * j + std::size_t(c)];
        TAgent& m = *world.MarktList[j];
        m.Customers = customers;
        m.CalcPrice(prodKost, skalenertrag);
    }
}

// The canvas's pen and brush as the reference frame's cells leave them.
void LeaveCanvasAsDrawn(TCanvas& canvas, const TFrameScratch& s) {
    canvas.Brush.Color = clGreen;
    canvas.Pen.Color = clGreen;
    if (s.rows > 0 && s.cols > 0) {
        canvas.Pen.Width = 1;
        canvas.Pen.Color = clBlack;
        canvas.Brush.Color = s.colourBefore.back();
    }
}

}  // namespace

TFastFrame::TResult TFastFrame::Run(TWorld& world, TCanvas& canvas, TBitmap* mirror, bool paint, bool owe) {
    const long double fahrtKost = FahrtKostOf(world.Steering().FahrtKostPosition());
    // The grid is checked row by row as the cells are chosen.
    const TFastCondition condition = ConditionsOf(world, canvas, fahrtKost, false);
    way_ = {TFrameWay::TRoute::Reference, options_.Path, condition, 1, 0};
    if (condition != TFastCondition::Met && condition < TFastCondition::CellOffGrid) {
        s_->cellsMeasured = false;
        return RunReference(world, canvas);
    }
    std::span<TCell> cells = world.Cells.All();
    const std::size_t markets = world.MarktList.size();
    const int rows = cells.empty() ? 0 : world.Cells.Rows(), cols = cells.empty() ? 0 : world.Cells.Cols();
    TFrameScratch& s = *s_;
    const bool kernel = condition == TFastCondition::Met;
    // A frame that owes the distances owes every cell's, in place of the last one's.
    owe = owe && kernel;
    if (!owe || rows != s.rows || cols != s.cols || markets != s.markets) WriteDistances(world);
    s.Shape(rows, cols, markets);
    const TFramePath path = options_.Path;
    if (kernel) PrepareMarkets(s, world);
    // The portable chooser of kept distances reads the cells' own, which a frame that
    // owes them lacks.
    s.PlanKnown(world, kernel && !(owe && path == TFramePath::Portable));
    const bool stream = kernel && !owe && !s.useKnown && Streams(options_, cells.size() * markets);
    TFrameWork w{world, s, cells, rows, cols, markets, fahrtKost, path, kernel, owe,
                 KernelJob(s, fahrtKost, stream, owe), &canvas.Surface(), mirror, RowWriter(path, stream)};
    for (std::size_t j = 0; j < markets; ++j) s.marketColour[j] = world.MarktList[j]->FillColor();

    // Two threads where both processor cores are at hand and the grid is large enough.
    static const unsigned cores = std::thread::hardware_concurrency();  // asks the system: once
    const bool choose = options_.Threads == TFrameThreads::Choose && rows >= 2 && cells.size() >= 2048 && cores >= 2;
    const bool two = rows >= 2 && (options_.Threads == TFrameThreads::Two || (choose && PairedNext(s)));
    const auto start = std::chrono::steady_clock::now();
    // The worker is made by the first frame that may use it, so that later frames
    // allocate nothing.
    if ((two || choose) && !s.worker) s.worker = std::make_unique<TFrameWorker>();
    const int shareCount = two ? 2 : 1;

    s.rowsTaken.store(0, std::memory_order_relaxed);
    s.bandsTaken.store(0, std::memory_order_relaxed);
    s.offGrid.store(false, std::memory_order_relaxed);
    ForEachShare(w, shareCount, [&](TFrameScratch::TShare& share) { Choose(w, share); });
    const bool offGrid = s.offGrid.load(std::memory_order_relaxed);
    s.AfterKnown(!offGrid);
    if (offGrid) {
        PutBack(w, shareCount);
        way_.Failed = TFastCondition::CellOffGrid;
        return RunReference(world, canvas);
    }
    TResult result{paint, paint && mirror != nullptr, 0};
    s.owed = owe;
    if (owe) s.owedX = s.marketX, s.owedY = s.marketY;
    way_.Route = kernel ? TFrameWay::TRoute::Kernel : TFrameWay::TRoute::Exact;
    way_.Known = s.useKnown;
    way_.Threads = shareCount;
    for (int k = 0; k < shareCount; ++k) result.changed += s.shares[k].changed, way_.OpenCells += s.shares[k].open;
    CountAndPrice(world, s, shareCount);

    // The picture, and the canvas as the reference frame leaves it.
    if (paint) ForEachShare(w, shareCount, [&](TFrameScratch::TShare& share) { Paint(w, &share == &s.shares[0]); });
    if (choose) Took(s, std::chrono::steady_clock::now() - start);
    LeaveCanvasAsDrawn(canvas, s);
    return result;
}

TFastFrame::TResult TFastFrame::RunReference(TWorld& world, TCanvas& canvas) {
    WriteDistances(world);
    way_.Route = TFrameWay::TRoute::Reference;
    way_.Threads = 1;
    way_.OpenCells = 0;
    ReferenceRedrawCells(world, canvas);
    return {true, false, world.AssignCellsCounting()};
}

void TFastFrame::WriteDistances(TWorld& world) {
    TFrameScratch& s = *s_;
    if (!s.owed) return;
    s.owed = false;
    const std::span<TCell> cells = world.Cells.All();
    if (cells.size() != s.cellDist.size()) return;
    const std::size_t markets = s.owedX.size();
    TCell probe;
    for (std::size_t i = 0; i < cells.size(); ++i) {
        // An array replaced or resized since holds what was put there instead.
        TDynArray<double>& dist = cells[i].MarktDist;
        if (dist.Data() != s.cellDist[i] || dist.Length() != markets) continue;
        // Measured from where the frame found the cell: on the grid.
        probe.SetPositionX(std::int32_t(GridCentre(std::int64_t(i % std::size_t(s.cols)))));
        probe.SetPositionY(std::int32_t(GridCentre(std::int64_t(i / std::size_t(s.cols)))));
        for (std::size_t j = 0; j < markets; ++j) dist[j] = static_cast<double>(DistanceOf(probe, s.owedX[j], s.owedY[j]));
    }
}

void TFastFrame::ForgetCells() { s_->owed = false; }

bool TFastFrame::PaintLastCovers(const TBitmap& surface, std::int64_t left, std::int64_t top, std::int64_t right,
                                 std::int64_t bottom) const {
    const int width = surface.Width(), height = surface.Height();
    return PaintsEveryPixel(PaintedBoxes(width, height, s_->rows, s_->cols), width, height, left, top, right, bottom);
}

bool TFastFrame::LastGridIs(int rows, int cols) const { return s_->rows == rows && s_->cols == cols; }

void TFastFrame::PaintLast(TCanvas& canvas) {
    TFrameScratch& s = *s_;
    DrawCellSquares(canvas.Surface(), s.rows, s.cols, s.colourBefore.data(), RowWriter(options_.Path, false));
}

}  // namespace orvalis
