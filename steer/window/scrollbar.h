// The parameter scroll bar: a classic horizontal scroll bar whose position stays
// between Min and Max.
//
// The thumb covers PageSize positions, so dragging it moves the position from Min to
// at most Max - (PageSize - 1). The arrows step by SmallChange, a click in the trough
// by LargeChange, and they repeat while the button is held over them (a trough click
// stops once the thumb has reached the pointer). Focused, the keys step as well:
// Left and Up by -SmallChange, Right and Down by +SmallChange, Page Up and Page Down
// by -/+LargeChange, Home and End jump to Min and Max. Arrows, trough and keys reach
// Max itself.
//
// OnChange is the valueChanged signal: raised once after every change of the
// position, also at each step of a drag, and never when a step leaves the position
// where it was.
#pragma once

#include <QBasicTimer>
#include <QPoint>
#include <QScrollBar>
#include <QStyle>

namespace orvalis {

class TScrollBar : public QScrollBar {
    Q_OBJECT
public:
    explicit TScrollBar(QWidget* parent);

    int Min() const { return minimum(); }
    int Max() const { return maximum(); }
    int Position() const { return value(); }
    int SmallChange() const { return singleStep(); }
    int LargeChange() const { return pageStep(); }
    int PageSize() const { return pageSize_; }

    void SetParams(int position, int min, int max);
    void SetPosition(int position) { setValue(position); }
    void SetSmallChange(int step) { setSingleStep(step); }
    void SetLargeChange(int step) { setPageStep(step); }
    void SetPageSize(int size);

    // The highest position the thumb can be dragged to.
    int DragMax() const;

    // The part of the bar under a point, as the style draws it now.
    QStyle::SubControl PartAt(const QPoint& point) const;
    QRect PartRect(QStyle::SubControl part) const;

protected:
    void initStyleOption(QStyleOptionSlider* option) const override;
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void timerEvent(QTimerEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    void Step(QStyle::SubControl part);
    void EndPress();
    int DragPosition(const QPoint& pointer) const;

    int pageSize_ = 1;
    QStyle::SubControl pressed_ = QStyle::SC_None;
    bool pointerOnPressed_ = false;
    QPoint pointer_;
    int dragOffset_ = 0;
    int dragStart_ = 0;
    QBasicTimer repeat_;
};

}  // namespace orvalis
