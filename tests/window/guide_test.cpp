// "Über das Modell": F1 opens one guide beside the window, and each experiment's
// "Einstellen" sets the controls and starts the world as a headless run with the
// experiment's settings and start value starts.
#include <QDialog>
#include <QPushButton>
#include <QtTest>

#include "platform/rtl.h"
#include "steer/scenarios.h"
#include "steer/window/controls.h"
#include "steer/window/guide.h"
#include "steer/tempo.h"
#include "steer/window/scrollbar.h"
#include "tests/world_fixture.h"
#include "window_fixture.h"

using namespace orvalis;
using namespace orvalis::testing;

namespace {

// Checks that the guide exists at most once, and that a world started from it runs exactly like
// one built without a window. HeadlessRun is the yardstick: it builds a world from a scenario's
// values and seed, and its snapshot is compared with the window's. Both sides must advance by this
// same number of frames from frame 0, or the snapshots differ for no fault of the guide.
constexpr int kFrames = 12;

// The world after kFrames frames of a headless run with the experiment's settings.
WorldSnapshot HeadlessRun(const TScenario& s) {
    TFixedSteering values;
    values.ProdKost = s.ProdKost;
    values.FahrtKost = s.FahrtKost;
    values.Skalen = s.Skalen;
    values.Move = s.Move;
    TWorld world(values);
    RandSeed = s.Seed;
    world.FormCreate();
    bool done = true;
    for (int i = 0; i < kFrames; ++i) world.ApplicationEvents1Idle(done);
    WorldSnapshot snapshot = Snapshot(world);
    world.FormDestroy();
    return snapshot;
}

}  // namespace

class TGuideTest : public QObject {
    Q_OBJECT
private slots:
    void f1OpensOneGuideAndRaisesIt() {
        TWindowUnderTest w;
        QVERIFY(!ModelGuide(*w));
        QTest::keyClick(w.get(), Qt::Key_F1);
        QDialog* guide = ModelGuide(*w);
        QVERIFY(guide);
        QVERIFY(guide->isVisible());
        QCOMPARE(guide->windowTitle(), QStringLiteral("Orvalis – Über das Modell"));
        // The buttons are counted by the prefix of their object names, one for each scenario, so a
        // new scenario without a button fails here.
        QCOMPARE(guide->findChildren<QPushButton*>(QRegularExpression(QStringLiteral("^Einstellen_"))).size(),
                 qsizetype(Scenarios().size()));
        w->activateWindow();
        QTest::keyClick(w.get(), Qt::Key_F1);
        QCOMPARE(ModelGuide(*w), guide);
        QCOMPARE(w->findChildren<QDialog*>().size(), qsizetype(1));
        // Closed, it is gone; the run goes on.
        guide->close();
        // The guide may go only after control returns to the event loop, so this waits and does
        // not check just once.
        QTRY_VERIFY(!ModelGuide(*w));
        QVERIFY(RunFramesOrRest(*w, 3));
    }

    void einstellenStartsTheExperimentAsAHeadlessRunDoes_data() {
        QTest::addColumn<int>("index");
        // The scenario's name labels the row and later completes the object name by which its
        // button is found.
        for (std::size_t i = 0; i < Scenarios().size(); ++i) QTest::newRow(Scenarios()[i].Name) << int(i);
    }
    void einstellenStartsTheExperimentAsAHeadlessRunDoes() {
        QFETCH(int, index);
        const TScenario& s = Scenarios()[std::size_t(index)];
        TWindowUnderTest w;
        // Away from the experiment's settings, paused, some frames run.
        w->SB_Skalen->SetPosition(s.Skalen == 75 ? 76 : 75);
        // The opposite of the scenario's setting, so the later check can't pass by itself. The
        // scale avoids a match likewise: a scenario at 75 starts from 76, one at 40 from 75.
        w->CB_moveMarkt->setChecked(!s.Move);
        QVERIFY(RunFrames(*w, 5));
        QVERIFY(PauseAndSettle(*w));
        ShowModelGuide(*w);
        auto* set = ModelGuide(*w)->findChild<QPushButton*>(QStringLiteral("Einstellen_%1").arg(s.Name));
        QVERIFY(set);
        QTest::mouseClick(set, Qt::LeftButton);

        QCOMPARE(w->SB_ProdKost->Position(), s.ProdKost);
        QCOMPARE(w->SB_FahrtKost->Position(), s.FahrtKost);
        QCOMPARE(w->SB_Skalen->Position(), s.Skalen);
        QCOMPARE(w->CB_moveMarkt->isChecked(), s.Move);
        QCOMPARE(w->Lbl_Skalen->Caption(), w->SkalenText());
        QCOMPARE(w->StartValue(), s.Seed);
        QCOMPARE(TempoRate(w->SB_Tempo->Position()), kScenarioTempoRate);
        QCOMPARE(w->Lbl_Tempo->Caption(), QStringLiteral("10 Bilder/s"));
        QCOMPARE(w->FramesRun(), std::uint64_t(0));
        QCOMPARE(int(w->World().Paused), 1);
        // The world is paused, so frames come only from these direct calls of the step handler,
        // one for each call.
        for (int i = 0; i < kFrames; ++i) w->ButtonSchrittClick(nullptr);
        const WorldSnapshot shown = Snapshot(w->Run());
        // HeadlessRun overwrites RandSeed, so it runs only after the window's frames are done and
        // their snapshot is taken.
        QVERIFY(shown == HeadlessRun(s));

        // "Neustart" repeats the experiment's start.
        QTest::mouseClick(w->ButtonNeustart, Qt::LeftButton);
        // RandSeed now holds what the headless run left, and the world stands at frame 12. Equal
        // snapshots mean the restart brought back both the seed and the starting world.
        for (int i = 0; i < kFrames; ++i) w->ButtonSchrittClick(nullptr);
        QVERIFY(Snapshot(w->Run()) == shown);
    }
};

QTEST_MAIN(TGuideTest)
#include "guide_test.moc"
