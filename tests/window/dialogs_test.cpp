// The window's smaller helps: Qt's own dialogs speak German, "Bild speichern…" proposes
// a name with the frame number in the folder last used, and the parameters explain
// themselves in tooltips.
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QHelpEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolTip>
#include <QtTest>

#include "steer/window/controls.h"
#include "steer/window/scrollbar.h"
#include "steer/window/translation.h"
#include "window_fixture.h"

using namespace orvalis;
using namespace orvalis::testing;

namespace {

// Walks the whole child tree, labels first and then buttons. The ampersands that mark keyboard
// shortcuts are taken out, so a caption such as "&Speichern" is found as "Speichern"; text() hands
// back a copy, so the dialog keeps its own.
QStringList Texts(QWidget& dialog) {
    QStringList texts;
    for (QLabel* l : dialog.findChildren<QLabel*>()) texts << l->text().remove(QLatin1Char('&'));
    for (QAbstractButton* b : dialog.findChildren<QAbstractButton*>()) texts << b->text().remove(QLatin1Char('&'));
    return texts;
}

// What the file dialog of "Bild speichern…" shows, read while it is open; then cancelled.
struct TSeenDialog {
    QString folder, fileName;
    QStringList texts;
};
// The timer is armed before the click, because the click stays in the dialog's own event loop
// until reject() ends it. The lambda runs inside that loop and fills seen by reference.
TSeenDialog OpenAndCancelSaveDialog(TMovePlate& w) {
    TSeenDialog seen;
    QTimer::singleShot(0, [&] {
        // The timer can fire before the dialog is up, so this keeps processing events until a file
        // dialog is the active modal widget.
        QTRY_VERIFY(qobject_cast<QFileDialog*>(QApplication::activeModalWidget()));
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        seen.folder = dialog->directory().absolutePath();
        // "fileNameEdit" is the object name inside Qt's own widget dialog. Where no such child
        // exists, fileName stays empty and the caller's comparison fails.
        if (auto* edit = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))) seen.fileName = edit->text();
        seen.texts = Texts(*dialog);
        dialog->reject();
    });
    QTest::mouseClick(w.ButtonBildSpeichern, Qt::LeftButton);
    return seen;
}

}  // namespace

class TDialogsTest : public QObject {
    Q_OBJECT
private slots:
    // QtTest runs this once before the other slots and skips them if it fails. Dialogs look their
    // texts up while being built, so the translation has to be in place first.
    void initTestCase() { QVERIFY(UseGermanQtTexts()); }

    void qtsOwnTextsAreGerman() {
        QDialogButtonBox box(QDialogButtonBox::Cancel | QDialogButtonBox::Close | QDialogButtonBox::Save);
        // Compared without stripping, so this caption must also be free of an ampersand.
        QCOMPARE(box.button(QDialogButtonBox::Cancel)->text(), QStringLiteral("Abbrechen"));
        QCOMPARE(box.button(QDialogButtonBox::Close)->text().remove(QLatin1Char('&')), QStringLiteral("Schließen"));
        QCOMPARE(box.button(QDialogButtonBox::Save)->text().remove(QLatin1Char('&')), QStringLiteral("Speichern"));
        // The question before a file is replaced.
        const QString question = QCoreApplication::translate("QFileDialog", "%1 already exists.\nDo you want to replace it?");
        // translate() returns the English source when it finds no match for context and text, so
        // the German word proves that a translation was found.
        QVERIFY2(question.contains(QStringLiteral("existiert")), qPrintable(question));
        // A second call keeps the one translation.
        QVERIFY(UseGermanQtTexts());
        QCOMPARE(QCoreApplication::instance()->findChildren<QTranslator*>().size(), qsizetype(1));
    }

    void saveDialogIsGermanAndProposesTheFrameInTheLastFolder() {
        TWindowUnderTest w;
        QVERIFY(RunFramesOrRest(*w, 3));
        QVERIFY(PauseAndSettle(*w));
        // Read only after the pause, so the number cannot move on before the dialog proposes it:
        // at frame 12 the name is orvalis-bild-12.png.
        const QString frames = QString::number(w->FramesRun());
        TSeenDialog seen = OpenAndCancelSaveDialog(*w);
        QCOMPARE(seen.folder, QDir::currentPath());
        QCOMPARE(seen.fileName, QStringLiteral("orvalis-bild-%1.png").arg(frames));
        for (const char* text : {"Dateiname:", "Abbrechen", "Speichern"})
            QVERIFY2(seen.texts.contains(QString::fromUtf8(text)), qPrintable(seen.texts.join(QLatin1Char('|'))));
        for (const char* english : {"Look in:", "File name:", "Cancel"})
            QVERIFY(!seen.texts.contains(QString::fromUtf8(english)));

        // Saved into another folder: the next proposal is there, with the next frame.
        QTemporaryDir dir;
        // Given without a suffix; the check after the click expects ".png" to have been added.
        const QString chosen = dir.filePath(QStringLiteral("klasse"));
        // Kept so that the real dialog can be put back for the last part of the test.
        const auto dialog = w->AskSavePath;
        w->AskSavePath = [&] { return chosen; };
        QTest::mouseClick(w->ButtonBildSpeichern, Qt::LeftButton);
        QVERIFY(QFile::exists(chosen + QStringLiteral(".png")));
        w->ButtonSchrittClick(nullptr);
        QCOMPARE(w->ProposedSavePath(),
                 QDir(dir.path()).filePath(QStringLiteral("orvalis-bild-%1.png").arg(w->FramesRun())));
        w->AskSavePath = dialog;
        seen = OpenAndCancelSaveDialog(*w);
        QCOMPARE(seen.folder, QDir(dir.path()).absolutePath());
        // Cancelled, the folder stays the last one used.
        QCOMPARE(QFileInfo(w->ProposedSavePath()).absolutePath(), QDir(dir.path()).absolutePath());
    }

    void parametersExplainThemselves() {
        TWindowUnderTest w;
        const struct {
            QList<QWidget*> widgets;
            const char* mustSay;
        } parameters[] = {
            {{w->Label4, w->Lbl_ProdKost, w->SB_ProdKost}, "Preis = Produktionskosten × Kunden^(1 − Skalenertrag)"},
            {{w->Label9, w->Lbl_FahrtKost, w->SB_FahrtKost}, "Preis + Fahrtkosten × Entfernung"},
            {{w->Label12, w->Lbl_Skalen, w->SB_Skalen}, "Über 1 werden große Märkte billiger"},
        };
        for (const auto& p : parameters) {
            for (QWidget* widget : p.widgets) {
                QVERIFY2(widget->toolTip().contains(QString::fromUtf8(p.mustSay)), qPrintable(widget->objectName()));
                // Shown where the pointer rests.
                const QPoint at = widget->rect().center();
                // Sent directly, so the test need not wait for the hover delay.
                QHelpEvent help(QEvent::ToolTip, at, widget->mapToGlobal(at));
                QApplication::sendEvent(widget, &help);
                QTRY_VERIFY2(QToolTip::isVisible(), qPrintable(widget->objectName()));
                QCOMPARE(QToolTip::text(), widget->toolTip());
                QToolTip::hideText();
                // Hiding may take a moment. Without this wait, the tip of the previous widget,
                // which may have the same text, could satisfy the next check.
                QTRY_VERIFY(!QToolTip::isVisible());
            }
        }
        // The counterpart: a label outside the table has no tooltip.
        QVERIFY(w->Label1->toolTip().isEmpty());
    }
};

QTEST_MAIN(TDialogsTest)
#include "dialogs_test.moc"
