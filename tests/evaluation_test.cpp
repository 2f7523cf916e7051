// What the evaluation window is built on: the log that turns the user's changes into
// a batch command, the bounded series and metrics, the hover texts and the picking,
// the frame state, and a world restarted with another seed and market count.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <regex>

#include "steer/readout.h"
#include "steer/metricslog.h"
#include "steer/restart.h"
#include "steer/runrecord.h"
#include "world_fixture.h"

namespace orvalis {
namespace {

using testing::FreshWorld;
using testing::Snapshot;
using enum TRunControl;

// One change of a control by the user. FramesRun counts the frames already run, so the change
// first acts on frame FramesRun + 1.
struct TStep {
    std::int64_t FramesRun;
    TRunControl Control;
    int Value;
};

// Each case replays its steps into a fresh log and compares the whole command. Changes made before
// the same frame merge per control: three FahrtKost steps after frame 3 leave only the last, as
// 4:fahrt-kost=13, and a control that ends where it began leaves nothing.
TEST(RunLog, TurnsTheChangesIntoTheBatchCommand) {
    // The start positions are left at their defaults in the cases below, which is where 100, 10
    // and 21 come from; a Move that starts off adds no --move.
    const std::string head = "orvalis-batch --seed 7 --markets 12 --prod-kost 100 --fahrt-kost 10 --skalen 21";
    struct TCase {
        const char* Name;
        std::vector<TStep> Steps;
        std::int64_t Frames;
        std::string Tail;
    } cases[] = {
        {"no change", {}, 0, " --frames 0"},
        {"a change acts on the next frame", {{4, Skalen, 40}}, 9, " --change 5:skalen=40 --frames 9"},
        {"a drag before one frame comes to its last step",
         {{3, FahrtKost, 11}, {3, FahrtKost, 12}, {3, FahrtKost, 13}}, 5, " --change 4:fahrt-kost=13 --frames 5"},
        {"a drag back to where it was leaves nothing", {{3, ProdKost, 101}, {3, ProdKost, 100}}, 5, " --frames 5"},
        {"different controls before one frame keep their order",
         {{0, Move, 1}, {0, ProdKost, 300}, {0, Move, 0}, {2, Move, 1}}, 3,
         " --change 1:prod-kost=300 --change 3:move=1 --frames 3"},
        {"the same value again after a frame is no change", {{1, Skalen, 0}, {2, Skalen, 0}}, 4,
         " --change 2:skalen=0 --frames 4"},
        {"a change before a frame not yet run is left out", {{1, Skalen, 0}, {6, Skalen, 9}}, 6,
         " --change 2:skalen=0 --frames 6"},
    };
    for (const TCase& c : cases) {
        TRunLog log;
        log.Start(7, 12, {});
        for (const TStep& s : c.Steps) log.Change(s.FramesRun, s.Control, s.Value);
        EXPECT_EQ(log.BatchCommand(c.Frames), head + c.Tail) << c.Name;
    }
    // A run that starts with Move on has --move among its start options, and switching it off
    // before the first frame becomes a change on frame 1. Current gives the positions after the
    // change, not those of the start.
    TRunLog moving;
    moving.Start(0, 10, {1000, 1, 150, 1});
    moving.Change(0, Move, 0);
    EXPECT_EQ(moving.BatchCommand(2),
              "orvalis-batch --seed 0 --markets 10 --prod-kost 1000 --fahrt-kost 1 --skalen 150 --move "
              "--change 1:move=0 --frames 2");
    EXPECT_EQ(moving.Current(), (TControlPositions{1000, 1, 150, 0}));
}

// A loaded world's command starts from its file, with the frames after the state's
// frame; the file's name is one shell word whatever it holds.
TEST(RunLog, ALoadedRunsCommandLoadsItsStateFile) {
    TRunLog log;
    log.Start(7, 12, {});
    log.Change(3, Skalen, 40);
    // Frame numbers stay absolute after loading, but --frames counts only those after the state:
    // 510 - 500 = 10. The change made after 502 frames is therefore written as 503, and the one
    // after 520 would act on 521, past the end.
    log.StartLoaded("runs/at500.state", 500, 20, {100, 10, 60, 1});
    log.Change(502, ProdKost, 300);
    log.Change(520, ProdKost, 200);  // before a frame not yet run
    EXPECT_EQ(log.BatchCommand(510), "orvalis-batch --load-state runs/at500.state --change 503:prod-kost=300 --frames 10");
    // At the state's own frame no frame is left to run, so the change for 503 drops out too.
    EXPECT_EQ(log.BatchCommand(500), "orvalis-batch --load-state runs/at500.state --frames 0");
    EXPECT_EQ(log.Lines().front(),
              "Start: Zustand runs/at500.state nach Bild 500, 20 Märkte, prod-kost 100, fahrt-kost 10, skalen 60, "
              "move 1");
    // A restart is a run from a setup again.
    log.Start(7, 12, {});
    // rfind with position 0 can match only at the start, so this is a prefix test.
    EXPECT_EQ(log.BatchCommand(0).rfind("orvalis-batch --seed 7 ", 0), 0u);

    // Words of plain path characters stay bare and others go into single quotes. A single quote
    // cannot stand inside those, so it closes them, adds \' and opens them again. The empty word
    // needs '' or it would vanish from the command.
    const std::pair<const char*, const char*> words[] = {
        {"/home/a/b-1.state", "/home/a/b-1.state"},
        {"mit Leerzeichen.state", "'mit Leerzeichen.state'"},
        {"it's; rm -rf x", "'it'\\''s; rm -rf x'"},
        {"$(date)`x`", "'$(date)`x`'"},
        {"", "''"},
    };
    for (const auto& [text, word] : words) EXPECT_EQ(ShellWord(text), word) << text;
}

// The restarted world first runs five moving frames, so state that RebuildWorld failed to reset
// would show up against the directly built one. The seeds cover the largest 32-bit value, and the
// market counts go down to a single market.
TEST(RebuildWorld, WithASeedAndAMarketCountBuildsWhatASetupFromThemBuilds) {
    for (const auto& [seed, markets] : std::vector<std::pair<std::uint32_t, int>>{{4294967295u, 1}, {12345, 37}}) {
        FreshWorld restarted;
        restarted.steering.Move = true;
        restarted.Frames(5);
        RandSeed = seed;
        RebuildWorld(restarted.world, markets);
        TFixedSteering steering;
        TWorld direct(steering, markets);
        // RandSeed is shared by both worlds and the rebuild may have drawn from it, so it is set
        // again right before FormCreate to give both builds the same random numbers.
        RandSeed = seed;
        direct.FormCreate();
        EXPECT_EQ(restarted.world.MarktList.size(), std::size_t(markets));
        // The rebuild also has to pass the new count on to the steering, which shows it.
        EXPECT_EQ(restarted.steering.MarketCountShown, markets);
        auto a = Snapshot(restarted.world), b = Snapshot(direct);
        a.picture.clear();  // the restarted picture is white under the markets, a new one black
        b.picture.clear();
        EXPECT_TRUE(a == b) << "seed " << seed;
        // And so are the frames after it.
        restarted.steering.Move = false;
        bool done = true;
        for (int i = 0; i < 8; ++i) {
            restarted.world.ApplicationEvents1Idle(done);
            direct.ApplicationEvents1Idle(done);
        }
        a = Snapshot(restarted.world);
        b = Snapshot(direct);
        EXPECT_TRUE(a.markets == b.markets) << "seed " << seed;
        EXPECT_TRUE(a.picture == b.picture) << "seed " << seed;
    }
}

// Records 5001 frames for two markets into at most 16 columns, then works out the expected points
// from the full list of values. The bound is checked after every Record, not just at the end.
TEST(MarketSeries, KeepsEachColumnsFirstLowestHighestAndLastInBoundedMemory) {
    constexpr std::size_t kColumns = 16;
    TMarketSeries series(kColumns);
    series.Reset(2);
    std::vector<std::array<double, 2>> values;
    std::uint32_t state = 1;
    for (std::int64_t f = 0; f <= 5000; ++f) {
        // A fixed generator that wraps at 32 bits, so the values are the same on every run. The
        // first market gets 0 to 255 from the top eight bits; the second gets only 3 to 6, and 3
        // on every seventh frame, to produce many ties.
        state = state * 134775813u + 1;
        const std::array<double, 2> v{double(state >> 24), double(f % 7 == 0 ? 3 : 3 + (state >> 30))};
        values.push_back(v);
        series.Record(f, v);
        ASSERT_LE(series.ColumnCount(), kColumns);
    }
    const std::int64_t width = series.ColumnWidth();
    // Sixteen columns can hold 5001 frames only if each is at least 313 wide; the check asks for
    // more than 5000 / 16 - 1 = 311.
    EXPECT_GT(width, 5000 / std::int64_t(kColumns) - 1);
    for (std::size_t m = 0; m < 2; ++m) {
        // The same points, worked out from every value at the final width.
        std::vector<TMarketSeries::TPoint> expected;
        for (std::int64_t start = 0; start <= 5000; start += width) {
            const std::int64_t end = std::min<std::int64_t>(start + width, 5001);
            std::int64_t lo = start, hi = start;
            for (std::int64_t f = start; f < end; ++f) {
                // The strict comparisons keep the earliest frame when values tie, and the series
                // must choose the same one.
                if (values[f][m] < values[lo][m]) lo = f;
                if (values[f][m] > values[hi][m]) hi = f;
            }
            // The lowest may come after the highest, and either may be the first or last frame.
            // Sorting and removing repeats gives one to four points per column in frame order.
            std::vector<std::int64_t> frames{start, lo, hi, end - 1};
            std::sort(frames.begin(), frames.end());
            frames.erase(std::unique(frames.begin(), frames.end()), frames.end());
            for (std::int64_t f : frames) expected.push_back({f, values[f][m]});
        }
        EXPECT_EQ(series.Line(m), expected) << "market " << m;
    }
}

// The log does not know how long the run will be, yet must end with the rows MeasuredFrame picks
// when the length is known. The lengths 7, 8 and 9 lie around the size of 8 given to the log.
TEST(MetricsLog, KeepsTheRowsOfABatchRunWithEveryKOnceLong) {
    for (const std::int64_t frames : {0, 1, 7, 8, 9, 100, 1001}) {
        TMetricsLog log(8);
        // Survivors carries the frame number, so a row whose metrics belong to another frame is
        // noticed below.
        for (std::int64_t f = 1; f <= frames; ++f) log.Record(f, TMetrics{int(f), 0, 0, 0, 0});
        const std::int64_t every = log.Every();
        std::vector<std::int64_t> expected, got;
        for (std::int64_t f = 1; f <= frames; ++f)
            if (MeasuredFrame(f, every, frames)) expected.push_back(f);
        for (const auto& row : log.Rows()) {
            got.push_back(row.Frame);
            EXPECT_EQ(row.Metrics.Survivors, row.Frame);
        }
        EXPECT_EQ(got, expected) << frames << " frames, every " << every;
        // One row more than the log's size is allowed.
        EXPECT_LE(got.size(), 9u);
    }
}

// Markets are put on the centres of the first and last cell, (4, 4) and (60, 44), so each of these
// cells has distance 0 to its own market. The other is 56 and 40 pixels away: the root of 4736 is
// about 68.8, shown as 69 px, which costs 0.690.
TEST(Inspect, HoverTextsGiveTheCostsTheCellChoseBy) {
    FreshWorld fresh(64, 48, 2);
    fresh.world.MarktList[0]->SetPositionX(4);
    fresh.world.MarktList[0]->SetPositionY(4);
    fresh.world.MarktList[1]->SetPositionX(60);
    fresh.world.MarktList[1]->SetPositionY(44);
    TRunRecord record;
    record.Start(fresh.world, 0, {});
    EXPECT_EQ(CellCostText(fresh.world, record.Basis(), 3, 3, "."), "Zeile 0, Spalte 0: noch nicht gewählt");
    // BeforeFrame has to run before the frame changes the prices, as the hover text is worked out
    // from the basis the record keeps; AfterFrame then completes the record.
    record.BeforeFrame(fresh.world, fresh.steering.FahrtKost);
    fresh.Frames(1);
    record.AfterFrame(1, fresh.world);
    // The costs are those of the prices the frame began with, 100 each, not the
    // prices it set at its end.
    ASSERT_NE(fresh.world.MarktList[0]->Price, 100.0);
    struct TCase {
        int X, Y;
        const char* Sep;
        std::string Text;
    } cases[] = {
        {0, 0, ".",
         "Zeile 0, Spalte 0: Markt 0, Kosten 100.000 = Preis 100.000 + Fahrt 0.000 (0 px × 0.01); "
         "nächstbilliger: Markt 1, Kosten 100.690 = Preis 100.000 + Fahrt 0.690 (69 px × 0.01)"},
        {63, 47, ",",
         "Zeile 5, Spalte 7: Markt 1, Kosten 100,000 = Preis 100,000 + Fahrt 0,000 (0 px × 0,01); "
         "nächstbilliger: Markt 0, Kosten 100,690 = Preis 100,000 + Fahrt 0,690 (69 px × 0,01)"},
        // Centre (28, 20): 24^2 + 16^2 -> 29 to market 0, 32^2 + 24^2 -> 40 to market 1.
        {31, 23, ".",
         "Zeile 2, Spalte 3: Markt 0, Kosten 100.290 = Preis 100.000 + Fahrt 0.290 (29 px × 0.01); "
         "nächstbilliger: Markt 1, Kosten 100.400 = Preis 100.000 + Fahrt 0.400 (40 px × 0.01)"},
        {64, 10, ".", ""},
        {-1, 10, ".", ""},
    };
    for (const TCase& c : cases) EXPECT_EQ(CellCostText(fresh.world, record.Basis(), c.X, c.Y, c.Sep), c.Text);
}

// The market the hover line names as the cell's choice, or -1.
int HoveredChoice(const std::string& text) {
    // The first match is the chosen market, as the next cheapest one is named later in the line.
    // The 8 skips ": Markt " and stoi stops at the comma. Texts without a choice, such as the
    // empty one, give -1.
    const std::size_t at = text.find(": Markt ");
    return at == std::string::npos ? -1 : std::stoi(text.substr(at + 8));
}

// The hover line names the frame's own choice for every cell after every frame:
// on frame 1 of the default world, where every price is the same and equal
// distances make costs tie, and on worlds of other seeds, sizes, market counts and
// controls, moving and standing.
TEST(Inspect, TheHoveredChoiceIsTheFramesChoiceForEveryCell) {
    struct TChange {
        int Frame, FahrtKost, Skalen;
    };
    struct TCase {
        const char* Name;
        int Width, Height, Markets;
        std::uint32_t Seed;
        bool Move;
        int FahrtKost;
        int Frames;
        std::vector<TChange> Changes;
    } cases[] = {
        {"default world", kPictureWidth, kPictureHeight, kDefaultMarketCount, 0, false, 1, 3, {}},
        {"moving, with changes", kPictureWidth, kPictureHeight, kDefaultMarketCount, 0, true, 1, 30,
         {{12, 3, 21}, {20, 3, 90}}},
        {"seed 7, 23 markets", 333, 211, 23, 7, true, 40, 12, {}},
        {"seed 12345, 3 markets on a small field", 64, 48, 3, 12345, false, 1, 6, {{3, 200, 150}}},
        {"seed 99, 60 markets", 500, 300, 60, 99, true, 7, 8, {{4, 1, 60}}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TFixedSteering steering(c.Width, c.Height);
        steering.Move = c.Move;
        steering.FahrtKost = c.FahrtKost;
        TWorld world(steering, c.Markets);
        // Set just before FormCreate, so that the case's seed decides the world it builds.
        RandSeed = c.Seed;
        world.FormCreate();
        TRunRecord record;
        record.Start(world, 0, {});
        for (int frame = 1; frame <= c.Frames; ++frame) {
            for (const TChange& change : c.Changes)
                if (change.Frame == frame) {
                    steering.FahrtKost = change.FahrtKost;
                    steering.Skalen = change.Skalen;
                }
            // Must follow the changes above: the basis needs the FahrtKost this frame runs with,
            // not that of the frame before.
            record.BeforeFrame(world, steering.FahrtKost);
            bool done = true;
            world.ApplicationEvents1Idle(done);
            record.AfterFrame(frame, world);
            int wrong = 0;
            for (const TCell& cell : world.Cells().All()) {
                const std::string text = CellCostText(world, record.Basis(), cell.PositionX(), cell.PositionY(), ".");
                // Every wrong cell is counted but only the first three of a frame are printed; the
                // assertion after the loop then ends the test at that frame.
                if (HoveredChoice(text) != cell.ChosenMarkt && ++wrong <= 3)
                    ADD_FAILURE() << "frame " << frame << ": the cell chose " << cell.ChosenMarkt << ", " << text;
            }
            ASSERT_EQ(wrong, 0) << "frame " << frame;
        }
        world.FormDestroy();
    }
}

// Eight pixels still count and nine do not: (48, 40) picks market 2, (49, 40) nothing. Distance is
// measured straight, so (46, 46), 6 off both ways and about 8.5 away, misses. (15, 10) lies 5 from
// markets 0 and 1 alike, and the lower number wins.
TEST(Inspect, AClickPicksTheNearestMarketWithinEightPixels) {
    FreshWorld fresh(64, 48, 3);
    const int pos[3][2] = {{10, 10}, {20, 10}, {40, 40}};
    for (int i = 0; i < 3; ++i) {
        fresh.world.MarktList[i]->SetPositionX(pos[i][0]);
        fresh.world.MarktList[i]->SetPositionY(pos[i][1]);
    }
    struct TCase {
        int X, Y, Market;
    } cases[] = {{10, 10, 0}, {14, 12, 0}, {15, 10, 0}, {16, 10, 1}, {48, 40, 2}, {49, 40, -1}, {46, 46, -1},
                 {30, 30, -1}};
    for (const TCase& c : cases) EXPECT_EQ(MarketNear(fresh.world, c.X, c.Y), c.Market) << c.X << "," << c.Y;
}

// The state is Unknown until frames are recorded. After 40 frames the start value of Skalen has
// settled, Skalen 0 swings between two states, and a world with Move on counts as Moving.
TEST(RunRecord, TellsASettledWorldFromATwoFrameCycleAndAMovingOne) {
    struct TCase {
        int Skalen;
        bool Move;
        TFrameState State;
    } cases[] = {{kSkalenStart, false, TFrameState::Stable},
                 {0, false, TFrameState::Cycle2},
                 {kSkalenStart, true, TFrameState::Moving}};
    for (const TCase& c : cases) {
        FreshWorld fresh;
        fresh.steering.Skalen = c.Skalen;
        fresh.steering.Move = c.Move;
        TRunRecord record;
        record.Start(fresh.world, 0, {});
        EXPECT_EQ(record.State(), TFrameState::Unknown);
        for (int frame = 1; frame <= 40; ++frame) {
            record.BeforeFrame(fresh.world, fresh.steering.FahrtKost);
            fresh.Frames(1);
            record.AfterFrame(frame, fresh.world);
        }
        EXPECT_EQ(record.State(), c.State) << "skalen " << c.Skalen << ", move " << c.Move;
        // The last recorded metrics must be those of the world as it stands after the final frame.
        EXPECT_EQ(record.Metrics().Latest().Metrics, Measure(fresh.world));
    }
}

TEST(Inspect, MonitorAndTableTextsCarryTheSeparator) {
    // Chosen so that rounding shows: 0.61234 becomes 61,2 %, 0.4213789 becomes 0,4214 and 93.83897
    // becomes 93,839.
    const TMetrics m{3, 5, 0.61234, 0.4213789, 93.83897};
    const TMonitorTexts t = MonitorTexts(1234, m, 10, TFrameState::Cycle2, ",");
    EXPECT_EQ(t.Frame, "1234");
    EXPECT_EQ(t.Active, "3 von 10");
    EXPECT_EQ(t.Top, "5 (61,2 %)");
    EXPECT_EQ(t.Hhi, "0,4214");
    EXPECT_EQ(t.MeanPrice, "93,839");
    EXPECT_EQ(t.State, "Zyklus (2)");
    FreshWorld fresh;
    fresh.Frames(3);
    const std::vector<TMarketRow> rows = MarketRows(fresh.world, ".");
    ASSERT_EQ(rows.size(), 10u);
    int served = 0;
    for (const TMarketRow& r : rows) {
        served += std::stoi(r.Cells);
        EXPECT_EQ(r.Serving, r.Cells != "0");
    }
    // After a frame each cell of the 96 by 56 grid is served by one market, so the rows must add
    // up to 5376.
    EXPECT_EQ(served, 96 * 56);
}

}  // namespace
}  // namespace orvalis
