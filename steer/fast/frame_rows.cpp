// The fast frame's row passes: a row's cells started as the reference frame starts
// them, measured and chosen by the kernel (or the exact way), and given their
// choices and colours, counted; for frames that write the distances and for those
// that owe them.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>

#include "steer/fast/frame_parts.h"
#include "steer/rule.h"

namespace orvalis::fast {
namespace {

using rule::DistanceOf;

// The choice of a cell the kernel left open, from its distances, in extended
// precision like the reference frame; where no cost is below the search's start,
// the cell keeps the market it had (and undecided is set).
std::int32_t ExactChoice(const TWorld& world, std::int32_t chosenBefore, const double* dist, long double fahrtKost,
                         bool& undecided) {
    const auto cost = [&](std::size_t j) { return rule::Cost(world.MarktList[j]->Price, fahrtKost, dist[j]); };
    const std::int32_t chosen = rule::Cheapest(world.MarktList.size(), chosenBefore, cost);
    const bool found = chosen >= 0 && std::size_t(chosen) < world.MarktList.size() &&
                       cost(std::size_t(chosen)) < rule::kSearchStart;
    undecided |= !found;
    return chosen;
}

// A cell's distances to every market, to out.
void MeasureCell(const TWorld& world, const TCell& cell, double* out) {
    for (std::size_t j = 0; j < world.MarktList.size(); ++j) {
        const TAgent& m = *world.MarktList[j];
        out[j] = static_cast<double>(DistanceOf(cell, m.PositionX(), m.PositionY()));
    }
}

// A cell's distances to every market of the kernel's job: a far market's by the far
// root, which is the model's distance within the kernel's reach (where every market
// of a frame on the kernel's way stands), the others as the model measures them.
void MeasureCellForKernel(const kernel::TJob& job, const TCell& cell, double* out) {
    const std::int64_t x = cell.PositionX(), y = cell.PositionY();
    for (int j = 0; j < job.marketCount; ++j) {
        if (job.kind[j] == kernel::TMarketKind::Far) {
            const std::int64_t dx = rule::Magnitude(x - job.marketX[j]), dy = rule::Magnitude(y - job.marketY[j]);
            out[j] = double(kernel::FarRoot(std::uint32_t(dx), std::uint32_t(dy)));
        } else {
            out[j] = static_cast<double>(DistanceOf(cell, job.marketX[j], job.marketY[j]));
        }
    }
}

// A row's distances, as the kernel just measured them, kept in single precision.
void KeepKnown(TFrameScratch& s, int r, const double* const* rowDist) {
    const std::size_t cols = std::size_t(s.cols), stride = s.cache.Stride();
    float* const out = s.cache.known.data() + std::size_t(r) * s.markets * stride;
    for (std::size_t j = 0; j < s.markets; ++j) {
        float* const line = out + j * stride;
        for (std::size_t c = 0; c < cols; ++c) line[c] = SingleOf(rowDist[c][j]);
        std::fill(line + cols, line + stride, line[cols - 1]);
    }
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
TRowStart StartRow(const TFrameContext& w, int r, TCell* row) {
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
    std::size_t changed = 0, open = 0, rowsLeft = 0;
    std::size_t opened = 0;  // cells the kernel left open, chosen here (by the doubles or the exact way)
    bool undecided = false;                 // a cell kept its market for want of a cost below the start
    TFramePath ran = TFramePath::Portable;  // the kernel that ran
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
void WriteChoices(const TFrameContext& w, const kernel::TJob& job, TCell* row, std::size_t begin, TTally& t) {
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
        if (chosen < 0 && w.Kernel()) chosen = kernel::ChooseByDoubles(job, dist);
        if (chosen < 0) chosen = ExactChoice(w.world, s.chosenBefore[i], dist, w.fahrtKost, t.undecided), ++t.open;
        if (s.chosenBefore[i] != chosen) row[i - begin].ChosenMarkt = chosen, ++t.changed;
        const TColor colour = s.marketColour[std::size_t(chosen)];
        if (s.colourBefore[i] != colour) row[i - begin].SetFillColor(colour), ++t.changed;
        ++t.customers[4 * std::size_t(chosen) + (i & 3)];
    }
}

// The choice of a cell the kernel left open in a frame that owes the distances:
// measured first (the kernel may have written none), then by double estimates, then
// the exact way.
std::int32_t OpenChoice(const TFrameContext& w, const kernel::TJob& job, const TCell& cell, std::size_t i,
                        std::int32_t chosenBefore, TTally& t) {
    double* const dist = job.dist[i];
    ++t.opened;
    MeasureCellForKernel(job, cell, dist);
    if (const std::int32_t chosen = kernel::ChooseByDoubles(job, dist); chosen >= 0) return chosen;
    ++t.open;
    return ExactChoice(w.world, chosenBefore, dist, w.fahrtKost, t.undecided);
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
bool StartAndWriteCells(const TFrameContext& w, const kernel::TJob& job, int r, TCell* row, TTally& t, int market) {
    TFrameScratch& s = w.s;
    const std::size_t begin = std::size_t(r) * std::size_t(w.cols), cols = std::size_t(w.cols);
    // The scratch arrays' places held here: the cells' stores cannot move them.
    double** const __restrict cellDist = s.cellDist.data() + begin;
    std::size_t* const __restrict cellDistLength = s.cellDistLength.data() + begin;
    std::int32_t* const __restrict chosenBefore = s.chosenBefore.data() + begin;
    TColor* const __restrict colourBefore = s.colourBefore.data() + begin;
    std::int32_t* const __restrict chosen = s.chosen.data() + begin;
    std::int32_t* const __restrict knownChoice = s.known.choice.data() + begin;
    TColor* const __restrict knownColour = s.known.colour.data() + begin;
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
        // The distances are sized only when they are written (TFastFrame::WriteDistances).
        cellDist[c] = cell.MarktDist.Data();
        cellDistLength[c] = cell.MarktDist.Length();
        if (cell.Distance() != std::numeric_limits<std::int32_t>::max())
            cell.SetDistance(std::numeric_limits<std::int32_t>::max());
        const std::int32_t before = cell.ChosenMarkt;
        const TColor colourWas = cell.FillColor();
        chosenBefore[c] = before;
        colourBefore[c] = colourWas;
        if constexpr (kOne) {
            if (before != market) cell.ChosenMarkt = market, ++changed;
            if (colourWas != marketsColour) cell.SetFillColor(marketsColour), ++changed;
        } else {
            std::int32_t choice = chosen[c];
            // The open cells' choices kept too, for a next frame that takes them.
            if (choice < 0) choice = OpenChoice(w, job, cell, begin + c, before, t), chosen[c] = choice;
            const TColor colour = marketColour[std::size_t(choice)];
            cell.ChosenMarkt = choice;
            cell.SetFillColor(colour);
            knownChoice[c] = choice;
            knownColour[c] = colour;
            changed += std::size_t(before != choice) + std::size_t(colourWas != colour);
            ++customers[4 * std::size_t(choice) + (c & 3)];
        }
    }
    if constexpr (kOne) {
        customers[4 * std::size_t(market)] += std::int32_t(cols);
        std::fill_n(knownChoice, cols, market);
        std::fill_n(knownColour, cols, marketsColour);
    }
    t.changed += changed;
    return true;
}

// How many of the n values from a on are not v.
std::size_t CountOther(const std::int32_t* a, std::int32_t v, std::size_t n) {
    const __m128i m = _mm_set1_epi32(v);
    __m128i same = _mm_setzero_si128();
    std::size_t c = 0;
    for (; c + 4 <= n; c += 4)
        same = _mm_add_epi32(same, _mm_cmpeq_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(a + c)), m));
    alignas(16) std::int32_t lanes[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(lanes), same);
    std::size_t other = c + std::size_t(lanes[0] + lanes[1] + lanes[2] + lanes[3]);
    for (; c < n; ++c) other += std::size_t(a[c] != v);
    return other;
}

// Row r's cells where the frame knows them (TKnownCells): their choices and colours
// as the last frame left them are read from the frame's own arrays, and this
// frame's written there, the cells themselves left behind. What the reading pass
// (StartAndWriteCells) finds and counts, without touching a cell but to measure
// those the kernel left open.
template <bool kOne>
void ChooseKnownCells(const TFrameContext& w, const kernel::TJob& job, int r, const TCell* row, TTally& t,
                      int market) {
    TFrameScratch& s = w.s;
    const std::size_t begin = std::size_t(r) * std::size_t(w.cols), cols = std::size_t(w.cols);
    std::int32_t* const __restrict chosenBefore = s.chosenBefore.data() + begin;
    TColor* const __restrict colourBefore = s.colourBefore.data() + begin;
    std::int32_t* const __restrict chosen = s.chosen.data() + begin;
    std::int32_t* const __restrict knownChoice = s.known.choice.data() + begin;
    TColor* const __restrict knownColour = s.known.colour.data() + begin;
    const TColor* const __restrict marketColour = s.marketColour.data();
    std::int32_t* const __restrict customers = t.customers;
    std::memcpy(chosenBefore, knownChoice, cols * sizeof *chosenBefore);
    std::memcpy(colourBefore, knownColour, cols * sizeof *colourBefore);
    static_assert(sizeof(TColor) == sizeof(std::int32_t));
    const auto asInts = [](const TColor* p) { return reinterpret_cast<const std::int32_t*>(p); };
    if constexpr (kOne) {
        const TColor colour = marketColour[std::size_t(market)];
        t.changed += CountOther(chosenBefore, market, cols) + CountOther(asInts(colourBefore), std::int32_t(colour), cols);
        customers[4 * std::size_t(market)] += std::int32_t(cols);
        std::fill_n(knownChoice, cols, market);
        std::fill_n(knownColour, cols, colour);
        return;
    }
    std::size_t changed = 0;
    const auto one = [&](std::size_t c) {
        std::int32_t choice = chosen[c];
        if (choice < 0) choice = OpenChoice(w, job, row[c], begin + c, chosenBefore[c], t), chosen[c] = choice;
        const TColor colour = marketColour[std::size_t(choice)];
        knownColour[c] = colour;
        changed += std::size_t(chosenBefore[c] != choice) + std::size_t(colourBefore[c] != colour);
        ++customers[4 * std::size_t(choice) + (c & 3)];
    };
    const auto load = [](const void* p) { return _mm_loadu_si128(static_cast<const __m128i*>(p)); };
    // In the groups alike, -1 in a lane for every choice and colour kept.
    __m128i kept = _mm_setzero_si128();
    std::size_t alike = 0;
    std::size_t c = 0;
    for (; c + 8 <= cols; c += 8) {
        // Neighbours mostly choose alike: eight at once where they do.
        const std::int32_t m = chosen[c];
        const __m128i mm = _mm_set1_epi32(m);
        if (m >= 0 && _mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi32(load(chosen + c), mm),
                                                      _mm_cmpeq_epi32(load(chosen + c + 4), mm))) == 0xFFFF) {
            const __m128i colour = _mm_set1_epi32(std::int32_t(marketColour[std::size_t(m)]));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(knownColour + c), colour);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(knownColour + c + 4), colour);
            kept = _mm_add_epi32(kept, _mm_add_epi32(_mm_cmpeq_epi32(load(chosenBefore + c), mm),
                                                     _mm_cmpeq_epi32(load(chosenBefore + c + 4), mm)));
            kept = _mm_add_epi32(kept, _mm_add_epi32(_mm_cmpeq_epi32(load(colourBefore + c), colour),
                                                     _mm_cmpeq_epi32(load(colourBefore + c + 4), colour)));
            customers[4 * std::size_t(m)] += 8;
            alike += 8;
            continue;
        }
        for (std::size_t k = c; k < c + 8; ++k) one(k);
    }
    for (; c < cols; ++c) one(c);
    alignas(16) std::int32_t lanes[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(lanes), kept);
    t.changed += changed + 2 * alike + std::size_t(std::int64_t(lanes[0]) + lanes[1] + lanes[2] + lanes[3]);
    std::memcpy(knownChoice, chosen, cols * sizeof *knownChoice);
}

// Whether row r is known to hold market and its colour in every cell, as the
// kernel chose it whole for the market again: then the row is counted and left as
// it stands, with its cells' choices and colours before the frame set (where the
// last frame changed the row, they are set once).
bool KeepKnownRow(const TFrameContext& w, int r, int market, TTally& t) {
    TFrameScratch& s = w.s;
    TKnownCells& known = s.known;
    const TColor colour = s.marketColour[std::size_t(market)];
    if (!w.known || known.rowMarket[std::size_t(r)] != market || known.rowColour[std::size_t(r)] != colour)
        return false;
    const std::size_t cols = std::size_t(w.cols), begin = std::size_t(r) * cols;
    if (!known.beforeKept[std::size_t(r)]) {
        std::fill_n(s.chosenBefore.data() + begin, cols, market);
        std::fill_n(s.colourBefore.data() + begin, cols, colour);
        known.beforeKept[std::size_t(r)] = 1;
    }
    t.customers[4 * std::size_t(market)] += std::int32_t(cols);
    ++t.rowsLeft;
    return true;
}

// Row r's cells in one pass, the kernel's choices made (StartAndWriteCells), and
// what the frame then knows of the row.
bool StartAndWriteRow(const TFrameContext& w, const kernel::TJob& job, int r, TCell* row, TTally& t) {
    const std::size_t cols = std::size_t(w.cols);
    const std::int32_t whole = w.s.rowChosen[std::size_t(r)];
    const std::int32_t* const chosen = w.s.chosen.data() + std::size_t(r) * cols;
    TKnownCells& known = w.s.known;
    // Where the last frame's choices are taken, so is the market it found for the row.
    int market = whole >= 0 ? whole : w.s.choices.Takes() ? known.rowMarket[std::size_t(r)] : RowMarket(chosen, cols);
    if (market >= 0 && KeepKnownRow(w, r, market, t)) return true;
    const std::size_t opened = t.opened;
    bool onGrid = true;
    if (w.known)
        market >= 0 ? ChooseKnownCells<true>(w, job, r, row, t, market) : ChooseKnownCells<false>(w, job, r, row, t, -1);
    else
        onGrid = market >= 0 ? StartAndWriteCells<true>(w, job, r, row, t, market)
                             : StartAndWriteCells<false>(w, job, r, row, t, -1);
    // The cells the kernel left open are chosen now: the row may be one market's after all.
    if (market < 0 && onGrid && t.opened != opened) market = RowMarket(chosen, cols);
    known.rowMarket[std::size_t(r)] = market;
    known.rowColour[std::size_t(r)] = market >= 0 ? w.s.marketColour[std::size_t(market)] : 0;
    known.beforeKept[std::size_t(r)] = 0;
    return onGrid;
}

// Row r where the frame owes the distances: measured and chosen, and its cells
// then started and given their choices in one pass. False where a cell lies off
// the grid.
bool ChooseOwedRow(const TFrameContext& w, kernel::TJob& job, int r, TCell* row, TTally& t) {
    TFrameScratch& s = w.s;
    job.rowBegin = r;
    job.rowEnd = r + 1;
    s.rowChosen[std::size_t(r)] = -1;
    // The known distances hold for every cell on the grid, whatever its own array
    // holds: the frame reads none of those. Where the last frame's choices hold,
    // they stand in chosen already.
    if (s.choices.Takes()) {
        t.ran = s.choices.Ran();
    } else if (s.cache.ChoosesFromKept()) {
        t.ran = ChooseFromKept(w.path, job);
    } else {
        t.ran = RunRows(w.path, job);
        if (s.cache.Keeps()) KeepKnown(s, r, job.dist + std::size_t(r) * std::size_t(w.cols));
    }
    return StartAndWriteRow(w, job, r, row, t);
}

// Row r where the frame writes the distances into the cells' own arrays: its cells
// started and checked, measured and chosen, and given their choices. False where
// a cell lies off the grid.
bool ChooseRow(const TFrameContext& w, kernel::TJob& job, int r, TCell* row, TTally& t) {
    TFrameScratch& s = w.s;
    const std::size_t begin = std::size_t(r) * std::size_t(w.cols), end = begin + std::size_t(w.cols);
    const auto [aligned, onGrid, intact] = StartRow(w, r, row);
    if (!onGrid) return false;
    if (w.Kernel()) {
        job.rowBegin = r;
        job.rowEnd = r + 1;
        job.stream = w.job.stream && aligned;
        if (s.cache.ChoosesFromKept() && intact) {
            t.ran = ChooseFromKept(w.path, job);
        } else {
            t.ran = RunRows(w.path, job);
            if (s.cache.Keeps()) KeepKnown(s, r, job.dist + begin);
        }
    } else {
        for (std::size_t i = begin; i < end; ++i) MeasureCell(w.world, row[i - begin], job.dist[i]), s.chosen[i] = -1;
    }
    WriteChoices(w, job, row, begin, t);
    return true;
}

}  // namespace

void ChooseRows(const TFrameContext& w, TFrameScratch::TShare& share, bool alone) {
    TFrameScratch& s = w.s;
    const bool fromTop = &share == &s.shares[0];
    TTally tally{share.Customers()};
    std::fill(tally.customers, tally.customers + 4 * w.markets, 0);
    kernel::TJob job = w.job;
    job.space = share.Space();
    if (w.Owes()) job.dist = share.owedDist.data();
    share.rowsDone = 0;
    for (int taken = 0;; ++taken) {
        // Alone, the thread takes every row in turn; two take them from a common count.
        if (alone ? taken >= w.rows
                  : s.offGrid.load(std::memory_order_relaxed) ||
                        s.rowsTaken.fetch_add(1, std::memory_order_relaxed) >= w.rows)
            break;
        const int r = fromTop ? taken : w.rows - 1 - taken;
        TCell* const row = w.cells.data() + std::size_t(r) * std::size_t(w.cols);
        if (!(w.Owes() ? ChooseOwedRow(w, job, r, row, tally) : ChooseRow(w, job, r, row, tally))) {
            s.offGrid.store(true, std::memory_order_relaxed);
            break;
        }
        ++share.rowsDone;
    }
    share.changed = tally.changed;
    share.open = tally.open;
    share.rowsLeft = tally.rowsLeft;
    share.undecided = tally.undecided;
    share.ran = tally.ran;
}

void PutBack(const TFrameContext& w, int shareCount) {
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

}  // namespace orvalis::fast
