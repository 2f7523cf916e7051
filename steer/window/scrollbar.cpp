#include "steer/window/scrollbar.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QStyleOptionFocusRect>
#include <QStyleOptionSlider>
#include <QTimerEvent>

#include <algorithm>

#include "steer/window/looks.h"

namespace orvalis {

namespace {

// The classic repeat of a held arrow or trough: a first pause, then steady steps.
constexpr int kRepeatDelayMs = 500;
constexpr int kRepeatIntervalMs = 50;

}  // namespace

TScrollBar::TScrollBar(QWidget* parent) : QScrollBar(Qt::Horizontal, parent) {
    setFocusPolicy(Qt::StrongFocus);
    // The platform's menu would place the thumb by a scale of its own.
    setContextMenuPolicy(Qt::PreventContextMenu);
    // A classic scroll bar: the face dither in its trough and black arrows, whatever
    // colours the panel or group it sits on has.
    UseClassicColors(*this);
}

void TScrollBar::SetParams(int position, int min, int max) {
    setRange(min, max);
    setValue(position);
}

void TScrollBar::SetPageSize(int size) {
    pageSize_ = std::max(1, size);
    update();
}

int TScrollBar::DragMax() const { return std::max(minimum(), maximum() - (pageSize_ - 1)); }

void TScrollBar::initStyleOption(QStyleOptionSlider* option) const {
    QScrollBar::initStyleOption(option);
    // The style sizes the thumb by the page step and places it over the range it is
    // given: a thumb of PageSize positions that can travel from Min to DragMax. Beyond
    // DragMax it stays at the end.
    option->maximum = DragMax();
    option->pageStep = pageSize_;
    option->sliderPosition = std::min(value(), DragMax());
    option->sliderValue = option->sliderPosition;
}

QStyle::SubControl TScrollBar::PartAt(const QPoint& point) const {
    QStyleOptionSlider opt;
    initStyleOption(&opt);
    opt.subControls = QStyle::SC_All;
    return style()->hitTestComplexControl(QStyle::CC_ScrollBar, &opt, point, this);
}

QRect TScrollBar::PartRect(QStyle::SubControl part) const {
    QStyleOptionSlider opt;
    initStyleOption(&opt);
    return style()->subControlRect(QStyle::CC_ScrollBar, &opt, part, this);
}

void TScrollBar::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    QStyleOptionSlider opt;
    initStyleOption(&opt);
    opt.subControls = QStyle::SC_All;
    if (pressed_ != QStyle::SC_None) {
        opt.activeSubControls = pressed_;
        if (pointerOnPressed_) opt.state |= QStyle::State_Sunken;
    }
    style()->drawComplexControl(QStyle::CC_ScrollBar, &opt, &painter, this);
    if (hasFocus()) {
        QStyleOptionFocusRect focus;
        focus.initFrom(this);
        focus.rect = style()->subControlRect(QStyle::CC_ScrollBar, &opt, QStyle::SC_ScrollBarSlider, this)
                         .adjusted(2, 2, -2, -2);
        style()->drawPrimitive(QStyle::PE_FrameFocusRect, &focus, &painter, this);
    }
}

void TScrollBar::Step(QStyle::SubControl part) {
    switch (part) {
        case QStyle::SC_ScrollBarSubLine: triggerAction(SliderSingleStepSub); break;
        case QStyle::SC_ScrollBarAddLine: triggerAction(SliderSingleStepAdd); break;
        case QStyle::SC_ScrollBarSubPage: triggerAction(SliderPageStepSub); break;
        case QStyle::SC_ScrollBarAddPage: triggerAction(SliderPageStepAdd); break;
        default: break;
    }
}

int TScrollBar::DragPosition(const QPoint& pointer) const {
    // Pulled too far away from the bar, the thumb goes back to where the drag began.
    QStyleOptionSlider opt;
    initStyleOption(&opt);
    const int m = style()->pixelMetric(QStyle::PM_MaximumDragDistance, &opt, this);
    if (m >= 0 && !rect().adjusted(-m, -m, m, m).contains(pointer)) return dragStart_;
    const QRect groove = PartRect(QStyle::SC_ScrollBarGroove);
    const QRect thumb = PartRect(QStyle::SC_ScrollBarSlider);
    const int span = groove.width() - thumb.width();
    const int pixel = std::clamp(pointer.x() - dragOffset_ - groove.x(), 0, std::max(span, 0));
    return QStyle::sliderValueFromPosition(minimum(), DragMax(), pixel, span);
}

void TScrollBar::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || (event->buttons() & ~event->button()) || pressed_ != QStyle::SC_None) {
        event->ignore();
        return;
    }
    event->accept();
    pointer_ = event->position().toPoint();
    const QStyle::SubControl part = PartAt(pointer_);
    switch (part) {
        case QStyle::SC_ScrollBarSlider:
            pressed_ = part;
            dragOffset_ = pointer_.x() - PartRect(QStyle::SC_ScrollBarSlider).x();
            dragStart_ = value();
            break;
        case QStyle::SC_ScrollBarSubLine:
        case QStyle::SC_ScrollBarAddLine:
        case QStyle::SC_ScrollBarSubPage:
        case QStyle::SC_ScrollBarAddPage:
            pressed_ = part;
            Step(part);
            repeat_.start(kRepeatDelayMs, this);
            break;
        default: return;
    }
    pointerOnPressed_ = true;
    update();
}

void TScrollBar::mouseMoveEvent(QMouseEvent* event) {
    if (pressed_ == QStyle::SC_None || !(event->buttons() & Qt::LeftButton)) {
        event->ignore();
        return;
    }
    event->accept();
    pointer_ = event->position().toPoint();
    if (pressed_ == QStyle::SC_ScrollBarSlider) {
        setValue(DragPosition(pointer_));
        return;
    }
    const bool on = PartAt(pointer_) == pressed_;
    if (on != pointerOnPressed_) {
        pointerOnPressed_ = on;
        update();
    }
}

void TScrollBar::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || pressed_ == QStyle::SC_None) {
        event->ignore();
        return;
    }
    event->accept();
    EndPress();
}

void TScrollBar::EndPress() {
    pressed_ = QStyle::SC_None;
    pointerOnPressed_ = false;
    repeat_.stop();
    update();
}

void TScrollBar::timerEvent(QTimerEvent* event) {
    if (event->timerId() != repeat_.timerId()) {
        QScrollBar::timerEvent(event);
        return;
    }
    repeat_.start(kRepeatIntervalMs, this);
    // A step only while the pointer is over the pressed part: a trough click stops
    // once the thumb has come under the pointer.
    pointerOnPressed_ = PartAt(pointer_) == pressed_;
    if (pointerOnPressed_) Step(pressed_);
    update();
}

void TScrollBar::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
        case Qt::Key_Left:
        case Qt::Key_Up: triggerAction(SliderSingleStepSub); break;
        case Qt::Key_Right:
        case Qt::Key_Down: triggerAction(SliderSingleStepAdd); break;
        case Qt::Key_PageUp: triggerAction(SliderPageStepSub); break;
        case Qt::Key_PageDown: triggerAction(SliderPageStepAdd); break;
        case Qt::Key_Home: triggerAction(SliderToMinimum); break;
        case Qt::Key_End: triggerAction(SliderToMaximum); break;
        default: QScrollBar::keyPressEvent(event); return;
    }
    event->accept();
}

void TScrollBar::focusInEvent(QFocusEvent* event) {
    update();
    QScrollBar::focusInEvent(event);
}

void TScrollBar::focusOutEvent(QFocusEvent* event) {
    update();
    QScrollBar::focusOutEvent(event);
}

}  // namespace orvalis
