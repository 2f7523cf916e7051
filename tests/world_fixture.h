// Helpers shared by the world's tests: a world on plain steering, started afresh from
// the generator's first state, and a snapshot of everything a frame can change.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/rtl.h"
#include "steer/run.h"
#include "steer/world.h"

namespace orvalis::testing {

inline std::uint64_t Bits(double d) {
    std::uint64_t u;
    std::memcpy(&u, &d, sizeof u);
    return u;
}

struct WorldSnapshot {
    struct Market {
        std::int32_t x, y, customers, number;
        std::uint64_t stepX, stepY, price;
        TColor fill;
        bool operator==(const Market&) const = default;
    };
    struct Cell {
        std::int32_t chosen, distance;
        TColor fill;
        std::vector<double> dist;
        bool operator==(const Cell&) const = default;
    };
    std::vector<Market> markets;
    std::vector<Cell> cells;
    std::vector<TPixel> offScreen, picture;
    std::uint32_t randSeed = 0;
    bool operator==(const WorldSnapshot&) const = default;
};

inline std::vector<TPixel> PixelsOf(const TBitmap& b) {
    return {b.Bits(), b.Bits() + std::size_t(b.Width()) * std::size_t(b.Height())};
}

inline WorldSnapshot Snapshot(TWorld& w) {
    WorldSnapshot s;
    for (const auto& m : w.MarktList)
        s.markets.push_back({m->PositionX(), m->PositionY(), m->Customers, m->Number(), Bits(m->StepX()),
                             Bits(m->StepY()), Bits(m->Price), m->FillColor()});
    for (const TCell& c : w.Cells().All()) {
        WorldSnapshot::Cell cs{c.ChosenMarkt, c.Distance(), c.FillColor(), {}};
        for (std::size_t i = 0; i < c.MarktDist.Length(); ++i) cs.dist.push_back(c.MarktDist[i]);
        s.cells.push_back(std::move(cs));
    }
    s.offScreen = PixelsOf(*w.OffScreen);
    // Reading the picture makes it where it is left unmade.
    if (w.Steering().ImagePaint().Painted()) s.picture = PixelsOf(w.Steering().ImagePaint().Picture());
    s.randSeed = RandSeed;
    return s;
}

// The same of a run's world, with the run's random state.
inline WorldSnapshot Snapshot(TRun& run) {
    WorldSnapshot s = Snapshot(run.World());
    s.randSeed = run.RandomState();
    return s;
}

// A world on its own steering, set up from the generator's first state.
struct FreshWorld {
    explicit FreshWorld(int width = kPictureWidth, int height = kPictureHeight, int markets = kDefaultMarketCount)
        : steering(width, height), world(steering, markets) {
        RandSeed = 0;
        world.FormCreate();
    }
    void Frames(int n) {
        bool done = true;
        for (int i = 0; i < n; ++i) world.ApplicationEvents1Idle(done);
    }
    TFixedSteering steering;
    TWorld world;
};

// The distance rounded to the nearest whole number, from exact integer roots.
inline std::int64_t NearestDistance(std::int64_t dx, std::int64_t dy) {
    const unsigned __int128 s = (unsigned __int128)(__int128(dx) * dx) + (unsigned __int128)(__int128(dy) * dy);
    // floor of the root by bisection, then the nearer neighbour: (n + 1/2)^2 = n^2 + n + 1/4.
    unsigned __int128 lo = 0, hi = (unsigned __int128)1 << 33;
    while (hi - lo > 1) {
        const unsigned __int128 mid = (lo + hi) / 2;
        (mid * mid <= s ? lo : hi) = mid;
    }
    return std::int64_t(s - lo * lo > lo ? lo + 1 : lo);
}

}  // namespace orvalis::testing
