// The model's rule, written once: a cell's cost of a market (its price plus the
// transport cost per pixel times the distance), the distance, and the choice (the
// cheapest market below the search's start, ties to the lowest index). The
// reference frame, every exact step of the fast frame and the readout's hover line
// take them from here; the
// kernels' cheaper estimates of the cost and their margins stand beside them, with
// the reasons in steer/fast/EXACTNESS.md (cited as [E n]).
//
// Plain arithmetic only, of internal linkage: the kernels built for newer
// processors include it too, and nothing they compile here may stand in for the
// code of the others.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>

#include "steer/settings.h"

namespace orvalis::rule {

// Where a cell's search for its cheapest market starts.
inline constexpr double kSearchStart = orvalis::kSearchStart;

// Transport as the model forms it: the factor (extended) times the distance held
// as a Double, in extended precision, stored as a Double.
[[gnu::always_inline]] static inline double Transport(long double fahrtKost, double distance) {
    return static_cast<double>(fahrtKost * static_cast<long double>(distance));
}

// Cost as the model forms it: price plus transport in extended precision, stored.
[[gnu::always_inline]] static inline double Cost(double price, long double fahrtKost, double distance) {
    return static_cast<double>(price + static_cast<long double>(Transport(fahrtKost, distance)));
}

// The choice among count markets, cost(j) being market j's: the first of the least
// costs below the search's start; where none is below it, before (what the cell
// had). A NaN cost is never below anything, so never chosen.
template <class TCostOf>
[[gnu::always_inline]] static inline std::int32_t Cheapest(std::size_t count, std::int32_t before, TCostOf cost) {
    double best = kSearchStart;
    std::int32_t chosen = before;
    for (std::size_t j = 0; j < count; ++j) {
        const double c = cost(j);
        if (c < best) {
            best = c;
            chosen = std::int32_t(j);
        }
    }
    return chosen;
}

// The distance. The model's is the cell's own (TCell::DistanceTo): the root of
// dx^2 + dy^2 in extended precision, held as a Double, rounded half to even.
// Within kWideReach along both axes it is the correctly rounded double root of the
// exact double dx^2 + dy^2, rounded to the nearest whole number [E 3].
inline constexpr std::int32_t kWideReach = std::int32_t(1) << 24;
[[gnu::always_inline]] static inline std::int64_t Magnitude(std::int64_t v) { return v < 0 ? -v : v; }
template <class TCell>
static inline std::int64_t DistanceOf(const TCell& cell, std::int32_t x, std::int32_t y) {
    const std::int64_t dx = std::int64_t(x) - cell.PositionX(), dy = std::int64_t(y) - cell.PositionY();
    if (Magnitude(dx) > kWideReach || Magnitude(dy) > kWideReach) return cell.DistanceTo(x, y);
    return std::int64_t(std::nearbyint(std::sqrt(double(dx * dx + dy * dy))));
}

// The estimates. With P' and k' the price and the factor rounded to the estimate's
// format, c = RN(P' + RN(k' d)); f lies within a factor 1 +- 7.01u of c [E 6], so a
// least c whose margin 1 + 16u (rounded) stays below every other c and below the
// start value is the model's choice [E 7].
// Double estimates (u = 2^-53), as the portable kernel and the open cells take them.
inline constexpr double kMargin = 1.0 + 0x1p-49;
[[gnu::always_inline]] static inline double EstimateDouble(double price, double fahrtKost, double distance) {
    return price + fahrtKost * distance;
}
// Whether the least double estimate is certainly the choice, second being the next.
[[gnu::always_inline]] static inline bool CertainDouble(double least, double second) {
    const double bound = least * kMargin;
    return bound < kSearchStart && second > bound;
}
// Single-precision estimates (u = 2^-24), as the vector kernels take them.
inline constexpr float kMarginFloat = 1.0f + 0x1p-20f;
// The largest float not above the search's start value [E 7].
inline constexpr float kSearchStartFloat = 214748352.0f;
static_assert(double(kSearchStartFloat) <= kSearchStart && double(kSearchStartFloat) + 16 > kSearchStart);
[[gnu::always_inline]] static inline float EstimateSingle(float price, float fahrtKost, float distance) {
    return price + fahrtKost * distance;
}

}  // namespace orvalis::rule
