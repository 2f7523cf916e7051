// Frames that paint on request against the reference frame, which paints every
// frame: after every frame the cells' choices and colours and the markets are equal
// bit for bit; once the distances are written on request, the cells' distances are
// too, and once the picture is painted on request, both bitmaps and the canvas,
// including the pixels no background or square covers, where the markets'
// drawings of earlier frames stay. A frame's picture kept to be painted later is
// the reference frame's picture too.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>

#include "steer/fast/frame_fast.h"
#include "steer/frame_reference.h"
#include "steer/picture_painting.h"
#include "steer/restart.h"
#include "steer/state.h"
#include "world_fixture.h"

namespace orvalis {
namespace {

using testing::Snapshot;
using testing::WorldSnapshot;

struct TPair {
    TPair(int width, int height, int markets)
        : refSteering(width, height), reference(refSteering, markets), steering(width, height), world(steering, markets) {
        world.Painting = TPainting::OnRequest;
        RandSeed = 0;
        reference.FormCreate();
        refSeed = RandSeed;
        RandSeed = 0;
        world.FormCreate();
        seed = RandSeed;
    }
    void Frame() {
        bool done = false;
        RandSeed = refSeed;
        ReferenceFrame(reference, done);
        refSeed = RandSeed;
        RandSeed = seed;
        world.ApplicationEvents1Idle(done);
        seed = RandSeed;
    }
    TFixedSteering refSteering;
    TWorld reference;
    TFixedSteering steering;
    TWorld world;
    std::uint32_t refSeed = 0, seed = 0;
};

// Everything but the pixels, and but the cells' distances unless asked for.
WorldSnapshot Model(TWorld& w, bool distances = false) {
    WorldSnapshot s = Snapshot(w);
    s.offScreen.clear();
    s.picture.clear();
    for (auto& cell : s.cells)
        if (!distances) cell.dist.clear();
    return s;
}

// The picture as a thread would paint it later, as pixels on a bitmap that held
// anything and as colour numbers, without asking the world to paint: the reference
// frame's. A frame that went the reference way painted its squares on OffScreen,
// and offers none.
void ExpectPaintingOfReferencePicture(TPair& p) {
    const std::unique_ptr<TPicturePainting> painting = p.world.PictureAsPainting();
    if (p.world.FastFrame().LastWay().Route == TFrameWay::TRoute::Reference) return;
    ASSERT_TRUE(painting);
    const std::vector<TPixel> want = testing::PixelsOf(p.reference.Steering().ImagePaint().Picture());
    const int width = p.world.OffScreen->Width(), height = p.world.OffScreen->Height();
    TBitmap painted(width, height);
    std::fill(painted.Bits(), painted.Bits() + want.size(), TPixel(0xFF123456));
    painting->Paint(painted);
    ASSERT_EQ(testing::PixelsOf(painted), want) << "as pixels";
    TGifColours colours;
    std::vector<std::uint8_t> ids(want.size(), 0xEE);
    std::fill(painted.Bits(), painted.Bits() + want.size(), TPixel(0xFF654321));
    ASSERT_TRUE(painting->PaintIds(colours, ids.data(), painted));
    std::vector<TPixel> numbered(want.size());
    for (std::size_t i = 0; i < ids.size(); ++i) numbered[i] = colours.At(ids[i]);
    ASSERT_EQ(numbered, want) << "as colour numbers";
}

TEST(HeadlessFrame, MatchesTheReferenceFrameAndPaintsItsPictureOnRequest) {
    const struct {
        int width, height, markets, frames;
        bool offGrid;
    } cases[] = {{770, 450, 10, 120, false}, {333, 211, 10, 150, false}, {8, 8, 3, 60, false},
                 {400, 300, 100, 40, false}, {98, 43, 5, 200, false},   {770, 450, 10, 30, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height) + ", " + std::to_string(c.markets) +
                     " markets" + (c.offGrid ? ", a cell off the grid" : ""));
        TPair p(c.width, c.height, c.markets);
        for (int f = 1; f <= c.frames; ++f) {
            for (TFixedSteering* s : {&p.refSteering, &p.steering}) {
                s->Move = f % 50 < 40;
                if (f % 17 == 0) s->FahrtKost = 1 + f * 7 % 100, s->Skalen = f * 11 % 151, s->ProdKost = 1 + f % 900;
            }
            if (c.offGrid && f == 10)
                for (TWorld* w : {&p.reference, &p.world}) w->CellsToChange()[2][2].SetSize(4);
            // An array replaced between frames holds what was put there.
            if (f == 25)
                for (TWorld* w : {&p.reference, &p.world}) w->CellsToChange()[0][0].MarktDist = TDynArray<double>();
            p.Frame();
            ASSERT_EQ(Model(p.world), Model(p.reference)) << "frame " << f;
            ASSERT_NO_FATAL_FAILURE(ExpectPaintingOfReferencePicture(p)) << "frame " << f;
            // The distances now and then, after frames that owed them one or more
            // frames in a row.
            if (f % 3 == 0 || f % 7 == 0) {
                p.world.WriteDistances();
                ASSERT_EQ(Model(p.world, true), Model(p.reference, true)) << "distances after frame " << f;
            }
            // A request now and then in between, as at the end.
            if (f % 23 == 0 || f == c.frames) {
                p.world.PaintPicture();
                p.world.WriteDistances();
                ASSERT_EQ(Snapshot(p.world), Snapshot(p.reference)) << "picture after frame " << f;
                const TCanvas &a = p.world.OffScreen->Canvas(), &b = p.reference.OffScreen->Canvas();
                EXPECT_EQ(a.Pen.Color, b.Pen.Color);
                EXPECT_EQ(a.Pen.Width, b.Pen.Width);
                EXPECT_EQ(a.Pen.Style, b.Pen.Style);
                EXPECT_EQ(a.Brush.Color, b.Brush.Color);
            }
        }
    }
}

// A frame that finds a cell off the grid halfway along a row goes the reference
// way: the cells of that row before it must stand as the frame found them, since
// the reference frame paints their colours and keeps their choices where nothing
// is cheap enough. Here they hold a choice and a colour the frame would change.
TEST(HeadlessFrame, LeavesARowAsItFoundItWhereACellLiesOffTheGrid) {
    // Markets moving, and standing still long enough for the frame to choose from
    // the distances it kept.
    for (const bool still : {false, true}) {
        SCOPED_TRACE(still ? "markets still" : "markets moving");
        TPair p(kPictureWidth, kPictureHeight, kDefaultMarketCount);
        // The portable kernel chooses from the cells' own distances, which these frames
        // leave unwritten: it never chooses from kept ones (ORVALIS_FRAME_PATH=portable).
        if (still && p.world.FastFrame().Options().Path == TFramePath::Portable) continue;
        p.steering.Move = p.refSteering.Move = true;
        for (int f = 0; f < 5; ++f) p.Frame();
        p.steering.Move = p.refSteering.Move = !still;
        for (int f = 0; f < 3; ++f) p.Frame();
        ASSERT_EQ(p.world.FastFrame().LastWay().Known, still);
        for (TWorld* w : {&p.reference, &p.world}) {
            for (int c = 0; c < 40; ++c) w->CellsToChange()[3][c].ChosenMarkt = 9, w->CellsToChange()[3][c].SetFillColor(clWhite);
            w->CellsToChange()[3][40].SetPositionX(w->Cells()[3][40].PositionX() + 1);
        }
        p.Frame();
        p.world.PaintPicture();
        p.world.WriteDistances();
        ASSERT_EQ(Snapshot(p.world), Snapshot(p.reference));
        EXPECT_EQ(p.world.FastFrame().LastWay().Failed, TFastCondition::CellOffGrid);
    }
}

TEST(HeadlessFrame, LeavesThePictureAloneUntilAsked) {
    TPair p(kPictureWidth, kPictureHeight, kDefaultMarketCount);
    const WorldSnapshot setup = Snapshot(p.world);
    p.steering.Move = true;
    for (int f = 0; f < 5; ++f) p.Frame();
    EXPECT_EQ(Snapshot(p.world).picture, setup.picture) << "a frame on request touched the picture";
    p.world.PaintPicture();
    EXPECT_NE(Snapshot(p.world).picture, setup.picture);
    // With no frame since, a second request changes nothing.
    const WorldSnapshot painted = Snapshot(p.world);
    p.world.PaintPicture();
    EXPECT_EQ(Snapshot(p.world), painted);
}

// A world that paints on request from its setup on makes no picture until
// something reads it; what the reader finds, pixels and canvas, and every byte of
// a saved state, is what a world whose picture was there from the setup holds:
// read right after the setup, after frames, after a rebuild, and after a switch
// to painting every frame.
TEST(HeadlessFrame, MakesThePictureOnlyWhenItIsRead) {
    enum class TRead { Picture, Request, State, EveryFrame };
    const struct {
        const char* name;
        int frames;
        bool rebuilt;
        TRead read;
    } cases[] = {{"the setup's picture", 0, false, TRead::Picture},
                 {"the setup's state", 0, false, TRead::State},
                 {"a request after frames", 6, false, TRead::Request},
                 {"a state after frames", 6, false, TRead::State},
                 {"a state after a rebuild", 4, true, TRead::State},
                 {"a frame that paints", 3, false, TRead::EveryFrame}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        struct TSide {
            TFixedSteering steering{333, 211};
            TWorld world{steering, 12};
            std::uint32_t seed = 7;
        } unmade, made;
        const auto run = [&](TSide& side, auto&& step) {
            RandSeed = side.seed;
            step(side.world);
            side.seed = RandSeed;
        };
        unmade.world.Painting = TPainting::OnRequest;
        run(unmade, [](TWorld& w) { w.FormCreate(); });
        run(made, [](TWorld& w) { w.FormCreate(); });
        made.world.Painting = TPainting::OnRequest;
        ASSERT_TRUE(made.steering.Image.HasPicture());
        for (TSide* side : {&unmade, &made}) {
            side->steering.Move = true;
            for (int f = 0; f < c.frames; ++f)
                run(*side, [](TWorld& w) {
                    bool done = false;
                    w.ApplicationEvents1Idle(done);
                });
            if (c.rebuilt) {
                run(*side, [](TWorld& w) {
                    RandSeed = 99;
                    RebuildWorld(w, 9);
                });
                run(*side, [](TWorld& w) {
                    bool done = false;
                    w.ApplicationEvents1Idle(done);
                });
            }
        }
        EXPECT_FALSE(unmade.steering.Image.HasPicture()) << "made before anything read it";
        std::string bytes[2];
        for (TSide* side : {&unmade, &made}) {
            const std::size_t i = side == &made;
            switch (c.read) {
            case TRead::Picture: break;
            case TRead::Request: side->world.PaintPicture(); break;
            case TRead::State: bytes[i] = SaveState(side->world, ControlsOf(side->steering), 6, "0"); break;
            case TRead::EveryFrame:
                side->world.Painting = TPainting::EveryFrame;
                run(*side, [](TWorld& w) {
                    bool done = false;
                    w.ApplicationEvents1Idle(done);
                });
                break;
            }
        }
        EXPECT_EQ(bytes[0], bytes[1]);
        ASSERT_EQ(Snapshot(unmade.world), Snapshot(made.world));
        const TCanvas &a = unmade.steering.Image.Canvas(), &b = made.steering.Image.Canvas();
        EXPECT_EQ(a.Pen.Color, b.Pen.Color);
        EXPECT_EQ(a.Pen.Width, b.Pen.Width);
        EXPECT_EQ(a.Pen.Style, b.Pen.Style);
        EXPECT_EQ(a.Brush.Color, b.Brush.Color);
    }
}

// The distances a frame owes go only where the cells' arrays still are what it
// found: an array replaced between frames, and cells rebuilt, keep what they hold.
TEST(HeadlessFrame, WritesTheDistancesItOwesWhereTheArraysStillAre) {
    TPair p(kPictureWidth, kPictureHeight, kDefaultMarketCount);
    p.steering.Move = p.refSteering.Move = true;
    for (int f = 0; f < 3; ++f) p.Frame();
    for (TWorld* w : {&p.reference, &p.world}) {
        TDynArray<double> mine;
        mine.SetLength(kDefaultMarketCount);
        for (std::size_t j = 0; j < kDefaultMarketCount; ++j) mine[j] = 42.0 + double(j);
        w->CellsToChange()[1][1].MarktDist = std::move(mine);  // storage of its own
    }
    p.world.WriteDistances();
    ASSERT_EQ(Model(p.world, true), Model(p.reference, true)) << "an array replaced after the frame";
    EXPECT_EQ(p.world.Cells()[1][1].MarktDist[3], 45.0);
    p.Frame();
    for (TWorld* w : {&p.reference, &p.world}) w->FreeCells(), w->CreateCells(w->OffScreen->Canvas());
    p.world.WriteDistances();
    ASSERT_EQ(Model(p.world, true), Model(p.reference, true)) << "cells rebuilt after the frame";
    EXPECT_EQ(p.world.Cells()[0][0].MarktDist.Length(), 0u);
    // The frames after go on alike, and a frame that paints writes what is owed first.
    for (int f = 0; f < 3; ++f) p.Frame();
    p.world.Painting = TPainting::EveryFrame;
    p.Frame();
    EXPECT_EQ(Snapshot(p.world), Snapshot(p.reference));
}

// Frames that owe the distances leave the cells' arrays as they found them, empty
// after setup (nothing is allocated for distances nobody reads); a request sizes and
// writes them as the reference frame does, and an array resized in between keeps
// its new length.
TEST(HeadlessFrame, SizesTheDistancesOnlyWhenTheyAreRead) {
    TPair p(kPictureWidth, kPictureHeight, kDefaultMarketCount);
    p.steering.Move = p.refSteering.Move = true;
    for (int f = 0; f < 3; ++f) p.Frame();
    std::size_t sized = 0;
    for (const TCell& cell : p.world.Cells().All()) sized += cell.MarktDist.Length() != 0;
    EXPECT_EQ(sized, 0u);
    p.world.WriteDistances();
    ASSERT_EQ(Model(p.world, true), Model(p.reference, true));
    p.Frame();
    p.world.CellsToChange()[2][2].MarktDist.SetLength(4);
    p.world.WriteDistances();
    EXPECT_EQ(p.world.Cells()[2][2].MarktDist.Length(), 4u);
    EXPECT_EQ(p.world.Cells()[2][3].MarktDist, p.reference.Cells()[2][3].MarktDist);
}

// The frame records the kernel that ran: the configured one, whether the frame
// owes the distances, writes them, or chooses from those kept.
TEST(HeadlessFrame, RecordsTheKernelThatRan) {
    for (const TFramePath path : {TFramePath::Portable, TFramePath::Avx2, TFramePath::Avx512}) {
        if (!FramePathSupported(path)) continue;
        SCOPED_TRACE(FramePathName(path));
        for (const TPainting painting : {TPainting::OnRequest, TPainting::EveryFrame}) {
            TPair p(kPictureWidth, kPictureHeight, kDefaultMarketCount);
            p.world.Painting = painting;
            ASSERT_TRUE(p.world.FastFrame().SetOptions({path, TFrameThreads::One, TFrameStreaming::Choose}));
            p.steering.Move = p.refSteering.Move = true;
            p.Frame();
            const TFrameWay moving = p.world.FastFrame().LastWay();
            ASSERT_EQ(moving.Route, TFrameWay::TRoute::Kernel);
            EXPECT_EQ(moving.Path, path);
            // The portable chooser reads the cells' own distances, which owing frames
            // leave unwritten: those measure every frame.
            if (path == TFramePath::Portable && painting == TPainting::OnRequest) continue;
            p.steering.Move = p.refSteering.Move = false;
            for (int f = 0; f < 3; ++f) p.Frame();
            ASSERT_TRUE(p.world.FastFrame().LastWay().Known);
            EXPECT_EQ(p.world.FastFrame().LastWay().Path, path) << "chosen from the distances kept";
        }
    }
}

// One market serving every cell, one frame thread, every kernel: the frames leave
// the rows they know as they stand, and whatever changes cells between them (a
// choice, a colour, a place, a distance array replaced, a row of cells given another
// market) is seen by the next frame, which reads every cell again. After every
// frame the world is the reference frame's, and its distances and picture too when
// asked for.
TEST(HeadlessFrame, LeavesTheRowsItKnowsAndSeesEveryChangeOnEveryKernel) {
    for (const TFramePath path : {TFramePath::Portable, TFramePath::Avx2, TFramePath::Avx512}) {
        if (!FramePathSupported(path)) continue;
        SCOPED_TRACE(FramePathName(path));
        TPair p(kPictureWidth, kPictureHeight, 3);
        ASSERT_TRUE(p.world.FastFrame().SetOptions({path, TFrameThreads::One, TFrameStreaming::Choose}));
        for (TFixedSteering* s : {&p.refSteering, &p.steering}) s->Move = true, s->FahrtKost = 1, s->Skalen = 150;
        std::size_t framesLeavingAll = 0;
        for (int f = 1; f <= 24; ++f) {
            for (TWorld* w : {&p.reference, &p.world}) {
                if (f == 6) w->CellsToChange()[4][4].ChosenMarkt = (w->Cells()[4][4].ChosenMarkt + 1) % 3;
                if (f == 9) w->CellsToChange()[50][90].SetFillColor(clWhite);
                if (f == 12) w->CellsToChange()[30][0].SetPositionY(w->Cells()[30][0].PositionY() - 1);
                if (f == 13) w->CellsToChange()[30][0].SetPositionY(w->Cells()[30][0].PositionY() + 1);
                if (f == 16) w->CellsToChange()[7][7].MarktDist = TDynArray<double>();
                if (f == 19)
                    for (TCell& cell : w->CellsToChange()[33]) cell.ChosenMarkt = 1, cell.SetFillColor(clWhite);
            }
            p.Frame();
            ASSERT_EQ(Model(p.world), Model(p.reference)) << "frame " << f;
            ASSERT_NO_FATAL_FAILURE(ExpectPaintingOfReferencePicture(p)) << "frame " << f;
            const TFrameWay& way = p.world.FastFrame().LastWay();
            if (f == 6 || f == 9 || f == 12 || f == 13 || f == 16 || f == 19) {
                EXPECT_EQ(way.RowsLeft, 0u) << "frame " << f;
            }
            framesLeavingAll += way.RowsLeft == std::size_t(p.world.Cells().Rows());
            if (f % 4 == 0) {
                p.world.PaintPicture();
                p.world.WriteDistances();
                ASSERT_EQ(Snapshot(p.world), Snapshot(p.reference)) << "picture and distances after frame " << f;
            }
        }
        EXPECT_GE(framesLeavingAll, 10u);
    }
}

}  // namespace
}  // namespace orvalis
