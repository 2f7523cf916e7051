// The window's plain controls: panels with a raised bevel, opaque labels that size
// themselves to their text, the settings group, and the picture.
//
// A control's colour is its palette's Window role. A control that takes its
// parent's colour leaves that role unset and so follows its parent's whenever that
// changes; a control with a colour of its own sets it. The text colour is the
// WindowText role.
#pragma once

#include <QPushButton>
#include <QString>
#include <QWidget>

#include <functional>

#include "platform/color.h"
#include "platform/image.h"
#include "steer/window/looks.h"

namespace orvalis {

// Gives a control a colour of its own (a plain or a system colour) and paints its
// background in it.
void SetControlColor(QWidget& control, TColor color);
// Lets a control paint its background in its parent's colour.
void UseParentColor(QWidget& control);
// The text colour of a control.
void SetTextColor(QWidget& control, TColor color);

// A panel: its colour, its caption in the middle, and a raised bevel one pixel wide.
class TPanel : public QWidget {
    Q_OBJECT
public:
    explicit TPanel(QWidget* parent);

    TColor Color() const { return color_; }
    void SetColor(TColor color);
    QString Caption() const { return caption_; }
    void SetCaption(const QString& caption);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    TColor color_ = clBtnFace;
    QString caption_;
};

// A label: left-aligned text on an opaque background in its parent's colour. It
// sizes itself to its text, so a longer text grows to the right.
class TLabel : public QWidget {
    Q_OBJECT
public:
    explicit TLabel(QWidget* parent);

    QString Caption() const { return caption_; }
    void SetCaption(const QString& caption);

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void AutoSize();
    QString caption_;
};

// A group box: an etched frame with its caption over the top edge, on its parent's
// colour. Its components are placed relative to its top left corner.
class TGroupBox : public QWidget {
    Q_OBJECT
public:
    explicit TGroupBox(QWidget* parent);

    QString Caption() const { return caption_; }
    void SetCaption(const QString& caption);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString caption_;
};

// A push button that Enter clicks as well as Space while it has the focus; it is
// never a dialog's default button.
class TButton : public QPushButton {
    Q_OBJECT
public:
    TButton(const QString& caption, QWidget* parent);

protected:
    void keyPressEvent(QKeyEvent* event) override;
};

// The picture: shows the bitmap of its TImage as it stands, at its natural size
// from the top left corner, without copying the pixels. Until the bitmap exists the
// control shows its parent.
class TImageControl : public QWidget {
    Q_OBJECT
public:
    explicit TImageControl(QWidget* parent);

    // Places the control in its parent, the picture with it.
    void SetBounds(int left, int top, int width, int height);

    // The picture as the world sees it; its placement follows the control's.
    TImage& Picture() { return image_; }
    const TImage& Picture() const { return image_; }

    // Drawn over the picture on the screen after it, never into its bitmap.
    std::function<void(QPainter&)> PaintOver;

protected:
    void paintEvent(QPaintEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    TImage image_;
};

}  // namespace orvalis
