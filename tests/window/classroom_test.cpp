// The Auswertung window as a class sees it: its texts show the run on the screen after
// every start, load and experiment; every save proposes a name in the folder last used.

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QHeaderView>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QtTest>

#include <functional>

#include "steer/scenarios.h"
#include "steer/window/auswertung.h"
#include "steer/window/evalchart.h"
#include "model/agenten.h"
#include "steer/window/controls.h"
#include "steer/window/guide.h"
#include "steer/window/messages.h"
#include "steer/window/scrollbar.h"
#include "evaluated_fixture.h"
#include "window_fixture.h"

using namespace orvalis;
using namespace orvalis::testing;

namespace {

struct TClass : TEvaluatedWindow {
    TClass() {
        eval->ShowMessage = [this](const QString&, const QString& text) { messages << text; };
        eval->AskPath = [this](const QString&, const QString&, const QString& proposed) {
            asked << proposed;
            return answer.isEmpty() ? QString() : dir.filePath(answer);
        };
        eval->AskOpenPath = eval->AskPath;
    }
    void Steps(int n) {
        for (int i = 0; i < n; ++i) w->ButtonSchritt->click();
    }
    // The command the window would copy now, without copying it.
    QString Command() const {
        return QString::fromStdString(w->Record().Log().BatchCommand(w->Record().FramesRun()));
    }
    QTemporaryDir dir;
    QString answer;
    QStringList asked, messages;
};

}  // namespace

class TClassroomTest : public QObject {
    Q_OBJECT
private slots:
    // After each way of getting a new world, the command field, "Startwert", "Märkte"
    // and "Lauf" show the new world, not the one before, without Ctrl+K.
    void theTextsFollowTheRun_data() {
        QTest::addColumn<int>("how");
        QTest::addColumn<QString>("seed");
        QTest::addColumn<int>("markets");
        QTest::addColumn<QString>("lauf");
        QTest::newRow("Neustart im Steuerfenster") << 0 << "0" << 10 << "Startwert 0, 10 Märkte";
        QTest::newRow("Neustart mit Startwert und Märkten") << 1 << "77" << 4 << "Startwert 77, 4 Märkte";
        QTest::newRow("Einstellen eines Versuchs") << 2 << "" << 10 << "";
        QTest::newRow("Zustand laden") << 3 << "5" << 6 << "Zustand z.state nach Bild 9, 6 Märkte";
    }
    void theTextsFollowTheRun() {
        QFETCH(int, how);
        QFETCH(QString, seed);
        QFETCH(int, markets);
        QFETCH(QString, lauf);
        TClass c;
        if (how == 3) {
            // A state of 6 markets after 9 frames, then another world on the screen.
            c.w->StartMarkets = 6;
            c.w->Restart(0);
            c.Steps(9);
            c.answer = QStringLiteral("z.state");
            c.eval->ButtonZustandSpeichern->click();
            c.w->StartMarkets = 10;
            c.w->Restart(5);
        }
        c.w->CB_moveMarkt->setChecked(true);
        c.Steps(7);
        const QString before = c.eval->CopyCommand();
        switch (how) {
            case 0: c.w->ButtonNeustart->click(); break;
            case 1:
                c.eval->Ed_Startwert->setText(QStringLiteral("77"));
                c.eval->Sp_Maerkte->setValue(4);
                c.eval->ButtonNeustart->click();
                break;
            case 2: StartScenario(*c.w, Scenarios()[1]); break;
            case 3: c.eval->ButtonZustandLaden->click(); break;
        }
        QVERIFY2(c.messages.isEmpty(), qPrintable(c.messages.join(QLatin1Char('\n'))));
        const QString shown = c.eval->Ed_Befehl->text();
        QVERIFY(shown != before);
        QCOMPARE(shown, c.Command());
        if (how == 2) {
            seed = QString::number(Scenarios()[1].Seed);
            lauf = QStringLiteral("Startwert %1, 10 Märkte").arg(seed);
            QVERIFY(shown.contains(QStringLiteral("--seed %1 ").arg(seed)));
        }
        if (how == 3) QVERIFY(shown.startsWith(QStringLiteral("orvalis-batch --load-state ")));
        QCOMPARE(c.eval->Ed_Startwert->text(), seed);
        QCOMPARE(c.eval->Sp_Maerkte->value(), markets);
        QCOMPARE(c.eval->Lbl_Lauf->text(), lauf);
        // The field then follows the frames.
        c.Steps(2);
        QCOMPARE(c.eval->Ed_Befehl->text(), c.Command());
        if (how != 3)
            QVERIFY(c.eval->Ed_Befehl->text().endsWith(QStringLiteral(" --frames %1").arg(c.w->FramesRun())));
    }

    // Every save of the Auswertung window proposes <stem>-<frame><suffix>; saved into
    // a folder, every later save of either window proposes that folder.
    void everySaveProposesANameInTheFolderLastUsed() {
        TClass c;
        c.Steps(12);
        struct TSave {
            QPushButton* button;
            const char* name;
        };
        const TSave saves[] = {{c.eval->ButtonVerlauf, "orvalis-verlauf-12.csv"},
                               {c.eval->ButtonDiagramm, "orvalis-diagramm-12.svg"},
                               {c.eval->ButtonZustandSpeichern, "orvalis-zustand-12.state"},
                               {c.eval->ButtonAufnahme, "orvalis-aufnahme-12.gif"}};
        for (const TSave& s : saves) {
            c.asked.clear();
            s.button->click();  // cancelled
            QCOMPARE(c.asked.size(), 1);
            QCOMPARE(c.asked[0], QDir(QDir::currentPath()).filePath(QString::fromLatin1(s.name)));
        }
        QVERIFY(!c.eval->Recording());
        // Saved into the scratch folder under a name of one's own.
        c.answer = QStringLiteral("klasse");
        c.eval->ButtonVerlauf->click();
        QVERIFY(QFile::exists(c.dir.filePath(QStringLiteral("klasse.csv"))));
        c.Steps(1);
        for (const TSave& s : saves) {
            c.asked.clear();
            c.answer.clear();
            s.button->click();
            QString expected = QString::fromLatin1(s.name).replace(QStringLiteral("-12."), QStringLiteral("-13."));
            QCOMPARE(c.asked.value(0), QDir(c.dir.path()).filePath(expected));
        }
        QCOMPARE(QFileInfo(c.w->ProposedSavePath()).absolutePath(), QDir(c.dir.path()).absolutePath());
        // "Zustand laden…" opens in that folder too.
        c.asked.clear();
        c.eval->ButtonZustandLaden->click();
        QCOMPARE(c.asked.value(0), c.w->SaveFolder());
        QVERIFY(c.messages.isEmpty());
    }

    // The arrow keys move the selection (ring, thick line) as clicks do.
    void theSelectionFollowsTheKeyboard() {
        TClass c;
        c.eval->Table->setFocus();
        c.eval->Select(2);
        QTest::keyClick(c.eval->Table, Qt::Key_Down);
        QCOMPARE(c.eval->Selected(), 3);
        QTest::keyClick(c.eval->Table, Qt::Key_Down);
        QTest::keyClick(c.eval->Table, Qt::Key_Down);
        QCOMPARE(c.eval->Selected(), 5);
        QTest::keyClick(c.eval->Table, Qt::Key_Up);
        QCOMPARE(c.eval->Selected(), 4);
        QTest::keyClick(c.eval->Table, Qt::Key_Home, Qt::ControlModifier);
        QCOMPARE(c.eval->Selected(), 0);
        QCOMPARE(c.eval->Table->currentRow(), 0);
    }

    // Every row is seen at the window's first size, five at its smallest; a market
    // off the field says so, and why.
    void theMarketTableShowsItsRows() {
        TClass c;
        QTableWidget* t = c.eval->Table;
        const auto rowsSeen = [t] {
            return (t->viewport()->height()) / t->verticalHeader()->defaultSectionSize();
        };
        QTRY_COMPARE(t->rowCount(), 10);
        QTRY_VERIFY2(rowsSeen() >= 10, qPrintable(QString::number(rowsSeen())));
        c.eval->resize(c.eval->minimumSize());
        QTRY_COMPARE(c.eval->size(), c.eval->minimumSize());
        QVERIFY2(rowsSeen() >= 5, qPrintable(QString::number(rowsSeen())));
        QCOMPARE(t->horizontalHeaderItem(4)->text(), QStringLiteral("Schritt x"));
        QCOMPARE(t->horizontalHeaderItem(5)->text(), QStringLiteral("Schritt y"));
        // Markets move: their steps are shown; one put beyond the top edge is marked.
        c.w->CB_moveMarkt->setChecked(true);
        c.Steps(3);
        const TAgent& m = *c.w->World().MarktList[3];
        QCOMPARE(t->item(3, 4)->text(), QLocale().toString(m.StepX(), 'f', 2));
        QCOMPARE(t->item(3, 5)->text(), QLocale().toString(m.StepY(), 'f', 2));
        QVERIFY(!t->item(3, 1)->text().contains(QStringLiteral("außerhalb")));
        c.w->World().MarktList[3]->SetPositionY(c.w->World().BoundTop - 53);
        c.eval->Refresh();
        QCOMPARE(t->item(3, 1)->text(), QStringLiteral("3 außerhalb"));
        QCOMPARE(t->item(3, 3)->text(), QString::number(c.w->World().BoundTop - 53));
        QVERIFY(t->item(3, 3)->toolTip().contains(QStringLiteral("über den Rand")));
        QVERIFY(t->item(2, 3)->toolTip().isEmpty());
    }

    // While "Aufnahme" runs both windows show a red mark with the pictures so far; the
    // steering window's mark lies over its picture on the screen, not in it.
    void aRecordingIsShownInBothWindows() {
        TClass c;
        QVERIFY(!c.eval->Lbl_Aufnahme->isVisible());
        c.answer = QStringLiteral("klasse.gif");
        c.eval->ButtonAufnahme->click();
        QVERIFY(c.eval->Recording());
        QVERIFY(c.eval->Lbl_Aufnahme->isVisible());
        QCOMPARE(c.eval->Lbl_Aufnahme->text(), QStringLiteral("● Aufnahme: 1 Bild"));
        c.Steps(4);
        QCOMPARE(c.eval->RecordedPictures(), 5);
        QCOMPARE(c.eval->Lbl_Aufnahme->text(), QStringLiteral("● Aufnahme: 5 Bilder"));
        const QImage shown = Shown(*c.w->ImagePaint);
        QCOMPARE(ColorAt(shown, 16, 16), RGB(0xd0, 0, 0));
        QVERIFY(ColorAt(c.w->PictureImage(), 16, 16) != RGB(0xd0, 0, 0));
        c.eval->ButtonAufnahme->click();
        QVERIFY(!c.eval->Recording());
        QVERIFY(!c.eval->Lbl_Aufnahme->isVisible());
        QVERIFY(ColorAt(Shown(*c.w->ImagePaint), 16, 16) != RGB(0xd0, 0, 0));
        QVERIFY(QFile::exists(c.dir.filePath(QStringLiteral("klasse.gif"))));
    }

    // The frame axis: whole frames, none twice, for a run just built, loaded, short or long.
    void theFrameAxisNeverRepeatsALabel_data() {
        QTest::addColumn<qint64>("first");
        QTest::addColumn<qint64>("last");
        QTest::newRow("nach Neustart") << qint64(0) << qint64(1);
        QTest::newRow("nach Laden") << qint64(500) << qint64(501);
        QTest::newRow("kurz") << qint64(0) << qint64(7);
        QTest::newRow("lang") << qint64(0) << qint64(20000);
        QTest::newRow("letzte 500") << qint64(19500) << qint64(20000);
    }
    void theFrameAxisNeverRepeatsALabel() {
        QFETCH(qint64, first);
        QFETCH(qint64, last);
        const std::vector<std::int64_t> ticks = TEvalChart::FrameTicks(first, last, 6);
        QVERIFY(ticks.size() >= 2);
        QVERIFY(ticks.size() <= 7);
        QVERIFY(std::adjacent_find(ticks.begin(), ticks.end(), std::greater_equal<>()) == ticks.end());
        QVERIFY(ticks.front() >= first && ticks.back() <= last);
    }

    // The legend lists the markets that serve cells; "letzte 500", a drag over a span
    // and a double click choose the frames shown.
    void theChartHasALegendAndAChoiceOfFrames() {
        TClass c;
        c.w->SB_Skalen->SetPosition(150);  // one market takes the field
        c.Steps(30);
        c.eval->Refresh();
        TEvalChart* chart = c.eval->Chart;
        const int top = c.w->Record().Metrics().Latest().Metrics.TopMarket;
        QCOMPARE(chart->LegendMarkets(), std::vector<int>{top});
        c.eval->RB_Preise->click();
        QCOMPARE(chart->LegendMarkets(), std::vector<int>{top});
        c.eval->RB_Anteile->click();
        QCOMPARE(chart->ShownFrames(), (std::pair<std::int64_t, std::int64_t>(0, 30)));
        c.w->CB_moveMarkt->setChecked(true);
        c.w->SB_Skalen->SetPosition(21);
        c.Steps(600);
        c.eval->RB_Letzte->click();
        QCOMPARE(chart->ShownFrames(), (std::pair<std::int64_t, std::int64_t>(130, 630)));
        c.eval->RB_Alles->click();
        QCOMPARE(chart->ShownFrames(), (std::pair<std::int64_t, std::int64_t>(0, 630)));
        // Dragged over the middle of the plot: a span inside the run.
        const QPoint a(chart->width() / 3, chart->height() / 2), b(chart->width() / 2, chart->height() / 2);
        QTest::mousePress(chart, Qt::LeftButton, {}, a);
        QTest::mouseMove(chart, b);
        QTest::mouseRelease(chart, Qt::LeftButton, {}, b);
        QVERIFY(chart->Zoom().has_value());
        const auto [from, to] = chart->ShownFrames();
        QVERIFY2(from > 0 && to < 630 && to > from, qPrintable(QStringLiteral("%1 %2").arg(from).arg(to)));
        c.eval->Refresh();
        QCOMPARE(chart->ShownFrames(), (std::pair{from, to}));
        QTest::mouseDClick(chart, Qt::LeftButton, {}, a);
        QVERIFY(!chart->Zoom().has_value());
        QCOMPARE(chart->ShownFrames(), (std::pair<std::int64_t, std::int64_t>(0, 630)));
    }

    // The English lines of the core and the tools, as the windows show them.
    void theMessagesAreGerman_data() {
        QTest::addColumn<QString>("english");
        QTest::addColumn<QString>("german");
        const char* rows[][2] = {
            {"not an Orvalis state file (no ORVSTATE magic word)",
             "keine Zustandsdatei von Orvalis (das Kennwort ORVSTATE fehlt)"},
            {"truncated: 10 bytes, shorter than the header", "abgeschnitten: 10 Bytes, kürzer als der Dateikopf"},
            {"truncated: 900 bytes of 1200", "abgeschnitten: 900 von 1200 Bytes"},
            {"format version 9 is newer than this program reads (2)",
             "Formatversion 9 ist neuer, als dieses Programm lesen kann (bis 2)"},
            {"corrupted: checksum mismatch", "beschädigt: die Prüfsumme stimmt nicht"},
            {"corrupted: section MRKT has 4 bytes, expected 40", "beschädigt: Abschnitt MRKT hat 4 Bytes statt 40"},
            {"corrupted: market count 0 is outside 1..100", "beschädigt: die Anzahl der Märkte ist 0, erlaubt 1 … 100"},
            {"corrupted: frame -3 is outside 0..9223372036854775807",
             "beschädigt: das Bild ist -3, erlaubt 0 … 9223372036854775807"},
            {"corrupted: a share history of 4 frames, expected 5", "beschädigt: der Anteilsverlauf hat 4 Bilder statt 5"},
            {"larger than 1000 bytes", "größer als 1000 Bytes"},
            {"No such file or directory", "Datei oder Ordner nicht gefunden"},
            {"cannot write 'a/b.csv': Permission denied", "'a/b.csv' lässt sich nicht schreiben: Keine Berechtigung"},
            {"a GIF without frames", "ein GIF ohne Bilder"},
            {"std::bad_alloc", "Nicht genug Arbeitsspeicher"},
            // A line the table does not know stays as it is.
            {"corrupted: something new", "beschädigt: something new"},
        };
        for (const auto& [english, german] : rows)
            QTest::newRow(english) << QString::fromUtf8(english) << QString::fromUtf8(german);
    }
    void theMessagesAreGerman() {
        QFETCH(QString, english);
        QFETCH(QString, german);
        QCOMPARE(GermanMessage(english), german);
    }

    // A file that is no good state is refused in German, the state reader's reason
    // included.
    void aBadStateIsRefusedInGerman() {
        TClass c;
        c.Steps(3);
        c.answer = QStringLiteral("gut.state");
        c.eval->ButtonZustandSpeichern->click();
        QFile good(c.dir.filePath(c.answer));
        QVERIFY(good.open(QIODevice::ReadOnly));
        const QByteArray bytes = good.readAll();
        QByteArray flipped = bytes;
        flipped[flipped.size() - 9] = char(flipped[flipped.size() - 9] ^ 1);
        const std::pair<QByteArray, const char*> bad[] = {
            {"GIF89a", "keine Zustandsdatei von Orvalis (das Kennwort ORVSTATE fehlt)"},
            {bytes.left(bytes.size() - 5), "abgeschnitten: "},
            {flipped, "beschädigt: die Prüfsumme stimmt nicht"},
        };
        for (const auto& [content, german] : bad) {
            QFile f(c.dir.filePath(QStringLiteral("schlecht.state")));
            QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
            f.write(content);
            f.close();
            c.messages.clear();
            c.answer = QStringLiteral("schlecht.state");
            c.eval->ButtonZustandLaden->click();
            QCOMPARE(c.messages.size(), 1);
            const QString start = QDir::toNativeSeparators(f.fileName()) + QStringLiteral(" konnte nicht geladen werden: ");
            QVERIFY2(c.messages[0].startsWith(start + QString::fromUtf8(german)), qPrintable(c.messages[0]));
        }
        c.messages.clear();
        c.answer = QStringLiteral("fehlt.state");
        c.eval->ButtonZustandLaden->click();
        QVERIFY2(c.messages.value(0).endsWith(QStringLiteral(": Datei oder Ordner nicht gefunden")),
                 qPrintable(c.messages.value(0)));
    }
};

QTEST_MAIN(TClassroomTest)
#include "classroom_test.moc"
