// The parameter scroll bars driven as a user drives them: arrows, trough, keys and
// the thumb, at and away from the bounds, with their OnChange and value labels.
#include <QPushButton>
#include <QSignalSpy>
#include <QtTest>

#include "platform/rtl.h"
#include "steer/tempo.h"
#include "steer/window/appevents.h"
#include "steer/window/controls.h"
#include "steer/window/scrollbar.h"
#include "window_fixture.h"

using namespace orvalis;
using orvalis::testing::TWindowUnderTest;

namespace {

// What a row of steps_data makes the user do. steps() turns the value into a click or a key press;
// drags are tested in drag().
enum class TAction { ArrowLeft, ArrowRight, TroughLeft, TroughRight, Key, DragRight, DragLeft };

// One bar with the label that shows its value and the rule for that label's text. Both pointers
// belong to the window, so a TBarUnderTest must not outlive the window it came from.
struct TBarUnderTest {
    TScrollBar* Bar;
    TLabel* Label;
    // The label's text for a position, with a point as the decimal separator.
    QString (*Text)(int position);
};

QString Text(const std::string& s) { return QString::fromStdString(s); }

// Maps the bar names used in the data rows to the window's widgets. The lambdas restate each
// label's formula independently of the window, and they capture nothing, so that they convert to
// the plain function pointer Text.
TBarUnderTest BarNamed(TMovePlate& w, const QString& name) {
    if (name == QStringLiteral("SB_ProdKost"))
        return {w.SB_ProdKost, w.Lbl_ProdKost, [](int p) { return QString::number(p); }};
    if (name == QStringLiteral("SB_Tempo"))
        return {w.SB_Tempo, w.Lbl_Tempo, [](int p) { return Text(TempoText(p)); }};
    if (name == QStringLiteral("SB_FahrtKost"))
        return {w.SB_FahrtKost, w.Lbl_FahrtKost, [](int p) { return Text(FloatToStr(p * 0.001L)); }};
    // Reached for every name not matched above, so a new bar needs its own branch or its rows
    // would drive SB_Skalen. Position 21 gives 21 * 0.0002 + 0.996 = 1.0002.
    return {w.SB_Skalen, w.Lbl_Skalen, [](int p) { return Text(FloatToStr(p * 0.0002L + 0.996L)); }};
}

QPoint Centre(const TScrollBar& bar, QStyle::SubControl part) { return bar.PartRect(part).center(); }

// A point of the trough between the thumb and the arrow on the given side.
QPoint TroughPoint(const TScrollBar& bar, bool left) {
    // The trough on the asked side must have at least one pixel, so callers choose a start
    // position away from that bound.
    const QRect groove = bar.PartRect(QStyle::SC_ScrollBarGroove);
    const QRect thumb = bar.PartRect(QStyle::SC_ScrollBarSlider);
    // QRect::right() is the last pixel inside, hence the + 1: with the thumb ending at 40 and the
    // groove at 41 the result is 41, still trough, where plain halving would give 40, a pixel of
    // the thumb. On the left, rounding down already leans away from the thumb.
    const int x = left ? (groove.left() + thumb.left()) / 2 : (thumb.right() + groove.right() + 1) / 2;
    return QPoint(x, bar.height() / 2);
}

// Grabs the thumb at its centre and moves in equal steps at constant height, so only the
// horizontal way counts. toX may lie outside the bar, because the events are sent to the bar
// itself.
void Drag(TScrollBar& bar, int toX, int steps = 12) {
    const QPoint start = Centre(bar, QStyle::SC_ScrollBarSlider);
    QTest::mousePress(&bar, Qt::LeftButton, {}, start);
    // Multiplying before dividing makes the last step land exactly on toX: from 50 to 110 in 12
    // steps the pointer visits 55, 60 and so on up to 110.
    for (int i = 1; i <= steps; ++i)
        QTest::mouseMove(&bar, QPoint(start.x() + (toX - start.x()) * i / steps, start.y()));
    QTest::mouseRelease(&bar, Qt::LeftButton, {}, QPoint(toX, start.y()));
}

}  // namespace

// Lets addColumn and QFETCH carry a TAction. The macro specialises a Qt template, so it stands
// outside the unnamed namespace.
Q_DECLARE_METATYPE(TAction)

class TScrollBarTest : public QObject {
    Q_OBJECT
private slots:
    void steps_data() {
        QTest::addColumn<QString>("bar");
        QTest::addColumn<int>("start");
        QTest::addColumn<TAction>("action");
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("expected");
        QTest::addColumn<int>("changes");
        using enum TAction;
        // The count of changes follows from the row: none if the position stays, otherwise exactly
        // one. A jump such as Home from 100 to 1 must therefore also arrive as a single change.
        auto row = [](const char* tag, const char* bar, int start, TAction a, int key, int expected) {
            QTest::newRow(tag) << QString::fromLatin1(bar) << start << a << key << expected << (start == expected ? 0 : 1);
        };
        // Arrows step by 1 and stop at the bounds without a change.
        row("arrow right", "SB_ProdKost", 100, ArrowRight, 0, 101);
        row("arrow left", "SB_ProdKost", 100, ArrowLeft, 0, 99);
        row("arrow left at Min", "SB_ProdKost", 1, ArrowLeft, 0, 1);
        row("arrow right to Max", "SB_ProdKost", 999, ArrowRight, 0, 1000);
        row("arrow right at Max", "SB_ProdKost", 1000, ArrowRight, 0, 1000);
        row("arrow left at Min 0", "SB_Skalen", 0, ArrowLeft, 0, 0);
        row("arrow right at Max 150", "SB_Skalen", 150, ArrowRight, 0, 150);
        // Dragging ends at 100 - 7 = 93 on this bar, but arrows can still go on to Max.
        row("arrow right beyond the thumb's reach", "SB_FahrtKost", 95, ArrowRight, 0, 96);
        // The trough steps by the large step of each bar.
        row("trough right ProdKost", "SB_ProdKost", 500, TroughRight, 0, 510);
        row("trough left ProdKost", "SB_ProdKost", 500, TroughLeft, 0, 490);
        // The large step is 5 here and on SB_Skalen, and 10 on SB_ProdKost.
        row("trough right FahrtKost", "SB_FahrtKost", 50, TroughRight, 0, 55);
        row("trough left Skalen", "SB_Skalen", 75, TroughLeft, 0, 70);
        // Keys, when focused.
        row("Right", "SB_ProdKost", 100, Key, Qt::Key_Right, 101);
        // Down raises the position like Right, and Up lowers it like Left.
        row("Down", "SB_ProdKost", 100, Key, Qt::Key_Down, 101);
        row("Left", "SB_ProdKost", 100, Key, Qt::Key_Left, 99);
        row("Up", "SB_ProdKost", 100, Key, Qt::Key_Up, 99);
        row("PageDown", "SB_ProdKost", 100, Key, Qt::Key_PageDown, 110);
        row("PageUp", "SB_Skalen", 21, Key, Qt::Key_PageUp, 16);
        // A large step would lead to 3 - 5 = -2, so it is cut to Min, which is 1 on this bar.
        row("PageUp clamped at Min", "SB_FahrtKost", 3, Key, Qt::Key_PageUp, 1);
        row("PageUp at Min", "SB_FahrtKost", 1, Key, Qt::Key_PageUp, 1);
        // 148 + 5 = 153 is cut to 150; the shortened step still counts as one change.
        row("PageDown clamped at Max", "SB_Skalen", 148, Key, Qt::Key_PageDown, 150);
        row("PageDown at Max", "SB_Skalen", 150, Key, Qt::Key_PageDown, 150);
        row("Right at Max", "SB_FahrtKost", 100, Key, Qt::Key_Right, 100);
        row("Left at Min", "SB_FahrtKost", 1, Key, Qt::Key_Left, 1);
        row("Home", "SB_ProdKost", 100, Key, Qt::Key_Home, 1);
        row("End", "SB_ProdKost", 100, Key, Qt::Key_End, 1000);
        row("Home at Min", "SB_Skalen", 0, Key, Qt::Key_Home, 0);
        row("End at Max", "SB_Skalen", 150, Key, Qt::Key_End, 150);
        // The tempo: one position per arrow, trough click and key.
        row("tempo arrow left", "SB_Tempo", 10, ArrowLeft, 0, 9);
        row("tempo arrow right at Max", "SB_Tempo", 10, ArrowRight, 0, 10);
        row("tempo arrow left at Min", "SB_Tempo", 0, ArrowLeft, 0, 0);
        row("tempo trough left", "SB_Tempo", 6, TroughLeft, 0, 5);
        row("tempo trough right", "SB_Tempo", 3, TroughRight, 0, 4);
        row("tempo PageDown", "SB_Tempo", 9, Key, Qt::Key_PageDown, 10);
        row("tempo Home", "SB_Tempo", 10, Key, Qt::Key_Home, 0);
        row("tempo End", "SB_Tempo", 2, Key, Qt::Key_End, 10);
    }
    void steps() {
        QFETCH(QString, bar);
        QFETCH(int, start);
        QFETCH(TAction, action);
        QFETCH(int, key);
        QFETCH(int, expected);
        QFETCH(int, changes);
        // The German locale makes the labels use a decimal comma, which the comparison below
        // allows for.
        TWindowUnderTest w(QLocale(QLocale::German, QLocale::Germany));
        const TBarUnderTest b = BarNamed(*w, bar);
        b.Bar->SetPosition(start);
        QCOMPARE(b.Bar->Position(), start);
        // Created after the start position is set, so that the setup's own change is not counted.
        QSignalSpy onChange(b.Bar, &QAbstractSlider::valueChanged);
        const QString before = b.Label->Caption();
        switch (action) {
            using enum TAction;
            case ArrowLeft: QTest::mouseClick(b.Bar, Qt::LeftButton, {}, Centre(*b.Bar, QStyle::SC_ScrollBarSubLine)); break;
            case ArrowRight: QTest::mouseClick(b.Bar, Qt::LeftButton, {}, Centre(*b.Bar, QStyle::SC_ScrollBarAddLine)); break;
            case TroughLeft:
                // Makes sure the computed point really is trough; otherwise a click on the thumb
                // would look like a step that failed.
                QCOMPARE(b.Bar->PartAt(TroughPoint(*b.Bar, true)), QStyle::SC_ScrollBarSubPage);
                QTest::mouseClick(b.Bar, Qt::LeftButton, {}, TroughPoint(*b.Bar, true));
                break;
            case TroughRight:
                QCOMPARE(b.Bar->PartAt(TroughPoint(*b.Bar, false)), QStyle::SC_ScrollBarAddPage);
                QTest::mouseClick(b.Bar, Qt::LeftButton, {}, TroughPoint(*b.Bar, false));
                break;
            // Only this case reads the key column; the mouse rows pass 0.
            case Key:
                b.Bar->setFocus();
                QTest::keyClick(b.Bar, Qt::Key(key));
                break;
            default: QFAIL("not a step");
        }
        QCOMPARE(b.Bar->Position(), expected);
        QCOMPARE(onChange.count(), changes);
        if (changes) {
            QCOMPARE(onChange.first().first().toInt(), expected);
            // Text writes a point, so it is turned into a comma first: position 96 of SB_FahrtKost
            // is expected as 0,096.
            QCOMPARE(b.Label->Caption(), b.Text(expected).replace(QLatin1Char('.'), QLatin1Char(',')));
            QVERIFY(b.Label->Caption() != before);
        } else {
            QCOMPARE(b.Label->Caption(), before);
        }
    }

    void drag_data() {
        QTest::addColumn<QString>("bar");
        QTest::addColumn<int>("start");
        QTest::addColumn<bool>("right");
        QTest::addColumn<int>("expected");
        // The thumb covers 8 positions: dragged it reaches Max - 7 at most.
        QTest::newRow("ProdKost right") << "SB_ProdKost" << 100 << true << 993;
        // Max is 100 here, so the furthest drag gives 100 - 7 = 93; on SB_Skalen it is 150 - 7 =
        // 143.
        QTest::newRow("FahrtKost right") << "SB_FahrtKost" << 10 << true << 93;
        QTest::newRow("Skalen right") << "SB_Skalen" << 21 << true << 143;
        QTest::newRow("ProdKost left") << "SB_ProdKost" << 500 << false << 1;
        QTest::newRow("Skalen left") << "SB_Skalen" << 21 << false << 0;
        // From beyond the thumb's reach, a drag brings the position back within it.
        QTest::newRow("FahrtKost from Max") << "SB_FahrtKost" << 100 << true << 93;
        // The tempo's thumb covers one position: dragged, it reaches both ends.
        QTest::newRow("Tempo right") << "SB_Tempo" << 0 << true << 10;
        QTest::newRow("Tempo left") << "SB_Tempo" << 10 << false << 0;
    }
    void drag() {
        QFETCH(QString, bar);
        QFETCH(int, start);
        QFETCH(bool, right);
        QFETCH(int, expected);
        TWindowUnderTest w(QLocale(QLocale::English, QLocale::UnitedStates));
        const TBarUnderTest b = BarNamed(*w, bar);
        b.Bar->SetPosition(start);
        QList<int> seen;
        QStringList labelAtChange;
        // The label is read inside the signal, so one that is updated only after the change has
        // been announced would be caught. Connecting after SetPosition keeps the start position
        // out of the list.
        connect(b.Bar, &QAbstractSlider::valueChanged, this, [&](int v) {
            seen << v;
            labelAtChange << b.Label->Caption();
        });
        // Aims 30 pixels past the bar's end, so the thumb is pushed against its stop whatever the
        // bar's width.
        Drag(*b.Bar, right ? b.Bar->width() + 30 : -30);
        QCOMPARE(b.Bar->Position(), expected);
        // Must come before last(), which needs a non-empty list.
        QVERIFY(!seen.isEmpty());
        QCOMPARE(seen.last(), expected);
        int previous = start;
        for (int i = 0; i < seen.size(); ++i) {
            // Every change is a real one, and its label shows it when OnChange runs.
            QVERIFY(seen[i] != previous);
            previous = seen[i];
            // No exchange of separators is needed here, since the window runs with the US locale.
            QCOMPARE(labelAtChange[i], b.Text(seen[i]));
        }
    }

    // SB_Tempo is left out because its thumb covers a single position and so reaches the end only
    // at Max.
    void thumbTravelsFromMinToMaxMinus7_data() {
        QTest::addColumn<QString>("bar");
        QTest::newRow("SB_ProdKost") << "SB_ProdKost";
        QTest::newRow("SB_FahrtKost") << "SB_FahrtKost";
        QTest::newRow("SB_Skalen") << "SB_Skalen";
    }
    void thumbTravelsFromMinToMaxMinus7() {
        QFETCH(QString, bar);
        TWindowUnderTest w(QLocale(QLocale::English, QLocale::UnitedStates), false);
        TScrollBar& b = *BarNamed(*w, bar).Bar;
        // Moves the bar as a side effect, so each call leaves it at the position asked for; the
        // last check below relies on the bar standing at Max.
        auto thumb = [&](int position) {
            b.SetPosition(position);
            return b.PartRect(QStyle::SC_ScrollBarSlider);
        };
        const QRect groove = b.PartRect(QStyle::SC_ScrollBarGroove);
        QCOMPARE(thumb(b.Min()).left(), groove.left());
        QVERIFY(thumb(b.Min() + 20).left() > groove.left());
        QVERIFY(thumb(b.Max() - 20).right() < groove.right());
        // At Max - 7 the thumb has reached the end; beyond it, it stays there.
        QCOMPARE(thumb(b.Max() - 7).right(), groove.right());
        QCOMPARE(thumb(b.Max()).right(), groove.right());
        QCOMPARE(b.PartAt(b.PartRect(QStyle::SC_ScrollBarSlider).center()), QStyle::SC_ScrollBarSlider);
    }

    void tempoThumbReachesEveryPosition() {
        TWindowUnderTest w(QLocale(QLocale::English, QLocale::UnitedStates), false);
        TScrollBar& bar = *w->SB_Tempo;
        w->resize(800, 610);
        for (int target = 0; target <= 10; ++target) {
            // Starts from the far end, so that every target, 0 included, needs a real movement.
            bar.SetPosition(target == 0 ? 10 : 0);
            // The thumb's place at the target, from the style's own geometry.
            const int from = Centre(bar, QStyle::SC_ScrollBarSlider).x();
            bar.SetPosition(target);
            const int to = Centre(bar, QStyle::SC_ScrollBarSlider).x();
            bar.SetPosition(target == 0 ? 10 : 0);
            // Back at the start, the thumb must sit where it was measured, or the distance to the
            // target would be wrong.
            QCOMPARE(Centre(bar, QStyle::SC_ScrollBarSlider).x(), from);
            Drag(bar, to, 4);
            QCOMPARE(bar.Position(), target);
            QCOMPARE(w->Lbl_Tempo->Caption(), Text(TempoText(target)));
        }
    }

    void classicColoursWhateverTheParents_data() {
        QTest::addColumn<QString>("bar");
        for (const char* name : {"SB_ProdKost", "SB_FahrtKost", "SB_Skalen", "SB_Tempo"}) QTest::newRow(name) << name;
    }
    void classicColoursWhateverTheParents() {
        QFETCH(QString, bar);
        TWindowUnderTest w;
        TScrollBar& b = *BarNamed(*w, bar).Bar;
        // At Min the trough right of the thumb is at its longest.
        b.SetPosition(b.Min());
        const QImage shot = b.grab().toImage().convertToFormat(QImage::Format_RGB32);
        // The trough right of the thumb: the face dither, silver and white.
        const QRect thumb = b.PartRect(QStyle::SC_ScrollBarSlider);
        const QRect trough = b.PartRect(QStyle::SC_ScrollBarAddPage);
        QSet<QRgb> troughColours;
        // Starts behind the thumb even if the style's rectangle for the trough should reach under
        // it.
        for (int x = std::max(trough.left(), thumb.right() + 1); x <= trough.right(); ++x)
            for (int y = trough.top(); y <= trough.bottom(); ++y) troughColours.insert(shot.pixel(x, y) & 0xFFFFFF);
        // Equality of sets asks for both: each colour occurs, and no third one does.
        QCOMPARE(troughColours, (QSet<QRgb>{0xC0C0C0, 0xFFFFFF}));
        // The arrows are black, on the silver face.
        for (QStyle::SubControl arrow : {QStyle::SC_ScrollBarSubLine, QStyle::SC_ScrollBarAddLine}) {
            // Leaves out 3 pixels on each side, so that the button's border does not count in the
            // check for white.
            const QRect inner = b.PartRect(arrow).adjusted(3, 3, -3, -3);
            QSet<QRgb> colours;
            for (int x = inner.left(); x <= inner.right(); ++x)
                for (int y = inner.top(); y <= inner.bottom(); ++y) colours.insert(shot.pixel(x, y) & 0xFFFFFF);
            QVERIFY(colours.contains(0x000000));
            QVERIFY(colours.contains(0xC0C0C0));
            QVERIFY(!colours.contains(0xFFFFFF));
        }
    }

    void dragPulledAwaySnapsBack() {
        TWindowUnderTest w;
        TScrollBar* bar = w->SB_Skalen;
        const QPoint start = Centre(*bar, QStyle::SC_ScrollBarSlider);
        QSignalSpy onChange(bar, &QAbstractSlider::valueChanged);
        QTest::mousePress(bar, Qt::LeftButton, {}, start);
        QTest::mouseMove(bar, QPoint(bar->width() + 10, start.y()));
        // The thumb's stop, 150 - 7.
        QCOMPARE(bar->Position(), 143);
        // 200 pixels below the bar the drag is given up for the time being, and the position
        // returns to 21, where it was pressed.
        QTest::mouseMove(bar, QPoint(bar->width() + 10, start.y() + 200));
        QCOMPARE(bar->Position(), 21);
        QTest::mouseRelease(bar, Qt::LeftButton, {}, QPoint(bar->width() + 10, start.y() + 200));
        QCOMPARE(bar->Position(), 21);
        // One change out to 143 and one back to 21; the release adds none.
        QCOMPARE(onChange.count(), 2);
        QCOMPARE(w->Lbl_Skalen->Caption(), QStringLiteral("1.0002"));
    }

    void heldTroughStopsUnderThePointer() {
        TWindowUnderTest w;
        TScrollBar* bar = w->SB_FahrtKost;
        const QRect groove = bar->PartRect(QStyle::SC_ScrollBarGroove);
        const QPoint target(groove.left() + groove.width() * 3 / 4, bar->height() / 2);
        QTest::mousePress(bar, Qt::LeftButton, {}, target);
        // The press itself makes the first large step of 5, before any repeat.
        QCOMPARE(bar->Position(), 15);
        // The repeat runs on until the thumb has come under the pointer, and then stops.
        QTRY_COMPARE_WITH_TIMEOUT(bar->PartAt(target), QStyle::SC_ScrollBarSlider, 10000);
        const int reached = bar->Position();
        // Time enough for a repeat that had not stopped to show itself.
        QTest::qWait(300);
        QCOMPARE(bar->Position(), reached);
        QTest::mouseRelease(bar, Qt::LeftButton, {}, target);
        // Above 15 the repeat has run; below 93 it stopped under the pointer and not at the end of
        // the thumb's way.
        QVERIFY(reached > 15 && reached < 93);
    }

    void heldArrowRepeatsToTheBound() {
        TWindowUnderTest w;
        TScrollBar* bar = w->SB_Skalen;
        bar->SetPosition(140);
        QSignalSpy onChange(bar, &QAbstractSlider::valueChanged);
        QTest::mousePress(bar, Qt::LeftButton, {}, Centre(*bar, QStyle::SC_ScrollBarAddLine));
        QTRY_COMPARE_WITH_TIMEOUT(bar->Position(), 150, 10000);
        QTest::qWait(200);
        QTest::mouseRelease(bar, Qt::LeftButton, {}, Centre(*bar, QStyle::SC_ScrollBarAddLine));
        // Ten single steps from 140 to 150. Repeats that go on at the bound during the wait must
        // not report a change.
        QCOMPARE(onChange.count(), 10);
    }

    void labelFollowsWhilePaused() {
        TWindowUnderTest w(QLocale(QLocale::German, QLocale::Germany));
        // With no frames running, the labels can only follow if the bar's change updates them
        // directly.
        QVERIFY(orvalis::testing::PauseAndSettle(*w));
        w->SB_FahrtKost->setFocus();
        QTest::keyClick(w->SB_FahrtKost, Qt::Key_End);
        QCOMPARE(w->Lbl_FahrtKost->Caption(), QStringLiteral("0,1"));
        QTest::mouseClick(w->SB_Skalen, Qt::LeftButton, {}, Centre(*w->SB_Skalen, QStyle::SC_ScrollBarSubLine));
        // One step down from 21 gives 20 * 0.0002 + 0.996 = 1, written without decimals.
        QCOMPARE(w->Lbl_Skalen->Caption(), QStringLiteral("1"));
    }
};

// The test class is defined in this source file, so its generated meta-object code has to be
// included after it.
QTEST_MAIN(TScrollBarTest)
#include "scrollbar_test.moc"
