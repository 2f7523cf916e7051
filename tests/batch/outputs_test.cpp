// What the cells file, the PNG and the chart hold, and the world options.

#include <cstring>
#include <map>
#include <sstream>

#include <gtest/gtest.h>

#include "model/agenten.h"
#include "platform/rtl.h"
#include "steer/world.h"
#include "tests/support/pictures.h"
#include "tool.h"
#include "files/png_writer.h"

namespace orvalis::batch::test {
namespace {

// Runs the batch tool and checks its cells file, metrics, PNG and chart against a second source:
// the trace of the same run, numbers worked out by hand, or a world run inside the test. The
// helpers turn the files into rows of market numbers, pixels and polylines that the tests can
// compare. A market's Customers in the trace is one more than the cells it holds, so the tests
// subtract 1 before comparing.
std::vector<std::vector<int>> ParseCells(const std::string& text) {
    std::vector<std::vector<int>> rows;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        // An empty line yields an empty row, which the callers' width checks catch; text that is
        // no number makes stoi throw and fails the test.
        std::vector<int> row;
        std::istringstream cells(line);
        std::string v;
        while (std::getline(cells, v, ',')) row.push_back(std::stoi(v));
        rows.push_back(row);
    }
    return rows;
}

using TDecoded = testpic::TRgbImage;

// A decoding error is recorded without ending the test, since a fatal assertion cannot be used in
// a function that returns a value; the caller goes on with whatever was decoded.
TDecoded DecodePng(const std::string& bytes) {
    std::string error;
    TDecoded d = testpic::DecodePng(bytes, error);
    if (!error.empty()) ADD_FAILURE() << error;
    return d;
}

// The points and the colour of every market's line in the chart, in market order.
struct TChartLine {
    // Pairs of the form x,y separated by blanks, as they stand in the attribute.
    std::string Points;
    std::string Colour;
};
// Relies on the stroke attribute following the points directly; a polyline written in another
// order would be skipped and show up as a missing line.
std::vector<TChartLine> ChartLines(const std::string& svg) {
    std::vector<TChartLine> lines;
    const std::string start = "<polyline points=\"", colour = "\" stroke=\"#";
    for (std::size_t p = svg.find(start); p != std::string::npos; p = svg.find(start, p + 1)) {
        const std::size_t end = svg.find('"', p + start.size());
        // The edges drawn under the lines carry no colour of their own.
        if (svg.compare(end, colour.size(), colour) != 0) continue;
        // The text from the closing quote to the # is 11 characters long, so end + 10 is the #
        // itself and 7 characters take in #rrggbb.
        lines.push_back({svg.substr(p + start.size(), end - p - start.size()), svg.substr(end + 10, 7)});
    }
    return lines;
}

TEST(BatchOutputs, CellsFileHoldsTheGridsChoicesAsTheTraceCountsThem) {
    TScratchDir dir;
    // With 7 frames and a step of 7 the trace holds frames 0 and 7, and the cells file shows the
    // last of them.
    const TToolResult r = RunTool({"--frames", "7", "--move", "--every", "7", "--cells", "c.txt", "--trace", "t.csv"},
                                  dir.Path());
    ASSERT_EQ(r.ExitStatus, 0) << r.Err;
    const auto cells = ParseCells(ReadFile(dir / "c.txt"));
    ASSERT_EQ(cells.size(), 56u);
    std::map<int, long long> count;
    for (const auto& row : cells) {
        ASSERT_EQ(row.size(), 96u);
        for (int m : row) ++count[m];
    }
    // A market without cells is absent from the map; the lookup then gives 0, which matches a
    // Customers value of 1.
    for (const auto& t : FrameRows(ParseTrace(ReadFile(dir / "t.csv")), 7))
        EXPECT_EQ(count[t.Market], t.Customers - 1) << "market " << t.Market;
}

TEST(BatchOutputs, MetricsOfOneMarketAtUnitExponentAreWorkedOutByHand) {
    // Skalen 20 is the exponent 1: the one market serves all cells at the production cost.
    TScratchDir dir;
    const TToolResult r = RunTool(
        {"--frames", "5", "--every", "2", "--markets", "1", "--skalen", "20", "--prod-kost", "250", "--metrics", "m.csv"},
        dir.Path());
    ASSERT_EQ(r.ExitStatus, 0) << r.Err;
    // Frames 2 and 4 are multiples of the step and frame 5 is there as the last one, while frame 0
    // gets no row. One market with all cells has share 1, and 1 squared is 1.
    EXPECT_EQ(ReadFile(dir / "m.csv"),
              "frame,survivors,top_market,top_share,hhi,mean_price\n2,1,0,1,1,250\n4,1,0,1,1,250\n5,1,0,1,1,250\n");
}

TEST(BatchOutputs, MetricsFollowTheTraceAndTheRunStopsAtTheSurvivorLimit) {
    TScratchDir dir;
    const TToolResult r = RunTool({"--frames", "3000", "--move", "--skalen", "150", "--seed", "99", "--every", "50",
                                   "--stop-survivors", "2", "--metrics", "m.csv", "--trace", "t.csv"},
                                  dir.Path());
    ASSERT_EQ(r.ExitStatus, 0) << r.Err;
    const auto trace = ParseTrace(ReadFile(dir / "t.csv"));
    std::istringstream lines(ReadFile(dir / "m.csv"));
    std::string line;
    std::getline(lines, line);
    long long last = 0;
    int lastSurvivors = -1;
    while (std::getline(lines, line)) {
        long long frame;
        int survivors, top;
        double share, hhi, price;
        // All six values must be read, or the checks below would use unset variables.
        ASSERT_EQ(std::sscanf(line.c_str(), "%lld,%d,%d,%lf,%lf,%lf", &frame, &survivors, &top, &share, &hhi, &price), 6);
        last = frame;
        // Noted before the skip below, so the stopping frame counts even when it is no multiple of
        // 50 and has no trace rows.
        lastSurvivors = survivors;
        if (frame % 50 != 0) continue;
        // From the trace: the counts, the largest, their squares and the priced sum.
        long long alive = 0, best = -1, bestMarket = 0, squares = 0;
        long double priced = 0;
        for (const auto& t : FrameRows(trace, frame)) {
            const long long c = t.Customers - 1;
            alive += c > 0;
            // The strict comparison leaves a tie with the market that comes first in the trace.
            if (c > best) best = c, bestMarket = t.Market;
            squares += c * c;
            priced += (long double)t.Price * c;
        }
        EXPECT_EQ(survivors, alive) << line;
        // This holds only while the run stops between two multiples of 50; a stop on a multiple
        // would bring its own row here.
        EXPECT_GT(survivors, 2) << "only the stopping frame has 2 or fewer: " << line;
        EXPECT_EQ(top, bestMarket) << line;
        EXPECT_EQ(share, double(best) / 5376.0) << line;
        // The squares are summed as integers and divided once, so the exact comparison meets a
        // single rounding. Two markets with 2688 cells each would give 0.5.
        EXPECT_EQ(hhi, double(squares) / (5376.0 * 5376.0)) << line;
        EXPECT_EQ(price, double(priced / 5376)) << line;
    }
    EXPECT_LE(lastSurvivors, 2);
    EXPECT_LT(last, 3000) << "the run should stop early";
    // The trace may end earlier than the metrics: a stop at frame 1234 would leave 1200 as the
    // last traced frame.
    EXPECT_LE(trace.back().Frame, last);
}

TEST(BatchOutputs, PictureSizeSetsTheGridByRoundingHalfToEven) {
    // 100 / 8 = 12.5 gives 12 columns, 60 / 8 = 7.5 gives 8 rows.
    TScratchDir dir;
    const TToolResult r =
        RunTool({"--frames", "2", "--width", "100", "--height", "60", "--cells", "c.txt", "--png", "p.png",
                 "--trace", "t.csv"},
                dir.Path());
    ASSERT_EQ(r.ExitStatus, 0) << r.Err;
    const auto cells = ParseCells(ReadFile(dir / "c.txt"));
    // The two sizes together pin the rule: rounding halves up would give 13 columns, and cutting
    // off would give 7 rows.
    ASSERT_EQ(cells.size(), 8u);
    for (const auto& row : cells) EXPECT_EQ(row.size(), 12u);
    const TDecoded png = DecodePng(ReadFile(dir / "p.png"));
    EXPECT_EQ(png.Width, 100);
    EXPECT_EQ(png.Height, 60);
    for (const auto& t : FrameRows(ParseTrace(ReadFile(dir / "t.csv")), 0)) {
        EXPECT_GE(t.X, 0);
        EXPECT_LT(t.X, 100);
        EXPECT_GE(t.Y, 0);
        EXPECT_LT(t.Y, 60);
    }
}

// The PNG holds exactly the picture the world's frame leaves: the same world run
// here frame by frame gives the same pixels.
TEST(BatchOutputs, PngHoldsThePictureOfTheLastFrame) {
    for (int frames : {0, 4}) {
        SCOPED_TRACE(frames);
        TScratchDir dir;
        const TToolResult r = RunTool({"--frames", std::to_string(frames), "--move", "--png", "p.png"}, dir.Path());
        ASSERT_EQ(r.ExitStatus, 0) << r.Err;
        const TDecoded png = DecodePng(ReadFile(dir / "p.png"));

        // The generator's state is global and the previous pass has advanced it, so it is set
        // again before FormCreate draws the new world from it.
        RandSeed = 0;
        TFixedSteering steering;
        steering.Move = true;
        TWorld world(steering);
        world.FormCreate();
        bool done = false;
        for (int f = 0; f < frames; ++f) world.ApplicationEvents1Idle(done);
        // The picture belongs to the steering object, which is declared before the world and so
        // outlives it.
        const TBitmap& picture = steering.Image.Picture();
        ASSERT_EQ(png.Width, picture.Width());
        ASSERT_EQ(png.Height, picture.Height());
        // Counting the differences gives one failure with a total instead of one for each wrong
        // pixel.
        int differing = 0;
        for (int y = 0; y < picture.Height(); ++y)
            for (int x = 0; x < picture.Width(); ++x) differing += png.At(x, y) != picture.Pixel(x, y);
        EXPECT_EQ(differing, 0);
        // After setup the picture holds the discs on its own white bitmap, no grid;
        // market 2's disc is yellow.
        if (frames == 0) {
            // The default grid of 96 by 56 cells of 8 pixels ends at column 767 and row 447, so
            // this pixel lies outside it.
            EXPECT_EQ(png.At(769, 449), clWhite);
            const auto& m = *world.MarktList[2];
            EXPECT_EQ(png.At(m.PositionX(), m.PositionY()), clYellow);
        }
        world.FormDestroy();
    }
}

TEST(BatchOutputs, MarketsBeyondTheTenthGetTheirOwnColoursInTraceAndChart) {
    TScratchDir dir;
    const TToolResult r = RunTool({"--frames", "3", "--markets", "12", "--trace", "t.csv", "--plot", "s.svg"}, dir.Path());
    ASSERT_EQ(r.ExitStatus, 0) << r.Err;
    const auto rows = ParseTrace(ReadFile(dir / "t.csv"));
    // Three frames plus the setup's frame 0 make four blocks of 12 rows.
    EXPECT_EQ(rows.size(), 4u * 12u);
    const std::string svg = ReadFile(dir / "s.svg");
    const auto lines = ChartLines(svg);
    ASSERT_EQ(lines.size(), 12u);
    for (int m = 0; m < 12; ++m) {
        const TColor c = ExtendedMarketColor(m);
        // Room for the #, six hex digits and the terminating zero.
        char hex[8];
        std::snprintf(hex, sizeof hex, "#%02x%02x%02x", GetRValue(c), GetGValue(c), GetBValue(c));
        EXPECT_EQ(lines[std::size_t(m)].Colour, hex) << "market " << m;
        // The angle brackets close off the number, so the label of market 10 or 11 cannot pass for
        // that of market 1.
        EXPECT_NE(svg.find(">market " + std::to_string(m) + "<"), std::string::npos);
    }
    EXPECT_NE(svg.find("<svg xmlns=\"http://www.w3.org/2000/svg\""), std::string::npos);
    EXPECT_EQ(svg.substr(svg.size() - 7), "</svg>\n");
}

// Where frames crowd a pixel column, the chart keeps every column's extremes: the
// highest share each market reached is still drawn, at the top its line reaches.
TEST(BatchOutputs, ChartOfAManyFrameRunKeepsEachLinesExtremes) {
    TScratchDir dir;
    const TToolResult r = RunTool({"--frames", "3000", "--move", "--width", "64", "--height", "48", "--trace", "t.csv",
                                   "--plot", "s.svg"},
                                  dir.Path());
    ASSERT_EQ(r.ExitStatus, 0) << r.Err;
    const auto rows = ParseTrace(ReadFile(dir / "t.csv"));
    std::vector<long long> most(10, 0);
    // The trace holds all frames here, so this is the true peak of each market, even one lasting a
    // single frame.
    for (const auto& t : rows) most[std::size_t(t.Market)] = std::max(most[std::size_t(t.Market)], t.Customers - 1);

    const std::string svg = ReadFile(dir / "s.svg");
    const auto lines = ChartLines(svg);
    ASSERT_EQ(lines.size(), 10u);
    for (std::size_t m = 0; m < lines.size(); ++m) {
        std::istringstream points(lines[m].Points);
        std::string point;
        std::size_t n = 0;
        // In SVG y grows downwards, so the highest share is the smallest y.
        double top = 1e9;
        while (points >> point) {
            ++n;
            top = std::min(top, std::stod(point.substr(point.find(',') + 1)));
        }
        // 3001 frames on 630 columns: at most four points a column.
        EXPECT_LE(n, 4u * 631u);
        // The upper bound of 2524 is below the 3001 frames, so it proves that points were dropped;
        // this lower one proves that the line was not thinned to one point a column.
        EXPECT_GT(n, 630u);
        // y of a share: bottom 425 minus 385 per whole; 48 cells in this grid.
        const double expected = 425.0 - 385.0 * double(most[m]) / 48.0;
        // One cell more or less moves y by 385 / 48, about 8, so the tolerance absorbs rounded
        // coordinates but no wrong count. A peak of 24 cells, for example, belongs at 232.5.
        EXPECT_NEAR(top, expected, 0.006) << "market " << m;
    }
}

}  // namespace
}  // namespace orvalis::batch::test
