// The inner loop of the fast frame: every cell's distances to every market, and the
// cell's choice where it is certain, on a regular grid (cell (r, c) centred at
// (8c + 4, 8r + 4)). Plain data only, so that the same job can go to code built for
// different processors without sharing anything else with them.
//
// The vector kernels take a run of cells of one row at a time (16 or 8) and go
// through the markets one by one, keeping each cell's least and second least cost.
//
// Distances. Every |dx| and |dy| between a cell and a market handed to the kernel
// is at most kFarReach, for a market not marked far at most kWideReach, and for one
// not marked at all at most kNarrowReach.
// - Narrow markets are measured in 32-bit lanes: S = dx^2 + dy^2 <= 2^29, and n0 =
//   the single-precision root of S, rounded, is within 1 of the nearest whole
//   number n to the exact root (its error is below 2^-8 there). n is the one whole
//   number with n(n - 1) < S <= n(n + 1) (and 0 for S = 0), so one step up or down
//   by that integer test gives n exactly.
// - Wide markets: S is formed exactly in double precision (S <= 2^49), and its
//   correctly rounded double root is rounded to the nearest whole number. The root
//   of an integer S lies at least 1 / (4 (2 sqrt(S) + 1)) from every half-integer, which
//   for S < 2^50 is more than 2^-29 + 2^-40, while the double root errs by at most
//   2^-29: this is n as well.
// The cell's own distance, the extended-precision root held as a double and
// rounded, errs by at most 2^-40 + 2^-29 before the rounding and so is n for every
// S < 2^50: all give the same distance.
// - Far markets (marked 2): S < 2^64 and every root is below 2^32, and the market
//   stands more than kFarNear + 64 outside the span of the cell centres along x or
//   along y, so every point within 64 pixels of a centre along its row is at least
//   kFarNear from it. Here the cell's own distance is not always n: with y = sqrt(S)
//   and 2^k <= y < 2^(k+1), the root rounded to 64 bits, then to a double, is exactly
//   a half-integer h when |y - h| <= w = 2^(k-53) + 2^(k-64) (h, and h +- 2^(k-53) in
//   64 bits, are even in their formats: the ties on the way go to h), and h is then
//   rounded to the even neighbour. A root that near a half-integer occurs from 2^25
//   on (S >= 2^50). Anywhere else the double lies strictly on y's side of every
//   half-integer, and the distance is n. The far root decides it exactly:
//   1. An estimate z with |z - y| < 2^-11. The vector kernels take one root per run
//      of cells, at its middle, and the slope there: over the run (at most 64 pixels
//      either side) the second derivative of the root is at most 1 / kFarNear, which
//      gives 64^2 / (2 kFarNear) = 2^-12 (the vector kernels' runs reach 60 and 28
//      pixels), and the roundings add less than 2^-18.
//   2. If z lies at least 2^-10 from every half-integer, so does y to more than w,
//      and the distance is z rounded. Only about one lane in 500 fails this.
//   3. Otherwise, with p = z - 1/2 rounded and h = p + 1/2 (|y - h| < 1), the integer
//      D = S - p(p + 1), formed exactly modulo 2^64 (|D| < 2^34), gives both answers:
//      y > h exactly when D >= 1, so n is p + 1 there and p elsewhere; and since
//      y - h = (D - 1/4) / (y + h), the root is within w of h exactly when
//      |D - 1/4| <= 2hw = (2p + 1) 2049 2^(k-64). That bound stands for w (y + h) with
//      an error below w |y - h|; in units of 2^(k-64) the two sides differ by an odd
//      number, at least 1, while that error is below 2^(k-64) wherever it could tip
//      the comparison (|y - h| <= 2w, k < 40); farther from h both say no. The bound
//      and D - 1/4 are exact doubles. Where it holds the distance is the even one of
//      p and p + 1.
//   The portable kernel estimates each root by the double root of S rounded to a
//   double (|z - y| < 2^-19) and decides the same way.
//
// Choice. The model's cost is f = RN53(RN64(P + T)) with the transport
// T = RN53(RN64(k d)), k the transport cost per pixel in extended precision. The
// kernels estimate it with fewer bits: with u the unit roundoff of the estimate's
// format, c = RN(P' + RN(k' d)), P' and k' being P and k rounded to that format.
// - P and k are never negative, k is 0 or at least 0.001, and P is 0 or at least
//   2^-100, so every rounding on the way to c or f is exact or errs by at most u
//   (2^-53 and 2^-64 for the model's own) of its result. T and RN(k' d) differ by at
//   most 3.01u of k d, and f lies within a factor 1 +- 7.01u of c (c = f = 0 where
//   P + T = 0).
// - If every other market's c exceeds the least c times 1 + 14.03u, its f exceeds
//   the least market's f, which is then the choice. The kernels test against the
//   least c times a margin 1 + 16u, rounded, which is still above that; where that
//   is below the search's start value, so is the least f.
// - A price beyond the range of single precision gives c = +infinity: never the
//   least below the start value, and its f is above every f that is.
// Double estimates (the portable kernel) have u = 2^-53, single-precision ones
// (the vector kernels, twice the lanes) u = 2^-24. Everything else (near ties,
// nothing safely below the start value) is left to the exact evaluation in extended
// precision. A NaN cost takes no part: it is neither kept as least or second nor
// ever chosen by the model, since it is never below the search's start.
#pragma once

#include <cstddef>
#include <cstdint>

#include "steer/fast/rule.h"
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

constexpr std::int32_t kNarrowReach = 16384;
// Near markets: S = dx^2 + dy^2 < 2^20 for every cell. Then S, dx^2 and dy^2 are
// exact in single precision and the single-precision root y' of S, correctly
// rounded, errs by at most half a unit of 2^-14 (y < 1024), while the exact root
// lies at least 1 / (4 (2 y + 1)) > 2^-13 from every half-integer: y' rounded is n
// without a correction step.
constexpr std::int64_t kNearSquares = std::int64_t(1) << 20;
constexpr std::int32_t kWideReach = rule::kWideReach;
constexpr std::int64_t kFarReach = 3000000000;
constexpr std::int64_t kFarNear = std::int64_t(1) << 23;
// S = dx^2 + dy^2 < 2^64, and every root plus one below 2^32.
static_assert(std::uint64_t(kFarReach) * std::uint64_t(kFarReach) < std::uint64_t(1) << 63);
static_assert(kFarReach * 1415 / 1000 + 2 < std::int64_t(1) << 32);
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
    // 1 for a market beyond kNarrowReach of some cell, 2 for one beyond kWideReach
    // (a far market, as above), 0 for the others.
    const std::uint8_t* wide = nullptr;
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
    // Whether the distances are written past the caches (where they are far more
    // than the caches hold); every dist[i] is then 16-byte aligned, and space
    // (64-byte aligned) holds StreamSpace(marketCount) bytes of the job's own.
    bool stream = false;
    void* space = nullptr;
};

// Runs chosen whole. Over a run of cells of one row (x from x0 to x1, y fixed) the
// root y of each cell's S lies between those of the least and the greatest S of the
// run, and the model's distance d, y held as a double and rounded, within 1/2 +
// 2^-19 of y. The bounds L and U below lie at least 9/16 below and above those
// roots, so L <= d <= U for every cell. They are formed in single precision: the
// differences and S from the market's place rounded, then the root. The cells'
// coordinates are exact; a market's is where below 2^24, and beyond it the market
// stands so far off that each difference errs by at most a factor 1 +- 2^-23, S by
// 1 +- 1.5 2^-22 and the root by 1 +- 2^-22 with its own rounding, which the
// factors 1 -+ 2^-21 outweigh together with the roundings of L and U themselves. The model's cost f and the kernels' estimate c both grow
// with the distance, and the error bound above holds for any real distance, not
// only whole ones: if every other market's c at its L exceeds market j's c at its
// U times the margin, and that is below the search's start, j's f is the least in
// every cell of the run and below the start. Every cell's own test would have found
// the same (its estimates lie between the bounds). Where no market is so certain, a
// market whose c at its L exceeds the least c at U times the margin lies above the
// margin of every cell's least estimate: it is never a cell's least, and as a
// cell's second it leaves its test certain, as any other above the margin would;
// the cells' tests need only the others. A NaN cost takes no part, as above. Up to
// kDecideMarkets markets.
constexpr int kDecideMarkets = 64;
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
// from the cells' own by double estimates, the AVX2 one from the single-precision
// ones as RunAvx2 chooses (so with the same results).
void ChooseKnownPortable(const TJob& job);
void ChooseKnownAvx2(const TJob& job);

// The nearest whole number to the square root of S, 0 <= S <= 2^29, as narrow
// markets are measured (the portable kernel's code).
std::int32_t NarrowRoot(std::int32_t S);
// The distance to a far market, |dx| and |dy| at most kFarReach, as the model
// measures it (the portable kernel's code).
std::uint32_t FarRoot(std::uint32_t dx, std::uint32_t dy);
// The same from an estimate z of the root, |z - sqrt(S)| < 2^-11, where z lies near
// a half-integer (step 3 above).
std::uint32_t FarRootNearHalf(double z, std::uint64_t S);
// The largest distance of an estimate from a half-integer that step 2 leaves to it.
constexpr double kFarUnsure = 0.5 - 0x1p-10;

// The margins: 1 + 16u, for double and for single-precision estimates.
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
