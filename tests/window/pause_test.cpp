// The pause button and the frames: while paused no frame runs and the picture stays;
// the first frame after a pause works with the controls as they are then.
#include <QCheckBox>
#include <QPushButton>
#include <QtTest>

#include <cstring>
#include <vector>

#include "platform/rtl.h"
#include "steer/window/controls.h"
#include "steer/window/scrollbar.h"
#include "window_fixture.h"

using namespace orvalis;
using namespace orvalis::testing;

namespace {

std::vector<TPixel> PixelsOf(const TBitmap& b) { return {b.Bits(), b.Bits() + std::size_t(b.Width()) * b.Height()}; }

}  // namespace

class TPauseTest : public QObject {
    Q_OBJECT
private slots:
    void twoClicksReturnToRunning() {
        TWindowUnderTest w;
        QTest::mouseClick(w->ButtonPause, Qt::LeftButton);
        QCOMPARE(int(w->World().Paused), 1);
        QCOMPARE(w->Color(), clRed);
        QCOMPARE(ColorAt(Shown(*w), 2, 2), clRed);
        QTest::mouseClick(w->ButtonPause, Qt::LeftButton);
        QCOMPARE(int(w->World().Paused), 0);
        QCOMPARE(w->Color(), clBlack);
        QCOMPARE(ColorAt(Shown(*w), 2, 2), clBlack);
        QVERIFY(RunFramesOrRest(*w, 2));
    }

    void enterAndSpaceClickTheFocusedButton_data() {
        QTest::addColumn<int>("key");
        QTest::newRow("Enter") << int(Qt::Key_Enter);
        QTest::newRow("Return") << int(Qt::Key_Return);
        QTest::newRow("Space") << int(Qt::Key_Space);
    }
    void enterAndSpaceClickTheFocusedButton() {
        QFETCH(int, key);
        TWindowUnderTest w;
        QVERIFY(QTest::qWaitForWindowActive(w.get()));
        w->ButtonPause->setFocus();
        QTest::keyClick(w->ButtonPause, Qt::Key(key));
        QCOMPARE(int(w->World().Paused), 1);
        QCOMPARE(w->Color(), clRed);
        // The run's buttons too: a step while paused.
        const std::uint64_t frames = w->FramesRun();
        w->ButtonSchritt->setFocus();
        QTest::keyClick(w->ButtonSchritt, Qt::Key(key));
        QCOMPARE(w->FramesRun(), frames + 1);
    }

    void colourFollowsTheWindowNotTheFlag() {
        // The toggle reads the window's present colour: any colour but red turns red.
        TWindowUnderTest w;
        w->SetColor(clNavy);
        w->ButtonPauseClick(nullptr);
        QCOMPARE(w->Color(), clRed);
        QCOMPARE(int(w->World().Paused), 1);
        w->ButtonPauseClick(nullptr);
        QCOMPARE(w->Color(), clBlack);
        QCOMPARE(int(w->World().Paused), 0);
    }

    void noFrameWhilePaused() {
        TWindowUnderTest w;
        w->CB_moveMarkt->setChecked(true);  // never at rest
        QVERIFY(RunFrames(*w, 3));
        QVERIFY(PauseAndSettle(*w));
        const std::uint64_t frames = w->FramesRun();
        const std::vector<TPixel> picture = PixelsOf(w->ImagePaint->Picture().Picture());
        const QImage shown = Shown(*w->ImagePaint);
        // Events come and go (a key at a control, repaints); still no frame runs.
        w->SB_ProdKost->setFocus();
        QTest::keyClick(w->SB_ProdKost, Qt::Key_Right);
        w->ImagePaint->update();
        QTest::qWait(200);
        QCOMPARE(w->FramesRun(), frames);
        QVERIFY(w->ApplicationEvents1->Waiting());
        QVERIFY(PixelsOf(w->ImagePaint->Picture().Picture()) == picture);
        QCOMPARE(Shown(*w->ImagePaint), shown);
        // Running again, frames follow one another by themselves.
        QTest::mouseClick(w->ButtonPause, Qt::LeftButton);
        QVERIFY(RunFrames(*w, 5));
        QVERIFY(!w->ApplicationEvents1->Waiting());
    }

    void firstFrameAfterPauseUsesTheControlsOfThatMoment() {
        // A world driven by plain values alongside the window, from the same start.
        TWindowUnderTest w;
        // The reference draws from the window's start state.
        RandSeed = kRandSeedStart;
        TFixedSteering values;
        TWorld reference(values);
        reference.FormCreate();

        QVERIFY(RunFramesOrRest(*w, 4));
        QVERIFY(PauseAndSettle(*w));
        bool done = false;
        for (std::uint64_t i = 0; i < w->FramesRun(); ++i) reference.ApplicationEvents1Idle(done);

        // Changed while paused: every parameter, and the markets may move.
        const std::uint64_t framesBefore = w->FramesRun();
        w->SB_FahrtKost->setFocus();
        QTest::keyClick(w->SB_FahrtKost, Qt::Key_End);
        w->SB_ProdKost->setFocus();
        QTest::keyClick(w->SB_ProdKost, Qt::Key_PageUp);
        w->SB_Skalen->setFocus();
        QTest::keyClick(w->SB_Skalen, Qt::Key_Home);
        QTest::mouseClick(w->CB_moveMarkt, Qt::LeftButton);
        QVERIFY(w->CB_moveMarkt->isChecked());
        QTest::qWait(50);
        QCOMPARE(w->FramesRun(), framesBefore);

        values.FahrtKost = 100;
        values.ProdKost = 90;
        values.Skalen = 0;
        values.Move = true;
        QVERIFY(RunOneFrameFromPause(*w));
        reference.ApplicationEvents1Idle(done);

        const TWorld& seen = w->World();
        for (std::size_t i = 0; i < reference.MarktList.size(); ++i) {
            const TAgent& a = *seen.MarktList[i];
            const TAgent& b = *reference.MarktList[i];
            QCOMPARE(a.PositionX(), b.PositionX());
            QCOMPARE(a.PositionY(), b.PositionY());
            QCOMPARE(a.StepX(), b.StepX());
            QCOMPARE(a.StepY(), b.StepY());
            QCOMPARE(a.Customers, b.Customers);
            QVERIFY(std::memcmp(&a.Price, &b.Price, sizeof(double)) == 0);
        }
        const auto cellsSeen = seen.Cells().All();
        const auto cellsExpected = reference.Cells().All();
        for (std::size_t i = 0; i < cellsExpected.size(); ++i) {
            QCOMPARE(cellsSeen[i].ChosenMarkt, cellsExpected[i].ChosenMarkt);
            QCOMPARE(cellsSeen[i].FillColor(), cellsExpected[i].FillColor());
        }
        QVERIFY(PixelsOf(*seen.OffScreen) == PixelsOf(*reference.OffScreen));
        reference.FormDestroy();
    }
};

QTEST_MAIN(TPauseTest)
#include "pause_test.moc"
