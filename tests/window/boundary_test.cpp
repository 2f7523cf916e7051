// The exception boundary: an exception that leaves the idle handler or a control's
// handler is shown in a message box titled "Orvalis" with its text, and the program
// goes on.
#include <QtTest>

#include <algorithm>
#include <stdexcept>

#include "steer/window/controls.h"
#include "steer/window/scrollbar.h"
#include "window_fixture.h"

using namespace orvalis;
using namespace orvalis::testing;

namespace {

struct TReported {
    QStringList titles, texts;
};

void Record(TMovePlate& w, TReported& r) {
    w.ShowMessage = [&r](const QString& title, const QString& text) {
        r.titles << title;
        r.texts << text;
    };
}

}  // namespace

class TBoundaryTest : public QObject {
    Q_OBJECT
private slots:
    void controlHandlerThrows_data() {
        QTest::addColumn<QString>("component");
        QTest::addColumn<QString>("event");
        QTest::addColumn<bool>("standard");
        QTest::newRow("push button") << "ButtonSchritt" << "OnClick" << true;
        QTest::newRow("scroll bar") << "SB_ProdKost" << "OnChange" << true;
        QTest::newRow("not a standard exception") << "ButtonPause" << "OnClick" << false;
    }
    void controlHandlerThrows() {
        QFETCH(QString, component);
        QFETCH(QString, event);
        QFETCH(bool, standard);
        TWindowUnderTest w;
        w->CB_moveMarkt->setChecked(true);  // frames run on, no rest
        TReported reported;
        Record(*w, reported);
        QObject* c = w->findChild<QObject*>(component);
        w->BindEvent(c, event.toLatin1().constData(), [standard](QObject*) {
            if (standard) throw std::runtime_error("Fehler im Handler");
            throw 42;
        });
        if (auto* bar = qobject_cast<TScrollBar*>(c)) {
            bar->setFocus();
            QTest::keyClick(bar, Qt::Key_Right);
            // The layout's own handler ran too.
            QCOMPARE(w->Lbl_ProdKost->Caption(), QStringLiteral("101"));
        } else {
            QTest::mouseClick(qobject_cast<QWidget*>(c), Qt::LeftButton);
        }
        QCOMPARE(reported.titles, QStringList{QStringLiteral("Orvalis")});
        QCOMPARE(reported.texts.first(), standard ? QStringLiteral("Fehler im Handler") : QStringLiteral("Unbekannte Ausnahme"));
        // The program goes on: frames run, the controls answer.
        if (w->World().Paused) QTest::mouseClick(w->ButtonPause, Qt::LeftButton);
        QVERIFY(RunFrames(*w, 3));
    }

    void idleHandlerThrows() {
        TWindowUnderTest w;
        w->CB_moveMarkt->setChecked(true);
        TReported reported;
        int depth = 0, deepest = 0, failures = 0;
        // A report that runs its own event loop, as a message box does, while events
        // come in.
        w->ShowMessage = [&](const QString& title, const QString& text) {
            deepest = std::max(deepest, ++depth);
            reported.titles << title;
            reported.texts << text;
            for (int i = 0; i < 5; ++i) {
                w->ImagePaint->update();
                QTest::qWait(20);
            }
            --depth;
        };
        const auto frame = w->ApplicationEvents1->OnIdle;
        w->ApplicationEvents1->OnIdle = [&](QObject*, bool&) {
            ++failures;
            throw std::overflow_error("Gleitkommaüberlauf");
        };
        QVERIFY(QTest::qWaitFor([&] { return reported.texts.size() >= 2; }));
        QCOMPARE(reported.titles.first(), QStringLiteral("Orvalis"));
        QCOMPARE(reported.texts.first(), QStringLiteral("Gleitkommaüberlauf"));
        // One report at a time, however often the handler fails meanwhile.
        QCOMPARE(deepest, 1);
        QVERIFY(failures >= reported.texts.size());
        // After a failure the application waits for the next event, then goes on.
        w->ApplicationEvents1->OnIdle = frame;
        QTest::mouseMove(w->ImagePaint, QPoint(10, 10));
        QVERIFY(RunFrames(*w, 5));
    }
};

QTEST_MAIN(TBoundaryTest)
#include "boundary_test.moc"
