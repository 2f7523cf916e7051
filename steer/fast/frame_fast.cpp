// The cells' part of the frame in one pass over the cells: distances and choices in
// the kernel (frame_kernel.h; the reasons for its exactness in EXACTNESS.md), the
// cells the kernel leaves open in extended precision as the reference frame does,
// and the squares painted as their final pixels (frame_draw.h). The row passes are
// in frame_rows.cpp, the conditions in frame_grid.cpp, the paths in
// frame_paths.cpp.
//
// Where the world is not the regular grid this is built for (a cell moved or
// resized, a pen without outline, no markets), the frame takes the reference way.
#include "steer/fast/frame_fast.h"

#include <algorithm>
#include <bit>
#include <chrono>
#include <cstdint>
#include <memory>

#include "platform/cores.h"
#include "platform/rtl.h"
#include "steer/fast/frame_draw.h"
#include "steer/fast/frame_kernel.h"
#include "steer/fast/frame_parts.h"
#include "steer/rule.h"
#include "steer/frame_reference.h"
#include "steer/settings.h"
#include "steer/world.h"

namespace orvalis {

namespace {

using namespace fast;

void Paint(const TFrameContext& w, bool fromTop) {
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
void ForEachShare(const TFrameContext& w, int shares, F f) {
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

}  // namespace

TFastFrame::TFastFrame(const TFastFrameOptions& options) : s_(std::make_unique<TFrameScratch>()) {
    if (!SetOptions(options)) SetOptions({BestFramePath(), options.Threads, options.Streaming});
}

TFastFrame::~TFastFrame() = default;

bool TFastFrame::SetOptions(const TFastFrameOptions& options) {
    if (!FramePathSupported(options.Path)) return false;
    options_ = options;
    return true;
}

namespace {

kernel::TJob KernelJob(TFrameScratch& s, long double fahrtKost, bool stream, TDistances distances) {
    kernel::TJob job;
    job.marketCount = int(s.markets);
    job.marketX = s.marketX.data();
    job.marketY = s.marketY.data();
    job.price = s.price.data();
    job.priceSingle = s.priceSingle.data();
    job.kind = s.kind.data();
    job.near = s.near.data();
    job.fahrtKost = static_cast<double>(fahrtKost);
    job.cols = s.cols;
    job.dist = s.dist.data();
    job.chosen = s.chosen.data();
    job.stream = stream;
    job.known = s.cache.ChoosesFromKept() ? s.cache.known.data() : nullptr;
    job.knownStride = s.cache.Stride();
    // Distances kept for the next frames come from every cell.
    job.decide = distances == TDistances::Owed && !s.cache.Keeps();
    job.rowMarket = job.decide ? s.rowChosen.data() : nullptr;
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
    const std::uint64_t exponentBits = std::bit_cast<std::uint64_t>(skalenertrag);
    for (std::size_t j = 0; j < s.markets; ++j) {
        std::int32_t customers = 1;
        for (int k = 0; k < shareCount; ++k)
            for (int c = 0; c < 4; ++c) customers += s.shares[k].Customers()[4 * j + std::size_t(c)];
        TAgent& m = *world.MarktList[j];
        m.Customers = customers;
        TPriceMade& made = s.priced[j];
        if (made.valid && made.customers == customers && made.prodKost == prodKost && made.exponentBits == exponentBits) {
            m.Price = made.price;
            continue;
        }
        m.CalcPrice(prodKost, skalenertrag);
        made = {true, customers, prodKost, exponentBits, m.Price};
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

namespace {

// Whether a failed condition sends the frame the reference way (the others leave
// only the kernel out, and every cell is measured and chosen the exact way).
bool TakesReferenceWay(TFastCondition condition) {
    switch (condition) {
        case TFastCondition::NoMarkets:
        case TFastCondition::ForeignCanvas:
        case TFastCondition::PenNotSolid:
        case TFastCondition::CellOffGrid: return true;
        case TFastCondition::Met:
        case TFastCondition::NoCells:
        case TFastCondition::TransportOutOfRange:
        case TFastCondition::MarketOutOfReach:
        case TFastCondition::PriceOutOfRange: return false;
    }
    return true;
}

// The frame's scratch shaped and its markets, plan and job made ready.
TFrameContext Prepare(TWorld& world, TCellGrid& grid, TCanvas& canvas, TBitmap* mirror, TFrameScratch& s,
                      const TFastFrameOptions& o, TMeasure measure, TDistances distances, long double fahrtKost) {
    std::span<TCell> cells = grid.All();
    const std::size_t markets = world.MarktList.size();
    const int rows = cells.empty() ? 0 : grid.Rows(), cols = cells.empty() ? 0 : grid.Cols();
    s.Shape(rows, cols, markets);
    // What the last frame knew of the cells holds only for a frame that owes the
    // distances too; this frame knows them again only once it has chosen every row.
    const bool known = s.known.held && distances == TDistances::Owed;
    s.known.held = false;
    const bool kernelWay = measure == TMeasure::Kernel;
    if (kernelWay) PrepareMarkets(s, world);
    // The portable chooser of kept distances reads the cells' own, which a frame that
    // owes them lacks.
    const bool owes = distances == TDistances::Owed;
    s.cache.Plan(world, kernelWay && !(owes && o.Path == TFramePath::Portable), rows, cols, markets);
    const bool stream = kernelWay && !owes && !s.cache.ChoosesFromKept() && Streams(o, cells.size() * markets);
    for (std::size_t j = 0; j < markets; ++j) s.marketColour[j] = world.MarktList[j]->FillColor();
    return {world, s,        cells,
            rows,  cols,     markets,
            fahrtKost, o.Path, measure,
            distances, KernelJob(s, fahrtKost, stream, distances), &canvas.Surface(),
            mirror, RowWriter(o.Path, stream), known};
}

// How many threads the frame takes, and whether the trials time it.
struct TThreadPlan {
    int shares;
    bool timed;
};
TThreadPlan PlanThreads(TFrameScratch& s, const TFastFrameOptions& o, int rows, std::size_t cells) {
    // Two threads where two cores are at hand to this process and the grid is large enough.
    const int cores = UsableCores();
    const bool choose = o.Threads == TFrameThreads::Choose && rows >= 2 && cells >= 2048 && cores >= 2;
    const bool two = rows >= 2 && (o.Threads == TFrameThreads::Two || (choose && s.trials.PairedNext()));
    // The worker is made by the first frame that may use it, so that later frames
    // allocate nothing.
    if ((two || choose) && !s.worker) s.worker = std::make_unique<TSecondThread>();
    return {two ? 2 : 1, choose};
}

// Every row measured and chosen by the frame's threads; false where a cell lies
// off the grid (the rows chosen then put back as they were).
bool ChooseCells(const TFrameContext& w, int shares) {
    TFrameScratch& s = w.s;
    s.rowsTaken.store(0, std::memory_order_relaxed);
    s.bandsTaken.store(0, std::memory_order_relaxed);
    s.offGrid.store(false, std::memory_order_relaxed);
    ForEachShare(w, shares, [&](TFrameScratch::TShare& share) { ChooseRows(w, share, shares == 1); });
    const bool offGrid = s.offGrid.load(std::memory_order_relaxed);
    s.cache.After(!offGrid);
    if (offGrid) PutBack(w, shares);
    return !offGrid;
}

}  // namespace

TFastFrame::TResult TFastFrame::Run(TWorld& world, TCanvas& canvas, TBitmap* mirror, TSquares squares,
                                    TDistancesDue due) {
    const bool paint = squares == TSquares::Paint, owe = due == TDistancesDue::MayOwe;
    const long double fahrtKost = FahrtKostOf(world.Steering().FahrtKostPosition());
    // The grid is checked row by row as the cells are chosen.
    const TFastCondition condition = ConditionsOf(world, canvas, fahrtKost, false);
    way_ = {TFrameWay::TRoute::Reference, options_.Path, condition, 1, 0};
    TCellGrid& grid = world.cells_;
    if (TakesReferenceWay(condition)) {
        WriteCells(world);
        s_->known.held = false;
        s_->cache.Forget();
        s_->choices.Forget();
        return RunReference(world, canvas);
    }
    TFrameScratch& s = *s_;
    const TMeasure measure = condition == TFastCondition::Met ? TMeasure::Kernel : TMeasure::Exact;
    // A frame that owes the distances owes every cell's, in place of the last one's.
    const TDistances distances = owe && measure == TMeasure::Kernel ? TDistances::Owed : TDistances::Written;
    const std::size_t cellCount = grid.All().size();
    const int rows = cellCount == 0 ? 0 : grid.Rows(), cols = cellCount == 0 ? 0 : grid.Cols();
    const bool shaped = rows == s.rows && cols == s.cols && world.MarktList.size() == s.markets;
    if (distances == TDistances::Written || !shaped) WriteDistances(world);
    // Only a frame that knows the cells leaves them behind, and reads them from the
    // frame's own arrays: every other reads the cells.
    if (distances == TDistances::Written || !shaped || !s.known.held) WriteCells(world);
    const TFrameContext w = Prepare(world, grid, canvas, mirror, s, options_, measure, distances, fahrtKost);
    // A frame that keeps the distances measures them for the next.
    s.choices.Plan(w.Owes(), s.cache.Still() && !s.cache.Keeps(), s.price, fahrtKost);
    const TThreadPlan threads = PlanThreads(s, options_, rows, cellCount);
    const auto start = std::chrono::steady_clock::now();
    const bool chose = ChooseCells(w, threads.shares);
    const bool decided = !s.shares[0].undecided && (threads.shares == 1 || !s.shares[1].undecided);
    way_.ChoicesKept = s.choices.Takes();
    s.choices.After(w.Owes(), chose, decided, s.shares[0].ran);
    if (!chose) {
        way_.Failed = TFastCondition::CellOffGrid;
        return RunReference(world, canvas);
    }
    s.owed.owed = w.Owes();
    if (w.Owes()) s.owed.x = s.marketX, s.owed.y = s.marketY;
    // Every row went through the owing pass: the frame knows the cells as it left them.
    s.known.held = w.Owes();
    s.known.behind = world.cellsBehind_ = w.known;
    const TResult result = Record(threads.shares, measure, paint, mirror != nullptr);
    CountAndPrice(world, s, threads.shares);
    // The picture, and the canvas as the reference frame leaves it.
    if (paint)
        ForEachShare(w, threads.shares, [&](TFrameScratch::TShare& share) { Paint(w, &share == &s.shares[0]); });
    if (threads.timed) s.trials.Took(std::chrono::steady_clock::now() - start);
    LeaveCanvasAsDrawn(canvas, s);
    return result;
}

TFastFrame::TResult TFastFrame::Record(int shares, fast::TMeasure measure, bool paint, bool mirrored) {
    const TFrameScratch& s = *s_;
    TResult result{paint, paint && mirrored, 0};
    way_.Route = measure == TMeasure::Kernel ? TFrameWay::TRoute::Kernel : TFrameWay::TRoute::Exact;
    way_.Known = s.cache.ChoosesFromKept();
    way_.Threads = shares;
    if (measure == TMeasure::Kernel) way_.Path = s.shares[0].ran;
    for (int k = 0; k < shares; ++k) {
        result.changed += s.shares[k].changed;
        way_.OpenCells += s.shares[k].open;
        way_.RowsLeft += s.shares[k].rowsLeft;
    }
    return result;
}

TFastFrame::TResult TFastFrame::RunReference(TWorld& world, TCanvas& canvas) {
    WriteDistances(world);
    WriteCells(world);
    way_.Route = TFrameWay::TRoute::Reference;
    way_.Threads = 1;
    way_.OpenCells = 0;
    ReferenceRedrawCells(world, canvas);
    return {true, false, world.AssignCellsCounting()};
}

void TFastFrame::WriteDistances(TWorld& world) {
    fast::TFrameScratch& s = *s_;
    if (!s.owed.owed) return;
    s.owed.owed = false;
    const std::span<TCell> cells = world.cells_.All();
    if (cells.size() != s.cellDist.size()) return;
    const std::size_t markets = s.owed.x.size();
    TCell probe;
    bool resized = false;
    for (std::size_t i = 0; i < cells.size(); ++i) {
        // An array replaced or resized since holds what was put there instead; the
        // others are sized now, as the frame would have sized them.
        TDynArray<double>& dist = cells[i].MarktDist;
        if (dist.Data() != s.cellDist[i] || dist.Length() != s.cellDistLength[i]) continue;
        dist.SetLength(markets);
        resized |= dist.Data() != s.cellDist[i] || dist.Length() != s.cellDistLength[i];
        // Measured from where the frame found the cell: on the grid.
        probe.SetPositionX(std::int32_t(GridCentre(std::int64_t(i % std::size_t(s.cols)))));
        probe.SetPositionY(std::int32_t(GridCentre(std::int64_t(i / std::size_t(s.cols)))));
        for (std::size_t j = 0; j < markets; ++j) dist[j] = static_cast<double>(rule::DistanceOf(probe, s.owed.x[j], s.owed.y[j]));
    }
    // Arrays sized here are no longer where the last frame found them.
    if (resized) s.known.held = false;
}

std::size_t TFastFrame::DistanceLength(const TWorld& world, std::size_t i) const {
    const fast::TFrameScratch& s = *s_;
    const std::span<const TCell> cells = world.cells_.All();
    const TDynArray<double>& dist = cells[i].MarktDist;
    // The cells WriteDistances would size: those whose arrays are where the frame found them.
    if (s.owed.owed && cells.size() == s.cellDist.size() && dist.Data() == s.cellDist[i] &&
        dist.Length() == s.cellDistLength[i])
        return s.owed.x.size();
    return dist.Length();
}

void TFastFrame::WriteCells(TWorld& world) {
    fast::TKnownCells& known = s_->known;
    world.cellsBehind_ = false;
    if (!known.behind) return;
    known.behind = false;
    const std::span<TCell> cells = world.cells_.All();
    if (cells.size() != known.choice.size()) return;
    for (std::size_t i = 0; i < cells.size(); ++i) {
        cells[i].ChosenMarkt = known.choice[i];
        cells[i].SetFillColor(known.colour[i]);
    }
}

void TFastFrame::ForgetCells() {
    s_->known.behind = false;
    s_->owed.owed = false;
    s_->choices.Forget();
    s_->known.held = false;
}

void TFastFrame::CellsMayHaveChanged() { s_->known.held = false; }

bool TFastFrame::PaintLastCovers(const TBitmap& surface, std::int64_t left, std::int64_t top, std::int64_t right,
                                 std::int64_t bottom) const {
    const int width = surface.Width(), height = surface.Height();
    return PaintsEveryPixel(PaintedBoxes(width, height, s_->rows, s_->cols), width, height, left, top, right, bottom);
}

TSquaresPainting TFastFrame::LastSquares(const TBitmap& surface) const {
    return {surface, s_->rows, s_->cols, s_->colourBefore, RowWriter(options_.Path, false)};
}

bool TFastFrame::LastGridIs(int rows, int cols) const { return s_->rows == rows && s_->cols == cols; }

void TFastFrame::PaintLast(TCanvas& canvas) {
    fast::TFrameScratch& s = *s_;
    DrawCellSquares(canvas.Surface(), s.rows, s.cols, s.colourBefore.data(), RowWriter(options_.Path, false));
}

}  // namespace orvalis
