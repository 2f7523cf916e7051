// What the window shows of the world: after a frame, the pixels read back from the
// window are the composed frame, each cell's square is in the colour of its market,
// and each market is a disc in its colour inside a red ring.
#include <QtTest>

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "steer/window/controls.h"
#include "window_fixture.h"

using namespace orvalis;
using namespace orvalis::testing;

namespace {

// The markets inside the picture that no later market covers.
std::vector<const TAgent*> UncoveredMarkets(const TWorld& world) {
    std::vector<const TAgent*> found;
    for (std::size_t i = 0; i < world.MarktList.size(); ++i) {
        const TAgent& m = *world.MarktList[i];
        const int x = m.PositionX();
        const int y = m.PositionY();
        if (x < 5 || y < 5 || x > 764 || y > 444) continue;
        bool covered = false;
        for (std::size_t j = i + 1; j < world.MarktList.size(); ++j)
            covered |= std::abs(world.MarktList[j]->PositionX() - x) < 11 &&
                       std::abs(world.MarktList[j]->PositionY() - y) < 11;
        if (!covered) found.push_back(&m);
    }
    return found;
}

}  // namespace

class TPictureTest : public QObject {
    Q_OBJECT
private slots:
    void windowShowsTheWorld() {
        TWindowUnderTest w;
        QVERIFY(RunFramesOrRest(*w, 3));
        QVERIFY(PauseAndSettle(*w));

        // The colours the next frame paints the cells in: those chosen in the last one.
        TWorld& world = w->World();
        std::vector<TColor> drawn;
        for (const TCell& c : world.Cells().All()) drawn.push_back(c.FillColor());
        QVERIFY(RunOneFrameFromPause(*w));
        QTest::qWait(20);

        const QRect area(w->ImagePaint->mapTo(w.get(), QPoint(0, 0)), w->ImagePaint->size());
        QCOMPARE(area, QRect(6 + 7, 6 + 5, 770, 450));
        const QImage shown = Shown(*w, area);
        QCOMPARE(shown.size(), QSize(770, 450));

        // Pixel for pixel the frame composed off-screen.
        const TBitmap& frame = *world.OffScreen;
        int differing = 0;
        for (int y = 0; y < 450; ++y)
            for (int x = 0; x < 770; ++x) differing += ColorAt(shown, x, y) != frame.Pixel(x, y);
        QCOMPARE(differing, 0);

        // Cells clear of every market show their market's colour in their middle.
        auto nearMarket = [&](int x, int y) {
            for (const auto& m : world.MarktList)
                if (std::abs(m->PositionX() - x) <= 6 && std::abs(m->PositionY() - y) <= 6) return true;
            return false;
        };
        int checked = 0;
        const auto cells = world.Cells().All();
        for (std::size_t i = 0; i < cells.size(); ++i) {
            const TCell& c = cells[i];
            if (nearMarket(c.PositionX(), c.PositionY())) continue;
            QCOMPARE(ColorAt(shown, c.PositionX(), c.PositionY()), drawn[i]);
            ++checked;
        }
        QVERIFY(checked > 5000);
        QVERIFY(std::count(drawn.begin(), drawn.end(), clBlack) == 0);

        // Markets that no later market covers: the disc in the market's colour, the band
        // of the ring around it red.
        const std::vector<const TAgent*> markets = UncoveredMarkets(world);
        for (const TAgent* m : markets) {
            const int x = m->PositionX();
            const int y = m->PositionY();
            QCOMPARE(ColorAt(shown, x, y), m->FillColor());
            QCOMPARE(ColorAt(shown, x - 1, y - 1), m->FillColor());
            QCOMPARE(ColorAt(shown, x - 4, y), clRed);
            QCOMPARE(ColorAt(shown, x, y - 4), clRed);
        }
        QVERIFY(markets.size() >= 5);
    }

    void pictureBeforeTheFirstFrame() {
        // Made but not yet run: the picture's own bitmap holds the ten discs, no grid.
        TWindowUnderTest w(QLocale(QLocale::English, QLocale::UnitedStates), false);
        QCOMPARE(w->FramesRun(), 0u);
        const TBitmap& picture = w->ImagePaint->Picture().Picture();
        QCOMPARE(picture.Width(), 770);
        QCOMPARE(picture.Height(), 450);
        for (const TAgent* m : UncoveredMarkets(w->World())) {
            QCOMPARE(picture.Pixel(m->PositionX(), m->PositionY()), m->FillColor());
            QCOMPARE(picture.Pixel(m->PositionX() - 4, m->PositionY()), clRed);
        }
        QCOMPARE(picture.Pixel(765, 445), clWhite);
    }
};

QTEST_MAIN(TPictureTest)
#include "picture_test.moc"
