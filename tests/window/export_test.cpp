// "Bild speichern…": the picture as it stood at the click, pixel for pixel in a PNG
// file, ".png" added where it is missing; a failure named in a message box, with any
// earlier file left as it was.
#include <QDir>
#include <QFile>
#include <QImageReader>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/resource.h>
#include <unistd.h>

#include <csignal>

#include "steer/window/controls.h"
#include "window_fixture.h"

using namespace orvalis;
using namespace orvalis::testing;

namespace {

// Drives the save button with both of the window's dialogs replaced, so that a single mouse click
// runs the whole path from question to file or message before it returns. Answer puts in the
// replacements; TMessage keeps what a message box would have shown. The tests then read the disk
// and the kept messages and compare them with what was there before the click. TFileSizeLimit
// makes writing fail without needing a full disk, and it acts on the whole process, so it has to
// be held as briefly as possible.
struct TMessage {
    QString title, text;
};

// The window's dialogs replaced: the file dialog answers with `path`, messages are kept.
void Answer(TMovePlate& w, const QString& path, QList<TMessage>& messages) {
    // The path is copied into the closure, but the message list is held by reference, so the list
    // must outlive each click that can report something.
    w.AskSavePath = [path] { return path; };
    w.ShowMessage = [&messages](const QString& title, const QString& text) { messages.append({title, text}); };
}

// A file that can't be opened reads as empty. A comparison with non-empty earlier content
// therefore fails when the file has vanished.
QByteArray Contents(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Writes larger than this fail, as on a full disk.
class TFileSizeLimit {
public:
    // Going over RLIMIT_FSIZE raises SIGXFSZ, which ends the process by default. With the signal
    // ignored, the write returns an error instead, so it is ignored before the limit drops. Only
    // the soft limit changes; the hard one is kept, so an unprivileged process can raise the soft
    // limit again.
    explicit TFileSizeLimit(rlim_t bytes) {
        getrlimit(RLIMIT_FSIZE, &saved_);
        previous_ = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = saved_;
        limit.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    // Undone in the opposite order: the limit goes back up while the signal is still ignored.
    ~TFileSizeLimit() {
        setrlimit(RLIMIT_FSIZE, &saved_);
        std::signal(SIGXFSZ, previous_);
    }

private:
    rlimit saved_{};
    void (*previous_)(int) = nullptr;
};

}  // namespace

class TExportTest : public QObject {
    Q_OBJECT
private slots:
    // The suffix test ignores case, so "BILD.PNG" keeps its name, while "bild.bmp" becomes
    // "bild.bmp.png" and does not lose its own suffix.
    void savesThePictureAsItStoodAtTheClick_data() {
        QTest::addColumn<QString>("chosen");
        QTest::addColumn<QString>("written");
        QTest::newRow("with .png") << "bild.png" << "bild.png";
        QTest::newRow(".png added") << "bild" << "bild.png";
        QTest::newRow("another suffix kept, .png added") << "bild.bmp" << "bild.bmp.png";
        QTest::newRow("upper case kept") << "BILD.PNG" << "BILD.PNG";
    }
    void savesThePictureAsItStoodAtTheClick() {
        QFETCH(QString, chosen);
        QFETCH(QString, written);
        QTemporaryDir dir;
        TWindowUnderTest w;
        // Moving markets keep the picture changing; the last comparison needs frames that differ.
        w->CB_moveMarkt->setChecked(true);
        QVERIFY(RunFrames(*w, 5));
        QList<TMessage> messages;
        Answer(*w, dir.filePath(chosen), messages);
        QImage atClick;
        // The answer is copied out before the member is replaced. Calling w->AskSavePath from
        // within the new closure would call itself without end.
        const auto ask = w->AskSavePath;
        w->AskSavePath = [&] {
            // Frames run on while the dialog is open.
            atClick = w->PictureImage();
            (void)RunFrames(*w, 3);
            return ask();
        };
        QTest::mouseClick(w->ButtonBildSpeichern, Qt::LeftButton);
        // The description may be evaluated even when the check holds, so first() is kept away from
        // an empty list.
        QVERIFY2(messages.isEmpty(), messages.isEmpty() ? "" : qPrintable(messages.first().text));
        QImageReader reader(dir.filePath(written));
        QCOMPARE(reader.format(), QByteArray("png"));
        // QImage's == takes images of different formats as unequal, so the decoded file is brought
        // to one known format before it is compared.
        const QImage saved = reader.read().convertToFormat(QImage::Format_RGB32);
        QCOMPARE(saved.size(), QSize(770, 450));
        QCOMPARE(saved, atClick);
        // Shows that the picture really moved on during the dialog; otherwise the comparison
        // before it could not tell the click's picture from a later one.
        QVERIFY(saved != w->PictureImage());
        // Nothing else is left in the folder.
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::NoDotAndDotDot), QStringList{written});
    }

    void cancelledWritesNothing() {
        QTemporaryDir dir;
        TWindowUnderTest w;
        QList<TMessage> messages;
        Answer(*w, QString(), messages);
        QTest::mouseClick(w->ButtonBildSpeichern, Qt::LeftButton);
        QVERIFY(messages.isEmpty());
        QVERIFY(QDir(dir.path()).isEmpty());
    }

    void failuresAreShownAndKeepTheEarlierFile_data() {
        QTest::addColumn<QString>("target");  // within the temporary folder
        QTest::addColumn<QString>("setup");
        QTest::newRow("a directory as target") << "ordner.png" << "directory";
        QTest::newRow("no such folder") << "fehlt/bild.png" << "";
        QTest::newRow("no permission") << "gesperrt/bild.png" << "read-only";
        QTest::newRow("full disk") << "bild.png" << "full";
    }
    void failuresAreShownAndKeepTheEarlierFile() {
        QFETCH(QString, target);
        QFETCH(QString, setup);
        QTemporaryDir dir;
        const QString path = dir.filePath(target);
        const QByteArray earlier("an earlier file");
        if (setup == QStringLiteral("directory")) QVERIFY(QDir(dir.path()).mkdir(target));
        if (setup == QStringLiteral("read-only")) {
            if (geteuid() == 0) QSKIP("permissions do not bind the superuser");
            QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("gesperrt")));
        }
        // The earlier file has to be written before the folder loses its write permission and
        // before the size limit applies.
        if (setup == QStringLiteral("read-only") || setup == QStringLiteral("full")) {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(earlier);
        }
        // Only the folder is locked; the file in it stays writable. The save must fail because it
        // can't create an entry there, and reading the earlier file back still works.
        if (setup == QStringLiteral("read-only"))
            QVERIFY(QFile::setPermissions(dir.filePath(QStringLiteral("gesperrt")), QFile::ReadOwner | QFile::ExeOwner));

        TWindowUnderTest w;
        w->CB_moveMarkt->setChecked(true);
        QVERIFY(RunFrames(*w, 3));  // a picture that packs into more than a few bytes
        QList<TMessage> messages;
        Answer(*w, path, messages);
        {
            // The inner scope lifts the limit right after the click, since it would also hit the
            // test's own output to a file. The 15 bytes of the earlier file were written before
            // it, and 256 bytes are too few for the picture.
            std::unique_ptr<TFileSizeLimit> limit;
            if (setup == QStringLiteral("full")) limit = std::make_unique<TFileSizeLimit>(256);
            QTest::mouseClick(w->ButtonBildSpeichern, Qt::LeftButton);
        }
        QCOMPARE(messages.size(), 1);
        QCOMPARE(messages.first().title, QStringLiteral("Bild speichern"));
        QVERIFY2(messages.first().text.contains(QDir::toNativeSeparators(path)), qPrintable(messages.first().text));
        // Takes all that follows the first line break: "a\nb" gives "b", and a message of one line
        // gives an empty reason, which fails the next check.
        const QString reason = messages.first().text.section(QLatin1Char('\n'), 1);
        QVERIFY2(!reason.trimmed().isEmpty(), qPrintable(messages.first().text));
        if (setup == QStringLiteral("directory")) QVERIFY(QFileInfo(path).isDir());
        if (setup == QStringLiteral("read-only") || setup == QStringLiteral("full")) QCOMPARE(Contents(path), earlier);
        // Write permission comes back so that the temporary folder can be removed with its
        // content.
        if (setup == QStringLiteral("read-only"))
            QFile::setPermissions(dir.filePath(QStringLiteral("gesperrt")), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        // No temporary file is left behind.
        const QStringList left = QDir(QFileInfo(path).path()).entryList(QDir::Files | QDir::NoDotAndDotDot);
        // One file may remain, the earlier one. With a directory as target or a missing folder the
        // list is empty.
        QVERIFY2(left.size() <= 1, qPrintable(left.join(QLatin1Char(' '))));
    }
};

QTEST_MAIN(TExportTest)
#include "export_test.moc"
