// The evaluation window "Auswertung": it opens from the steering window and is raised
// when open; what it shows and saves equals what orvalis-batch computes for the same
// run; the batch command it copies repeats the run to the last pixel; its marker stays
// off the saved picture; and frames and pictures are the same with it open or closed.
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QTableWidget>
#include <QFile>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProcess>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QtTest>

#include <map>
#include <string>
#include <vector>

#include "platform/rtl.h"
#include "steer/readout.h"
#include "steer/window/auswertung.h"
#include "steer/window/controls.h"
#include "steer/window/scrollbar.h"
#include "batch_files.h"
#include "evaluated_fixture.h"
#include "window_fixture.h"

using namespace orvalis;
using namespace orvalis::testing;

namespace {

using TEvaluated = TEvaluatedWindow;

// Runs the copied command line, with extra arguments, in dir; its exit status.
// The batch tool's chart with the words the window writes.
QByteArray InGerman(QByteArray svg) {
    return svg.replace(">Share of the cells per market<", ">Anteil der Zellen je Markt<")
        .replace(">frame<", ">Bild<")
        .replace(">share of the cells<", ">Anteil der Zellen<")
        .replace(">market ", ">Markt ");
}

int RunBatch(const QString& command, const QStringList& extra, const QTemporaryDir& dir) {
    const QStringList args = command.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (args.isEmpty() || args.front() != QStringLiteral("orvalis-batch")) return -1;
    return orvalis::testing::RunBatch(args + extra, dir);
}

// A run with changes while running, while paused and between two Schritt clicks,
// the markets moving part of the time.
void RunWithChanges(TMovePlate& w) {
    w.SB_Skalen->SetPosition(70);  // before the first frame
    for (int i = 0; i < 6; ++i) w.ButtonSchritt->click();
    w.CB_moveMarkt->setChecked(true);
    w.ButtonPause->click();
    QVERIFY(RunFrames(w, 20));
    QVERIFY(PauseAndSettle(w));
    w.SB_FahrtKost->SetPosition(4);  // while paused
    w.SB_ProdKost->SetPosition(350);
    w.ButtonSchritt->click();
    w.SB_Skalen->SetPosition(10);  // between two steps
    w.SB_Skalen->SetPosition(12);
    w.ButtonSchritt->click();
    w.CB_moveMarkt->setChecked(false);
    for (int i = 0; i < 3; ++i) w.ButtonSchritt->click();
}

}  // namespace

class TEvaluationTest : public QObject {
    Q_OBJECT
private slots:
    void opensBesideAndIsRaisedWhenOpen() {
        TWindowUnderTest w;
        QVERIFY(!w->Auswertung());
        w->ButtonAuswertung->click();
        TAuswertung* eval = w->Auswertung();
        QVERIFY(eval);
        QVERIFY(QTest::qWaitForWindowExposed(eval));
        QCOMPARE(eval->windowTitle(), QStringLiteral("Orvalis – Auswertung"));
        QVERIFY(eval->isWindow());
        QCOMPARE(eval->font().family(), QStringLiteral("Tahoma"));
        eval->close();
        QVERIFY(!eval->isVisible());
        // Closing it changes nothing in the run.
        w->CB_moveMarkt->setChecked(true);
        QVERIFY(RunFrames(*w, 5));
        w->ButtonAuswertung->click();
        QCOMPARE(w->Auswertung(), eval);
        QVERIFY(eval->isVisible());
    }

    void copiedCommandRepeatsThePictureByteForByte() {
        TEvaluated e;
        RunWithChanges(*e.w);
        const QString command = e.eval->CopyCommand();
        QCOMPARE(QApplication::clipboard()->text(), command);
        QCOMPARE(e.eval->Ed_Befehl->text(), command);
        // Every kind of change is in it: before the first frame, while paused, between steps.
        const std::uint64_t n = e.w->FramesRun();
        QVERIFY(command.contains(QStringLiteral("--change 1:skalen=70")));
        QVERIFY(command.contains(QStringLiteral(":fahrt-kost=4 ")));
        QVERIFY(command.contains(QStringLiteral(":prod-kost=350 ")));
        QVERIFY(command.contains(QStringLiteral(":skalen=12 ")));
        QVERIFY(!command.contains(QStringLiteral(":skalen=10 ")));
        QVERIFY(command.endsWith(QStringLiteral(" --frames %1").arg(n)));
        QTemporaryDir dir;
        QCOMPARE(RunBatch(command, {QStringLiteral("--png"), QStringLiteral("run.png")}, dir), 0);
        const QImage batch(dir.filePath(QStringLiteral("run.png")));
        QCOMPARE(batch.size(), QSize(770, 450));
        QVERIFY(SamePixels(batch, e.w->PictureImage()));
    }

    void chartSeriesAndMonitorsEqualTheBatchRun() {
        TEvaluated e;
        RunWithChanges(*e.w);
        e.eval->Refresh();
        const QString command = e.eval->CopyCommand();
        QTemporaryDir dir;
        QCOMPARE(RunBatch(command, {"--trace", "run.csv", "--metrics", "metrics.csv"}, dir), 0);
        // The chart's series: each market's cells, frame by frame from frame 0.
        const TRunRecord& record = e.w->Record();
        std::map<std::pair<long long, int>, double> cells;
        const QList<QByteArray> rows = Contents(dir.filePath("run.csv")).split('\n');
        for (qsizetype i = 1; i < rows.size(); ++i) {
            const QList<QByteArray> f = rows[i].split(',');
            if (f.size() == 8) cells[{f[0].toLongLong(), f[1].toInt()}] = f[6].toDouble() - 1;
        }
        QCOMPARE(cells.size(), std::size_t(e.w->FramesRun() + 1) * 10);
        std::size_t points = 0;
        for (std::size_t m = 0; m < 10; ++m)
            for (const TMarketSeries::TPoint& p : record.Cells().Line(m)) {
                QCOMPARE(p.Value, cells.at({p.Frame, int(m)}));
                ++points;
            }
        QCOMPARE(points, cells.size());
        // "Verlauf speichern…" writes the batch tool's metrics, byte for byte.
        e.eval->AskPath = [&](const QString&, const QString&, const QString&) { return dir.filePath("verlauf"); };
        QTest::keyClick(e.eval, Qt::Key_S, Qt::ControlModifier);
        QCOMPARE(Contents(dir.filePath("verlauf.csv")), Contents(dir.filePath("metrics.csv")));
        // The monitors show the last row of it.
        const QList<QByteArray> last = Contents(dir.filePath("metrics.csv")).trimmed().split('\n').back().split(',');
        QCOMPARE(e.eval->Lbl_Bild->text(), QString::fromLatin1(last[0]));
        QCOMPARE(e.eval->Lbl_Aktiv->text(), QStringLiteral("%1 von 10").arg(QString::fromLatin1(last[1])));
        QCOMPARE(e.eval->Lbl_Groesster->text(),
                 QStringLiteral("%1 (%2 %)").arg(QString::fromLatin1(last[2]),
                                                 QLocale().toString(last[3].toDouble() * 100, 'f', 1)));
        QCOMPARE(e.eval->Lbl_Hhi->text(), QLocale().toString(last[4].toDouble(), 'f', 4));
        QCOMPARE(e.eval->Lbl_Preis->text(), QLocale().toString(last[5].toDouble(), 'f', 3));
        // "Diagramm speichern…" writes the batch tool's chart of the same run.
        QCOMPARE(RunBatch(command, {"--plot", "plot.svg"}, dir), 0);
        e.eval->AskPath = [&](const QString&, const QString&, const QString&) { return dir.filePath("diagramm.svg"); };
        QTest::keyClick(e.eval, Qt::Key_D, Qt::ControlModifier);
        QCOMPARE(Contents(dir.filePath("diagramm.svg")), InGerman(Contents(dir.filePath("plot.svg"))));
    }

    // However long the run, the saved chart holds the points --plot draws of it: the
    // same frames in the same columns.
    void theSavedChartOfALongRunIsThePlot() {
        TEvaluated e;
        e.w->CB_moveMarkt->setChecked(true);
        e.w->SB_Skalen->SetPosition(40);
        for (int i = 0; i < 20000; ++i) e.w->ButtonSchritt->click();
        QCOMPARE(e.w->FramesRun(), std::uint64_t(20000));
        QTemporaryDir dir;
        QCOMPARE(RunBatch(e.eval->CopyCommand(), {"--plot", "plot.svg"}, dir), 0);
        e.eval->AskPath = [&](const QString&, const QString&, const QString&) { return dir.filePath("d.svg"); };
        e.eval->ButtonDiagramm->click();
        const QByteArray plot = Contents(dir.filePath("plot.svg")), saved = Contents(dir.filePath("d.svg"));
        QVERIFY(plot.count("<polyline") == 20);
        // Far fewer points than frames: binned into columns, as --plot bins them.
        QVERIFY(plot.count(' ') < 10 * 20000);
        QCOMPARE(saved, InGerman(plot));
        for (const char* english : {"Share", "share", "frame", "market"}) QVERIFY(!saved.contains(english));
    }

    void aLongRunKeepsEveryKthFrameAsTheBatchToolDoes() {
        TEvaluated e;
        e.w->CB_moveMarkt->setChecked(true);
        for (int i = 0; i < 5000; ++i) e.w->ButtonSchritt->click();
        const std::int64_t every = e.w->Record().Metrics().Every();
        QVERIFY(every > 1);
        QTemporaryDir dir;
        const QString command = e.eval->CopyCommand();
        QCOMPARE(RunBatch(command, {"--metrics", "m.csv", "--every", QString::number(every)}, dir), 0);
        e.eval->AskPath = [&](const QString&, const QString&, const QString&) { return dir.filePath("v.csv"); };
        e.eval->ButtonVerlauf->click();
        QCOMPARE(Contents(dir.filePath("v.csv")), Contents(dir.filePath("m.csv")));
    }

    void restartWithAStartValueAndMarketsIsTheBatchStart() {
        TEvaluated e;
        e.eval->Ed_Startwert->setText(QStringLiteral("4294967295"));
        e.eval->Sp_Maerkte->setValue(37);
        e.eval->ButtonNeustart->click();
        QCOMPARE(e.w->World().MarktList.size(), std::size_t(37));
        QCOMPARE(e.w->Label2->Caption(), QStringLiteral("37"));
        QCOMPARE(int(e.w->World().Paused), 1);  // the pause stays
        for (int i = 0; i < 8; ++i) e.w->ButtonSchritt->click();
        const QString command = e.eval->CopyCommand();
        QVERIFY(command.startsWith(QStringLiteral("orvalis-batch --seed 4294967295 --markets 37 ")));
        QTemporaryDir dir;
        QCOMPARE(RunBatch(command, {"--png", "r.png"}, dir), 0);
        QVERIFY(SamePixels(QImage(dir.filePath("r.png")), e.w->PictureImage()));
        // The steering window's "Neustart" builds the same start; a start value out of
        // range is not taken.
        e.eval->Ed_Startwert->setText(QStringLiteral("4294967296"));
        e.w->ButtonNeustart->click();
        QCOMPARE(e.w->Record().Log().Seed(), 4294967295u);
        QCOMPARE(e.w->FramesRun(), std::uint64_t(0));
        QCOMPARE(e.w->World().MarktList.size(), std::size_t(37));
    }

    void theMarkerAndNumbersStayOffThePicture() {
        TEvaluated e;
        for (int i = 0; i < 3; ++i) e.w->ButtonSchritt->click();
        const QImage before = e.w->PictureImage();
        const TAgent& m = *e.w->World().MarktList[4];
        QTest::mouseClick(e.w->ImagePaint, Qt::LeftButton, {}, QPoint(m.PositionX() + 3, m.PositionY() - 2));
        QCOMPARE(e.eval->Selected(), 4);
        QCOMPARE(e.eval->Table->currentRow(), 4);
        e.eval->CB_Nummern->setChecked(true);
        QCoreApplication::processEvents();
        const QImage shown = Shown(*e.w->ImagePaint);
        QVERIFY(!SamePixels(shown, e.w->PictureImage()));
        QVERIFY(SamePixels(e.w->PictureImage(), before));
        QTemporaryDir dir;
        e.w->AskSavePath = [&] { return dir.filePath("bild.png"); };
        e.w->ButtonBildSpeichern->click();
        QVERIFY(SamePixels(QImage(dir.filePath("bild.png")), before));
        // A click far from every market selects none; the screen is the picture again.
        e.eval->CB_Nummern->setChecked(false);
        e.eval->Select(-1);
        QCoreApplication::processEvents();
        QVERIFY(SamePixels(Shown(*e.w->ImagePaint), e.w->PictureImage()));
    }

    void theStatusLineTellsTheCellUnderThePointer() {
        TEvaluated e;
        QVERIFY(QTest::qWaitForWindowExposed(e.eval));
        e.w->ButtonSchritt->click();
        QTest::mouseMove(e.w->ImagePaint, QPoint(100, 60));
        QTRY_VERIFY(e.eval->StatusLine->text().startsWith(QStringLiteral("Zeile 7, Spalte 12: Markt ")));
        QCOMPARE(e.eval->StatusLine->text(), e.eval->HoverText(100, 60));
        QVERIFY(e.eval->StatusLine->text().contains(QStringLiteral("× 0,01)")));
        QEvent leave(QEvent::Leave);
        QCoreApplication::sendEvent(e.w->ImagePaint, &leave);
        QCOMPARE(e.eval->StatusLine->text(), QString());
    }

    void framesAndPicturesAreTheSameWithTheWindowOpenOrClosed() {
        auto run = [](bool open) {
            TWindowUnderTest w;
            w->ButtonPause->click();
            w->ButtonNeustart->click();
            if (open) {
                w->ButtonAuswertung->click();
                w->Auswertung()->CB_Nummern->setChecked(true);
                w->Auswertung()->RB_Preise->setChecked(true);
            }
            std::vector<QImage> pictures;
            w->CB_moveMarkt->setChecked(true);
            for (int i = 0; i < 40; ++i) {
                if (open && i == 10) w->Auswertung()->Select(2);
                if (i == 20) w->SB_Skalen->SetPosition(90);
                w->ButtonSchritt->click();
                QCoreApplication::processEvents();
                pictures.push_back(w->PictureImage());
            }
            return pictures;
        };
        const std::vector<QImage> closed = run(false), open = run(true);
        QCOMPARE(open.size(), closed.size());
        for (std::size_t i = 0; i < open.size(); ++i)
            QVERIFY2(SamePixels(open[i], closed[i]), qPrintable(QString::number(i)));
    }
};

QTEST_MAIN(TEvaluationTest)
#include "evaluation_test.moc"
