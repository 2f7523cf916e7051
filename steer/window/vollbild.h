// "Vollbild" (F11, or the button in the strip): the steering window's picture on the
// whole screen, enlarged by the largest whole factor of screen pixels that fits above
// the steering strip, each of its pixels a block of the same colour, and the strip
// below it. Esc or F11 leaves it. The picture is drawn from the window's own; the
// world, its picture control and every frame stay as they are.
#pragma once

#include <QWidget>

namespace orvalis {

class TMovePlate;

// The largest whole factor by which a picture of picture pixels (device pixels)
// fits into room (device pixels); at least 1.
int WholeFactor(QSize picture, QSize room);

class TVollbild : public QWidget {
    Q_OBJECT
public:
    explicit TVollbild(TMovePlate& plate);
    ~TVollbild() override;

    // Each picture pixel as a block of Factor() x Factor() screen pixels.
    int Factor() const { return factor_; }
    // Where the picture lies, in this window's coordinates.
    QRect PictureRect() const { return picture_; }
    // Ends the full screen: the strip goes back into the steering window.
    void Leave();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void Place();

    TMovePlate& plate_;
    QWidget* strip_;
    QWidget* stripHome_;
    QPoint stripAt_;
    QRect picture_;
    int factor_ = 1;
};

// Binds F11 in both windows; the button calls ToggleVollbild.
void InstallVollbild(TMovePlate& window);
void ToggleVollbild(TMovePlate& window);
// Leaves the full-screen view at once, where it is open (before the window goes).
void CloseVollbild(TMovePlate& window);
// The full-screen view where it is open, else null.
TVollbild* Vollbild(TMovePlate& window);
// F11 on the Auswertung window: its own full screen, its chart and tables filling it.
void ToggleFullScreen(QWidget& window);

}  // namespace orvalis
