#include "steer/window/facsSteer.h"

#include <QCheckBox>
#include <QEvent>
#include <QFileDialog>
#include <QMessageBox>
#include <QLocale>
#include <QPushButton>
#include <QScrollArea>
#include <QResizeEvent>

#include "platform/rtl.h"
#include "steer/window/appevents.h"
#include "steer/window/auswertung.h"
#include "steer/window/controls.h"
#include "steer/window/guide.h"
#include "steer/window/tooltips.h"
#include "steer/window/vollbild.h"
#include "steer/window/layout.h"
#include "steer/window/scrollbar.h"
#include "steer/tempo.h"

namespace orvalis {

TMovePlate* MovePlate = nullptr;

namespace {

// A real in the general format with the user's decimal separator.
QString LocalFloatText(long double value) {
    return QString::fromStdString(FloatToStr(value, '.')).replace(QLatin1Char('.'), QLocale().decimalPoint());
}

}  // namespace

// What the world reads of the window, and the setup steps of its own that the window
// does at their place in the world's setup.
class TMovePlate::TWindowSteering final : public TSteering {
public:
    explicit TWindowSteering(TMovePlate& window) : w_(window) {}

    int ProdKostPosition() const override { return w_.SB_ProdKost->Position(); }
    int FahrtKostPosition() const override { return w_.SB_FahrtKost->Position(); }
    int SkalenPosition() const override { return w_.SB_Skalen->Position(); }
    bool MoveMarktChecked() const override { return w_.CB_moveMarkt->checkState() == Qt::Checked; }
    TImage& ImagePaint() override { return w_.ImagePaint->Picture(); }

    void SetupColours() override {
        // Through the program's window reference, not w_: the same window.
        MovePlate->SetColor(clBlack);
        MovePlate->Panel2->SetColor(clInfoText);
    }
    void SetupParameterLabels() override {
        w_.Lbl_ProdKost->SetCaption(w_.ProdKostText());
        w_.Lbl_FahrtKost->SetCaption(w_.FahrtKostText());
        w_.Lbl_Skalen->SetCaption(w_.SkalenText());
    }
    void ShowMarketCount(int count) override { w_.Label2->SetCaption(QString::fromStdString(IntToStr(count))); }

private:
    TMovePlate& w_;
};

TMovePlate::TMovePlate() : steering_(std::make_unique<TWindowSteering>(*this)) {
    MovePlate = this;
    UseClassicLooks();
    SetUpDialogs();
    LoadLayout();
    FormCreate(this);
    SetUpRun();
    InstallModelGuide(*this);
    InstallVollbild(*this);
    SetParameterToolTips(*this);
}

TMovePlate::~TMovePlate() {
    // The strip goes back into the window before its parts go.
    CloseVollbild(*this);
    auswertung_.reset();
    ApplicationEvents1->OnIdle = nullptr;
    ApplicationEvents1->OnException = nullptr;
    FormDestroy(this);
    if (MovePlate == this) MovePlate = nullptr;
}

void TMovePlate::SetColor(TColor color) {
    color_ = color;
    // The window's own scroll bars keep the face colour; the area they scroll over
    // and everything in it that has no colour of its own take the window's.
    for (QWidget* w : {static_cast<QWidget*>(this), scroller_->viewport(), client_}) SetControlColor(*w, color);
}

QString TMovePlate::ProdKostText() const {
    return QString::fromStdString(IntToStr(ProdKostOf(SB_ProdKost->Position())));
}

QString TMovePlate::FahrtKostText() const { return LocalFloatText(FahrtKostOf(SB_FahrtKost->Position())); }

QString TMovePlate::SkalenText() const { return LocalFloatText(SkalenertragOf(SB_Skalen->Position())); }

// The world is built from the program's own start state of the random source, every
// frame painted, and recorded for the evaluation window.
void TMovePlate::FormCreate(QObject*) {
    TRun::TOptions options;
    options.Painting = TPainting::EveryFrame;
    options.KeepRecord = true;
    run_.emplace(*steering_, kDefaultMarketCount, kRandSeedStart, options);
}

void TMovePlate::FormDestroy(QObject*) { run_.reset(); }

void TMovePlate::ButtonPauseClick(QObject*) {
    TWorld& world = World();
    world.Paused = world.Paused ^ 1;
    // The colour is read and set through the program's window reference.
    if (MovePlate->Color() == clRed)
        MovePlate->SetColor(clBlack);
    else
        MovePlate->SetColor(clRed);
}

void TMovePlate::SB_ProdKostChange(QObject*) { Lbl_ProdKost->SetCaption(ProdKostText()); }

void TMovePlate::SB_FahrtKostChange(QObject*) { Lbl_FahrtKost->SetCaption(FahrtKostText()); }

void TMovePlate::SB_SkalenChange(QObject*) { Lbl_Skalen->SetCaption(SkalenText()); }

void TMovePlate::SB_TempoChange(QObject*) {
    Lbl_Tempo->SetCaption(QString::fromStdString(TempoText(SB_Tempo->Position())));
    UpdatePace();
}

void TMovePlate::resizeEvent(QResizeEvent* event) {
    scroller_->setGeometry(rect());
    QWidget::resizeEvent(event);
}

bool TMovePlate::event(QEvent* event) {
    const bool handled = QWidget::event(event);
    switch (event->type()) {
        case QEvent::Show:
        case QEvent::Move:
        case QEvent::Resize: FitOuterSize(); break;
        default: break;
    }
    return handled;
}

void TMovePlate::FitOuterSize() {
    // The frame a window manager draws is known only once it has taken the window;
    // then the client area is sized so that the outer size is the layout's.
    if (outerSizeFitted_ || !isWindow() || !isVisible()) return;
    const QRect outer = frameGeometry();
    const QRect inner = geometry();
    if (outer.size() == inner.size()) return;
    outerSizeFitted_ = true;
    resize(layout::kForm.OuterWidth - (outer.width() - inner.width()),
           layout::kForm.OuterHeight - (outer.height() - inner.height()));
}

}  // namespace orvalis
