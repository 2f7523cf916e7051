// The evaluation window's side of the picture: the cell under the pointer in the
// status line, the selection by a click near a market, and the marker and numbers
// drawn over the picture on the screen only.
#include <QCheckBox>
#include <QEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QTableWidget>

#include "steer/readout.h"
#include "steer/window/auswertung.h"
#include "steer/window/controls.h"
#include "steer/window/evalchart.h"
#include "steer/window/facsSteer.h"

namespace orvalis {

namespace {

// The marker around a selected market's disc.
constexpr int kMarkerRadius = 9;

}  // namespace

// A negative x in pointer_ means no pointer over the picture, so the load notice gets its turn
// only then. The notice also needs the record's generation to equal the one kept with it; once
// another run has a new generation, the line goes empty instead.
void TAuswertung::RefreshHover() {
    const bool loaded = !loadNotice_.isEmpty() && plate_.Record().Generation() == loadNoticeGeneration_;
    StatusLine->setText(pointer_.x() >= 0 ? HoverText(pointer_.x(), pointer_.y()) : loaded ? loadNotice_ : QString());
}

QString TAuswertung::HoverText(int x, int y) const {
    return Text(CellCostText(plate_.World(), plate_.Record().Basis(), x, y, Separator()));
}

// Takes an index into MarktList, which is also the table's row. Anything out of range becomes -1
// and clears the selection: with 5 markets, 4 is kept while 5 and -1 both give -1.
void TAuswertung::Select(int market) {
    const int count = int(plate_.World().MarktList.size());
    selected_ = market >= 0 && market < count ? market : -1;
    if (selected_ >= 0)
        Table->selectRow(selected_);
    else
        Table->clearSelection();
    Chart->SetSelected(selected_);
    // The marker is painted in PaintOverPicture, so it moves only when the picture is repainted.
    plate_.ImagePaint->update();
}

// Watches the picture's events without consuming them: each one goes on to the base class. While
// this window is hidden, moves and clicks leave pointer_ and the selection alone.
bool TAuswertung::eventFilter(QObject* watched, QEvent* event) {
    if (watched != plate_.ImagePaint || !isVisible()) return QWidget::eventFilter(watched, event);
    switch (event->type()) {
        case QEvent::MouseMove: {
            pointer_ = static_cast<QMouseEvent*>(event)->position().toPoint();
            RefreshHover();
            break;
        }
        case QEvent::Leave:
            pointer_ = {-1, -1};
            RefreshHover();
            break;
        case QEvent::MouseButtonPress: {
            const QPoint at = static_cast<QMouseEvent*>(event)->position().toPoint();
            Select(MarketNear(plate_.World(), at.x(), at.y()));
            break;
        }
        default: break;
    }
    return QWidget::eventFilter(watched, event);
}

void TAuswertung::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    Refresh();
    plate_.ImagePaint->update();
}

void TAuswertung::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    // The filter ignores Leave once the window is hidden, so the pointer is reset here; otherwise
    // an old position would still be there at the next show.
    pointer_ = {-1, -1};
    plate_.ImagePaint->update();
}

void TAuswertung::PaintOverPicture(QPainter& p) {
    if (Recording()) {
        // The recording's mark at the top left: a red disc and the pictures so far.
        p.save();
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(Qt::white, 2));
        p.setBrush(QColor(0xd0, 0, 0));
        p.drawEllipse(QPoint(16, 16), 8, 8);
        QFont f = font();
        f.setBold(true);
        p.setFont(f);
        // The disc with its pen reaches x = 16 + 8 + 1 = 25, so text starting at 30 clears it.
        const QPoint at(30, 21);
        p.setPen(Qt::black);
        for (const QPoint d : {QPoint(-1, 0), QPoint(1, 0), QPoint(0, -1), QPoint(0, 1)})
            p.drawText(at + d, RecordingText());
        p.setPen(Qt::white);
        p.drawText(at, RecordingText());
        p.restore();
    }
    // The recording mark above is drawn even with this window hidden; the numbers and the marker
    // are not.
    if (!isVisible()) return;
    const TWorld& w = plate_.World();
    if (CB_Nummern->isChecked()) {
        QFont f = font();
        f.setBold(true);
        p.setFont(f);
        for (const auto& m : w.MarktList) {
            // A market at (100, 50) gets its number's baseline starting at (107, 45), up and right
            // of its centre.
            const QPoint at(m->PositionX() + 7, m->PositionY() - 5);
            const QString number = QString::number(m->Number());
            p.setPen(Qt::black);
            // A dark edge, so that the number shows on every colour.
            for (const QPoint d : {QPoint(-1, 0), QPoint(1, 0), QPoint(0, -1), QPoint(0, 1)})
                p.drawText(at + d, number);
            p.setPen(Qt::white);
            p.drawText(at, number);
        }
    }
    // The index is checked against the list again, since the world may hold fewer markets than
    // when Select ran.
    if (selected_ >= 0 && std::size_t(selected_) < w.MarktList.size()) {
        const TAgent& m = *w.MarktList[std::size_t(selected_)];
        p.setRenderHint(QPainter::Antialiasing);
        p.setBrush(Qt::NoBrush);
        // Black covers radii 7 to 11 and white then 8 to 10, leaving a dark pixel on both sides of
        // the ring.
        p.setPen(QPen(Qt::black, 4));
        p.drawEllipse(QPoint(m.PositionX(), m.PositionY()), kMarkerRadius, kMarkerRadius);
        p.setPen(QPen(Qt::white, 2));
        p.drawEllipse(QPoint(m.PositionX(), m.PositionY()), kMarkerRadius, kMarkerRadius);
    }
}

}  // namespace orvalis
