// The fast frame against the reference frame: worlds run in lockstep, one by the
// reference frame and others by the fast frame on one kernel (each kernel is a test
// of its own, skipped where the processor lacks it), and after every frame
// everything a frame can change must be equal bit for bit. Each frame's way
// (kernel, exact, reference; cells left open) is recorded, so that a test whose
// fast frames fell back to the reference way fails instead of passing unseen.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <emmintrin.h>
#include <functional>
#include <limits>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "platform/rtl.h"
#include "steer/fast/frame_draw.h"
#include "steer/fast/frame_fast.h"
#include "steer/fast/frame_kernel.h"
#include "steer/fast/kernel_bounds.h"
#include "steer/rule.h"
#include "steer/frame_reference.h"
#include "steer/readout.h"
#include "steer/state.h"
#include "world_fixture.h"

namespace orvalis {
namespace {

using testing::Snapshot;
using testing::WorldSnapshot;

// Where two snapshots first differ, in words; empty when they are equal.
std::string FirstDifference(const WorldSnapshot& want, const WorldSnapshot& got) {
    std::ostringstream out;
    if (want.randSeed != got.randSeed) return "random state";
    if (want.markets.size() != got.markets.size()) return "market count";
    for (std::size_t i = 0; i < want.markets.size(); ++i)
        if (!(want.markets[i] == got.markets[i])) return (out << "market " << i, out.str());
    if (want.cells.size() != got.cells.size()) return "cell count";
    for (std::size_t i = 0; i < want.cells.size(); ++i) {
        const auto &a = want.cells[i], &b = got.cells[i];
        if (a.chosen != b.chosen) return (out << "cell " << i << " chose " << b.chosen << ", not " << a.chosen, out.str());
        if (!(a == b)) return (out << "cell " << i, out.str());
    }
    for (const auto& [name, a, b] : {std::tuple{"off-screen pixel ", &want.offScreen, &got.offScreen},
                                     std::tuple{"picture pixel ", &want.picture, &got.picture}}) {
        if (a->size() != b->size()) return std::string(name) + "count";
        for (std::size_t i = 0; i < a->size(); ++i)
            if ((*a)[i] != (*b)[i]) return (out << name << i, out.str());
    }
    return {};
}

struct TCanvasState {
    TColor pen, brush;
    int width;
    TPenStyle style;
    bool operator==(const TCanvasState&) const = default;
};

TCanvasState StateOf(const TCanvas& c) { return {c.Pen.Color, c.Brush.Color, c.Pen.Width, c.Pen.Style}; }

// What a world that paints on request holds between requests: no pixels, no distances.
WorldSnapshot WithoutPicture(WorldSnapshot s) {
    s.offScreen.clear();
    s.picture.clear();
    for (auto& cell : s.cells) cell.dist.clear();
    return s;
}

std::string NameOf(const TFastFrameOptions& v, const TWorld& w) {
    return std::string(FramePathName(v.Path)) + (v.Threads == TFrameThreads::Two ? ", two threads" : "") +
           (v.Streaming == TFrameStreaming::On ? ", streaming" : "") +
           (w.Painting == TPainting::OnRequest ? ", painting on request" : "");
}

// The kernel of the present test.
TFramePath gPath = TFramePath::Portable;

// Worlds of one shape started alike: the first runs the reference frame, the
// others the fast frame on the test's kernel, with one thread, with two threads
// and streaming distances, and on two threads painting on request (its picture
// painted and its distances written every third frame, and compared then). Each
// world keeps its own random state.
class TLockstep {
public:
    TLockstep(int width, int height, int markets) {
        runs_.push_back(std::make_unique<TRun>(width, height, markets, false, TFastFrameOptions{}));
        for (const auto& [threads, streaming] : {std::pair{TFrameThreads::One, TFrameStreaming::Off},
                                                 std::pair{TFrameThreads::Two, TFrameStreaming::On}})
            runs_.push_back(
                std::make_unique<TRun>(width, height, markets, true, TFastFrameOptions{gPath, threads, streaming}));
        runs_.push_back(std::make_unique<TRun>(width, height, markets, true,
                                               TFastFrameOptions{gPath, TFrameThreads::Two, TFrameStreaming::Off}));
        runs_.back()->world.Painting = TPainting::OnRequest;
    }

    // Changes every world alike, between frames.
    void Each(const std::function<void(TFixedSteering&, TWorld&)>& change) {
        for (auto& r : runs_) change(r->steering, r->world);
    }

    // One frame in every world; false, with a failure, where the fast frames part
    // from the reference one.
    bool Frame(int frame) {
        WorldSnapshot want;
        TCanvasState wantCanvas{};
        for (std::size_t i = 0; i < runs_.size(); ++i) {
            TRun& r = *runs_[i];
            RandSeed = r.seed;
            bool done = false;
            if (r.fast) {
                const bool paused = r.world.Paused != 0;
                r.world.ApplicationEvents1Idle(done);
                if (i == 1 && !paused) ways_.push_back({frame, r.world.FastFrame().LastWay()});
                if (i + 1 == runs_.size() && !paused) owedWays_.push_back({frame, r.world.FastFrame().LastWay()});
            } else {
                ReferenceFrame(r.world, done);
            }
            r.seed = RandSeed;
            const bool onRequest = r.world.Painting == TPainting::OnRequest, asked = frame % 3 == 0;
            if (onRequest && asked) r.world.PaintPicture(), r.world.WriteDistances();
            const TCanvasState canvas = StateOf(r.world.OffScreen->Canvas());
            if (i == 0) {
                want = Snapshot(r.world);
                wantCanvas = canvas;
                continue;
            }
            const std::string diff = FirstDifference(onRequest && !asked ? WithoutPicture(want) : want,
                                                     onRequest && !asked ? WithoutPicture(Snapshot(r.world))
                                                                         : Snapshot(r.world));
            if (!diff.empty() || (!(canvas == wantCanvas) && (!onRequest || asked))) {
                ADD_FAILURE() << NameOf(r.variant, r.world) << ", frame " << frame << ": "
                              << (diff.empty() ? "canvas state" : diff);
                return false;
            }
        }
        return true;
    }

    // frames frames, with change(frame, steering, world) applied before each.
    void Run(int frames, const std::function<void(int, TFixedSteering&, TWorld&)>& change = {}) {
        for (int f = 1; f <= frames; ++f) {
            if (change)
                Each([&](TFixedSteering& s, TWorld& w) { change(f, s, w); });
            if (!Frame(f)) return;
        }
    }

    TWorld& Reference() { return runs_[0]->world; }

    // The ways the frames of the first fast world went, paused frames left out.
    struct TStep {
        int frame;
        TFrameWay way;
    };
    const std::vector<TStep>& Ways() const { return ways_; }
    // The same of the world that paints on request (and so owes the distances).
    const std::vector<TStep>& OwedWays() const { return owedWays_; }
    // Whether every frame went the route given; a failure names the first that did not.
    bool AllWent(TFrameWay::TRoute route) const {
        for (const TStep& s : ways_) {
            if (s.way.Route == route) continue;
            ADD_FAILURE() << "frame " << s.frame << " went route " << int(s.way.Route) << " ("
                          << FastConditionName(s.way.Failed) << "), not " << int(route);
            return false;
        }
        return !ways_.empty();
    }

private:
    struct TRun {
        TRun(int width, int height, int markets, bool isFast, TFastFrameOptions v)
            : steering(width, height), world(steering, markets), fast(isFast), variant(v) {
            EXPECT_TRUE(world.FastFrame().SetOptions(v));
            RandSeed = 0;
            world.FormCreate();
            seed = RandSeed;
        }
        TFixedSteering steering;
        TWorld world;
        bool fast;
        TFastFrameOptions variant;
        std::uint32_t seed = 0;
    };
    std::vector<std::unique_ptr<TRun>> runs_;
    std::vector<TStep> ways_, owedWays_;
};

// Each lockstep test runs once per kernel; a kernel this processor lacks is
// reported as skipped.
class FastFrame : public ::testing::TestWithParam<TFramePath> {
protected:
    void SetUp() override {
        if (!FramePathSupported(GetParam())) GTEST_SKIP() << "this processor lacks " << FramePathName(GetParam());
        gPath = GetParam();
    }
};

// Frames from one change of a run to the next. The sanitizer build is slow and
// runs the same changes closer together.
#if defined(__SANITIZE_ADDRESS__)
constexpr int kSpan = 1;
#else
constexpr int kSpan = 4;
#endif

TEST_P(FastFrame, MatchesTheReferenceFrameWithMovementAndEveryControlMoved) {
    TLockstep run(kPictureWidth, kPictureHeight, kDefaultMarketCount);
    run.Run(60 * kSpan, [](int f, TFixedSteering& s, TWorld& w) {
        const int e = f / kSpan;
        s.Move = e > 3 && e % 25 < 20;
        w.Paused = e == 16 && f % kSpan == 0;
        if (f % kSpan != 0) return;
        if (e % 4 == 0) s.FahrtKost = 1 + e * 7 % 100;
        if (e % 4 == 1) s.Skalen = e * 11 % 151;
        if (e % 4 == 2) s.ProdKost = 1 + e * 13 % 1000;
        if (e == 33) s.FahrtKost = 100, s.Skalen = 150, s.ProdKost = 1000;
        if (e == 43) s.FahrtKost = 1, s.Skalen = 0, s.ProdKost = 1;
    });
    EXPECT_TRUE(run.AllWent(TFrameWay::TRoute::Kernel));
}

TEST_P(FastFrame, ChoosesFromTheDistancesKeptWhileTheMarketsStandStill) {
    TLockstep run(kPictureWidth, kPictureHeight, kDefaultMarketCount);
    run.Run(32, [](int f, TFixedSteering& s, TWorld& w) {
        s.Move = f == 12 || f == 24;
        if (f == 5) s.FahrtKost = 70;
        if (f == 6) s.Skalen = 150, s.ProdKost = 900;
        // A cell's distances moved elsewhere, or cut short, between frames.
        if (f == 8) w.CellsToChange()[3][3].MarktDist.SetLength(40);
        if (f == 9) w.CellsToChange()[50][95].MarktDist.SetLength(2);
        // A market set a pixel aside and back: the cells then hold the distances to
        // where it stood between, not those kept.
        if (f == 17) w.MarktList[2]->SetPositionX(w.MarktList[2]->PositionX() + 1);
        if (f == 18) w.MarktList[2]->SetPositionX(w.MarktList[2]->PositionX() - 1);
        if (f == 21) w.FreeCells(), w.CreateCells(w.OffScreen->Canvas());
        // A cell off the grid for a frame, which the reference frame measures there.
        if (f == 27) w.CellsToChange()[10][10].SetPositionY(w.Cells()[10][10].PositionY() + 3);
        if (f == 28) w.CellsToChange()[10][10].SetPositionY(w.Cells()[10][10].PositionY() - 3);
    });
    // Kept in a frame whose markets stood where the frame before measured them,
    // chosen from in the frames after it until the markets move.
    std::string known;
    for (const auto& step : run.Ways()) known += step.way.Known ? 'k' : '.';
    EXPECT_EQ(known, "..kkkkkkkkk..kkk...kkkk..k..kkkk");
    for (const auto& step : run.Ways())
        EXPECT_EQ(step.way.Route, step.frame == 27 ? TFrameWay::TRoute::Reference : TFrameWay::TRoute::Kernel)
            << "frame " << step.frame;
}

TEST_P(FastFrame, MatchesOnEveryPictureSizeAndMarketCount) {
    const struct {
        int width, height, markets, changes;
    } cases[] = {
        {20, 20, 3, 5},   {12, 4, 2, 2},      {5, 5, 1, 2},       {9, 17, 2, 2},       {100, 37, 17, 6},
        {101, 83, 16, 5}, {780, 452, 33, 3},  {773, 455, 10, 3},  {400, 300, 100, 2},  {1283, 719, 41, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height) + ", " + std::to_string(c.markets) +
                     " markets");
        TLockstep run(c.width, c.height, c.markets);
        run.Run(c.changes * kSpan + 2, [](int f, TFixedSteering& s, TWorld&) {
            s.Move = f > 1;
            if (f % kSpan == 0) s.FahrtKost = 1 + f * 17 % 100, s.Skalen = f * 23 % 151;
        });
        // Where the picture holds no whole cell there is nothing for the kernel.
        EXPECT_TRUE(run.AllWent(run.Reference().Cells().All().empty() ? TFrameWay::TRoute::Exact : TFrameWay::TRoute::Kernel));
    }
}

TEST_P(FastFrame, MatchesOnTies) {
    // Equal prices forever (exponent 1) and markets in a square, two of them on the
    // same spot: many cells see equal costs.
    TLockstep square(kPictureWidth, kPictureHeight, kDefaultMarketCount);
    square.Each([](TFixedSteering& s, TWorld& w) {
        s.Skalen = 20;
        const int spots[][2] = {{200, 100}, {400, 100}, {200, 300}, {400, 300}, {300, 200},
                                {300, 200}, {100, 200}, {500, 200}, {300, 20},  {300, 380}};
        for (std::size_t i = 0; i < w.MarktList.size(); ++i)
            w.MarktList[i]->SetPositionX(spots[i][0]), w.MarktList[i]->SetPositionY(spots[i][1]);
    });
    square.Run(4 * kSpan, [](int f, TFixedSteering& s, TWorld&) {
        s.Move = f > 2 * kSpan;
        if (f == kSpan) s.FahrtKost = 100;
    });

    // Costs that tie only in extended precision. Market 1 stands on the cell at
    // (36, 36) with a price equal to market 0's cost from 1000 pixels below, where
    // that cost as the double sum of price and transport would be one double higher:
    // the costs tie, market 0 wins, and a choice by the double sum would take 1.
    // It takes eleven bits below the cost's last one that round to a half in
    // extended precision; thousandths never show such a run of equal bits, so the
    // bits come from a small price under a large transport.
    auto extended = [](double p, double t) { return static_cast<double>(p + static_cast<long double>(t)); };
    const int fahrtKost = 100, d = 1000;
    const double transport = static_cast<double>(FahrtKostOf(fahrtKost) * static_cast<long double>(d));
    double price = 0.015625;
    for (int i = 0; i < (1 << 20) && !(extended(price, transport) < price + transport); ++i)
        price = std::nextafter(price, 1.0);
    ASSERT_LT(extended(price, transport), price + transport);
    const double cost = extended(price, transport);
    TLockstep tie(80, 80, 2);
    tie.Run(4, [&](int, TFixedSteering& s, TWorld& w) {
        s.FahrtKost = fahrtKost;
        s.Skalen = 20;
        auto& m = w.MarktList;
        m[0]->SetPositionX(36), m[0]->SetPositionY(36 + d), m[0]->Price = price;
        m[1]->SetPositionX(36), m[1]->SetPositionY(36), m[1]->Price = cost;
    });
    EXPECT_EQ(tie.Reference().Cells()[4][4].ChosenMarkt, 0);
    EXPECT_TRUE(square.AllWent(TFrameWay::TRoute::Kernel));
    EXPECT_TRUE(tie.AllWent(TFrameWay::TRoute::Kernel));
}

TEST_P(FastFrame, MatchesWithMarketsFarAwayAndHugeVelocities) {
    TLockstep run(kPictureWidth, kPictureHeight, kDefaultMarketCount);
    run.Run(10 * kSpan + 2, [](int f, TFixedSteering& s, TWorld& w) {
        s.Move = f < 9 * kSpan;
        if (f % kSpan != 0) return;
        auto& m = w.MarktList;
        // Just beyond the kernel's narrow reach, in its wide reach, beyond it,
        // past the 32-bit range, and back.
        switch (f / kSpan) {
            case 1: m[0]->SetStepX(3.0e4), m[1]->SetStepY(-2.5e4); break;
            case 2: m[2]->SetStepX(5.0e6), m[3]->SetStepY(-1.2e7); break;
            case 3: m[4]->SetStepX(2.0e7); break;
            case 4: m[5]->SetStepX(1e12), m[6]->SetStepY(-1e12); break;
            case 5: m[7]->SetStepX(std::numeric_limits<double>::infinity()); break;
            case 6:
                for (auto& k : m) k->SetStepX(0), k->SetStepY(0), k->SetPositionX(300), k->SetPositionY(200);
                break;
            case 7: m[8]->SetPositionX(std::numeric_limits<std::int32_t>::min()); break;
            case 9: m[9]->SetPositionY(-40000); break;
        }
    });
    // Frames take the kernel, but where a market is beyond its reach: they go the
    // exact way then, and for no other reason.
    int kernel = 0;
    for (const auto& step : run.Ways()) {
        kernel += step.way.Route == TFrameWay::TRoute::Kernel;
        if (step.way.Route != TFrameWay::TRoute::Kernel) {
            EXPECT_EQ(step.way.Failed, TFastCondition::MarketOutOfReach) << "frame " << step.frame;
        }
    }
    EXPECT_GT(kernel, 0);
}

// Markets far beyond the field, up to the 32-bit positions, some where cells see
// roots next to a half-integer; at equal prices first, so that distances one apart
// decide, then with prices apart, then moving by huge steps.
TEST_P(FastFrame, MatchesWithMarketsFarBeyondTheField) {
    constexpr std::int32_t t = 46339, lo = std::numeric_limits<std::int32_t>::min();
    constexpr std::int32_t hi = std::numeric_limits<std::int32_t>::max();
    const std::int32_t spots[][2] = {{lo, lo},           {hi, hi},   {hi, lo},     {lo, hi},
                                     {36 + t * t, 36 + t}, {36 + t * t - 1, 36 - t}, {36 - t, 36 - t * t},
                                     {300, lo + 5},      {hi - 7, 200}, {700 - t * t, 300 + t}};
    TLockstep run(kPictureWidth, kPictureHeight, kDefaultMarketCount);
    run.Run(13 * kSpan, [&](int f, TFixedSteering& s, TWorld& w) {
        auto& m = w.MarktList;
        if (f == 1) {
            s.FahrtKost = 1;
            s.Skalen = 20;
            for (std::size_t i = 0; i < m.size(); ++i) m[i]->SetPositionX(spots[i][0]), m[i]->SetPositionY(spots[i][1]);
        }
        if (f == 3 * kSpan) s.Skalen = 150;
        if (f == 6 * kSpan) {
            s.Move = true;
            for (std::size_t i = 0; i < m.size(); ++i)
                m[i]->SetStepX(i % 2 ? 1.5e9 : -1.2e9), m[i]->SetStepY(i % 3 ? -7e8 : 2e9);
        }
        if (f == 9 * kSpan) s.FahrtKost = 100;
        // Pairs on the corners of the 32-bit range, prices a fraction apart under a
        // transport of millions: single-precision estimates cannot tell them apart.
        if (f == 10 * kSpan) {
            s.Move = false, s.FahrtKost = 10, s.Skalen = 21;
            for (std::size_t i = 0; i < m.size(); ++i)
                m[i]->SetPositionX(i % 4 < 2 ? hi : lo), m[i]->SetPositionY(i % 8 < 4 ? hi : lo);
        }
    });
    EXPECT_TRUE(run.AllWent(TFrameWay::TRoute::Kernel));
}

// The world as it stands late in a long moving run: every market on a corner of the
// 32-bit range, several on each corner with prices a fraction apart, velocities so
// large that every move leaves them there. Frames that owe the distances take the
// last frame's choices while nothing they depend on changes; a change of prices, a
// choice set between frames, prices that leave every cell without a cost below the
// start, and a market stepping off its corner must each be seen.
TEST_P(FastFrame, MatchesInTheLateWorldWithEveryMarketOnACorner) {
    constexpr std::int32_t lo = std::numeric_limits<std::int32_t>::min(), hi = std::numeric_limits<std::int32_t>::max();
    const struct {
        int width, height, markets;
    } cases[] = {{kPictureWidth, kPictureHeight, kDefaultMarketCount}, {400, 300, 100}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.markets) + " markets");
        TLockstep run(c.width, c.height, c.markets);
        run.Each([&](TFixedSteering& s, TWorld& w) {
            s.Move = true;
            for (std::size_t i = 0; i < w.MarktList.size(); ++i) {
                TAgent& m = *w.MarktList[i];
                const bool right = i * 7 % 4 < 2, down = i * 3 % 4 != 1;
                m.SetPositionX(right ? hi : lo), m.SetPositionY(down ? hi : lo);
                m.SetStepX((right ? 1 : -1) * 3e11 * double(i + 1)), m.SetStepY((down ? 1 : -1) * 2e11);
            }
        });
        run.Run(24, [&](int f, TFixedSteering& s, TWorld& w) {
            auto& m = w.MarktList;
            if (f == 8) s.Skalen = 40;
            if (f == 11) w.CellsToChange()[9][9].ChosenMarkt = 1, w.CellsToChange()[2][3].SetFillColor(0x123456);
            if (f == 14)
                for (auto& k : m) k->Price = 3e8;
            // A few pixels off its corner for a frame, and back.
            if (f == 18) m[3]->SetStepX(0), m[3]->SetPositionX(m[3]->PositionX() == hi ? hi - 5 : lo + 5);
            if (f == 19) m[3]->SetStepX(m[3]->PositionX() > 0 ? 1e12 : -1e12);
        });
        EXPECT_TRUE(run.AllWent(TFrameWay::TRoute::Kernel));
        std::string kept;
        for (const auto& step : run.OwedWays()) kept += step.way.ChoicesKept ? 'k' : '.';
        SCOPED_TRACE(kept);
        // Once the prices settled the choices are kept, and never in a frame after a
        // change (prices are formed at the end of a frame: the next one sees them).
        EXPECT_EQ(std::count(kept.begin(), kept.end(), 'k'), std::count(kept.begin() + 2, kept.end(), 'k'));
        EXPECT_GE(std::count(kept.begin(), kept.end(), 'k'), 8);
        for (const int f : {9, 14, 15, 18, 19, 20}) EXPECT_EQ(kept[std::size_t(f - 1)], '.') << "frame " << f;
        for (const auto& step : run.Ways()) EXPECT_FALSE(step.way.ChoicesKept) << "frame " << step.frame;
    }
}

TEST_P(FastFrame, MatchesWhereTheWorldLeavesTheRegularGrid) {
    TLockstep run(kPictureWidth, kPictureHeight, kDefaultMarketCount);
    run.Run(13, [](int f, TFixedSteering& s, TWorld& w) {
        s.Move = true;
        const auto cell = [&]() -> TCell& { return w.CellsToChange()[5][7]; };
        auto& m = w.MarktList;
        switch (f) {
            case 2: cell().SetPositionX(cell().PositionX() + 1); break;
            case 3: cell().SetPositionX(cell().PositionX() - 1), cell().SetSize(6); break;
            case 4: cell().SetSize(5), w.OffScreen->Canvas().Pen.Style = psClear; break;
            case 5:
                // Distances and lengths spoiled between frames are made right again.
                w.CellsToChange()[0][0].MarktDist.SetLength(3);
                w.CellsToChange()[1][1].MarktDist[4] = -7.5;
                w.CellsToChange()[2][2].MarktDist.SetLength(20);
                break;
            case 6:  // no cost below the search's start: every cell keeps its choice
                for (auto& k : m) k->Price = 3e8;
                break;
            case 7:
                m[0]->Price = std::numeric_limits<double>::quiet_NaN();
                m[1]->Price = -5.0;
                m[2]->Price = 0.0, m[2]->SetPositionX(w.Cells()[3][3].PositionX()),
                m[2]->SetPositionY(w.Cells()[3][3].PositionY());
                m[3]->Price = std::numeric_limits<double>::infinity();
                break;
            case 8: m[4]->Price = std::numeric_limits<double>::denorm_min(); break;
            case 9: w.CellsToChange()[9][9].ChosenMarkt = 7, w.CellsToChange()[9][9].SetFillColor(0x123456); break;
            case 11: w.FreeCells(); break;
        }
    });
    using R = TFrameWay::TRoute;
    using C = TFastCondition;
    const struct {
        int frame;
        R route;
        C failed;
    } expected[] = {{1, R::Kernel, C::Met},           {2, R::Reference, C::CellOffGrid},  {3, R::Reference, C::CellOffGrid},
                    {4, R::Reference, C::PenNotSolid}, {5, R::Kernel, C::Met},             {6, R::Kernel, C::Met},
                    {7, R::Exact, C::PriceOutOfRange}, {11, R::Exact, C::NoCells},         {13, R::Exact, C::NoCells}};
    for (const auto& e : expected) {
        const auto step = std::find_if(run.Ways().begin(), run.Ways().end(), [&](const auto& s) { return s.frame == e.frame; });
        ASSERT_NE(step, run.Ways().end()) << "frame " << e.frame;
        EXPECT_EQ(step->way.Route, e.route) << "frame " << e.frame;
        EXPECT_EQ(step->way.Failed, e.failed) << "frame " << e.frame << ": " << FastConditionName(step->way.Failed);
    }
}

// Where one market serves every cell, frames that owe the distances leave the rows
// they know (chosen whole again for the market all their cells hold) as they stand.
// Whatever changes a cell between such frames (its choice, colour, place or
// distances), a market's colour, and a frame that goes the reference way make the
// next frame read every cell again; a readout and a saved state between them read
// the cells as the reference frame leaves them and disturb nothing.
TEST_P(FastFrame, LeavesTheRowsItKnowsUntilSomethingChangesACell) {
    TLockstep run(kPictureWidth, kPictureHeight, 3);
    // What each world's readouts and saved state show, in the order of the worlds.
    std::vector<std::vector<std::string>> shown;
    const std::set<int> changes = {14, 16, 18, 19, 22, 25, 26, 33};
    run.Run(40, [&](int f, TFixedSteering& s, TWorld& w) {
        s.FahrtKost = 1, s.Skalen = 150;
        s.Move = f < 28 || f > 31;  // still for a while: the last frame's choices taken
        switch (f) {
            case 14: w.CellsToChange()[9][9].ChosenMarkt = (w.Cells()[9][9].ChosenMarkt + 1) % 3; break;
            case 16: w.CellsToChange()[20][30].SetFillColor(0x123456); break;
            case 18: w.CellsToChange()[12][40].SetPositionX(w.Cells()[12][40].PositionX() + 1); break;
            case 19: w.CellsToChange()[12][40].SetPositionX(w.Cells()[12][40].PositionX() - 1); break;
            case 22:
                for (auto& m : w.MarktList) m->SetFillColor(m->FillColor() ^ 0x00FF00);
                break;
            case 25: w.OffScreen->Canvas().Pen.Style = psClear; break;
            case 26: w.OffScreen->Canvas().Pen.Style = psSolid; break;
            case 27:
            case 36: {
                const TChoiceBasis basis{true, std::vector<double>(w.MarktList.size(), 1.0), s.FahrtKost};
                std::vector<std::string> texts{CellCostText(w, basis, 100, 100, ","), CellCostText(w, basis, 700, 400, ",")};
                for (const TMarketRow& row : MarketRows(w, ",")) texts.push_back(row.Cells + " " + row.Share);
                if (f == 36) texts.push_back(std::to_string(SaveState(w, ControlsOf(s), f, "0").size()));
                shown.push_back(std::move(texts));
                break;
            }
            case 33: w.CellsToChange()[40][2].MarktDist.SetLength(1); break;
        }
    });
    ASSERT_EQ(shown.size(), 8u);
    for (std::size_t i = 0; i < shown.size(); ++i) EXPECT_EQ(shown[i], shown[i / 4 * 4]) << "world " << i % 4;
    // Each frame's rows: all left as they stood (w), none (.), some (s). The first
    // frames find one market serving every cell; a frame after a change reads every
    // cell, and so does a frame after the lockstep's writing of the distances sized
    // arrays (after frames 3 and 33), while the readout (27) and the saved state (36)
    // leave what the frame knows as it is.
    const std::size_t rows = std::size_t(run.Reference().Cells().Rows());
    std::string left;
    for (const auto& step : run.OwedWays())
        left += step.way.RowsLeft == rows ? 'w' : step.way.RowsLeft == 0 ? '.' : 's';
    EXPECT_EQ(left, "..w.wwwwwwwww.w.w..ww..w..wwwwww..wwwwww");
    for (const int f : changes) EXPECT_EQ(left[std::size_t(f - 1)], '.') << "frame " << f;
    const auto at = [&](int frame) {
        return std::find_if(run.OwedWays().begin(), run.OwedWays().end(), [&](const auto& s) { return s.frame == frame; });
    };
    EXPECT_EQ(at(25)->way.Route, TFrameWay::TRoute::Reference);
    EXPECT_EQ(at(18)->way.Route, TFrameWay::TRoute::Reference);
}

INSTANTIATE_TEST_SUITE_P(Kernels, FastFrame,
                         ::testing::Values(TFramePath::Portable, TFramePath::Avx2, TFramePath::Avx512),
                         [](const ::testing::TestParamInfo<TFramePath>& p) { return std::string(FramePathName(p.param)); });

std::vector<TFramePath> Paths() {
    std::vector<TFramePath> out;
    for (TFramePath p : {TFramePath::Portable, TFramePath::Avx2, TFramePath::Avx512})
        if (FramePathSupported(p)) out.push_back(p);
    return out;
}

// The squares painted as their final pixels against the canvas painting them one
// by one, over pixels that were there before, on sizes that clip the grid anywhere.
TEST(FastFrameDrawing, PaintsWhatTheCanvasPaints) {
    const struct {
        int width, height, rows, cols;
    } cases[] = {{770, 450, 56, 96}, {780, 452, 56, 98}, {64, 64, 8, 8}, {65, 66, 8, 8},  {63, 70, 9, 7},
                 {12, 4, 0, 2},      {5, 5, 1, 1},       {9, 17, 2, 1}, {10, 10, 1, 1}, {11, 30, 3, 2},
                 {0, 0, 0, 0},       {30, 9, 1, 4},      {3, 40, 5, 0}, {40, 10, 2, 9}, {7, 7, 3, 3}};
    std::uint32_t seed = 1;
    auto next = [&] { return seed = seed * 1664525u + 1013904223u; };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
        TBitmap plain(c.width, c.height), fast(c.width, c.height), before(c.width, c.height);
        for (int y = 0; y < c.height; ++y)
            for (int x = 0; x < c.width; ++x) plain.ScanLine(y)[x] = before.ScanLine(y)[x] = next() | 0xFF000000u;
        // Colours with their unused top byte set as well: the canvas ignores it.
        std::vector<TColor> colours(std::size_t(c.rows) * std::size_t(c.cols));
        for (TColor& k : colours) k = next();
        TCanvas& canvas = plain.Canvas();
        canvas.Brush.Color = clGreen;
        canvas.Pen.Color = clGreen;
        canvas.Rectangle(10, 10, c.width, c.height);
        canvas.Pen.Color = clBlack;
        for (int r = 0; r < c.rows; ++r) {
            for (int k = 0; k < c.cols; ++k) {
                canvas.Brush.Color = colours[std::size_t(r * c.cols + k)];
                canvas.Rectangle(8 * k - 1, 8 * r - 1, 8 * k + 9, 8 * r + 9);
            }
        }
        for (const TFramePath path : Paths()) {
            // The AVX-512 writer with the mirror's rows streamed, as large frames have it.
            const TRowWriter writer = RowWriter(path, path == TFramePath::Avx512);
            for (int y = 0; y < c.height; ++y) std::copy_n(before.ScanLine(y), c.width, fast.ScanLine(y));
            // In pieces cut anywhere, bottom piece first, with a mirror that gets every row.
            TBitmap mirror(c.width, c.height);
            std::vector<int> cuts{0, c.height};
            for (int k = 0; k < 3; ++k) cuts.push_back(int(next() % std::uint32_t(c.height + 1)));
            std::sort(cuts.begin(), cuts.end());
            for (std::size_t k = cuts.size() - 1; k > 0; --k)
                DrawCellSquares(fast, c.rows, c.cols, colours.data(), writer, &mirror, cuts[k - 1], cuts[k]);
            kernel::Fence();
            for (int y = 0; y < c.height; ++y)
                for (int x = 0; x < c.width; ++x) {
                    ASSERT_EQ(fast.ScanLine(y)[x], plain.ScanLine(y)[x])
                        << FramePathName(path) << ", pixel (" << x << ", " << y << ")";
                    ASSERT_EQ(mirror.ScanLine(y)[x], plain.ScanLine(y)[x]) << FramePathName(path) << ", mirror";
                }
        }
        // Which boxes the background and squares paint whole: on pixels no colour
        // can be (the top byte clear), boxes of up to 30 pixels anywhere near the
        // surface, as many ending on it as past its edges.
        TBitmap blank(c.width, c.height);
        for (int y = 0; y < c.height; ++y) std::fill_n(blank.ScanLine(y), c.width, 0u);
        DrawCellSquares(blank, c.rows, c.cols, colours.data(), RowWriter(TFramePath::Portable, false));
        const TPaintedBoxes boxes = PaintedBoxes(c.width, c.height, c.rows, c.cols);
        for (int k = 0; k < 4000; ++k) {
            const std::int64_t left = std::int64_t(next() % std::uint32_t(c.width + 40)) - 20;
            const std::int64_t top = std::int64_t(next() % std::uint32_t(c.height + 40)) - 20;
            const std::int64_t right = left + 1 + next() % 30, bottom = top + 1 + next() % 30;
            bool whole = true;
            for (std::int64_t y = std::max<std::int64_t>(top, 0); y < std::min<std::int64_t>(bottom, c.height); ++y)
                for (std::int64_t x = std::max<std::int64_t>(left, 0); x < std::min<std::int64_t>(right, c.width); ++x)
                    whole &= blank.ScanLine(int(y))[x] != 0;
            ASSERT_EQ(PaintsEveryPixel(boxes, c.width, c.height, left, top, right, bottom), whole)
                << "box " << left << ", " << top << " to " << right << ", " << bottom;
        }
    }
}

// The portable kernel's narrow root is the nearest whole number to the exact root:
// on every S up to 2^20, and on both sides of every boundary between two results,
// n(n + 1) and n(n + 1) + 1, up to the largest S a narrow block meets.
TEST(FastFrameDistance, NarrowRootsAreTheNearestWholeRoots) {
    constexpr std::int64_t kTop = 2 * std::int64_t(kernel::kNarrowReach) * kernel::kNarrowReach;
    for (std::int32_t S = 0; S <= (1 << 20); ++S)
        ASSERT_EQ(kernel::NarrowRoot(S), std::llround(std::sqrt(double(S)))) << S;
    for (std::int64_t n = 0; n * (n + 1) <= kTop; ++n) {
        for (const std::int64_t S : {n * n, n * (n + 1) - 1, n * (n + 1), n * (n + 1) + 1}) {
            if (S < 0 || S > kTop) continue;
            ASSERT_EQ(kernel::NarrowRoot(std::int32_t(S)), n + (S > n * (n + 1))) << S;
        }
    }
}

// Points whose distance lies closest to a half-integer: dx = t^2, dy = t puts
// dx^2 + dy^2 a quarter below (t^2 + 1/2)^2; the neighbours of such points.
std::vector<std::pair<std::int32_t, std::int32_t>> HardOffsets(std::int32_t reach) {
    std::vector<std::pair<std::int32_t, std::int32_t>> out;
    for (std::int32_t t = 1; t * t - 1 <= reach; ++t)
        for (const std::int32_t dx : {t * t - 1, t * t, t * t + 1})
            for (const std::int32_t dy : {t - 1, t, t + 1})
                if (dx <= reach) out.push_back({dx, dy}), out.push_back({-dy, dx});
    return out;
}

// Where the fast frame measures by the double root, the cell's own extended root
// gives the same whole number.
TEST(FastFrameDistance, TheDoubleRootAgreesWithTheCellsOwnWithinTheWideReach) {
    TCell cell;
    for (const auto& [dx, dy] : HardOffsets(kernel::kWideReach)) {
        const double S = double(dx) * dx + double(dy) * dy;
        ASSERT_EQ(std::int64_t(std::nearbyint(std::sqrt(S))), cell.DistanceTo(dx, dy)) << dx << ", " << dy;
        ASSERT_EQ(cell.DistanceTo(dx, dy), testing::NearestDistance(dx, dy)) << dx << ", " << dy;
    }
}

// The model's distance for any differences of two 32-bit points, from a cell placed
// so that both fit.
std::int64_t ModelDistance(std::int64_t dx, std::int64_t dy) {
    TCell cell;
    cell.SetPositionX(std::int32_t(-(dx / 2)));
    cell.SetPositionY(std::int32_t(-(dy / 2)));
    return cell.DistanceTo(std::int32_t(dx - dx / 2), std::int32_t(dy - dy / 2));
}

// The far root is the cell's own distance, which from 2^25 on is not always the
// nearest whole number: the root rounded to 64 bits and then to a double may land
// on a half-integer, which goes to the even neighbour.
TEST(FastFrameDistance, TheFarRootIsTheCellsOwnDistance) {
    const struct {
        std::int64_t dx, dy, d;
        const char* what;
    } cases[] = {
        {0, 0, 0, "no distance"},
        {1, 1, 1, "the least root"},
        {33554431, 0, 33554431, "whole roots either side of 2^25"},
        {33554432, 0, 33554432, ""},
        {33535681, 5791, 33535681, "t^2, t below 2^25: too far from the half for a tie"},
        {33558849, 5793, 33558850, "t^2, t above 2^25: a tie, to the even t^2 + 1"},
        {33558848, 5793, 33558849, "t^2 - 1, t at 2^25: above the half, too far for a tie"},
        {33582025, 5795, 33582026, ""},
        {2147302921, 46339, 2147302922, "t^2, t at 2^31: below the half, to the even above"},
        {2147302920, 46339, 2147302920, "t^2 - 1, t at 2^31: above the half, to the even below"},
        {2147395600, 46340, 2147395600, "t even: the tie goes to the nearest"},
        {2147488280, 46341, 2147488280, ""},
        {2999862441, 54771, 2999862442, "the same at the far reach"},
        {2999862440, 54771, 2999862440, ""},
        {2147483652, 1, 2147483652, "a cell at 4 and a market at the least 32-bit position"},
        {2147483652, 2147483652, 3037000506, "both ways"},
        {3037000499, 0, 3037000499, "a whole root near 2^31.5"},
        {kernel::kFarReach, 0, kernel::kFarReach, "the far reach"},
        {kernel::kFarReach, kernel::kFarReach, 4242640687, "the largest root"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ModelDistance(c.dx, c.dy), c.d) << c.dx << ", " << c.dy << ": " << c.what;
        EXPECT_EQ(kernel::FarRoot(std::uint32_t(c.dx), std::uint32_t(c.dy)), c.d)
            << c.dx << ", " << c.dy << ": " << c.what;
    }
    // Every point near a half-integer up to the far reach, and whole roots either side
    // of each power of two there.
    int ties = 0;
    for (std::int64_t t = 1; t * t - 1 <= kernel::kFarReach; ++t) {
        for (const std::int64_t dx : {t * t - 1, t * t, t * t + 1}) {
            for (const std::int64_t dy : {t - 1, t, t + 1}) {
                if (dx > kernel::kFarReach) continue;
                const std::int64_t d = ModelDistance(dx, dy);
                ASSERT_EQ(kernel::FarRoot(std::uint32_t(dx), std::uint32_t(dy)), d) << dx << ", " << dy;
                ties += d != testing::NearestDistance(dx, dy);
            }
        }
    }
    EXPECT_GT(ties, 10000) << "ties to the even neighbour";
    for (std::int64_t p = 4; p <= (std::int64_t(1) << 31); p *= 2)
        for (std::int64_t dx = p - 3; dx <= p + 3; ++dx)
            for (const std::int64_t dy : {0, 1, 2, 3})
                ASSERT_EQ(kernel::FarRoot(std::uint32_t(dx), std::uint32_t(dy)), ModelDistance(dx, dy))
                    << dx << ", " << dy;
    // And points anywhere in the square of the far reach.
    std::uint64_t seed = 5;
    for (int i = 0; i < 200000; ++i) {
        seed = seed * 6364136223846793005u + 1442695040888963407u;
        const std::int64_t dx = std::int64_t(seed >> 32) % (kernel::kFarReach + 1);
        const std::int64_t dy = std::int64_t(seed & 0xFFFFFFFFu) % (kernel::kFarReach + 1) >> (i % 32);
        ASSERT_EQ(kernel::FarRoot(std::uint32_t(dx), std::uint32_t(dy)), ModelDistance(dx, dy)) << dx << ", " << dy;
    }
}

// A kernel job on a grid of rows x cols cells with markets at the given points and
// prices (1 where none is given); transport costs half a unit per pixel.
struct TKernelCase {
    TKernelCase(int rows, int cols, const std::vector<std::pair<std::int32_t, std::int32_t>>& markets,
                std::vector<double> prices = {})
        : rows_(rows), cols_(cols), points(markets) {
        const std::size_t count = markets.size(), cells = std::size_t(rows) * std::size_t(cols);
        x.resize(count), y.resize(count), kind.resize(count), near.resize(count), price.resize(count);
        for (std::size_t j = 0; j < count; ++j) {
            x[j] = markets[j].first, y[j] = markets[j].second;
            price[j] = j < prices.size() ? prices[j] : 1.0;
            std::int64_t reach = 0, squares = 0;
            for (int r = 0; r < rows; ++r)
                for (int c = 0; c < cols; ++c) {
                    const std::int64_t dx = std::abs(std::int64_t(x[j]) - (8 * c + 4));
                    const std::int64_t dy = std::abs(std::int64_t(y[j]) - (8 * r + 4));
                    reach = std::max({reach, dx, dy});
                    squares = std::max(squares, dx * dx + dy * dy);
                }
            // How far the market stands outside the span of the centres.
            const std::int64_t outside = std::max({std::int64_t(4) - x[j], std::int64_t(x[j]) - (8 * cols - 4),
                                                   std::int64_t(4) - y[j], std::int64_t(y[j]) - (8 * rows - 4)});
            kind[j] = reach > kernel::kWideReach     ? kernel::TMarketKind::Far
                      : reach > kernel::kNarrowReach ? kernel::TMarketKind::Wide
                                                     : kernel::TMarketKind::Narrow;
            near[j] = squares < kernel::kNearSquares;
            if (kind[j] == kernel::TMarketKind::Far && outside <= kernel::kFarNear + 64) ADD_FAILURE() << "not a far market: " << j;
        }
        // Rows of distances 16-byte aligned, as streaming needs them.
        stride = count + count % 2;
        dist.assign(cells * stride, -1.0);
        for (std::size_t i = 0; i < cells; ++i) rowsOf.push_back(dist.data() + i * stride);
        space.assign(kernel::StreamSpace(int(count)) + 64, 0);
        job.space = space.data() + (64 - reinterpret_cast<std::uintptr_t>(space.data()) % 64) % 64;
        chosen.assign(cells, -2);
        job.marketCount = int(count);
        // Rounded by the processor, to infinity beyond the single range.
        for (const double p : price) single.push_back(_mm_cvtss_f32(_mm_cvtsd_ss(_mm_setzero_ps(), _mm_set_sd(p))));
        job.marketX = x.data(), job.marketY = y.data(), job.price = price.data(), job.priceSingle = single.data();
        job.kind = kind.data();
        job.near = near.data();
        job.fahrtKost = 0.5;
        job.cols = cols, job.rowBegin = 0, job.rowEnd = rows;
        job.dist = rowsOf.data(), job.chosen = chosen.data();
    }
    std::int64_t Expected(int r, int c, std::size_t j) const {
        return ModelDistance(std::int64_t(points[j].first) - (8 * c + 4), std::int64_t(points[j].second) - (8 * r + 4));
    }
    void Run(TFramePath path, bool stream = false) {
        job.stream = stream;
        RunKernel(path, job);
    }
    // Empty where every distance is right.
    std::string WrongDistance() const {
        for (int r = 0; r < rows_; ++r)
            for (int c = 0; c < cols_; ++c)
                for (std::size_t j = 0; j < points.size(); ++j)
                    if (dist[(std::size_t(r) * cols_ + c) * stride + j] != double(Expected(r, c, j)))
                        return "cell (" + std::to_string(r) + ", " + std::to_string(c) + ") to market at " +
                               std::to_string(points[j].first) + ", " + std::to_string(points[j].second);
        return {};
    }

    int rows_, cols_;
    std::size_t stride = 0;
    std::vector<unsigned char> space;
    std::vector<std::pair<std::int32_t, std::int32_t>> points;
    std::vector<std::int32_t> x, y, chosen;
    std::vector<kernel::TMarketKind> kind;
    std::vector<std::uint8_t> near;
    std::vector<double> price, dist;
    std::vector<float> single;
    std::vector<double*> rowsOf;
    kernel::TJob job;
};

TEST(FastFrameKernel, FindsTheCellsOwnDistance) {
    // The points closest to half-integers, seen from the one cell at (4, 4).
    for (const std::int32_t reach : {kernel::kNarrowReach, kernel::kWideReach}) {
        std::vector<std::pair<std::int32_t, std::int32_t>> markets;
        for (const auto& [dx, dy] : HardOffsets(reach)) markets.push_back({4 + dx, 4 + dy});
        for (const TFramePath path : Paths()) {
            TKernelCase k(1, 1, markets);
            k.Run(path);
            EXPECT_EQ(k.WrongDistance(), "") << FramePathName(path) << " within " << reach;
        }
    }
    // Far markets there, in every direction, up to the 32-bit positions, in jobs of
    // a few thousand markets.
    std::vector<std::pair<std::int32_t, std::int32_t>> far;
    for (std::int64_t t = 2900; t * t + 5 <= std::numeric_limits<std::int32_t>::max(); t += t < 46000 ? 7 : 1) {
        for (const std::int64_t dx : {t * t - 1, t * t, t * t + 1})
            for (const std::int64_t dy : {t - 1, t, t + 1})
                for (const auto& [x, y] : {std::pair{dx, dy}, {-dx, -dy}, {-dy, dx}, {dy, -dx}})
                    far.push_back({std::int32_t(4 + x), std::int32_t(4 + y)});
    }
    for (std::size_t from = 0; from < far.size(); from += 4096) {
        const std::vector<std::pair<std::int32_t, std::int32_t>> part(far.begin() + from,
                                                                      far.begin() + std::min(far.size(), from + 4096));
        for (const TFramePath path : Paths()) {
            TKernelCase k(1, 1, part);
            k.Run(path);
            ASSERT_EQ(k.WrongDistance(), "") << FramePathName(path) << ", far";
        }
    }
    // Grids whose rows end inside a run of cells, markets near, far and in part
    // blocks, every distance in its cell's own row.
    std::uint64_t seed = 11;
    auto next = [&](std::int64_t range) {
        seed = seed * 6364136223846793005u + 1442695040888963407u;
        return std::int32_t(std::int64_t(seed >> 20) % (2 * range + 1) - range);
    };
    for (const auto& [rows, cols, count] : {std::tuple{3, 37, 41}, {2, 5, 3}, {1, 16, 16}, {4, 17, 9}, {2, 96, 100}}) {
        std::vector<std::pair<std::int32_t, std::int32_t>> markets;
        for (int j = 0; j < count; ++j) {
            const std::int32_t range = j % 5 == 4 ? kernel::kWideReach - 1000 : kernel::kNarrowReach - 1000;
            markets.push_back({next(range), next(range)});
            // Every third one far away: anywhere beyond the wide reach along one
            // axis, or where one cell sees a root near a half-integer.
            if (j % 3 != 2) continue;
            const std::int32_t top = std::numeric_limits<std::int32_t>::max() - 1000, t = 46339 - j % 2;
            const std::int32_t across = next(top);
            const std::int32_t along = kernel::kWideReach + 1000 + std::abs(next(top - kernel::kWideReach - 1000));
            const std::int32_t cx = 8 * (j % cols) + 4, cy = 8 * (j % rows) + 4;
            switch (j % 4) {
                case 0: markets.back() = {across < 0 ? -along : along, across}; break;
                case 1: markets.back() = {across, across < 0 ? -along : along}; break;
                case 2: markets.back() = {cx + t * t, cy + t - 1 + j / 3 % 3}; break;
                case 3: markets.back() = {cx - t, cy - t * t}; break;
            }
        }
        for (const TFramePath path : Paths()) {
            for (const bool stream : {false, true}) {
                if (stream && path != TFramePath::Avx512) continue;
                TKernelCase k(rows, cols, markets);
                k.Run(path, stream);
                EXPECT_EQ(k.WrongDistance(), "") << FramePathName(path) << (stream ? " streaming" : "") << ", "
                                                 << rows << " x " << cols << ", " << count;
            }
        }
    }
}

TEST(FastFrameKernel, MeasuresNearMarketsUpToTheirBound) {
    // Every point with dx^2 + dy^2 below the near bound, seen from the one cell at
    // (4, 4), in jobs of a few thousand markets: near ones are measured without the
    // correction step.
    std::vector<std::pair<std::int32_t, std::int32_t>> all;
    for (std::int32_t dx = 0; std::int64_t(dx) * dx < kernel::kNearSquares; ++dx)
        for (std::int32_t dy = 0; std::int64_t(dx) * dx + std::int64_t(dy) * dy < kernel::kNearSquares; ++dy)
            all.push_back({4 + (dy % 2 ? -dx : dx), 4 + (dx % 2 ? -dy : dy)});
    for (std::size_t from = 0; from < all.size(); from += 4096) {
        const std::vector<std::pair<std::int32_t, std::int32_t>> part(all.begin() + from,
                                                                      all.begin() + std::min(all.size(), from + 4096));
        for (const TFramePath path : Paths()) {
            TKernelCase k(1, 1, part);
            ASSERT_EQ(std::count(k.near.begin(), k.near.end(), 1), std::ptrdiff_t(part.size()));
            k.Run(path);
            ASSERT_EQ(k.WrongDistance(), "") << FramePathName(path);
        }
    }
}

TEST(FastFrameKernel, DecidesOnlyWhereTheChoiceIsCertain) {
    // Every market on the cell: the costs are the prices. The margin of the double
    // estimates is a factor 1 + 2^-49, that of single-precision ones 1 + 2^-20.
    const double p = 100.0, nan = std::numeric_limits<double>::quiet_NaN(), inf = INFINITY;
    const struct {
        std::vector<double> prices;
        std::int32_t byDouble, bySingle;  // -1: left to the exact evaluation
    } cases[] = {
        {{101, 100, 102}, 1, 1},
        {{100, 100}, -1, -1},                 // equal costs
        {{p, std::nextafter(p, 200.0)}, -1, -1},
        {{p * (1 + 0x1p-50), p}, -1, -1},     // within either margin
        {{p * (1 + 0x1p-46), p}, 1, -1},      // beyond the double one only
        {{p * (1 + 0x1p-17), p}, 1, 1},       // beyond both
        {{nan, 5, nan}, 1, 1},                // NaN is never chosen
        {{1e300, 5}, 1, 1},                   // beyond the single range
        {{inf, inf}, -1, -1},                 // nothing below the start value
        {{3e8, 2.2e8}, -1, -1},               // likewise
        {{214748000, 3e8}, 0, 0},             // below it, far enough
        {{214748363.9, 3e8}, 0, -1},          // far enough in double precision only
        {{214748364.0, 3e8}, -1, -1},         // at it: not below
        {{30000100.0, 30000099.83}, 1, -1},   // far markets: the transport dwarfs the prices' difference
        {{0.0, 5.0}, 0, 0},                   // a cost of 0 is exact
        {{7, 9, 8, 6, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 5.5}, 17, 17},  // past 16 markets
        {{7, 9, 8, 6, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 6, 50}, -1, -1},
    };
    for (const auto& c : cases) {
        const std::vector<std::pair<std::int32_t, std::int32_t>> onTheCell(c.prices.size(), {4, 4});
        // The same by doubles from the distances, where the vector kernels leave a cell open.
        const std::vector<double> onTheSpot(c.prices.size(), 0.0);
        EXPECT_EQ(kernel::ChooseByDoubles(TKernelCase(1, 1, onTheCell, c.prices).job, onTheSpot.data()), c.byDouble)
            << "by doubles with " << c.prices.size() << " markets, first " << c.prices[0];
        for (const TFramePath path : Paths()) {
            TKernelCase k(1, 1, onTheCell, c.prices);
            k.Run(path);
            EXPECT_EQ(k.chosen[0], path == TFramePath::Portable ? c.byDouble : c.bySingle)
                << FramePathName(path) << " with " << c.prices.size() << " markets, first " << c.prices[0];
        }
    }
}

// Runs chosen whole where bounds on the costs over the run make the choice certain,
// and the other runs chosen from the markets the bounds leave: every cell's choice as
// the kernel makes it from all markets, and no distance written. Markets near, wide
// and far, prices apart and close together (within the margin and just beyond it),
// near the search's start, NaN and infinite, the transport cost 0 and not.
TEST(FastFrameKernel, ChoosesWholeRunsAsEveryCellWould) {
    std::uint64_t seed = 29;
    auto next = [&](std::int64_t range) {
        seed = seed * 6364136223846793005u + 1442695040888963407u;
        return std::int64_t(seed >> 20) % range;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double spreads[] = {0, 0x1p-21, 0x1p-20, 0x1.1p-20, 0x1p-18, 1e-3, 0.3, 3};
    std::size_t open = 0;
    for (int n = 0; n < 400; ++n) {
        const int rows = 1 + int(next(3)), cols = std::vector<int>{1, 5, 8, 13, 96}[std::size_t(next(5))];
        const int count = n == 0 ? kernel::kDecideMarkets + 1 : 1 + int(next(n % 10 == 0 ? kMarketsMax : 12));
        // All markets on one spot: the costs differ by the prices alone.
        const bool oneSpot = n % 4 == 1;
        const std::int64_t x0 = next(8 * cols), y0 = next(8 * rows);
        std::vector<std::pair<std::int32_t, std::int32_t>> markets;
        std::vector<double> prices;
        const double base = std::vector<double>{0, 1e-3, 1, 37.5, 2e5, 214748000}[std::size_t(next(6))];
        const double spread = spreads[next(8)];
        for (int j = 0; j < count; ++j) {
            std::int64_t x = x0, y = y0;
            if (!oneSpot) {
                const int kind = int(next(6));
                x = kind < 3 ? next(8 * cols + 600) - 300 : kind == 3 ? next(2 * kernel::kWideReach - 2000) - kernel::kWideReach + 1000
                                                                      : 8 * cols + kernel::kFarNear + 100 + next(1500000000);
                y = kind < 3 ? next(8 * rows + 600) - 300 : kind == 3 ? next(20000) : next(4000000000) - 2000000000;
                if (kind == 5) x = -x + 8 * cols;
            }
            markets.push_back({std::int32_t(x), std::int32_t(y)});
            // Prices are never negative.
            double p = std::abs(base * (1 + spread * double(next(2001) - 1000) / 1000));
            if (next(40) == 0) p = nan;
            if (next(40) == 0) p = INFINITY;
            prices.push_back(p);
        }
        const double fahrtKost = std::vector<double>{0, 0.001, 0.5, 7}[std::size_t(next(4))];
        for (const TFramePath path : Paths()) {
            TKernelCase each(rows, cols, markets, prices), whole(rows, cols, markets, prices);
            each.job.fahrtKost = whole.job.fahrtKost = fahrtKost;
            whole.job.decide = true;
            each.Run(path);
            whole.Run(path);
            ASSERT_EQ(whole.chosen, each.chosen) << FramePathName(path) << ", case " << n;
            std::size_t unwritten = 0;
            for (std::size_t i = 0; i < whole.rowsOf.size(); ++i) {
                const double* d = whole.rowsOf[i];
                if (std::all_of(d, d + count, [](double v) { return v == -1.0; })) {
                    ++unwritten;
                    open += whole.chosen[i] == -1;
                } else {
                    ASSERT_TRUE(std::equal(d, d + count, each.rowsOf[i])) << "case " << n;
                }
            }
            // The vector kernels bound the runs, up to their count of markets; the
            // portable one measures every cell as before.
            const bool bounded = path != TFramePath::Portable && count <= kernel::kDecideMarkets;
            EXPECT_EQ(unwritten, bounded ? whole.rowsOf.size() : 0u) << FramePathName(path) << ", case " << n;
        }
    }
    // Where the processor has a vector kernel, cells near ties, which their own tests
    // leave open, among the runs it bounded.
    if (FramePathSupported(TFramePath::Avx2)) {
        EXPECT_GT(open, 100u);
    }
}

// One cell, and two markets whose roots lie just short of a half-integer on either
// side of it, so that the model's distances lie almost 1/2 off the roots: bounds
// that left that out would choose the dearer one, not the one a little cheaper. A
// reach of 1/2 - e misjudges the two costs by up to 2ke together (k the transport
// cost per pixel): the leads below k/16 are what a reach of 15/32 gets wrong, the
// prices small enough that the cell's own margin still decides them.
TEST(FastFrameKernel, BoundsRunsByTheRoundedDistances) {
    std::vector<std::pair<std::int32_t, std::int32_t>> up, down;
    for (const auto& offset : HardOffsets(3000)) {
        const double root = std::hypot(double(offset.first), double(offset.second));
        const double off = root - double(ModelDistance(offset.first, offset.second));
        if (off > 0.45) down.push_back(offset);
        if (off < -0.45) up.push_back(offset);
    }
    ASSERT_GT(up.size(), 20u);
    ASSERT_GT(down.size(), 20u);
    for (std::size_t n = 0; n < 20; ++n) {
        const auto a = down[n * down.size() / 20], b = up[n * up.size() / 20];
        const double k = 0.5, dA = double(ModelDistance(a.first, a.second)), dB = double(ModelDistance(b.first, b.second));
        for (const double lead : {0.005, 0.01, 0.02, 0.05, 0.1, 0.2}) {
            // Market 0 (rounded up) costs lead more than market 1 (rounded down).
            const double first = 1 + std::max(0.0, k * (dA - dB));
            const std::vector<double> prices{first, first + k * (dB - dA) - lead};
            for (const TFramePath path : Paths()) {
                TKernelCase whole(1, 1, {{4 + b.first, 4 + b.second}, {4 + a.first, 4 + a.second}}, prices);
                whole.job.fahrtKost = k;
                whole.job.decide = true;
                whole.Run(path);
                ASSERT_EQ(whole.chosen[0], 1) << FramePathName(path) << ", pair " << n << ", lead " << lead;
            }
        }
    }
}
// One lane of the bounds' arithmetic (kernel_bounds.h): the same single-precision
// operations, each rounded once, as every instruction set's lanes.
struct TOneLane {
    static constexpr int kLanes = 1;
    using F = float;
    static F Set(float v) { return v; }
    static F Add(F a, F b) { return a + b; }
    static F Sub(F a, F b) { return a - b; }
    static F Mul(F a, F b) { return a * b; }
    // As minps and maxps: the second operand where one is NaN.
    static F Min(F a, F b) { return a < b ? a : b; }
    static F Max(F a, F b) { return a > b ? a : b; }
    static F Sqrt(F a) { return std::sqrt(a); }
};

// The bounds of a run's distances hold the model distance of every cell of the run:
// runs of a lane set and whole rows on pictures of every size, markets near, wide
// and far (where the market's place, S and the root are rounded), and markets whose
// roots lie just short of a half-integer, seen from the run's end nearest to them
// (for L) and from the far end (for U). Results cannot show the factors' edge (the
// margin absorbs a bound a few parts in 2^24 off); the bounds themselves do.
TEST(FastFrameKernel, BoundsHoldEveryCellsDistance) {
    std::uint64_t seed = 41;
    auto next = [&](std::int64_t range) {
        seed = seed * 6364136223846793005u + 1442695040888963407u;
        return std::int64_t(seed >> 20) % range;
    };
    std::vector<std::pair<std::int32_t, std::int32_t>> hard;
    for (const auto& offset : HardOffsets(1000))
        if (offset.first >= 16 * kGridSpacing) hard.push_back(offset);
    constexpr std::int64_t kTop = std::numeric_limits<std::int32_t>::max();
    for (int n = 0; n < 40000; ++n) {
        const int cols = 1 + int(next(kPictureSideMax / kGridSpacing)), row = int(next(kPictureSideMax / kGridSpacing));
        const int first = n % 8 == 0 ? 0 : int(next(cols)) / 16 * 16;
        const int last = n % 8 == 0 ? cols - 1 : std::min(first + 15, cols - 1);
        const std::int64_t x0 = GridCentre(first), x1 = GridCentre(last), cy = GridCentre(row);
        std::int64_t mx, my;
        switch (n % 5) {
            case 0: mx = next(8 * cols + 6000) - 3000, my = cy + next(6000) - 3000; break;
            case 1: mx = next(2 * kernel::kWideReach) - kernel::kWideReach, my = next(2 * kernel::kWideReach) - kernel::kWideReach; break;
            case 2: {
                const auto [dx, dy] = hard[std::size_t(next(std::int64_t(hard.size())))];
                mx = (n % 2 ? x1 : x0) + dx, my = cy + dy;
                break;
            }
            default:
                // Far along x or y, anywhere across.
                mx = kernel::kWideReach + kPictureSideMax + next(kTop - kernel::kWideReach - kPictureSideMax);
                my = next(2 * kTop) - kTop;
                if (next(2)) mx = -mx + kPictureSideMax;
                if (next(2)) std::swap(mx, my);
                break;
        }
        const std::int32_t marketX = std::int32_t(mx), marketY = std::int32_t(my);
        const float price = 0;
        kernel::TJob job;
        job.marketCount = 1, job.marketX = &marketX, job.marketY = &marketY, job.priceSingle = &price;
        kernel::TDecideRow<TOneLane> bounds;
        bounds.Fill(job, std::int32_t(cy));
        // At a price of 0 and a transport cost of 1 the costs are the bounds themselves.
        const auto b = kernel::CostBounds<TOneLane>(float(x0), float(x1), bounds.mx[0], bounds.dy2[0], 0.0f, 1.0f);
        for (std::int64_t x = x0; x <= x1; x += kGridSpacing) {
            const double d = double(ModelDistance(marketX - x, marketY - cy));
            ASSERT_LE(double(b.low), d) << "run " << n << ": the market at " << marketX << ", " << marketY << " from " << x << ", " << cy;
            ASSERT_GE(double(b.high), d) << "run " << n << ": the market at " << marketX << ", " << marketY << " from " << x << ", " << cy;
        }
    }
}


// The margins of the estimates at their edge: two markets at whole distances from
// the one cell, priced so that the model's costs lie within a few units of the
// estimate's last place, where the estimates err the other way. Each estimate's
// margin leaves the cell open or chooses the model's market; a margin of 1 + 2u
// (u the unit roundoff) would choose the other one, the estimates lying further
// apart than that (steer/fast/EXACTNESS.md, claims 6 and 7).
struct TMarginCase {
    int fahrtKostPosition;
    std::int32_t d0, d1;
    double p0, p1;
};

// The model's choice for the case: rule::Cheapest over the extended costs.
std::int32_t ModelChoice(const TMarginCase& m) {
    const long double k = FahrtKostOf(m.fahrtKostPosition);
    const double price[] = {m.p0, m.p1}, dist[] = {double(m.d0), double(m.d1)};
    return rule::Cheapest(2, -1, [&](std::size_t j) { return rule::Cost(price[j], k, dist[j]); });
}

TKernelCase MarginKernelCase(const TMarginCase& m) {
    TKernelCase k(1, 1, {{4 + m.d0, 4}, {4 + m.d1, 4}}, {m.p0, m.p1});
    k.job.fahrtKost = static_cast<double>(FahrtKostOf(m.fahrtKostPosition));
    return k;
}

TEST(FastFrameMargins, SingleEstimatesChooseOnlyBeyondTheirMargin) {
    const TMarginCase cases[] = {
        {83, 1505, 12410, 0x1.076c8b439581p+10, 0x1.292978d4fdf38p+7},
        {4, 11460, 3228, 0x1.4147ae147ae14p-2, 0x1.09ef1a9fbe76dp+5},
        {68, 2279, 277, 0x1.69ba5e353f7cfp-2, 0x1.10fa7ef9db22ep+7},
        {45, 7804, 1233, 0x1.d8d4fdf3b645ap-2, 0x1.282820c49ba5ep+8},
    };
    for (const TMarginCase& m : cases) {
        const std::int32_t model = ModelChoice(m);
        // The single estimates put the other market first, by more than 1 + 2u.
        const float k = float(FahrtKostOf(m.fahrtKostPosition));
        const float c0 = rule::EstimateSingle(float(m.p0), k, float(m.d0));
        const float c1 = rule::EstimateSingle(float(m.p1), k, float(m.d1));
        const float least = model == 0 ? c1 : c0, other = model == 0 ? c0 : c1;
        ASSERT_GT(other * (1.0f + 0x1p-23f), least) << "not at the edge: " << m.fahrtKostPosition;
        ASSERT_LT(least * (1.0f + 0x1p-23f), other) << "not at the edge: " << m.fahrtKostPosition;
        for (const TFramePath path : Paths()) {
            if (path == TFramePath::Portable) continue;
            for (const bool decide : {false, true}) {
                TKernelCase kc = MarginKernelCase(m);
                kc.job.decide = decide;
                kc.Run(path);
                EXPECT_TRUE(kc.chosen[0] == -1 || kc.chosen[0] == model)
                    << FramePathName(path) << (decide ? " bounding runs" : "") << ", transport position "
                    << m.fahrtKostPosition << ": chose " << kc.chosen[0] << ", the model " << model;
            }
        }
    }
}

TEST(FastFrameMargins, DoubleEstimatesChooseOnlyBeyondTheirMargin) {
    const TMarginCase cases[] = {
        {19, 14540, 14536, 0x1.7df3b645a1cacp-3, 0x1.0cccccccccap-2},
        {34, 16103, 11742, 0x1.f2f1a9fbe76c8p+5, 0x1.a548b439581p+7},
        {89, 8457, 7812, 0x1.3e353f7ced916p+2, 0x1.f304189374bb8p+5},
        {18, 16170, 15844, 0x1.34395810624ddp-2, 0x1.8ad0e5604186p+2},
    };
    for (const TMarginCase& m : cases) {
        const std::int32_t model = ModelChoice(m);
        const double k = static_cast<double>(FahrtKostOf(m.fahrtKostPosition));
        const double c0 = rule::EstimateDouble(m.p0, k, m.d0), c1 = rule::EstimateDouble(m.p1, k, m.d1);
        const double least = model == 0 ? c1 : c0, other = model == 0 ? c0 : c1;
        ASSERT_LT(least * (1.0 + 0x1p-52), other) << "not at the edge: " << m.fahrtKostPosition;
        // The portable kernel, and the double estimates of cells the vector kernels leave open.
        TKernelCase kc = MarginKernelCase(m);
        kc.Run(TFramePath::Portable);
        const double dist[] = {double(m.d0), double(m.d1)};
        for (const std::int32_t chosen : {kc.chosen[0], kernel::ChooseByDoubles(kc.job, dist)})
            EXPECT_TRUE(chosen == -1 || chosen == model)
                << "transport position " << m.fahrtKostPosition << ": chose " << chosen << ", the model " << model;
    }
}

}  // namespace
}  // namespace orvalis
