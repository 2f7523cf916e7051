// The inner loop of the fast frame: every cell's distances to every market, and the
// cell's choice where it is certain, on the regular grid. Plain data only, so that
// the same job can go to code built for different processors without sharing
// anything else with them.
//
// The vector kernels (one body, kernel_body.h, over a lane layer per instruction
// set) take a run of cells of one row at a time (16 or 8) and go through the
// markets one by one, keeping each cell's least and second least cost.
// Why their cheaper arithmetic gives the model's results is set out claim by claim
// in steer/fast/EXACTNESS.md, cited here as [E n]: the distances of narrow, near,
// wide and far markets [E 1-4], the estimates and their margins [E 6-8], and the
// bounds of runs chosen whole [E 9-10].
#pragma once

#include <cstddef>
#include <cstdint>

#include "steer/rule.h"
#include "steer/settings.h"

namespace orvalis::kernel {

// The grid the kernels measure from: cell (r, c) centred at (GridCentre(c),
// GridCentre(r)). A vector kernel's run of up to 16 cells has its middle on a whole
// pixel, and every cell of it lies within 64 pixels of that middle along the row
// [E 4.1].
using orvalis::GridCentre;
inline constexpr int kMaxRunCells = 16;
static_assert(kGridSpacing % 2 == 0, "a run's middle lies on a whole pixel");
static_assert(kGridSpacing * (kMaxRunCells - 1) / 2 <= 64, "every cell of a run within 64 pixels of its middle");
static_assert(GridCentre(0) > 0 && kGridSpacing > 0, "the centres grow from a positive first one");

// Narrow markets: |dx|, |dy| at most this, measured in 32-bit lanes [E 1].
constexpr std::int32_t kNarrowReach = 16384;
// Near markets: S = dx^2 + dy^2 below this for every cell, measured by the single
// root rounded without a correction step [E 2].
constexpr std::int64_t kNearSquares = std::int64_t(1) << 20;
// Wide markets: the double root [E 3]; far ones beyond, up to kFarReach, standing
// more than kFarNear + 64 outside the cell centres' span [E 4].
constexpr std::int32_t kWideReach = rule::kWideReach;
constexpr std::int64_t kFarReach = 3000000000;
constexpr std::int64_t kFarNear = std::int64_t(1) << 23;
// A far market lies beyond kWideReach of the farthest cell centre along an axis, so
// more than kWideReach - kPictureSideMax outside the centres' span there: on every
// picture the tools allow, farther than kFarNear + 64 [E 4.1].
static_assert(kWideReach - kPictureSideMax > kFarNear + 64);
// S = dx^2 + dy^2 < 2^64, and every root plus one below 2^32.
static_assert(std::uint64_t(kFarReach) * std::uint64_t(kFarReach) < std::uint64_t(1) << 63);
static_assert(kFarReach * 1415 / 1000 + 2 < std::int64_t(1) << 32);
// A narrow S fits a 32-bit lane, with room for the integer test n(n + 1) [E 1].
static_assert(2 * std::int64_t(kNarrowReach) * kNarrowReach <= std::int64_t(1) << 29);
static_assert(kNearSquares <= 2 * std::int64_t(kNarrowReach) * kNarrowReach);
// How a market's distances are measured: within kNarrowReach of every cell along
// both axes, within kWideReach, or beyond it (a far market, as above).
enum class TMarketKind : std::uint8_t { Narrow, Wide, Far };

// The start value of every cell's search for the cheapest market.
constexpr double kNoCost = rule::kSearchStart;

struct TJob {
    // Markets 0 .. marketCount - 1, with prices 0, at least 2^-100, or NaN.
    int marketCount = 0;
    const std::int32_t* marketX = nullptr;
    const std::int32_t* marketY = nullptr;
    const double* price = nullptr;
    // The prices rounded to single precision (+infinity beyond its range).
    const float* priceSingle = nullptr;
    // Each market's kind.
    const TMarketKind* kind = nullptr;
    // 1 for a market with S below kNearSquares for every cell, 0 for the others
    // (none where null); kernels that do not read it measure these as narrow ones.
    const std::uint8_t* near = nullptr;
    // The transport cost per pixel rounded to a double: 0 or at least 0.001.
    double fahrtKost = 0;

    // The grid, and the rows this job covers.
    int cols = 0;
    int rowBegin = 0;
    int rowEnd = 0;
    // Per cell of the grid, row by row: where its marketCount distances go, and
    // the chosen market or -1 where the choice is left to the exact evaluation.
    double* const* dist = nullptr;
    std::int32_t* chosen = nullptr;
    // Where the markets stood still since the distances were measured: every row's
    // distances in single precision, market by market, at known[(row * marketCount +
    // j) * knownStride + col] (knownStride at least cols; the lanes past a row's end
    // hold its last cell's). The choosing kernels read these, and the cells' own in
    // dist where they leave a cell open, and write chosen alone.
    const float* known = nullptr;
    std::size_t knownStride = 0;
    // Where nothing needs the cells' distances: a kernel that bounds the costs over
    // a run of cells ("Runs chosen whole") may leave every distance unwritten,
    // choosing whole runs where the bounds make it certain, and elsewhere measuring
    // only the markets that may be the choice. The cells it leaves open need theirs
    // measured before the exact evaluation.
    bool decide = false;
    // Where given (with decide), per row of the grid: a kernel that chooses a row
    // whole by the row's bounds sets the row's entry to that market; it leaves the
    // entries of the other rows as they are.
    std::int32_t* rowMarket = nullptr;
    // Whether the distances are written past the caches (where they are far more
    // than the caches hold); every dist[i] is then 16-byte aligned, and space
    // (64-byte aligned) holds StreamSpace(marketCount) bytes of the job's own.
    bool stream = false;
    void* space = nullptr;
};

// Runs chosen whole: bounds L and U of every cell's distance over a run of cells
// of one row, formed in single precision, and the costs at them [E 9]; a run goes
// whole to the one market whose cost at U, times the margin, stays below every other
// market's at L and below the start, and otherwise only the markets below that are
// measured for its cells [E 10]. Up to kDecideMarkets markets: every count the
// tools allow.
constexpr int kDecideMarkets = 128;
static_assert(kMarketsMax <= kDecideMarkets && kDecideMarkets % 64 == 0);

// A set of markets below kDecideMarkets, bit j of word j / 64 for market j.
struct TMarketSet {
    static constexpr int kWords = kDecideMarkets / 64;
    std::uint64_t word[kWords] = {};

    // Bits for markets first, first + 1, ...: first a multiple of the bits' width.
    void Add(int first, std::uint64_t bits) { word[first / 64] |= bits << (first % 64); }
    // The markets 0 .. count - 1.
    static TMarketSet Below(int count) {
        TMarketSet s;
        for (int w = 0; w < kWords; ++w) {
            const int n = count - 64 * w;
            s.word[w] = n >= 64 ? ~std::uint64_t(0) : n <= 0 ? 0 : (std::uint64_t(1) << n) - 1;
        }
        return s;
    }
    void Keep(const TMarketSet& o) {
        for (int w = 0; w < kWords; ++w) word[w] &= o.word[w];
    }
    int Count() const {
        int n = 0;
        for (const std::uint64_t b : word) n += __builtin_popcountll(b);
        return n;
    }
    // The least market of the set, taken out of it; -1 where it is empty.
    int TakeFirst() {
        for (int w = 0; w < kWords; ++w) {
            if (word[w] == 0) continue;
            const int j = 64 * w + __builtin_ctzll(word[w]);
            word[w] &= word[w] - 1;
            return j;
        }
        return -1;
    }
};
constexpr float kBoundShrink = 1.0f - 0x1p-21f, kBoundGrow = 1.0f + 0x1p-21f, kBoundReach = 0.5625f;

// The market count rounded up to whole blocks of sixteen, and the bytes of working
// space a streaming job needs.
constexpr std::size_t StreamPadding(int markets) { return std::size_t((markets + 15) / 16) * 16; }
constexpr std::size_t StreamSpace(int markets) { return StreamPadding(markets) * (16 * 4 + 8); }

// Each fills dist and chosen for the job's rows.
void RunPortable(const TJob& job);
void RunAvx2(const TJob& job);
void RunAvx512(const TJob& job);
// Each fills chosen for the job's rows from the distances known: the portable one
// from the cells' own by double estimates, the vector ones from the single-precision
// ones as their Run chooses (so with the same results).
void ChooseKnownPortable(const TJob& job);
void ChooseKnownAvx2(const TJob& job);
void ChooseKnownAvx512(const TJob& job);

// The nearest whole number to the square root of S, 0 <= S <= 2^29, as narrow
// markets are measured (the portable kernel's code).
std::int32_t NarrowRoot(std::int32_t S);
// The distance to a far market, |dx| and |dy| at most kFarReach, as the model
// measures it (the portable kernel's code).
std::uint32_t FarRoot(std::uint32_t dx, std::uint32_t dy);
// The same from an estimate z of the root, |z - sqrt(S)| < 2^-11, where z lies near
// a half-integer [E 4.3].
std::uint32_t FarRootNearHalf(double z, std::uint64_t S);
// The largest distance of an estimate from a whole number that is sure [E 4.2].
constexpr double kFarUnsure = 0.5 - 0x1p-10;

// The margins: 1 + 16u, for double and for single-precision estimates [E 7].
constexpr double kMargin = rule::kMargin;
constexpr float kMarginFloat = rule::kMarginFloat;
// The largest float not above the search's start value.
constexpr float kNoCostFloat = rule::kSearchStartFloat;

// Whether the market with the least double estimate is certainly the choice.
[[gnu::always_inline]] static inline bool Certain(double least, double second) {
    return rule::CertainDouble(least, second);
}

// One cell's choice from its distances by double estimates, as the portable kernel
// makes it: the market where it is certain, -1 elsewhere. For cells that single-
// precision estimates leave open, which far markets with prices close together do:
// the transport then dwarfs the prices' difference.
std::int32_t ChooseByDoubles(const TJob& job, const double* dist);

// The pixel writers of the drawing, one set per kernel: p[0 .. n) := value, and
// to[0 .. n) := from[0 .. n) for rows that do not overlap.
void FillPortable(std::uint32_t* p, std::size_t n, std::uint32_t value);
void FillAvx2(std::uint32_t* p, std::size_t n, std::uint32_t value);
void FillAvx512(std::uint32_t* p, std::size_t n, std::uint32_t value);
void CopyPortable(std::uint32_t* to, const std::uint32_t* from, std::size_t n);
void CopyAvx2(std::uint32_t* to, const std::uint32_t* from, std::size_t n);
void CopyAvx512(std::uint32_t* to, const std::uint32_t* from, std::size_t n);
// The copy with stores past the caches, for rows the frame does not read again; the
// frame fences them (Fence) before anything else reads them.
void StreamCopyAvx512(std::uint32_t* to, const std::uint32_t* from, std::size_t n);
void Fence();

}  // namespace orvalis::kernel
