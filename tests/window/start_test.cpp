// The window as it comes up: texts, colours, fonts, focus and tab order, and where
// every component sits; and how it takes a resize.
#include <QCheckBox>
#include <QFontMetrics>
#include <QProxyStyle>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <QtTest>

#include "steer/window/appevents.h"
#include "steer/window/controls.h"
#include "steer/window/looks.h"
#include "steer/window/scrollbar.h"
#include "window_fixture.h"

using namespace orvalis;
using orvalis::testing::ColorAt;
using orvalis::testing::Shown;
using orvalis::testing::TWindowUnderTest;

namespace {

// Finds the label by object name at whatever depth it sits in the window. A name that matches no
// TLabel gives a marker text instead of a null access, so the comparison fails with "<no label>"
// in its output and the run goes on.
QString CaptionOf(TMovePlate& w, const char* name) {
    auto* label = w.findChild<TLabel*>(QString::fromLatin1(name));
    return label ? label->Caption() : QStringLiteral("<no label>");
}

}  // namespace

// Qt Test runs each private slot as a test, once for each row of the slot of the same name ending
// in _data where there is one. Each test builds its own TWindowUnderTest, so a moved scroll bar or
// a changed colour does not carry over to the next test or row.
class TStartTest : public QObject {
    Q_OBJECT
private slots:
    // The expected texts belong to the scroll bars' start positions, which scrollBarSettings
    // checks: 100 is shown as it is, 10 as 10/1000 = 0.01, and 21 as 0.996 + 21 * 0.0002 = 1.0002.
    // A change of a start position has to be made in both tables.
    void valueLabelsFollowTheLocale_data() {
        QTest::addColumn<QLocale>("locale");
        QTest::addColumn<QString>("prodKost");
        QTest::addColumn<QString>("fahrtKost");
        QTest::addColumn<QString>("skalen");
        QTest::newRow("German") << QLocale(QLocale::German, QLocale::Germany) << "100" << "0,01" << "1,0002";
        QTest::newRow("English") << QLocale(QLocale::English, QLocale::UnitedKingdom) << "100" << "0.01" << "1.0002";
    }
    void valueLabelsFollowTheLocale() {
        QFETCH(QLocale, locale);
        QFETCH(QString, prodKost);
        QFETCH(QString, fahrtKost);
        QFETCH(QString, skalen);
        // Not shown: the texts are in place before the window is first shown.
        TWindowUnderTest w(locale, false);
        QCOMPARE(CaptionOf(*w, "Lbl_ProdKost"), prodKost);
        QCOMPARE(CaptionOf(*w, "Lbl_FahrtKost"), fahrtKost);
        QCOMPARE(CaptionOf(*w, "Lbl_Skalen"), skalen);
        // A whole number has no decimal separator, so this text is the same for both rows.
        QCOMPARE(CaptionOf(*w, "Label2"), QStringLiteral("10"));
    }

    // Rows for both ends of the Skalen and FahrtKost ranges and for values whose format could
    // slip. Skalen shows 0.996 + position * 0.0002: 0 gives 0.996, 20 gives exactly 1 and so no
    // trailing separator, 150 gives 1.026. FahrtKost shows position / 1000, so 93 gives 0.093.
    void labelTextsAtTheBounds_data() {
        QTest::addColumn<QString>("bar");
        QTest::addColumn<int>("position");
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("text");
        QTest::newRow("Skalen 20: no separator") << "SB_Skalen" << 20 << "Lbl_Skalen" << "1";
        QTest::newRow("Skalen 0") << "SB_Skalen" << 0 << "Lbl_Skalen" << "0,996";
        QTest::newRow("Skalen 150") << "SB_Skalen" << 150 << "Lbl_Skalen" << "1,026";
        QTest::newRow("FahrtKost 1: fixed point") << "SB_FahrtKost" << 1 << "Lbl_FahrtKost" << "0,001";
        QTest::newRow("FahrtKost 93") << "SB_FahrtKost" << 93 << "Lbl_FahrtKost" << "0,093";
        QTest::newRow("FahrtKost 100") << "SB_FahrtKost" << 100 << "Lbl_FahrtKost" << "0,1";
        QTest::newRow("ProdKost 1000: no thousands separator") << "SB_ProdKost" << 1000 << "Lbl_ProdKost" << "1000";
    }
    // Setting the position in code has to update the label even though the window is never shown.
    // The German locale makes a wrong separator visible, a comma for decimals or a point for
    // thousands.
    void labelTextsAtTheBounds() {
        QFETCH(QString, bar);
        QFETCH(int, position);
        QFETCH(QString, label);
        QFETCH(QString, text);
        TWindowUnderTest w(QLocale(QLocale::German, QLocale::Germany), false);
        // The result is used unchecked, so the bar column has to name a TScrollBar of the window.
        w->findChild<TScrollBar*>(bar)->SetPosition(position);
        QCOMPARE(CaptionOf(*w, label.toLatin1().constData()), text);
        // A longer text grows to the right.
        auto* l = w->findChild<TLabel*>(label);
        // 115 is the left edge that geometry_data gives for the three value labels. The left edge
        // stays and the width follows the text, so a longer number cannot move the label towards
        // its title on the left.
        QCOMPARE(l->x(), 115);
        QCOMPARE(l->width(), QFontMetrics(l->font()).horizontalAdvance(text));
    }

    void startState() {
        TWindowUnderTest w;
        QCOMPARE(w->windowTitle(), QStringLiteral("Orvalis"));
        QVERIFY(!w->CB_moveMarkt->isChecked());
        QCOMPARE(w->CB_moveMarkt->text(), QStringLiteral("Märkte bewegen"));
        QCOMPARE(w->ButtonPause->text(), QStringLiteral("Pause"));
        QCOMPARE(w->GroupBox3->Caption(), QStringLiteral("Einstellungen"));
        QCOMPARE(w->Label1->Caption(), QStringLiteral("Anzahl Märkte:"));
        QCOMPARE(w->GroupBoxAblauf->Caption(), QStringLiteral("Ablauf"));
        QCOMPARE(w->LabelTempo->Caption(), QStringLiteral("Tempo:"));
        QCOMPARE(w->Lbl_Tempo->Caption(), QStringLiteral("unbegrenzt"));
        QCOMPARE(w->LabelBilder->Caption(), QStringLiteral("Bilder:"));
        QCOMPARE(w->ButtonSchritt->text(), QStringLiteral("Schritt"));
        QCOMPARE(w->ButtonNeustart->text(), QStringLiteral("Neustart"));
        QCOMPARE(w->ButtonBildSpeichern->text(), QStringLiteral("Bild speichern…"));
        QCOMPARE(w->ButtonAuswertung->text(), QStringLiteral("Auswertung…"));
        // Paused is a small unsigned type; the cast gives QCOMPARE two ints, which it needs to be
        // of one type, and prints a number on failure.
        QCOMPARE(int(w->World().Paused), 0);
        QCOMPARE(w->Color(), clBlack);
        QCOMPARE(w->Panel2->Color(), clInfoText);
        // Without a window manager's frame the outer size is the client size.
        QCOMPARE(w->frameGeometry(), QRect(0, 0, 800, 610));
        // The simulation runs by itself.
        QVERIFY(orvalis::testing::RunFramesOrRest(*w, 3));
    }

    // Samples single pixels of the drawn window, so it covers the painting that the colour
    // properties checked in startState say nothing about. The points follow from the bounds in
    // geometry_data and have to move with them.
    void coloursOnScreen() {
        TWindowUnderTest w;
        const QImage shot = Shown(*w);
        // The window's colour in the margin around the panels and beyond them.
        QCOMPARE(ColorAt(shot, 2, 2), clBlack);
        // Panel1 and Panel2 both end at column 6 + 779 - 1 = 784, and Panel2 ends at row 468 + 103
        // - 1 = 570. Column 790 and row 590 therefore show the bare window.
        QCOMPARE(ColorAt(shot, 790, 300), clBlack);
        QCOMPARE(ColorAt(shot, 400, 590), clBlack);
        // Panel1 in silver below the picture, with its bevel: light top, dark right.
        QCOMPARE(ColorAt(shot, 400, 6 + 460), clSilver);
        QCOMPARE(ColorAt(shot, 400, 6), clWhite);
        // 6 + 778 = 784 is the last column of Panel1, where the dark edge of its bevel runs.
        QCOMPARE(ColorAt(shot, 6 + 778, 200), RGB(128, 128, 128));
        // Panel2 in the tooltip text colour, black by default; labels opaque on it.
        QCOMPARE(ColorAt(shot, 20, 490), ToTColor(ToQColor(clInfoText)));
        // The label's position is relative to its parent, while the picture is in window
        // coordinates, hence the mapping. The pixel at its top left corner shows its background.
        const QPoint label = w->Label1->mapTo(w.get(), QPoint(0, 0));
        // clInfoText names a system colour and is not itself an RGB value. Going through QColor
        // and back resolves it to the value that a pixel can have.
        QCOMPARE(ColorAt(shot, label.x(), label.y()), ToTColor(ToQColor(clInfoText)));
        // The two panels share row 468: Panel2, made later, lies on top (its light edge).
        QCOMPARE(ColorAt(shot, 400, 468), clWhite);
    }

    void looksAndFonts() {
        TWindowUnderTest w(QLocale(QLocale::English, QLocale::UnitedStates), false);
        QVERIFY2(TahomaAvailable(), "the Tahoma face of fonts-wine was not found");
        // The application's style may be wrapped in a proxy; the name to check is then that of the
        // style beneath it. Without a proxy the cast gives null and the style is asked directly.
        const auto* proxy = qobject_cast<const QProxyStyle*>(QApplication::style());
        QCOMPARE((proxy ? proxy->baseStyle() : QApplication::style())->name().toLower(), QStringLiteral("windows"));
        const QFont window = w->ButtonPause->font();
        QCOMPARE(window.family(), QStringLiteral("Tahoma"));
        QCOMPARE(window.pixelSize(), 10);
        for (QWidget* strip : std::initializer_list<QWidget*>{w->Label1, w->Label2, w->Label4, w->Lbl_ProdKost,
                                                               w->CB_moveMarkt, w->GroupBox3}) {
            QCOMPARE(strip->font().family(), QStringLiteral("Tahoma"));
            QCOMPARE(strip->font().pixelSize(), 11);
        }
        QCOMPARE(w->Label4->palette().color(QPalette::WindowText), QColor(255, 255, 255));
        QCOMPARE(w->CB_moveMarkt->palette().color(QPalette::WindowText), QColor(255, 255, 255));
        QCOMPARE(w->GroupBox3->palette().color(QPalette::WindowText), ToQColor(clWindow));
        // The run's group looks like the settings group; its buttons have the window font.
        QCOMPARE(w->GroupBoxAblauf->font(), w->GroupBox3->font());
        QCOMPARE(w->GroupBoxAblauf->palette().color(QPalette::WindowText), ToQColor(clWindow));
        QCOMPARE(w->Lbl_Tempo->font(), w->Lbl_ProdKost->font());
        QCOMPARE(w->Lbl_Bilder->palette().color(QPalette::WindowText), QColor(255, 255, 255));
        // The casts give the braced list one element type, which the loop needs to deduce it when
        // the buttons are declared with different classes.
        for (QPushButton* b : {static_cast<QPushButton*>(w->ButtonSchritt), static_cast<QPushButton*>(w->ButtonNeustart),
                               static_cast<QPushButton*>(w->ButtonBildSpeichern),
                               static_cast<QPushButton*>(w->ButtonAuswertung)}) {
            QCOMPARE(b->font(), window);
            QCOMPARE(b->palette().color(QPalette::ButtonText), w->ButtonPause->palette().color(QPalette::ButtonText));
        }
        // Controls with their parent's colour follow it.
        w->Panel2->SetColor(clNavy);
        QCOMPARE(w->Lbl_Skalen->palette().color(QPalette::Window), ToQColor(clNavy));
        QCOMPARE(w->CB_moveMarkt->palette().color(QPalette::Window), ToQColor(clNavy));
        QCOMPARE(w->Panel1->palette().color(QPalette::Window), ToQColor(clSilver));
    }

    // Each row's name is the object name of the component it describes, and geometry looks the
    // component up by it. Positions are relative to the parent named in the row.
    void geometry_data() {
        QTest::addColumn<QString>("parent");
        QTest::addColumn<QRect>("bounds");
        QTest::addColumn<bool>("sizedToText");
        // Takes left, top, width and height in that order. With text set, the width given is only
        // a placeholder, written as 0, and geometry puts the measured width of the caption in its
        // place.
        auto row = [](const char* name, const char* parent, int l, int t, int wd, int h, bool text = false) {
            QTest::newRow(name) << QString::fromLatin1(parent) << QRect(l, t, wd, h) << text;
        };
        row("Panel1", "MovePlate", 6, 6, 779, 463);
        row("ImagePaint", "Panel1", 7, 5, 770, 450);
        row("Panel2", "MovePlate", 6, 468, 779, 103);
        row("Label1", "Panel2", 84, 19, 72, 13);
        row("Label2", "Panel2", 162, 19, 0, 13, true);
        row("GroupBox3", "Panel2", 224, 12, 257, 79);
        row("Label4", "GroupBox3", 15, 19, 92, 13);
        row("Lbl_ProdKost", "GroupBox3", 115, 19, 0, 13, true);
        row("Label9", "GroupBox3", 44, 37, 62, 13);
        row("Lbl_FahrtKost", "GroupBox3", 115, 37, 0, 13, true);
        row("Label12", "GroupBox3", 41, 55, 65, 13);
        row("Lbl_Skalen", "GroupBox3", 115, 55, 0, 13, true);
        row("SB_ProdKost", "GroupBox3", 148, 16, 97, 15);
        row("SB_FahrtKost", "GroupBox3", 148, 34, 97, 15);
        row("SB_Skalen", "GroupBox3", 148, 52, 97, 15);
        row("CB_moveMarkt", "Panel2", 84, 36, 97, 13);
        row("ButtonPause", "Panel2", 84, 72, 56, 19);
        row("GroupBoxAblauf", "Panel2", 492, 12, 279, 79);
        row("LabelTempo", "GroupBoxAblauf", 15, 19, 0, 13, true);
        row("Lbl_Tempo", "GroupBoxAblauf", 60, 19, 0, 13, true);
        row("SB_Tempo", "GroupBoxAblauf", 148, 16, 97, 15);
        row("LabelBilder", "GroupBoxAblauf", 15, 37, 0, 13, true);
        row("Lbl_Bilder", "GroupBoxAblauf", 60, 37, 0, 13, true);
        row("ButtonSchritt", "GroupBoxAblauf", 15, 54, 56, 19);
        row("ButtonNeustart", "GroupBoxAblauf", 77, 54, 56, 19);
        row("ButtonBildSpeichern", "GroupBoxAblauf", 139, 54, 106, 19);
        row("ButtonAuswertung", "Panel2", 8, 72, 70, 19);
    }
    void geometry() {
        QFETCH(QString, parent);
        QFETCH(QRect, bounds);
        QFETCH(bool, sizedToText);
        TWindowUnderTest w;
        auto* c = w->findChild<QWidget*>(QString::fromLatin1(QTest::currentDataTag()));
        QVERIFY(c);
        // The panels are children of the client area and not of the window itself, so "MovePlate"
        // in the table stands for ClientArea() and is compared by pointer instead of by name.
        if (parent == QStringLiteral("MovePlate"))
            QCOMPARE(c->parentWidget(), w->ClientArea());
        else
            QCOMPARE(c->parentWidget()->objectName(), parent);
        // The width of these labels depends on the font and the locale, so it is measured here.
        // Rows marked this way have to name a TLabel, since the cast is used unchecked. bounds is
        // this row's own copy.
        if (sizedToText) {
            auto* label = qobject_cast<TLabel*>(c);
            bounds.setWidth(QFontMetrics(label->font()).horizontalAdvance(label->Caption()));
        }
        QCOMPARE(c->geometry(), bounds);
        // The client area lies at the window's top left.
        QCOMPARE(w->ClientArea()->mapTo(w.get(), QPoint(0, 0)), QPoint(0, 0));
    }

    void scrollBarSettings_data() {
        QTest::addColumn<int>("min");
        QTest::addColumn<int>("max");
        QTest::addColumn<int>("position");
        QTest::addColumn<int>("large");
        QTest::newRow("SB_ProdKost") << 1 << 1000 << 100 << 10;
        QTest::newRow("SB_FahrtKost") << 1 << 100 << 10 << 5;
        QTest::newRow("SB_Skalen") << 0 << 150 << 21 << 5;
        // The start position is also the maximum; startState expects the text "unbegrenzt" for it.
        QTest::newRow("SB_Tempo") << 0 << 10 << 10 << 1;
    }
    void scrollBarSettings() {
        QFETCH(int, min);
        QFETCH(int, max);
        QFETCH(int, position);
        QFETCH(int, large);
        TWindowUnderTest w(QLocale(QLocale::English, QLocale::UnitedStates), false);
        auto* bar = w->findChild<TScrollBar*>(QString::fromLatin1(QTest::currentDataTag()));
        QVERIFY(bar);
        QCOMPARE(bar->orientation(), Qt::Horizontal);
        QCOMPARE(bar->Min(), min);
        QCOMPARE(bar->Max(), max);
        QCOMPARE(bar->Position(), position);
        QCOMPARE(bar->LargeChange(), large);
        QCOMPARE(bar->SmallChange(), 1);
        // SB_Tempo has only the positions 0 to 10 and a page of 1. The page of 8 on the others
        // does not keep SetPosition from reaching the maximum, as the rows for 150, 100 and 1000
        // in labelTextsAtTheBounds show.
        QCOMPARE(bar->PageSize(), bar == w->SB_Tempo ? 1 : 8);
    }

    // Key focus exists only in an active window, so the test waits for that before it asks for the
    // focus widget.
    void focusAndTabOrder() {
        TWindowUnderTest w;
        QVERIFY(QTest::qWaitForWindowActive(w.get()));
        QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(w->SB_ProdKost));
        // The widgets in the order Tab reaches them from SB_ProdKost, which has the focus at the
        // start. SB_ProdKost stands again at the end to check that the order closes into a ring.
        const QList<QWidget*> order{w->SB_FahrtKost,  w->SB_Skalen,      w->CB_moveMarkt,        w->ButtonPause,
                                    w->SB_Tempo,      w->ButtonSchritt,  w->ButtonNeustart,      w->ButtonBildSpeichern,
                                    w->ButtonAuswertung, w->ButtonVollbild, w->SB_ProdKost};
        for (QWidget* next : order) {
            // The key goes to whichever widget has the focus now, so each step starts where the
            // one before ended, and a wrong entry stops the test at the first deviation.
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            QCOMPARE(QApplication::focusWidget(), next);
        }
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
        QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(w->ButtonVollbild));
        // Panels, the group box, labels and the picture take no focus.
        for (QWidget* passive : std::initializer_list<QWidget*>{w->Panel1, w->Panel2, w->GroupBox3, w->Label1,
                                                                w->Lbl_ProdKost, w->ImagePaint, w->GroupBoxAblauf,
                                                                w->Lbl_Bilder})
            QCOMPARE(passive->focusPolicy(), Qt::NoFocus);
        // The arrow keys move the focused scroll bar at once.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Right);
        // The Tab before went on from ButtonVollbild to SB_ProdKost; one SmallChange of 1 then
        // takes it from its start position 100 to 101.
        QCOMPARE(w->SB_ProdKost->Position(), 101);
    }

    // Components keep their places at any window size. A larger window shows more of its own
    // colour, a smaller one gets scroll bars.
    void resizeNeitherMovesNorStretches() {
        TWindowUnderTest w;
        const QRect panel1 = w->Panel1->geometry();
        const QRect image = w->ImagePaint->geometry();
        w->resize(1000, 760);
        // Lets the event loop deliver the resize and lay out the scroller before the geometry is
        // read.
        QTest::qWait(20);
        QCOMPARE(w->Panel1->geometry(), panel1);
        QCOMPARE(w->ImagePaint->geometry(), image);
        QVERIFY(!w->Scroller()->horizontalScrollBar()->isVisible());
        // The point lies outside the 800 x 610 the window starts with, so it shows whether newly
        // gained area is painted too. After the pause click both this area and the old margin have
        // to turn red.
        QCOMPARE(ColorAt(Shown(*w), 950, 700), clBlack);
        w->ButtonPauseClick(nullptr);
        QCOMPARE(ColorAt(Shown(*w), 950, 700), clRed);
        QCOMPARE(ColorAt(Shown(*w), 2, 2), clRed);

        // Smaller than its contents: scroll bars over the contents' full extent.
        w->resize(400, 300);
        QTest::qWait(20);
        QScrollBar* h = w->Scroller()->horizontalScrollBar();
        QScrollBar* v = w->Scroller()->verticalScrollBar();
        QVERIFY(h->isVisible());
        QVERIFY(v->isVisible());
        // A scroll bar's maximum is the part of the contents that does not fit, so adding the
        // visible part gives the full extent: 6 + 779 = 785 across and 468 + 103 = 571 down, the
        // far edges of the panels. With a viewport 380 wide the maximum would be 405.
        QCOMPARE(h->maximum() + w->Scroller()->viewport()->width(), 785);
        QCOMPARE(v->maximum() + w->Scroller()->viewport()->height(), 571);
        QCOMPARE(w->Panel1->geometry(), panel1);
        // The window's own scroll bars keep the classic face, not the window's red.
        QCOMPARE(ColorAt(Shown(*w), 395, 295), clSilver);
    }
};

// Supplies main with a QApplication and runs the slots. The class is defined in this source file,
// so the generated moc code has to be included after it.
QTEST_MAIN(TStartTest)
#include "start_test.moc"
