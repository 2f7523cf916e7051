// The guided experiments, each run headless from its settings: every one shows the
// behaviour its text promises, and the guide's page carries every one of them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <set>
#include <string>

#include "platform/rtl.h"
#include "steer/metrics.h"
#include "steer/restart.h"
#include "steer/scenarios.h"

namespace orvalis {
namespace {

// An unknown name fails the test but doesn't stop it: the first scenario is returned, since the
// caller needs a valid reference, so the checks that follow then run on the wrong settings.
const TScenario& Named(const std::string& name) {
    for (const TScenario& s : Scenarios())
        if (s.Name == name) return s;
    ADD_FAILURE() << "no scenario " << name;
    return Scenarios().front();
}

// A world set to a scenario as the guide's "Einstellen" sets the window: the controls
// first, then the world built afresh from the scenario's start value.
struct TScenarioRun {
    explicit TScenarioRun(const TScenario& s) : world(steering) {
        // The random state is a global that earlier tests leave changed, so it is fixed before
        // FormCreate. The scenario's own seed is set again below, right before the rebuild,
        // because anything drawn in between would shift the world the guide promises.
        RandSeed = kRandSeedStart;
        world.Painting = TPainting::OnRequest;
        world.FormCreate();
        steering.ProdKost = s.ProdKost;
        steering.FahrtKost = s.FahrtKost;
        steering.Skalen = s.Skalen;
        steering.Move = s.Move;
        RandSeed = s.Seed;
        RebuildWorld(world, world.MarketCount());
    }
    // Runs frames up to the frame given, calling each after every frame.
    void RunTo(int frame, const std::function<void(int)>& each = {}) {
        bool done = true;
        // The count lives in the struct, so the argument is an absolute frame number: RunTo(5) and
        // then RunTo(7) runs two frames more, and a frame already reached runs none.
        for (; frames < frame; ) {
            world.ApplicationEvents1Idle(done);
            ++frames;
            // The default is an empty function, and calling one would throw. The count is already
            // raised here, so the first call gets 1.
            if (each) each(frames);
        }
    }
    // One entry per cell in a fixed order, so that the choices of two frames can be compared index
    // by index.
    std::vector<std::int32_t> Choices() const {
        std::vector<std::int32_t> c;
        for (const TCell& cell : world.Cells().All()) c.push_back(cell.ChosenMarkt);
        return c;
    }
    std::vector<std::pair<std::int32_t, std::int32_t>> Positions() const {
        std::vector<std::pair<std::int32_t, std::int32_t>> p;
        for (const auto& m : world.MarktList) p.emplace_back(m->PositionX(), m->PositionY());
        return p;
    }
    // Must stay declared before the world, which is constructed from it: members are built in the
    // order of their declaration.
    TFixedSteering steering;
    TWorld world;
    int frames = 0;
};

TEST(Scenarios, SettingsAreControlPositionsAndNamesAreDistinct) {
    std::set<std::string> names, titles;
    EXPECT_GE(Scenarios().size(), 5u);
    for (const TScenario& s : Scenarios()) {
        SCOPED_TRACE(s.Name);
        EXPECT_TRUE(kProdKostSetting.Allows(s.ProdKost));
        EXPECT_TRUE(kFahrtKostSetting.Allows(s.FahrtKost));
        EXPECT_TRUE(kSkalenSetting.Allows(s.Skalen));
        EXPECT_GT(s.PictureFrame, 0);
        // The sets hold strings, so duplicates are found by their text and not by their pointers;
        // insert reports false for the second one.
        EXPECT_TRUE(names.insert(s.Name).second);
        EXPECT_TRUE(titles.insert(s.Title).second);
        EXPECT_TRUE(std::all_of(s.Name, s.Name + std::strlen(s.Name),
                                [](char c) { return (c >= 'a' && c <= 'z') || c == '-'; }));
    }
}

TEST(Scenarios, OneMarketServesTheWholeFieldWithinFiveFrames) {
    TScenarioRun run(Named("ein-markt"));
    run.RunTo(5);
    EXPECT_EQ(Measure(run.world).Survivors, 1);
    run.RunTo(7);
    EXPECT_TRUE(run.world.FrameRepeated());
}

TEST(Scenarios, AFewGiantsShareTheFieldAndTheWorldStandsStill) {
    TScenarioRun run(Named("wenige-riesen"));
    // The same frame that the guide's command gives to --frames, so the check holds for the end of
    // the run a reader is told to make.
    run.RunTo(Named("wenige-riesen").PictureFrame);
    const TMetrics m = Measure(run.world);
    EXPECT_EQ(m.Survivors, 3);
    EXPECT_LT(m.TopShare, 0.75);
    EXPECT_TRUE(run.world.FrameRepeated());
}

TEST(Scenarios, ManySmallMarketsAllKeepCustomersWhileTheyMove) {
    TScenarioRun run(Named("viele-kleine"));
    const auto start = run.Positions();
    // Sampled at frames 50, 100 and so on up to 500; a loss made good between two samples goes
    // unnoticed.
    run.RunTo(500, [&](int frame) {
        if (frame % 50 != 0) return;
        const TMetrics m = Measure(run.world);
        EXPECT_EQ(m.Survivors, 10) << "frame " << frame;
        EXPECT_LT(m.TopShare, 0.4) << "frame " << frame;
    });
    EXPECT_NE(run.Positions(), start);
}

TEST(Scenarios, TwoFrameCycleWithTheMarketsStill) {
    TScenarioRun run(Named("zweitakt"));
    run.RunTo(20);
    std::vector<std::int32_t> twoBack = run.Choices();
    run.RunTo(21);
    std::vector<std::int32_t> oneBack = run.Choices();
    // Frame 22 is compared with 20 for equality and with 21 for the flips, then 23 with 21 and 22,
    // up to 40. Equality alone would also hold for a world at a standstill, so more than 3000
    // cells must differ from the frame before.
    for (int frame = 22; frame <= 40; ++frame) {
        run.RunTo(frame);
        const std::vector<std::int32_t> now = run.Choices();
        EXPECT_EQ(now, twoBack) << "frame " << frame;
        std::size_t flipped = 0;
        for (std::size_t i = 0; i < now.size(); ++i) flipped += now[i] != oneBack[i];
        EXPECT_GT(flipped, 3000u) << "frame " << frame;
        EXPECT_FALSE(run.world.FrameRepeated());
        // The older choices are handed on before oneBack is overwritten; the other way round both
        // would hold the current frame.
        twoBack = std::move(oneBack);
        oneBack = now;
    }
}

TEST(Scenarios, WanderingMarketsAllKeepCustomers) {
    TScenarioRun run(Named("wandern"));
    auto last = run.Positions();
    run.RunTo(500, [&](int frame) {
        if (frame % 50 != 0) return;
        EXPECT_EQ(Measure(run.world).Survivors, 10) << "frame " << frame;
        EXPECT_NE(run.Positions(), last) << "frame " << frame;
        // Each sample becomes the next one's reference, so the markets must have moved within
        // every 50 frames, not just since the start.
        last = run.Positions();
    });
}

TEST(Scenarios, GiantsTakeTurnsAtTheTop) {
    TScenarioRun run(Named("wettlauf"));
    std::set<std::int32_t> leaders;
    bool revived = false;
    std::int32_t survivorsBefore = 10;
    run.RunTo(800, [&](int frame) {
        const TMetrics m = Measure(run.world);
        if (frame < 100) return;
        // As concentrated as four equal markets at least.
        EXPECT_GE(m.Hhi, 0.25) << "frame " << frame;
        // Compared frame by frame from 100 on, so one rise in the number of survivors is enough,
        // even if that market loses its customers again later.
        revived = revived || m.Survivors > survivorsBefore;
        survivorsBefore = m.Survivors;
        if (frame % 50 == 0) leaders.insert(m.TopMarket);
    });
    EXPECT_GE(leaders.size(), 2u) << "the lead changes hands";
    EXPECT_TRUE(revived) << "a market without customers wins some back";
}

// The guide's page shows every scenario's title, text and settings as the table has them.
TEST(Scenarios, TheGuidePageCarriesEveryScenario) {
    std::ifstream in(ORVALIS_GUIDE_PAGE);
    ASSERT_TRUE(in) << ORVALIS_GUIDE_PAGE;
    // Braces, because with parentheses this could be read as the declaration of a function.
    const std::string page{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    for (const TScenario& s : Scenarios()) {
        SCOPED_TRACE(s.Name);
        EXPECT_NE(page.find(std::string("### ") + s.Title), std::string::npos);
        EXPECT_NE(page.find(s.Text), std::string::npos);
        // The page must hold this text literally, options in this order and --move only where it
        // is on, so a changed setting in the table needs the same change on the page.
        const std::string command = "orvalis-batch --seed " + std::to_string(s.Seed) + " --prod-kost " +
                                    std::to_string(s.ProdKost) + " --fahrt-kost " + std::to_string(s.FahrtKost) +
                                    " --skalen " + std::to_string(s.Skalen) + (s.Move ? " --move" : "") +
                                    " --frames " + std::to_string(s.PictureFrame);
        EXPECT_NE(page.find(command), std::string::npos) << command;
        EXPECT_NE(page.find(std::string("guide-") + s.Name + ".png"), std::string::npos);
    }
}

}  // namespace
}  // namespace orvalis
