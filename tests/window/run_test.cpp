// The run's group: the tempo paces the frames evenly, "Schritt" runs one frame also
// while paused, "Neustart" repeats the program's start, and the window rests once a
// frame has changed nothing, exactly as if it had run on.
#include <QElapsedTimer>
#include <QtTest>

#include <algorithm>
#include <vector>

#include "platform/rtl.h"
#include "steer/tempo.h"
#include "steer/window/controls.h"
#include "steer/window/scrollbar.h"
#include "tests/world_fixture.h"
#include "window_fixture.h"

using namespace orvalis;
using namespace orvalis::testing;

namespace {

// A world on plain steering beside the window, from the same start.
struct TReference {
    TFixedSteering values;
    TWorld world{values};
    void Frames(std::uint64_t n) {
        bool done = true;
        for (std::uint64_t i = 0; i < n; ++i) world.ApplicationEvents1Idle(done);
    }
    ~TReference() { world.FormDestroy(); }
};

// The times (ms) at which the next `frames` frames ran, taken from the picture's
// repaint requests; empty where they did not come.
std::vector<qint64> FrameTimes(TMovePlate& w, std::size_t frames) {
    std::vector<qint64> times;
    QElapsedTimer clock;
    TImage& picture = w.ImagePaint->Picture();
    const std::function<void()> repaint = picture.OnInvalidate;
    picture.OnInvalidate = [&] {
        times.push_back(clock.elapsed());
        repaint();
    };
    clock.start();
    const bool came = QTest::qWaitFor([&] { return times.size() >= frames; }, 120000);
    picture.OnInvalidate = repaint;
    if (!came) times.clear();
    times.resize(std::min(times.size(), frames));
    return times;
}

bool WaitForRest(TMovePlate& w) { return QTest::qWaitFor([&] { return w.Resting(); }, 30000); }

}  // namespace

class TRunTest : public QObject {
    Q_OBJECT
private slots:
    void tempoPacesTheFramesEvenly_data() {
        QTest::addColumn<int>("position");
        QTest::newRow("5 Bilder/s") << 2;
        QTest::newRow("20 Bilder/s") << 4;
        QTest::newRow("100 Bilder/s") << 6;
    }
    void tempoPacesTheFramesEvenly() {
        QFETCH(int, position);
        TWindowUnderTest w;
        w->CB_moveMarkt->setChecked(true);  // no rest
        w->SB_Tempo->SetPosition(position);
        QCOMPARE(w->Lbl_Tempo->Caption(), QString::fromStdString(TempoText(position)));
        const int rate = TempoRate(position);
        const int interval = 1000 / rate;
        QVERIFY(RunFrames(*w, 2));
        // Waited for, not timed: a loaded machine runs them later, never sooner. The
        // pacer's rate itself is tested on a clock of its own (tempo_test.cpp).
        const std::size_t frames = std::size_t(std::max(6, rate / 4));
        const std::vector<qint64> times = FrameTimes(*w, frames);
        QCOMPARE(times.size(), frames);
        // Never faster than the tempo: frames made up after a late one at most.
        QVERIFY2(times.back() - times.front() >= qint64(frames - 3) * interval,
                 qPrintable(QString::number(times.back() - times.front())));
        // A timer, not bursts: a late frame may be followed closely by the next one on
        // time, but four frames never come within one interval.
        for (std::size_t i = 3; i < times.size(); ++i)
            QVERIFY2(times[i] - times[i - 3] >= interval, qPrintable(QString::number(times[i] - times[i - 3])));
    }

    void unlimitedRunsBackToBackAndChangesActAtOnce() {
        TWindowUnderTest w;
        w->CB_moveMarkt->setChecked(true);
        QCOMPARE(w->SB_Tempo->Position(), 10);
        QCOMPARE(w->Lbl_Tempo->Caption(), QStringLiteral("unbegrenzt"));
        QVERIFY(RunFrames(*w, 20));
        QVERIFY(!w->ApplicationEvents1->Waiting());
        // Down to 1 frame a second: the next frame is a second away.
        w->SB_Tempo->setFocus();
        QTest::keyClick(w->SB_Tempo, Qt::Key_Home);
        QCOMPARE(w->Lbl_Tempo->Caption(), QStringLiteral("1 Bild/s"));
        const std::uint64_t frames = w->FramesRun();
        QTest::qWait(400);
        QVERIFY(w->FramesRun() <= frames + 1);
        // And back: frames follow at once again.
        QTest::keyClick(w->SB_Tempo, Qt::Key_End);
        QVERIFY(RunFrames(*w, 20, 5000));
    }

    void stepRunsOneFrameAlsoWhilePaused() {
        TWindowUnderTest w;
        // The reference draws from the window's start state.
        RandSeed = kRandSeedStart;
        TReference ref;
        ref.world.FormCreate();
        QVERIFY(PauseAndSettle(*w));
        ref.Frames(w->FramesRun());
        w->CB_moveMarkt->setChecked(true);
        ref.values.Move = true;
        for (int i = 0; i < 3; ++i) {
            const std::uint64_t frames = w->FramesRun();
            QTest::mouseClick(w->ButtonSchritt, Qt::LeftButton);
            QCOMPARE(w->FramesRun(), frames + 1);
            QCOMPARE(int(w->World().Paused), 1);
            QCOMPARE(w->Color(), clRed);
            QCOMPARE(w->Lbl_Bilder->Caption(), QString::number(frames + 1));
            ref.Frames(1);
            QCOMPARE(RandSeed, w->Run().RandomState());
            QVERIFY(Snapshot(w->Run()) == Snapshot(ref.world));
        }
        QTest::qWait(100);
        QVERIFY(w->ApplicationEvents1->Waiting());
        QCOMPARE(ColorAt(Shown(*w), 2, 2), clRed);
    }

    void restartRepeatsTheProgramStart_data() {
        QTest::addColumn<bool>("paused");
        QTest::newRow("running") << false;
        QTest::newRow("paused") << true;
    }
    void restartRepeatsTheProgramStart() {
        QFETCH(bool, paused);
        // A window made from the random source's start, and its first frames.
        // Not shown and never in the event loop, so no frame runs but the steps.
        RandSeed = kRandSeedStart;
        WorldSnapshot atStart;
        std::vector<WorldSnapshot> fresh;
        {
            TWindowUnderTest w(QLocale(QLocale::English, QLocale::UnitedStates), false);
            atStart = Snapshot(w->Run());
            w->CB_moveMarkt->setChecked(true);
            w->World().Paused = 1;
            for (int i = 0; i < 40; ++i) {
                w->ButtonSchrittClick(nullptr);
                fresh.push_back(Snapshot(w->Run()));
            }
        }
        // Another window runs on, with other settings, then starts over.
        TWindowUnderTest w;
        w->CB_moveMarkt->setChecked(true);
        w->SB_ProdKost->SetPosition(400);
        QVERIFY(RunFrames(*w, 30));
        if (paused) QVERIFY(PauseAndSettle(*w));
        w->SB_ProdKost->SetPosition(kProdKostStart);
        QTest::mouseClick(w->ButtonNeustart, Qt::LeftButton);
        QCOMPARE(int(w->World().Paused), paused ? 1 : 0);
        QCOMPARE(w->Color(), paused ? clRed : clBlack);
        QVERIFY(w->CB_moveMarkt->isChecked());
        QCOMPARE(w->Lbl_Bilder->Caption(), QStringLiteral("0"));
        QCOMPARE(w->FramesRun(), std::uint64_t(0));
        if (!paused) {
            QVERIFY(PauseAndSettle(*w));
            QVERIFY(w->FramesRun() < fresh.size());
            // The frames it ran so far are the fresh window's first ones.
            if (w->FramesRun() > 0) QVERIFY(Snapshot(w->Run()) == fresh[w->FramesRun() - 1]);
        } else {
            QVERIFY(Snapshot(w->Run()) == atStart);
        }
        while (w->FramesRun() < fresh.size()) {
            const std::uint64_t n = w->FramesRun();
            w->ButtonSchrittClick(nullptr);
            QVERIFY2(Snapshot(w->Run()) == fresh[n], qPrintable(QString::number(n + 1)));
        }
    }

    void restsWhenNothingChangesAndWakesExactly_data() {
        QTest::addColumn<int>("tempo");
        QTest::newRow("unbegrenzt") << 10;
        QTest::newRow("1000 Bilder/s") << 9;
    }
    void restsWhenNothingChangesAndWakesExactly() {
        QFETCH(int, tempo);
        TWindowUnderTest w;
        // The reference draws from the window's start state.
        RandSeed = kRandSeedStart;
        TReference ref;  // never rests
        ref.world.FormCreate();
        w->SB_Tempo->SetPosition(tempo);
        QVERIFY(WaitForRest(*w));
        const std::uint64_t settled = w->FramesRun();
        QVERIFY2(settled <= 40, qPrintable(QString::number(settled)));
        QCOMPARE(w->Lbl_Bilder->Caption(), QString::number(settled) + QStringLiteral(" (stabil)"));
        // At rest: no frame runs, the application waits.
        QTest::qWait(300);
        QCOMPARE(w->FramesRun(), settled);
        QVERIFY(w->ApplicationEvents1->Waiting());
        // The run that never rests has run on; its state is the resting window's.
        ref.Frames(settled + 50);
        QVERIFY(Snapshot(w->Run()) == Snapshot(ref.world));

        // Each waker in turn: the frames after it are the never-resting run's.
        struct TWaker {
            const char* name;
            std::function<void()> window, reference;
        };
        const TWaker wakers[] = {
            {"SB_ProdKost", [&] { w->SB_ProdKost->SetPosition(300); }, [&] { ref.values.ProdKost = 300; }},
            {"SB_FahrtKost", [&] { w->SB_FahrtKost->SetPosition(30); }, [&] { ref.values.FahrtKost = 30; }},
            {"SB_Skalen", [&] { w->SB_Skalen->SetPosition(60); }, [&] { ref.values.Skalen = 60; }},
            {"Schritt", [&] { QTest::mouseClick(w->ButtonSchritt, Qt::LeftButton); }, [] {}},
            {"Pause twice", [&] { QTest::mouseClick(w->ButtonPause, Qt::LeftButton); QTest::mouseClick(w->ButtonPause, Qt::LeftButton); }, [] {}},
        };
        for (const TWaker& waker : wakers) {
            const std::uint64_t before = w->FramesRun();
            waker.window();
            waker.reference();
            QVERIFY2(WaitForRest(*w), waker.name);
            QVERIFY2(w->FramesRun() > before, waker.name);
            ref.Frames(w->FramesRun() - before + 20);
            QVERIFY2(Snapshot(w->Run()) == Snapshot(ref.world), waker.name);
        }
        // Moving markets never rest.
        w->CB_moveMarkt->setChecked(true);
        ref.values.Move = true;
        QVERIFY(RunFrames(*w, 30));
        QVERIFY(!w->Resting());
        QVERIFY(!w->Lbl_Bilder->Caption().contains(QStringLiteral("stabil")));
    }
};

QTEST_MAIN(TRunTest)
#include "run_test.moc"
