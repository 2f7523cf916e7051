// Steps 3 and 4 of the frame in one pass over the cells: distances and choices in
// the kernel (steer/frame_kernel.h, which gives the reasons for its exactness), the
// cells the kernel leaves open in extended precision as the plain way does, and the
// squares painted as their final pixels (steer/frame_draw.h).
//
// Where the world is not the regular grid this is built for (a cell moved or
// resized, a pen without outline, no markets), the frame takes the plain way.
#include "steer/frame_fast.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <vector>
#include <xmmintrin.h>
#include <emmintrin.h>

#include "platform/rtl.h"
#include "steer/frame_draw.h"
#include "steer/frame_kernel.h"
#include "steer/frame_reference.h"
#include "steer/world.h"

namespace orvalis {

// ---------------------------------------------------------------------------------
// Which kernel runs.

namespace {

constexpr const char* kPathNames[] = {"portable", "avx2", "avx512"};
std::atomic<int> activePath{-1};

TFramePath PathFromEnvironment() {
    if (const char* name = std::getenv("ORVALIS_FRAME_PATH")) {
        for (int p = 0; p < 3; ++p)
            if (std::strcmp(name, kPathNames[p]) == 0 && FramePathSupported(TFramePath(p))) return TFramePath(p);
    }
    return BestFramePath();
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

TFramePath ActiveFramePath() {
    int p = activePath.load(std::memory_order_relaxed);
    if (p < 0) {
        p = int(PathFromEnvironment());
        activePath.store(p, std::memory_order_relaxed);
    }
    return TFramePath(p);
}

bool SetFramePath(TFramePath path) {
    if (!FramePathSupported(path)) return false;
    activePath.store(int(path), std::memory_order_relaxed);
    return true;
}

// ---------------------------------------------------------------------------------
// The working space.

struct TFrameScratch {
    // The shape it was made for.
    int rows = -1, cols = -1;
    std::size_t markets = 0;

    // Per cell: where its distances go, its choice, and its colour and choice
    // before this frame's.
    std::vector<double*> dist;
    std::vector<std::int32_t> chosen, chosenBefore;
    std::vector<TColor> colourBefore;
    // Per market.
    std::vector<std::int32_t> marketX, marketY;
    std::vector<double> price;
    std::vector<float> priceSingle;
    std::vector<std::uint8_t> wide;
    std::vector<TColor> marketColour;
    std::vector<std::int32_t> customers;

    void Shape(int r, int c, std::size_t m) {
        if (r == rows && c == cols && m == markets) return;
        rows = r, cols = c, markets = m;
        const std::size_t cells = std::size_t(r) * std::size_t(c);
        dist.assign(cells, nullptr);
        chosen.assign(cells, 0);
        chosenBefore.assign(cells, 0);
        colourBefore.assign(cells, 0);
        marketX.assign(m, 0);
        marketY.assign(m, 0);
        price.assign(m, 0.0);
        priceSingle.assign(m, 0.0f);
        wide.assign(m, 0);
        marketColour.assign(m, 0);
        customers.assign(4 * m, 0);
    }
};

namespace {

// Transport as the model forms it: FahrtKost times the distance held as a Double,
// in extended precision, stored as a Double.
double TransportOf(long double fahrtKost, double distance) {
    return static_cast<double>(fahrtKost * static_cast<long double>(distance));
}

// Cost as the model forms it: price plus transport in extended precision, stored.
double CostOf(double price, double transport) {
    return static_cast<double>(price + static_cast<long double>(transport));
}

std::int64_t Magnitude(std::int64_t v) { return v < 0 ? -v : v; }

// A double rounded to single precision, +-infinity beyond its range.
float SingleOf(double v) { return _mm_cvtss_f32(_mm_cvtsd_ss(_mm_setzero_ps(), _mm_set_sd(v))); }

// Fills the kernel's market arrays. False where the kernel cannot take the markets:
// one is too far from the grid, or a price is negative or tiny (steer/frame_kernel.h).
bool PrepareMarkets(TFrameScratch& s, const TWorld& world) {
    const std::int64_t left = 4, right = 8 * std::int64_t(s.cols - 1) + 4;
    const std::int64_t top = 4, bottom = 8 * std::int64_t(s.rows - 1) + 4;
    for (std::size_t j = 0; j < s.markets; ++j) {
        const TAgent& m = *world.MarktList[j];
        const std::int64_t x = m.PositionX(), y = m.PositionY();
        // The farthest any cell centre lies along each axis.
        const std::int64_t fx = std::max(Magnitude(x - left), Magnitude(x - right));
        const std::int64_t fy = std::max(Magnitude(y - top), Magnitude(y - bottom));
        if (fx > kernel::kWideReach || fy > kernel::kWideReach) return false;
        if (m.Price < 0 || (m.Price > 0 && m.Price < 0x1p-100)) return false;
        s.marketX[j] = std::int32_t(x);
        s.marketY[j] = std::int32_t(y);
        s.price[j] = m.Price;
        s.priceSingle[j] = SingleOf(m.Price);
        s.wide[j] = fx > kernel::kNarrowReach || fy > kernel::kNarrowReach;
    }
    return true;
}

void RunKernel(const kernel::TJob& job) {
    switch (ActiveFramePath()) {
        case TFramePath::Avx512: kernel::RunAvx512(job); break;
        case TFramePath::Avx2: kernel::RunAvx2(job); break;
        case TFramePath::Portable: kernel::RunPortable(job); break;
    }
}

TRowWriter RowWriter() {
    switch (ActiveFramePath()) {
        case TFramePath::Avx512: return {kernel::FillAvx512, kernel::CopyAvx512};
        case TFramePath::Avx2: return {kernel::FillAvx2, kernel::CopyAvx2};
        case TFramePath::Portable: break;
    }
    return {kernel::FillPortable, kernel::CopyPortable};
}

// The choice of a cell the kernel left open, from its distances, in extended
// precision like the plain way.
std::int32_t ExactChoice(const TWorld& world, const TCell& cell, const double* dist, long double fahrtKost) {
    double best = kernel::kNoCost;
    std::int32_t chosen = cell.ChosenMarkt;
    for (std::size_t j = 0; j < world.MarktList.size(); ++j) {
        const double cost = CostOf(world.MarktList[j]->Price, TransportOf(fahrtKost, dist[j]));
        if (cost < best) {
            best = cost;
            chosen = std::int32_t(j);
        }
    }
    return chosen;
}

// A cell's distance to any point: by the double root where that is exact (see
// steer/frame_kernel.h), by the cell's own extended root otherwise.
std::int64_t DistanceOf(const TCell& cell, std::int32_t x, std::int32_t y) {
    const std::int64_t dx = std::int64_t(x) - cell.PositionX(), dy = std::int64_t(y) - cell.PositionY();
    if (Magnitude(dx) > kernel::kWideReach || Magnitude(dy) > kernel::kWideReach) return cell.DistanceTo(x, y);
    return std::int64_t(std::nearbyint(std::sqrt(double(dx * dx + dy * dy))));
}

}  // namespace

void TWorld::CellsAndChoices(TCanvas& canvas) {
    const std::size_t markets = MarktList.size();
    std::span<TCell> cells = Cells.All();
    const int rows = cells.empty() ? 0 : Cells.Rows(), cols = cells.empty() ? 0 : Cells.Cols();
    auto plainWay = [&] {
        ReferenceRedrawCells(*this, canvas);
        ReferenceAssignCells(*this);
    };
    if (markets == 0 || &canvas != &OffScreen->Canvas() || canvas.Pen.Style != psSolid) return plainWay();
    if (!frame_) frame_ = {new TFrameScratch, [](TFrameScratch* s) { delete s; }};
    TFrameScratch& s = *frame_;
    s.Shape(rows, cols, markets);

    const long double fahrtKost = FahrtKostOf(steering_.FahrtKostPosition());
    kernel::TJob job;
    const bool kernel = fahrtKost >= 0 && !cells.empty() && PrepareMarkets(s, *this);
    if (kernel) {
        job.marketCount = int(markets);
        job.marketX = s.marketX.data();
        job.marketY = s.marketY.data();
        job.price = s.price.data();
        job.priceSingle = s.priceSingle.data();
        job.wide = s.wide.data();
        job.fahrtKost = static_cast<double>(fahrtKost);
        job.cols = cols;
        job.dist = s.dist.data();
        job.chosen = s.chosen.data();
    }
    for (std::size_t j = 0; j < markets; ++j) s.marketColour[j] = MarktList[j]->FillColor();
    std::fill(s.customers.begin(), s.customers.end(), 0);

    // Row by row: size the cells' distances and keep what the frame will change,
    // measure and choose, and write the choices. A cell off the regular grid sends
    // the whole frame the plain way, with the rows done so far put back as they were.
    for (int r = 0; r < rows; ++r) {
        const std::size_t begin = std::size_t(r) * std::size_t(cols), end = begin + std::size_t(cols);
        for (std::size_t i = begin; i < end; ++i) {
            TCell& cell = cells[i];
            if (cell.PositionX() != 8 * int(i - begin) + 4 || cell.PositionY() != 8 * r + 4 || cell.Size() != 5) {
                for (std::size_t k = 0; k < begin; ++k) {
                    cells[k].ChosenMarkt = s.chosenBefore[k];
                    cells[k].SetFillColor(s.colourBefore[k]);
                }
                return plainWay();
            }
            cell.MarktDist.SetLength(markets);
            if (cell.Distance() != std::numeric_limits<std::int32_t>::max())
                cell.SetDistance(std::numeric_limits<std::int32_t>::max());
            s.dist[i] = cell.MarktDist.Data();
            s.chosenBefore[i] = cell.ChosenMarkt;
            s.colourBefore[i] = cell.FillColor();
        }
        if (kernel) {
            job.rowBegin = r;
            job.rowEnd = r + 1;
            RunKernel(job);
        } else {
            for (std::size_t i = begin; i < end; ++i) {
                const TCell& cell = cells[i];
                for (std::size_t j = 0; j < markets; ++j) {
                    const TAgent& m = *MarktList[j];
                    s.dist[i][j] = static_cast<double>(DistanceOf(cell, m.PositionX(), m.PositionY()));
                }
                s.chosen[i] = -1;
            }
        }
        for (std::size_t i = begin; i < end; ++i) {
            TCell& cell = cells[i];
            std::int32_t chosen = s.chosen[i];
            if (chosen < 0) chosen = ExactChoice(*this, cell, s.dist[i], fahrtKost);
            // Most cells keep their market; leaving those untouched keeps their
            // memory clean.
            if (cell.ChosenMarkt != chosen) cell.ChosenMarkt = chosen;
            const TColor colour = s.marketColour[std::size_t(chosen)];
            if (cell.FillColor() != colour) cell.SetFillColor(colour);
            // Neighbours mostly choose alike: four counters keep the additions apart.
            ++s.customers[4 * std::size_t(chosen) + (i & 3)];
        }
    }

    // The next prices.
    const std::int32_t prodKost = ProdKostOf(steering_.ProdKostPosition());
    const double skalenertrag = static_cast<double>(SkalenertragOf(steering_.SkalenPosition()));
    for (std::size_t j = 0; j < markets; ++j) {
        TAgent& m = *MarktList[j];
        m.Customers = 1 + s.customers[4 * j] + s.customers[4 * j + 1] + s.customers[4 * j + 2] + s.customers[4 * j + 3];
        m.CalcPrice(prodKost, skalenertrag);
    }

    // The picture, and the canvas as the plain way leaves it.
    DrawCellSquares(canvas.Surface(), rows, cols, s.colourBefore.data(), RowWriter());
    canvas.Brush.Color = clGreen;
    canvas.Pen.Color = clGreen;
    if (!cells.empty()) {
        canvas.Pen.Width = 1;
        canvas.Pen.Color = clBlack;
        canvas.Brush.Color = s.colourBefore.back();
    }
}

}  // namespace orvalis
