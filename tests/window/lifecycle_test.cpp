// The window's life: made, shown, run and closed again and again, and the program's
// event loop ending when the window is closed. In the sanitizer build the leak
// checker looks at everything that was left behind when the test ends.
#include <QTimer>
#include <QtTest>

#include "steer/window/controls.h"
#include "window_fixture.h"

using namespace orvalis;
using orvalis::testing::RunFramesOrRest;

class TLifecycleTest : public QObject {
    Q_OBJECT
private slots:
    void startAndCloseRepeatedly() {
        for (int round = 0; round < 4; ++round) {
            auto* w = new TMovePlate;
            QCOMPARE(MovePlate, w);
            QCOMPARE(w->World().MarktList.size(), std::size_t(10));
            QVERIFY(w->World().Cells().Alive());
            w->show();
            QVERIFY(QTest::qWaitForWindowExposed(w));
            QVERIFY(RunFramesOrRest(*w, 2));
            if (round % 2) w->CB_moveMarkt->click();
            QVERIFY(RunFramesOrRest(*w, 1));
            QVERIFY(w->close());
            delete w;
            QCOMPARE(MovePlate, nullptr);
        }
    }

    void closingTheWindowEndsTheEventLoop() {
        auto* w = new TMovePlate;
        w->show();
        std::uint64_t framesAtClose = 0;
        QTimer::singleShot(300, w, [&] {
            framesAtClose = w->FramesRun();
            w->close();
        });
        QCOMPARE(QApplication::exec(), 0);
        QVERIFY(framesAtClose > 0);
        QVERIFY(!w->isVisible());
        delete w;
        QCOMPARE(MovePlate, nullptr);
    }
};

QTEST_MAIN(TLifecycleTest)
#include "lifecycle_test.moc"
