// The windows in front of a class, on a real (virtual) screen of 1920 x 1080 at the
// scale QT_SCALE_FACTOR gives: Vollbild puts every control of both windows inside
// the screen and shows the picture in whole blocks; no text's letters are cut off at
// a widget's edge. Run under Xvfb at scale 1 and 2 (tests/window/CMakeLists.txt).
// With ORVALIS_SHOT_DIR set, it saves what the screen shows there.
#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QGroupBox>
#include <QLabel>
#include <QScreen>
#include <QStyleOptionGroupBox>
#include <QtTest>

#include "steer/window/auswertung.h"
#include "steer/window/controls.h"
#include "steer/window/facsSteer.h"
#include "steer/window/guide.h"
#include "steer/window/looks.h"
#include "steer/window/vollbild.h"
#include "window_fixture.h"

using namespace orvalis;
using namespace orvalis::testing;

namespace {

void Shot(const char* name) {
    const QByteArray dir = qgetenv("ORVALIS_SHOT_DIR");
    if (dir.isEmpty()) return;
    QTest::qWait(200);
    const QString file = QStringLiteral("%1/%2-%3.png").arg(QString::fromLocal8Bit(dir), QLatin1String(name),
                                                              QString::number(qApp->devicePixelRatio()));
    QGuiApplication::primaryScreen()->grabWindow(0).save(file);
}

// The visible widgets of window whose rectangles leave the screen.
QStringList Outside(QWidget& window) {
    const QRect screen = window.screen()->geometry();
    QStringList out;
    for (QWidget* w : window.findChildren<QWidget*>()) {
        if (!w->isVisible() || w->isWindow() || w->width() == 0) continue;
        const QRect r(w->mapToGlobal(QPoint(0, 0)), w->size());
        if (!screen.contains(r)) out << QStringLiteral("%1 %2 at %3,%4 %5x%6")
                                            .arg(QString::fromLatin1(w->metaObject()->className()), w->objectName())
                                            .arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
    }
    return out;
}

// The rows a line of text's letters cover, placed with its top at lineTop.
std::pair<int, int> LetterRows(const QFont& font, const QString& text, int lineTop) {
    const QFontMetrics fm(font);
    const QRect tight = fm.tightBoundingRect(text);
    return {lineTop + fm.ascent() + tight.top(), lineTop + fm.ascent() + tight.bottom()};
}

// Texts of window whose letters reach outside their widget: group titles, one-line
// plain labels, and the guide's rich labels.
QStringList Clipped(QWidget& window) {
    QStringList out;
    for (QGroupBox* g : window.findChildren<QGroupBox*>()) {
        if (!g->isVisible() || g->title().isEmpty()) continue;
        QStyleOptionGroupBox option;
        option.initFrom(g);
        option.text = g->title();
        option.subControls = QStyle::SC_GroupBoxLabel | QStyle::SC_GroupBoxFrame;
        const QRect label = g->style()->subControlRect(QStyle::CC_GroupBox, &option, QStyle::SC_GroupBoxLabel, g);
        const QFontMetrics fm(g->font());
        const int lineTop = label.top() + (label.height() - fm.height()) / 2;
        const auto [top, bottom] = LetterRows(g->font(), g->title(), lineTop);
        if (top < 0) out << QStringLiteral("Gruppe „%1“: %2 Zeilen oben abgeschnitten").arg(g->title()).arg(-top);
        (void)bottom;
    }
    for (QLabel* l : window.findChildren<QLabel*>()) {
        if (!l->isVisible() || l->text().isEmpty()) continue;
        const QRect inside = l->contentsRect();
        if (l->textFormat() == Qt::RichText || Qt::mightBeRichText(l->text())) {
            if (l->contentsMargins().top() < TopOvershoot(l->font()))
                out << QStringLiteral("Text „%1…“ ohne Raum oben").arg(l->text().left(30));
            continue;
        }
        if (l->wordWrap() || l->text().contains(QLatin1Char('\n'))) continue;
        const QFontMetrics fm(l->font());
        const int lineTop = l->alignment() & Qt::AlignTop ? inside.top()
                                                           : inside.top() + (inside.height() - fm.height()) / 2;
        const auto [top, bottom] = LetterRows(l->font(), l->text(), lineTop);
        if (top < 0 || bottom >= l->height())
            out << QStringLiteral("Beschriftung „%1“: Buchstaben %2 … %3 in %4 Zeilen")
                       .arg(l->text()).arg(top).arg(bottom).arg(l->height());
    }
    return out;
}

}  // namespace

class TRoomCheck : public QObject {
    Q_OBJECT
private slots:
    void theScreenIsTheProjectors() {
        const QScreen* screen = QGuiApplication::primaryScreen();
        QCOMPARE(screen->geometry().size() * screen->devicePixelRatio(), QSize(1920, 1080));
    }

    void vollbildShowsEveryControlAndThePictureInWholeBlocks() {
        TWindowUnderTest w(QLocale(QLocale::German, QLocale::Germany));
        QVERIFY(QTest::qWaitForWindowExposed(w.get()));
        QTest::mouseClick(w->ButtonVollbild, Qt::LeftButton);
        TVollbild* view = Vollbild(*w);
        QVERIFY(view);
        QVERIFY(QTest::qWaitForWindowExposed(view));
        QTRY_COMPARE(view->geometry(), view->screen()->geometry());
        // 770 x 450 in 1920 x 1080 screen pixels, the strip below: twice at scale 1;
        // at scale 2 the strip is twice as high and leaves room for once.
        const qreal ratio = view->devicePixelRatioF();
        QCOMPARE(view->Factor(), ratio > 1.5 ? 1 : 2);
        const QStringList outside = Outside(*view);
        QVERIFY2(outside.isEmpty(), qPrintable(outside.join(QLatin1Char('\n'))));
        QVERIFY(view->PictureRect().bottom() < w->Panel2->mapTo(view, QPoint(0, 0)).y());
        QVERIFY(w->Panel2->window() == view);
        // Every picture pixel a block of the same colour.
        w->ButtonPause->click();
        QTest::qWait(100);
        const QImage picture = w->PictureImage();
        const QImage shown = view->grab().toImage().convertToFormat(QImage::Format_RGB32);
        const QPoint origin = view->PictureRect().topLeft() * ratio;
        const int f = view->Factor();
        for (const QPoint p : {QPoint(0, 0), QPoint(123, 45), QPoint(769, 449), QPoint(400, 300)})
            for (const QPoint d : {QPoint(0, 0), QPoint(f - 1, f - 1)})
                QCOMPARE(shown.pixel(origin + p * f + d) & 0xFFFFFFu, picture.pixel(p) & 0xFFFFFFu);
        Shot("vollbild");
        // Esc leaves it, the strip back in the window.
        QTest::keyClick(view, Qt::Key_Escape);
        QTRY_VERIFY(!Vollbild(*w));
        QCOMPARE(w->Panel2->window(), w.get());
        QCOMPARE(w->Panel2->pos(), QPoint(6, 468));
        // F11 opens it again.
        w->activateWindow();
        QTRY_VERIFY(w->isActiveWindow());
        QTest::keyClick(w.get(), Qt::Key_F11);
        QTRY_VERIFY(Vollbild(*w));
        QTest::keyClick(Vollbild(*w), Qt::Key_F11);
        QTRY_VERIFY(!Vollbild(*w));
    }

    void theAuswertungFillsTheScreenWithEveryControlInside() {
        TWindowUnderTest w(QLocale(QLocale::German, QLocale::Germany));
        w->ButtonAuswertung->click();
        TAuswertung* eval = w->Auswertung();
        QVERIFY(QTest::qWaitForWindowExposed(eval));
        eval->ButtonVollbild->click();
        QTRY_VERIFY(eval->isFullScreen());
        QTRY_COMPARE(eval->geometry(), eval->screen()->geometry());
        QTest::qWait(100);
        const QStringList outside = Outside(*eval);
        QVERIFY2(outside.isEmpty(), qPrintable(outside.join(QLatin1Char('\n'))));
        Shot("auswertung");
        QTest::keyClick(eval, Qt::Key_Escape);
        QTRY_VERIFY(!eval->isFullScreen());
    }

    void noLettersAreCutOff() {
        TWindowUnderTest w(QLocale(QLocale::German, QLocale::Germany));
        w->ButtonAuswertung->click();
        QVERIFY(QTest::qWaitForWindowExposed(w->Auswertung()));
        ShowModelGuide(*w);
        QDialog* guide = ModelGuide(*w);
        QVERIFY(QTest::qWaitForWindowExposed(guide));
        QStringList clipped;
        for (QWidget* window : {static_cast<QWidget*>(w.get()), static_cast<QWidget*>(w->Auswertung()),
                                static_cast<QWidget*>(guide)})
            clipped << Clipped(*window);
        QVERIFY2(clipped.isEmpty(), qPrintable(clipped.join(QLatin1Char('\n'))));
        Shot("fenster");
    }
};

QTEST_MAIN(TRoomCheck)
#include "room_check.moc"
