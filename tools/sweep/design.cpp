/*
 * Generates the points of a design in unit coordinates and maps these to integer positions.
 * MakeUnitDesign stores k coordinates per point, point after point, and the analysis depends on
 * the order of the points within a Sobol or Morris block. A coordinate is a fraction of 2^64 for
 * Lhs and Sobol but a grid level for Morris, so UnitValue and PositionOf need the plan that
 * produced it.
 */
#include "tools/sweep/design.h"

#include <boost/random/sobol.hpp>

#include <algorithm>
#include <cmath>
#include <numeric>

#include "tools/sweep/draw.h"

namespace orvalis::sweep {

namespace {

using u128 = unsigned __int128;

// In the order of TDesignKind's values, which index this table and are cast back from it.
constexpr const char* kNames[] = {"factorial", "lhs", "sobol", "morris"};

// The points of 0 ... n - 1 in an order drawn by Fisher and Yates' shuffle.
std::vector<std::uint64_t> Shuffled(std::uint64_t n, TDraw& draw) {
    std::vector<std::uint64_t> order(n);
    std::iota(order.begin(), order.end(), std::uint64_t(0));
    // The test precedes the decrement, so i runs from n - 1 down to 1, and n of 0 or 1 draws
    // nothing.
    for (std::uint64_t i = n; i-- > 1;) std::swap(order[i], order[draw.Below(i + 1)]);
    return order;
}

// The first fraction of 2^64 in stratum s of n: ceil(s 2^64 / n).
u128 StratumStart(u128 s, u128 n) { return ((s << 64) + n - 1) / n; }

TUnitDesign Lhs(std::int64_t n, int k, std::uint64_t seed) {
    TUnitDesign d{k, std::vector<std::uint64_t>(std::size_t(n) * std::size_t(k))};
    TDraw draw(seed);
    for (int dim = 0; dim < k; ++dim) {
        // A new shuffle for each dimension puts exactly one point in each of its n strata and
        // pairs the dimensions at random.
        const std::vector<std::uint64_t> strata = Shuffled(std::uint64_t(n), draw);
        for (std::int64_t j = 0; j < n; ++j) {
            const u128 lo = StratumStart(strata[std::size_t(j)], u128(n));
            const u128 width = StratumStart(strata[std::size_t(j)] + 1, u128(n)) - lo;
            // The high half of draw times width is below width, so the point stays in its stratum:
            // for n = 4, stratum 1 runs from 2^62 up to but not including 2^63.
            d.Coords[std::size_t(j * k + dim)] = std::uint64_t(lo + ((u128(draw.Next()) * width) >> 64));
        }
    }
    return d;
}

TUnitDesign Sobol(std::int64_t n, int k) {
    TUnitDesign d{k, {}};
    d.Coords.reserve(std::size_t(n) * std::size_t(k + 2) * std::size_t(k));
    // Boost's first vector is point 1 of the sequence: point 0, all zeros, is left out.
    boost::random::sobol_engine<std::uint32_t, 32, boost::random::default_sobol_table> sequence(
        static_cast<std::size_t>(2 * k));
    std::vector<std::uint64_t> a(static_cast<std::size_t>(k)), b(a);
    for (std::int64_t j = 0; j < n; ++j) {
        // Each call gives one coordinate, and 2k calls make one point of the sequence: a must take
        // the first k and b the rest. The shift turns a 32-bit fraction into one of 2^64.
        for (auto& x : a) x = std::uint64_t(sequence()) << 32;
        for (auto& x : b) x = std::uint64_t(sequence()) << 32;
        d.Coords.insert(d.Coords.end(), a.begin(), a.end());
        for (int i = 0; i < k; ++i) {
            std::vector<std::uint64_t> ab = a;
            ab[std::size_t(i)] = b[std::size_t(i)];
            d.Coords.insert(d.Coords.end(), ab.begin(), ab.end());
        }
        d.Coords.insert(d.Coords.end(), b.begin(), b.end());
    }
    return d;
}

TUnitDesign Morris(std::int64_t r, int k, std::int64_t levels, std::uint64_t seed) {
    TUnitDesign d{k, {}};
    d.Coords.reserve(std::size_t(r) * std::size_t(k + 1) * std::size_t(k));
    const std::uint64_t half = std::uint64_t(levels) / 2;  // the step p / (2 (p - 1)) in grid levels
    TDraw draw(seed);
    for (std::int64_t t = 0; t < r; ++t) {
        std::vector<std::uint64_t> low(static_cast<std::size_t>(k)), x(low);
        // With 4 levels half is 2: low is 0 or 1 and low + half is 2 or 3, so both ends of a move
        // lie on the grid.
        for (auto& l : low) l = draw.Below(half);
        for (int i = 0; i < k; ++i) x[std::size_t(i)] = low[std::size_t(i)] + (draw.Below(2) ? half : 0);
        const std::vector<std::uint64_t> order = Shuffled(std::uint64_t(k), draw);
        d.Coords.insert(d.Coords.end(), x.begin(), x.end());
        for (const std::uint64_t i : order) {
            // Each coordinate switches once between its two levels, which gives the k + 1 points
            // of a trajectory.
            x[i] = x[i] == low[i] ? low[i] + half : low[i];
            d.Coords.insert(d.Coords.end(), x.begin(), x.end());
        }
    }
    return d;
}

}  // namespace

const char* DesignName(TDesignKind kind) { return kNames[int(kind)]; }

bool DesignKindOf(const std::string& name, TDesignKind& kind) {
    for (int i = 0; i < 4; ++i)
        if (name == kNames[i]) {
            kind = TDesignKind(i);
            return true;
        }
    return false;
}

std::int64_t DesignPointCount(const TDesignPlan& plan, int k, std::int64_t limit) {
    const std::int64_t per = plan.Kind == TDesignKind::Sobol ? k + 2 : plan.Kind == TDesignKind::Morris ? k + 1 : 1;
    // Dividing first avoids overflow in the product: with limit 10 and 5 points per sample, 3
    // samples exceed 11 / 5 = 2 and return 11, meaning too many.
    if (plan.Samples > (limit + 1) / per) return limit + 1;
    return std::min(plan.Samples * per, limit + 1);
}

TUnitDesign MakeUnitDesign(const TDesignPlan& plan, int k) {
    switch (plan.Kind) {
        case TDesignKind::Lhs: return Lhs(plan.Samples, k, plan.Seed);
        case TDesignKind::Sobol: return Sobol(plan.Samples, k);
        case TDesignKind::Morris: return Morris(plan.Samples, k, plan.Levels, plan.Seed);
        default: return {k, {}};
    }
}

double UnitValue(const TDesignPlan& plan, std::uint64_t coord) {
    if (plan.Kind == TDesignKind::Morris) return double(coord) / double(plan.Levels - 1);
    // Keeping the top 53 bits makes the conversion exact and the result less than 1; the full 64
    // bits could round up to 1.
    return std::ldexp(double(coord >> 11), -53);
}

std::int64_t PositionOf(const TDesignPlan& plan, std::uint64_t coord, std::int64_t min, std::int64_t max) {
    const u128 span = u128(max - min) + 1;
    // The top level would land one past max, hence the cap: for 0 to 9 and 4 levels the positions
    // are 0, 3, 6 and 9 instead of 10.
    if (plan.Kind == TDesignKind::Morris)
        return min + std::int64_t(std::min(u128(coord) * span / u128(plan.Levels - 1), span - 1));
    // The coordinate is below 2^64, so the offset is below span: for 0 to 9, a coordinate of 2^63
    // gives 5.
    return min + std::int64_t((u128(coord) * span) >> 64);
}

}  // namespace orvalis::sweep
