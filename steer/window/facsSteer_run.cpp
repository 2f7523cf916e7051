// Running the frames: at the unlimited tempo on the idle event, otherwise on an evenly
// paced timer; one frame at a time with "Schritt"; the world built afresh with
// "Neustart"; the rest after a frame that changed nothing; the frame counter; the
// picture's export; and the exception boundary's report.
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QTimer>

#include "steer/tempo.h"
#include "steer/window/appevents.h"
#include "steer/window/auswertung.h"
#include "steer/window/controls.h"
#include "steer/window/facsSteer.h"
#include "steer/window/picturesave.h"
#include "steer/window/scrollbar.h"

namespace orvalis {

namespace {

// How often the frame counter's label is refreshed while frames run.
constexpr int kFrameCountRefreshMs = 250;

}  // namespace

void TMovePlate::SetUpDialogs() {
    AskSavePath = [this] {
        return QFileDialog::getSaveFileName(this, QStringLiteral("Bild speichern"), ProposedSavePath(),
                                            QStringLiteral("PNG-Bild (*.png)"));
    };
    ShowMessage = [this](const QString& title, const QString& text) { QMessageBox::critical(this, title, text); };
}

void TMovePlate::SetUpRun() {
    paceClock_.start();
    tempo_ = new QTimer(this);
    tempo_->setTimerType(Qt::PreciseTimer);
    connect(tempo_, &QTimer::timeout, this, [this] {
        try {
            TempoTick();
        } catch (...) {
            ReportException(CurrentExceptionText());
        }
    });
    frameCount_ = new QTimer(this);
    frameCount_->setInterval(kFrameCountRefreshMs);
    connect(frameCount_, &QTimer::timeout, this, [this] { RefreshFrameCount(); });
    Lbl_Tempo->SetCaption(QString::fromStdString(TempoText(SB_Tempo->Position())));
    RefreshFrameCount();
    UpdatePace();
}

void TMovePlate::ApplicationEvents1Idle(QObject*, bool& Done) {
    // At a set tempo the timer runs the frames; at rest, or while an exception is
    // being reported, none runs.
    if (resting_ || reporting_ || TempoIntervalMs(SB_Tempo->Position()) > 0) {
        Done = true;
        return;
    }
    RunFrame(Done);
}

void TMovePlate::TempoTick() {
    // The frames due by now: a late tick makes up for the frames it missed.
    for (int due = pacer_.Due(paceClock_.nsecsElapsed());; --due) {
        if (resting_ || reporting_ || World().Paused != 0) {
            UpdatePace();
            return;
        }
        if (due <= 0) return;
        bool done = true;
        RunFrame(done);
    }
}

void TMovePlate::RunFrame(bool& Done) {
    Done = !run_->RunFrame();
    if (Done) return;  // paused
    if (PictureShown) PictureShown();
    // A frame that would repeat the last one is repeated by every frame after it:
    // until something changes, none needs to run.
    if (run_->NextRepeats()) {
        resting_ = true;
        Done = true;
        UpdatePace();
        RefreshFrameCount();
    }
}

void TMovePlate::Wake() {
    resting_ = false;
    UpdatePace();
    RefreshFrameCount();
}

void TMovePlate::UpdatePace(bool wakeIdle) {
    const bool runs = World().Paused == 0 && !resting_ && !reporting_;
    const int interval = TempoIntervalMs(SB_Tempo->Position());
    if (runs && interval > 0) {
        if (!tempo_->isActive() || tempo_->interval() != interval) {
            tempo_->start(interval);
            pacer_.Start(TempoRate(SB_Tempo->Position()), paceClock_.nsecsElapsed());
        }
    } else {
        tempo_->stop();
    }
    if (runs && !frameCount_->isActive()) frameCount_->start();
    if (!runs) frameCount_->stop();
    if (runs && interval == 0 && wakeIdle) ApplicationEvents1->Wake();
}

void TMovePlate::RefreshFrameCount() {
    Lbl_Bilder->SetCaption(QString::fromStdString(FrameCountText(FramesRun(), resting_)));
    if (auswertung_) auswertung_->Refresh();
}

void TMovePlate::LogChange(TRunControl control, int value) {
    // The layout sets the controls before the run is made.
    if (!run_) return;
    run_->Set(control, value);
    if (auswertung_) auswertung_->RefreshLog();
}

void TMovePlate::ButtonAuswertungClick(QObject*) {
    if (!auswertung_) auswertung_ = std::make_unique<TAuswertung>(*this);
    auswertung_->show();
    auswertung_->raise();
    auswertung_->activateWindow();
}

void TMovePlate::ReportException(const QString& message) {
    // The report's own event loop runs no frames, so a frame that keeps failing
    // cannot stack reports.
    if (reporting_) return;
    reporting_ = true;
    UpdatePace();
    if (ShowMessage) ShowMessage(windowTitle(), message);
    reporting_ = false;
    // The application then waits for the next event before the next idle event.
    UpdatePace(false);
}

void TMovePlate::ButtonSchrittClick(QObject*) {
    Wake();
    const std::uint8_t paused = World().Paused;
    World().Paused = 0;
    bool done = true;
    RunFrame(done);
    World().Paused = paused;
    UpdatePace();
    RefreshFrameCount();
}

void TMovePlate::ButtonNeustartClick(QObject*) { Restart(StartSeed); }

void TMovePlate::Restart(std::uint32_t seed) {
    // The setup makes the window black and running; the pause stays as it was.
    const std::uint8_t paused = World().Paused;
    const TColor color = color_;
    StartSeed = seed;
    run_->Restart(StartSeed, StartMarkets);
    World().Paused = paused;
    SetColor(color);
    if (auswertung_) auswertung_->ShowStart();
    if (PictureShown) PictureShown();
    Wake();
}

QString TMovePlate::ProposedSavePath() const {
    const QString name = QStringLiteral("orvalis-bild-%1.png").arg(FramesRun());
    return QDir(SaveFolder()).filePath(name);
}

QString TMovePlate::SaveFolder() const { return saveFolder_.isEmpty() ? QDir::currentPath() : saveFolder_; }

void TMovePlate::UseFolderOf(const QString& file) { saveFolder_ = QFileInfo(file).absolutePath(); }

QImage TMovePlate::PictureImage() const {
    const TImage& picture = ImagePaint->Picture();
    if (!picture.HasPicture()) return {};
    const TBitmap& b = const_cast<TImage&>(picture).Picture();
    return QImage(reinterpret_cast<const uchar*>(b.Bits()), b.Width(), b.Height(), qsizetype(b.Stride()),
                  QImage::Format_RGB32)
        .copy();
}

void TMovePlate::ButtonBildSpeichernClick(QObject*) {
    // The picture as it stands now: frames may run while the dialog is open.
    const QImage picture = PictureImage();
    const QString chosen = AskSavePath ? AskSavePath() : QString();
    if (chosen.isEmpty()) return;
    const QString path = WithPngSuffix(chosen);
    UseFolderOf(path);
    QString reason;
    if (!WritePng(picture, path, &reason) && ShowMessage)
        ShowMessage(QStringLiteral("Bild speichern"), QStringLiteral("Das Bild konnte nicht als %1 gespeichert werden:\n%2")
                                                          .arg(QDir::toNativeSeparators(path), reason));
}

}  // namespace orvalis
