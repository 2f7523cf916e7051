/*
 * Colours and paints the window's plain controls. The helper functions change palette roles, and
 * the paint handlers read their pens back from the palette, so a text colour set there shows at
 * the next paint. Setters store a caption or a colour and queue a repaint with update(); they draw
 * nothing themselves. Labels also resize when their text or font changes. The picture control
 * keeps its TImage's placement equal to its own and wraps the image's bitmap afresh at each paint.
 */
#include "steer/window/controls.h"

#include <QEvent>
#include <QFontMetrics>
#include <QImage>
#include <QKeyEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPalette>

#include "platform/bitmap.h"
#include "steer/window/looks.h"

namespace orvalis {

void SetControlColor(QWidget& control, TColor color) {
    QPalette p = control.palette();
    p.setColor(QPalette::Window, ToQColor(color));
    control.setPalette(p);
    control.setBackgroundRole(QPalette::Window);
    control.setAutoFillBackground(true);
}

void UseParentColor(QWidget& control) {
    // The Window role is left unset, so it comes from the parent.
    control.setBackgroundRole(QPalette::Window);
    control.setAutoFillBackground(true);
}

void SetTextColor(QWidget& control, TColor color) {
    QPalette p = control.palette();
    p.setColor(QPalette::WindowText, ToQColor(color));
    // Push buttons take their text colour from ButtonText, while the controls painted here read
    // WindowText; setting both lets one call serve either kind.
    p.setColor(QPalette::ButtonText, ToQColor(color));
    control.setPalette(p);
}

namespace {

// The raised bevel of a panel: light along the top and the left edge, shadow along
// the bottom and the right edge, the shadow taking the two far corners.
void DrawRaisedBevel(QPainter& painter, const QWidget& w) {
    // Pixels count from 0: a panel of 100 x 20 has its last column at 99 and its last row at 19,
    // and the light lines end at 98 and 18.
    const int r = w.width() - 1;
    const int b = w.height() - 1;
    painter.setPen(w.palette().color(QPalette::Light));
    painter.drawLine(0, 0, r - 1, 0);
    painter.drawLine(0, 0, 0, b - 1);
    painter.setPen(w.palette().color(QPalette::Dark));
    painter.drawLine(r, 0, r, b);
    painter.drawLine(0, b, r, b);
}

}  // namespace

TPanel::TPanel(QWidget* parent) : QWidget(parent) { SetColor(color_); }

void TPanel::SetColor(TColor color) {
    color_ = color;
    SetControlColor(*this, color);
    update();
}

void TPanel::SetCaption(const QString& caption) {
    caption_ = caption;
    update();
}

void TPanel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setPen(palette().color(QPalette::WindowText));
    painter.setFont(font());
    painter.drawText(rect(), Qt::AlignCenter | Qt::TextSingleLine, caption_);
    // Drawn after the text, so that a caption wider than the panel cannot cover the bevel.
    DrawRaisedBevel(painter, *this);
}

TLabel::TLabel(QWidget* parent) : QWidget(parent) {
    setAutoFillBackground(true);
    AutoSize();
}

void TLabel::SetCaption(const QString& caption) {
    if (caption == caption_) return;
    caption_ = caption;
    AutoSize();
    update();
}

// resize() keeps the top left corner in place. An empty caption gives a width of 0, so a new label
// takes no room until it has a text.
void TLabel::AutoSize() { resize(QFontMetrics(font()).horizontalAdvance(caption_), LineHeight(font())); }

void TLabel::changeEvent(QEvent* event) {
    // font() already returns the new font when this event arrives, so the text is measured
    // correctly.
    if (event->type() == QEvent::FontChange) AutoSize();
    QWidget::changeEvent(event);
}

void TLabel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setPen(palette().color(QPalette::WindowText));
    painter.setFont(font());
    painter.drawText(0, Baseline(font()), caption_);
}

TGroupBox::TGroupBox(QWidget* parent) : QWidget(parent) { setAutoFillBackground(true); }

void TGroupBox::SetCaption(const QString& caption) {
    caption_ = caption;
    update();
}

void TGroupBox::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const int h = LineHeight(font());
    // The frame's top edge runs behind the middle of the caption: a line height of 16 puts it at
    // row 7.
    const int top = h / 2 - 1;
    // The etched frame: a light rectangle one pixel right of and below a shadow one.
    painter.setPen(palette().color(QPalette::Light));
    painter.drawRect(1, top + 1, width() - 2, height() - top - 2);
    painter.setPen(palette().color(QPalette::Dark));
    painter.drawRect(0, top, width() - 2, height() - top - 2);
    if (caption_.isEmpty()) return;
    const QRect text(8, 0, QFontMetrics(font()).horizontalAdvance(caption_), h);
    // Wipes out the piece of frame behind the caption, so this must come after both rectangles and
    // before the text.
    painter.fillRect(text, palette().color(QPalette::Window));
    painter.setPen(palette().color(QPalette::WindowText));
    painter.setFont(font());
    painter.drawText(text.left(), Baseline(font()), caption_);
}

TButton::TButton(const QString& caption, QWidget* parent) : QPushButton(caption, parent) { setAutoDefault(false); }

void TButton::keyPressEvent(QKeyEvent* event) {
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    // The keypad's Enter carries KeypadModifier, which is therefore ignored; with Ctrl, Shift or
    // Alt held the key goes to the base class.
    if (!enter || event->modifiers() & ~Qt::KeypadModifier) {
        QPushButton::keyPressEvent(event);
        return;
    }
    event->accept();
    // A held key repeats; the repeats are swallowed, so one press gives one click.
    if (!event->isAutoRepeat()) click();
}

TImageControl::TImageControl(QWidget* parent) : QWidget(parent) {
    image_.OnInvalidate = [this] { update(); };
}

void TImageControl::SetBounds(int left, int top, int width, int height) {
    setGeometry(left, top, width, height);
    // Qt holds back move and resize events while a widget is hidden, so the image's placement is
    // written here as well and is right at once.
    image_.Left = left;
    image_.Top = top;
    image_.Width = width;
    image_.Height = height;
}

void TImageControl::moveEvent(QMoveEvent* event) {
    image_.Left = x();
    image_.Top = y();
    QWidget::moveEvent(event);
}

void TImageControl::resizeEvent(QResizeEvent* event) {
    image_.Width = width();
    image_.Height = height();
    QWidget::resizeEvent(event);
}

void TImageControl::paintEvent(QPaintEvent* event) {
    if (!image_.HasPicture()) return;
    const TBitmap& bitmap = image_.Picture();
    // The bitmap's pixels are 0xFFRRGGBB words, which is what QImage calls RGB32:
    // the image only wraps them.
    const QImage frame(reinterpret_cast<const uchar*>(bitmap.Bits()), bitmap.Width(), bitmap.Height(),
                       qsizetype(bitmap.Stride()), QImage::Format_RGB32);
    QPainter painter(this);
    // The picture starts at the control's origin, so one rectangle serves as source and target.
    // Only the exposed part that the bitmap covers is copied.
    const QRect r = event->rect() & frame.rect();
    painter.drawImage(r.topLeft(), frame, r);
    if (PaintOver) PaintOver(painter);
    // A bitmap that covers the control in both directions lets Qt leave out the background under
    // it; a smaller one leaves a strip where the parent has to show.
    if (!testAttribute(Qt::WA_OpaquePaintEvent) && bitmap.Width() >= width() && bitmap.Height() >= height())
        setAttribute(Qt::WA_OpaquePaintEvent);
}

}  // namespace orvalis
