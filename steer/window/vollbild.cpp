#include "steer/window/vollbild.h"

#include <QEvent>
#include <QKeyEvent>
#include <QKeySequence>
#include <QPainter>
#include <QScreen>
#include <QVariant>
#include <QShortcut>

#include <algorithm>
#include <cmath>

#include "steer/window/controls.h"
#include "steer/window/facsSteer.h"

namespace orvalis {

namespace {

constexpr const char* kName = "Vollbild";
// The margin around the picture and between it and the strip, in the window's
// pixels: the window's colour shows there, red while paused.
constexpr int kMargin = 8;

// Where a window that leaves the full screen goes back to.
constexpr const char* kNormalGeometry = "orvalisNormalGeometry";

// Full screen as the window manager shows it, and the screen's size set as well for
// a screen without one (Xvfb), where the request alone changes nothing.
void ShowOnWholeScreen(QWidget& window, QScreen* screen) {
    if (screen) window.setGeometry(screen->geometry());
    window.showFullScreen();
}

}  // namespace

int WholeFactor(QSize picture, QSize room) {
    if (picture.isEmpty()) return 1;
    return std::max(1, std::min(room.width() / picture.width(), room.height() / picture.height()));
}

TVollbild::TVollbild(TMovePlate& plate)
    : QWidget(&plate, Qt::Window), plate_(plate), strip_(plate.Panel2), stripHome_(plate.Panel2->parentWidget()),
      stripAt_(plate.Panel2->pos()) {
    setObjectName(QString::fromLatin1(kName));
    setWindowTitle(plate.windowTitle());
    setAttribute(Qt::WA_OpaquePaintEvent);
    setFocusPolicy(Qt::StrongFocus);
    strip_->setParent(this);
    strip_->show();
    // A new picture, or the window's colour changed (a pause): drawn again.
    plate_.ImagePaint->installEventFilter(this);
    plate_.ClientArea()->installEventFilter(this);
}

TVollbild::~TVollbild() = default;

void TVollbild::Leave() {
    setObjectName(QString());
    plate_.ImagePaint->removeEventFilter(this);
    plate_.ClientArea()->removeEventFilter(this);
    strip_->setParent(stripHome_);
    strip_->move(stripAt_);
    strip_->show();
    hide();
    plate_.activateWindow();
    deleteLater();
}

bool TVollbild::eventFilter(QObject* watched, QEvent* event) {
    if (watched == plate_.ImagePaint && event->type() == QEvent::Paint) update(picture_);
    if (watched == plate_.ClientArea() && event->type() == QEvent::PaletteChange) update();
    return QWidget::eventFilter(watched, event);
}

void TVollbild::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape || event->key() == Qt::Key_F11) {
        Leave();
        return;
    }
    QWidget::keyPressEvent(event);
}

void TVollbild::resizeEvent(QResizeEvent* event) {
    Place();
    QWidget::resizeEvent(event);
}

void TVollbild::Place() {
    // The factor counts screen pixels: at a scale of 2 a factor of 1 shows each
    // picture pixel as one screen pixel.
    const qreal ratio = devicePixelRatioF();
    const TImage& image = plate_.ImagePaint->Picture();
    const QSize picture(image.Width, image.Height);
    const QSize room(width() - 2 * kMargin, height() - strip_->height() - 3 * kMargin);
    factor_ = WholeFactor(picture, QSize(int(room.width() * ratio), int(room.height() * ratio)));
    const QSize shown(int(std::ceil(picture.width() * factor_ / ratio)), int(std::ceil(picture.height() * factor_ / ratio)));
    const int top = std::max(kMargin, (height() - shown.height() - strip_->height() - kMargin) / 2);
    picture_ = QRect(QPoint((width() - shown.width()) / 2, top), shown);
    strip_->move((width() - strip_->width()) / 2, picture_.bottom() + 1 + kMargin);
    update();
}

void TVollbild::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), ToQColor(plate_.Color()));
    TImage& image = plate_.ImagePaint->Picture();
    if (!image.HasPicture()) return;
    const TBitmap& bitmap = image.Picture();
    const QImage frame(reinterpret_cast<const uchar*>(bitmap.Bits()), bitmap.Width(), bitmap.Height(),
                       qsizetype(bitmap.Stride()), QImage::Format_RGB32);
    // Whole blocks of screen pixels: no smoothing.
    const qreal scale = factor_ / devicePixelRatioF();
    painter.translate(picture_.topLeft());
    painter.scale(scale, scale);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
    painter.drawImage(QPointF(0, 0), frame);
    if (plate_.ImagePaint->PaintOver) plate_.ImagePaint->PaintOver(painter);
}

TVollbild* Vollbild(TMovePlate& window) {
    return window.findChild<TVollbild*>(QString::fromLatin1(kName), Qt::FindDirectChildrenOnly);
}

void ToggleVollbild(TMovePlate& window) {
    if (TVollbild* open = Vollbild(window)) {
        open->Leave();
        return;
    }
    auto* view = new TVollbild(window);
    ShowOnWholeScreen(*view, window.screen());
    view->raise();
    view->activateWindow();
    view->setFocus(Qt::OtherFocusReason);
}

void ToggleFullScreen(QWidget& window) {
    if (!window.isFullScreen()) {
        window.setProperty(kNormalGeometry, window.geometry());
        ShowOnWholeScreen(window, window.screen());
        return;
    }
    window.showNormal();
    // Without a window manager the window keeps the screen's size unless told.
    if (const QVariant normal = window.property(kNormalGeometry); normal.isValid()) window.setGeometry(normal.toRect());
}

void CloseVollbild(TMovePlate& window) {
    if (TVollbild* open = Vollbild(window)) {
        open->Leave();
        delete open;
    }
}

void TMovePlate::ButtonVollbildClick(QObject*) { ToggleVollbild(*this); }

void InstallVollbild(TMovePlate& window) {
    auto* f11 = new QShortcut(QKeySequence(Qt::Key_F11), &window);
    QObject::connect(f11, &QShortcut::activated, &window, [&window] { ToggleVollbild(window); });
}

}  // namespace orvalis
