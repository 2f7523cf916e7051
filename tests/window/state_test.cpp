// The Auswertung window's saved states and recordings: a state saved in the window is
// the one orvalis-batch saves after the same frames, and either goes on from the
// other's state exactly; a recording's frames are the window's pictures.

#include <QCheckBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

#include <zlib.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "steer/window/auswertung.h"
#include "steer/window/controls.h"
#include "steer/window/scrollbar.h"
#include "tests/support/pictures.h"
#include "batch_files.h"
#include "evaluated_fixture.h"
#include "window_fixture.h"

using namespace orvalis;
using namespace orvalis::testing;

namespace {

// The state with the 8 bytes at offset in section tag's payload set to value
// (after the program's version text in PROG), its checksum made good again.
QByteArray Patched(QByteArray state, const char* tag, int offset, std::uint64_t value) {
    for (qsizetype at = 32; at + 12 <= state.size();) {
        std::uint64_t size = 0;
        std::memcpy(&size, state.constData() + at + 4, 8);
        if (std::memcmp(state.constData() + at, tag, 4) == 0) {
            qsizetype field = at + 12 + offset;
            if (std::strcmp(tag, "PROG") == 0) {
                std::uint32_t version = 0;
                std::memcpy(&version, state.constData() + at + 12, 4);
                field += 4 + qsizetype(version);
            }
            std::memcpy(state.data() + field, &value, 8);
            break;
        }
        at += 12 + qsizetype(size);
    }
    const uLong crc = crc32(0L, reinterpret_cast<const Bytef*>(state.constData() + 32), uInt(state.size() - 32));
    for (int i = 0; i < 4; ++i) state[24 + i] = char(std::uint8_t(crc >> (8 * i)));
    return state;
}

// A scratch folder that outlives the window that writes into it.
struct TScratchDir {
    QTemporaryDir dir;
};

// The evaluation window's fixture, its questions answered with files of dir and its
// messages kept.
struct TEvaluated : TScratchDir, TEvaluatedWindow {
    TEvaluated() {
        eval->ShowMessage = [this](const QString&, const QString& text) { messages << text; };
    }
    void Answer(const QString& name) {
        const QString path = dir.filePath(name);
        eval->AskPath = [path](const QString&, const QString&, const QString&) { return path; };
        eval->AskOpenPath = eval->AskPath;
    }
    void Steps(int n) {
        for (int i = 0; i < n; ++i) w->ButtonSchritt->click();
    }
    QStringList messages;
};

QStringList Words(const QString& command) { return command.split(QLatin1Char(' '), Qt::SkipEmptyParts); }

// orvalis-batch as on a machine of another arithmetic (its tests' copy).
int RunOtherBatch(const QStringList& args, const QTemporaryDir& dir) {
    QProcess p;
    p.setWorkingDirectory(dir.path());
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("ORVALIS_TEST_ARITHMETIC"), QStringLiteral("0123456789abcdef"));
    p.setProcessEnvironment(env);
    p.start(QStringLiteral(ORVALIS_BATCH_OTHER_ARITHMETIC_EXE), args);
    if (!p.waitForFinished(120000) || p.exitStatus() != QProcess::NormalExit) return -1;
    return p.exitCode();
}

QImage File(const QTemporaryDir& dir, const char* name) { return QImage(dir.filePath(QString::fromLatin1(name))); }

struct TGif {
    std::vector<QImage> Frames;  // each as shown, the frames before under it
    std::vector<int> Delays;     // hundredths of a second
};

TGif DecodeGif(const QByteArray& bytes) {
    TGif out;
    std::string error;
    GifFileType* gif = testpic::ReadGif(bytes.toStdString(), error);
    if (!gif) return out;
    QImage canvas(gif->SWidth, gif->SHeight, QImage::Format_RGB32);
    canvas.fill(QColor(Qt::black));
    for (int i = 0; i < gif->ImageCount; ++i) {
        const SavedImage& image = gif->SavedImages[i];
        GraphicsControlBlock gcb{};
        DGifSavedExtensionToGCB(gif, i, &gcb);
        const GifImageDesc& d = image.ImageDesc;
        const ColorMapObject* map = d.ColorMap ? d.ColorMap : gif->SColorMap;
        for (int y = 0; y < d.Height; ++y)
            for (int x = 0; x < d.Width; ++x) {
                const int index = image.RasterBits[std::size_t(y) * std::size_t(d.Width) + std::size_t(x)];
                if (index == gcb.TransparentColor) continue;
                const GifColorType c = map->Colors[index];
                canvas.setPixel(d.Left + x, d.Top + y, qRgb(c.Red, c.Green, c.Blue));
            }
        out.Frames.push_back(canvas.copy());
        out.Delays.push_back(gcb.DelayTime);
    }
    int err = 0;
    DGifCloseFile(gif, &err);
    return out;
}

// Some frames with the markets moving and every control changed on the way.
void RunSome(TEvaluated& e) {
    e.w->SB_Skalen->SetPosition(70);
    e.Steps(4);
    e.w->CB_moveMarkt->setChecked(true);
    e.Steps(12);
    e.w->SB_FahrtKost->SetPosition(4);
    e.w->SB_ProdKost->SetPosition(350);
    e.Steps(5);
}

}  // namespace

class TStateTest : public QObject {
    Q_OBJECT
private slots:
    // Saved in the window, the state is the batch tool's of the same run; loaded by
    // the batch tool it goes on as the window goes on.
    void aWindowStateGoesOnInTheBatchToolAsInTheWindow() {
        TEvaluated e;
        RunSome(e);
        const QString command = e.eval->CopyCommand();
        e.Answer(QStringLiteral("fenster"));  // the suffix is added
        e.eval->ButtonZustandSpeichern->click();
        QVERIFY(e.messages.isEmpty());
        const QByteArray saved = Contents(e.dir.filePath(QStringLiteral("fenster.state")));
        QVERIFY(!saved.isEmpty());
        QCOMPARE(RunBatch(Words(command) << QStringLiteral("--save-state") << QStringLiteral("batch.state"), e.dir), 0);
        QCOMPARE(saved, Contents(e.dir.filePath(QStringLiteral("batch.state"))));
        // A pause in the window is no part of the state.
        QCOMPARE(e.w->World().Paused, std::uint8_t(1));

        const std::uint64_t a = e.w->FramesRun();
        e.w->SB_Skalen->SetPosition(30);
        e.Steps(6);
        e.w->CB_moveMarkt->setChecked(false);
        e.Steps(3);
        const QStringList rest{QStringLiteral("--load-state"),
                               QStringLiteral("fenster.state"),
                               QStringLiteral("--frames"),
                               QStringLiteral("9"),
                               QStringLiteral("--change"),
                               QStringLiteral("%1:skalen=30").arg(a + 1),
                               QStringLiteral("--change"),
                               QStringLiteral("%1:move=0").arg(a + 7),
                               QStringLiteral("--png"),
                               QStringLiteral("rest.png"),
                               QStringLiteral("--save-state"),
                               QStringLiteral("rest.state")};
        QCOMPARE(RunBatch(rest, e.dir), 0);
        QVERIFY(SamePixels(File(e.dir, "rest.png"), e.w->PictureImage()));
        QCOMPARE(Contents(e.dir.filePath(QStringLiteral("rest.state"))),
                 QByteArray::fromStdString(e.w->SaveStateBytes()));
    }

    // Saved by the batch tool and loaded in the window: the controls, the counter and
    // the picture are the state's, and the window goes on as the batch tool does from
    // it; the log and the copied command start at the loaded frame.
    void aBatchStateGoesOnInTheWindowAsInTheBatchTool() {
        TEvaluated e;
        QCOMPARE(RunBatch({QStringLiteral("--frames"), QStringLiteral("40"), QStringLiteral("--move"),
                           QStringLiteral("--markets"), QStringLiteral("30"),
                           QStringLiteral("--skalen"), QStringLiteral("60"), QStringLiteral("--fahrt-kost"),
                           QStringLiteral("7"), QStringLiteral("--save-state"), QStringLiteral("at40.state"),
                           QStringLiteral("--png"), QStringLiteral("at40.png")},
                          e.dir),
                 0);
        e.Answer(QStringLiteral("at40.state"));
        e.eval->ButtonZustandLaden->click();
        QVERIFY2(e.messages.isEmpty(), qPrintable(e.messages.join('\n')));
        QCOMPARE(e.w->FramesRun(), std::uint64_t(40));
        QCOMPARE(e.w->SB_Skalen->Position(), 60);
        QCOMPARE(e.w->SB_FahrtKost->Position(), 7);
        QVERIFY(e.w->CB_moveMarkt->isChecked());
        QCOMPARE(e.w->World().Paused, std::uint8_t(1));
        QCOMPARE(e.w->World().MarktList.size(), std::size_t(30));
        QVERIFY(SamePixels(File(e.dir, "at40.png"), e.w->PictureImage()));
        QVERIFY(e.eval->CopyCommand().startsWith(QStringLiteral("orvalis-batch --load-state ")));
        QVERIFY(e.eval->LogView->toPlainText().contains(QStringLiteral("nach Bild 40")));

        e.Steps(5);
        e.w->SB_ProdKost->SetPosition(300);
        e.Steps(5);
        const QString command = e.eval->CopyCommand();
        QVERIFY(command.contains(QStringLiteral(" --change 46:prod-kost=300")));
        QVERIFY(command.endsWith(QStringLiteral(" --frames 10")));
        QCOMPARE(RunBatch(Words(command) << QStringLiteral("--png") << QStringLiteral("end.png")
                                         << QStringLiteral("--save-state") << QStringLiteral("end.state"),
                          e.dir),
                 0);
        QVERIFY(SamePixels(File(e.dir, "end.png"), e.w->PictureImage()));
        QCOMPARE(Contents(e.dir.filePath(QStringLiteral("end.state"))),
                 QByteArray::fromStdString(e.w->SaveStateBytes()));
    }

    // A file that is no good state is refused in one line naming it, and the world
    // goes on untouched.
    void aBadStateIsRefusedAndChangesNothing() {
        TEvaluated e;
        RunSome(e);
        e.Answer(QStringLiteral("good"));
        e.eval->ButtonZustandSpeichern->click();
        const QByteArray good = Contents(e.dir.filePath(QStringLiteral("good.state")));
        const QByteArray before = QByteArray::fromStdString(e.w->SaveStateBytes());
        const std::uint64_t frames = e.w->FramesRun();
        QByteArray flipped = good;
        flipped[flipped.size() / 2] = char(flipped[flipped.size() / 2] ^ 0x40);
        // With good checksums: a frame past the last frame number, and a long past
        // claimed in a few bytes, refused before anything is allocated for it.
        const QByteArray late = Patched(good, "PROG", 0, (std::uint64_t(1) << 62) + 1);
        const QByteArray claims = Patched(Patched(good, "PROG", 0, 1000000000), "HIST", 1, std::uint64_t(256) << 20);
        const struct {
            const char* name;
            QByteArray bytes;
            const char* says;
        } bad[] = {{"truncated", good.left(good.size() - 7), "abgeschnitten"},
                   {"flipped", flipped, "Prüfsumme stimmt nicht"},
                   {"foreign", "GIF89a and so on", "ORVSTATE fehlt"},
                   {"late", late, "Bild 4611686018427387905 liegt hinter der letzten Bildnummer"},
                   {"claims", claims, "Abschnitt HIST gibt 268435456 Bytes an"}};
        for (const auto& [name, bytes, says] : bad) {
            const QString path = e.dir.filePath(QString::fromLatin1(name));
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(bytes);
            f.close();
            e.messages.clear();
            e.Answer(QString::fromLatin1(name));
            e.eval->ButtonZustandLaden->click();
            QCOMPARE(e.messages.size(), 1);
            QVERIFY2(e.messages[0].startsWith(QDir::toNativeSeparators(path) + QStringLiteral(" konnte nicht")),
                     qPrintable(e.messages[0]));
            QVERIFY2(e.messages[0].contains(QString::fromUtf8(says)), qPrintable(e.messages[0]));
            QVERIFY(!e.messages[0].contains(QLatin1Char('\n')));
            QCOMPARE(e.w->FramesRun(), frames);
            QCOMPARE(QByteArray::fromStdString(e.w->SaveStateBytes()), before);
        }
        // A good state of another picture size does not fit the window.
        QCOMPARE(RunBatch({QStringLiteral("--width"), QStringLiteral("400"), QStringLiteral("--height"),
                           QStringLiteral("300"), QStringLiteral("--save-state"), QStringLiteral("small.state")},
                          e.dir),
                 0);
        e.messages.clear();
        e.Answer(QStringLiteral("small.state"));
        e.eval->ButtonZustandLaden->click();
        QCOMPARE(e.messages.size(), 1);
        QCOMPARE(QByteArray::fromStdString(e.w->SaveStateBytes()), before);
        e.messages.clear();
        e.Answer(QStringLiteral("missing.state"));
        e.eval->ButtonZustandLaden->click();
        QCOMPARE(e.messages.size(), 1);
    }

    // Every picture the window shows from the start of a recording to its end is a
    // frame of the GIF, shown for the tempo's interval; the file appears at the end.
    void theRecordingsFramesAreTheWindowsPictures() {
        TEvaluated e;
        e.w->SB_Tempo->SetPosition(3);  // 10 frames a second
        e.w->CB_moveMarkt->setChecked(true);
        e.Steps(3);
        e.Answer(QStringLiteral("aufnahme"));
        e.eval->ButtonAufnahme->click();
        QCOMPARE(e.eval->ButtonAufnahme->text(), QStringLiteral("Aufnahme beenden"));
        std::vector<QImage> shown{e.w->PictureImage()};
        for (int i = 0; i < 8; ++i) {
            if (i == 4) e.w->SB_Skalen->SetPosition(20);
            e.w->ButtonSchritt->click();
            shown.push_back(e.w->PictureImage());
        }
        e.w->SB_Tempo->SetPosition(kTempoUnlimited);
        e.w->ButtonSchritt->click();
        shown.push_back(e.w->PictureImage());
        const QString path = e.dir.filePath(QStringLiteral("aufnahme.gif"));
        QVERIFY(!QFile::exists(path));  // written only when the recording ends
        e.eval->ButtonAufnahme->click();
        QCOMPARE(e.eval->ButtonAufnahme->text(), QStringLiteral("Aufnahme…"));
        QVERIFY(e.messages.isEmpty());
        const TGif gif = DecodeGif(Contents(path));
        QCOMPARE(gif.Frames.size(), shown.size());
        for (std::size_t i = 0; i < shown.size(); ++i) {
            QVERIFY2(SamePixels(gif.Frames[i], shown[i]), qPrintable(QStringLiteral("frame %1").arg(i)));
            QCOMPARE(gif.Delays[i], i + 1 < shown.size() ? 10 : 2);
        }
        // Once ended, the window's frames are no more recorded.
        e.Steps(2);
        QCOMPARE(DecodeGif(Contents(path)).Frames.size(), shown.size());
    }

    // A state saved on a machine of another arithmetic loads and goes on; the status
    // line says where it was saved, for as long as that run lasts.
    void aStateOfAnotherArithmeticLoadsWithANoticeInTheStatusLine() {
        TEvaluated e;
        const QStringList run = {QStringLiteral("--frames"), QStringLiteral("20"), QStringLiteral("--move"),
                                 QStringLiteral("--save-state")};
        QCOMPARE(RunOtherBatch(QStringList(run) << QStringLiteral("other.state"), e.dir), 0);
        QCOMPARE(RunBatch(QStringList(run) << QStringLiteral("here.state"), e.dir), 0);
        e.Answer(QStringLiteral("other.state"));
        e.eval->ButtonZustandLaden->click();
        QVERIFY2(e.messages.isEmpty(), qPrintable(e.messages.join('\n')));
        QCOMPARE(e.w->FramesRun(), std::uint64_t(20));
        const QString notice = e.eval->StatusLine->text();
        QVERIFY2(notice.contains(QStringLiteral("anderer Arithmetik gespeichert (Fingerabdruck 0123456789abcdef")),
                 qPrintable(notice));
        e.Steps(2);
        QCOMPARE(e.eval->StatusLine->text(), notice);
        // A state of this machine's arithmetic says nothing, and a restart ends the notice too.
        e.Answer(QStringLiteral("here.state"));
        e.eval->ButtonZustandLaden->click();
        QCOMPARE(e.eval->StatusLine->text(), QString());
        e.Answer(QStringLiteral("other.state"));
        e.eval->ButtonZustandLaden->click();
        QCOMPARE(e.eval->StatusLine->text(), notice);
        e.w->ButtonNeustart->click();
        e.Steps(1);
        QCOMPARE(e.eval->StatusLine->text(), QString());
    }

    // A recording into a folder that does not exist is refused at once, in one line.
    void aRecordingThatCannotBeWrittenIsRefused() {
        TEvaluated e;
        e.Answer(QStringLiteral("nicht/da.gif"));
        e.eval->ButtonAufnahme->click();
        QCOMPARE(e.messages.size(), 1);
        QVERIFY(!e.messages[0].contains(QLatin1Char('\n')));
        QCOMPARE(e.eval->ButtonAufnahme->text(), QStringLiteral("Aufnahme…"));
        QVERIFY(!e.eval->Recording());
    }
};

QTEST_MAIN(TStateTest)
#include "state_test.moc"
