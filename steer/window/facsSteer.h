// The steering window: the picture of the field above, the steering strip below with
// the market count, the three parameter scroll bars and their value labels, the
// movement check box and the pause button. The window owns the world; a frame runs
// each time the application's event queue has run empty.
#pragma once

#include <cstdint>
#include <memory>

#include <QWidget>

#include "platform/color.h"
#include "steer/window/looks.h"
#include "steer/world.h"

class QCheckBox;
class QPushButton;
class QScrollArea;

namespace orvalis {

class TApplicationEvents;
class TGroupBox;
class TImageControl;
class TLabel;
class TPanel;
class TScrollBar;

class TMovePlate : public QWidget {
    Q_OBJECT
public:
    // Sets MovePlate to the new window, loads the layout (every component made and set
    // as the layout says) and runs FormCreate.
    TMovePlate();
    // Runs FormDestroy; then the components go.
    ~TMovePlate() override;

    // The components, made by the layout.
    TApplicationEvents* ApplicationEvents1 = nullptr;
    TPanel* Panel1 = nullptr;
    TImageControl* ImagePaint = nullptr;
    TPanel* Panel2 = nullptr;
    TGroupBox* GroupBox3 = nullptr;
    TLabel* Label4 = nullptr;
    TLabel* Lbl_ProdKost = nullptr;
    TLabel* Label9 = nullptr;
    TLabel* Lbl_FahrtKost = nullptr;
    TLabel* Label12 = nullptr;
    TLabel* Lbl_Skalen = nullptr;
    TScrollBar* SB_ProdKost = nullptr;
    TScrollBar* SB_FahrtKost = nullptr;
    TScrollBar* SB_Skalen = nullptr;
    TLabel* Label1 = nullptr;
    TLabel* Label2 = nullptr;
    QCheckBox* CB_moveMarkt = nullptr;
    QPushButton* ButtonPause = nullptr;

    // The world: markets, cells, off-screen bitmap and pause flag.
    TWorld& World() { return world_; }
    const TWorld& World() const { return world_; }

    // The window's colour, shown around the panels and over any area a larger window
    // uncovers.
    TColor Color() const { return color_; }
    void SetColor(TColor color);

    // The client area that holds the panels (the parent the layout calls MovePlate).
    QWidget* ClientArea() const { return client_; }
    // The scrolling view around the client area.
    QScrollArea* Scroller() const { return scroller_; }

    // How many frames have run.
    std::uint64_t FramesRun() const { return framesRun_; }

    // Handlers. Sender is the component that raised the event; none uses it.
    void FormCreate(QObject* Sender);
    void FormDestroy(QObject* Sender);
    // One frame; Done false asks for the next one at once, true lets the application
    // wait for the next event.
    void ApplicationEvents1Idle(QObject* Sender, bool& Done);
    void ButtonPauseClick(QObject* Sender);
    void SB_ProdKostChange(QObject* Sender);
    void SB_FahrtKostChange(QObject* Sender);
    void SB_SkalenChange(QObject* Sender);

    // The texts of the value labels and of the market count.
    QString ProdKostText() const;
    QString FahrtKostText() const;
    QString SkalenText() const;

protected:
    bool event(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    class TWindowSteering;

    void LoadLayout();
    void BindHandler(QObject* component, const char* event, const char* handler);
    void SetTabOrder();
    void FitOuterSize();

    std::unique_ptr<TSteering> steering_;
    TWorld world_;
    QScrollArea* scroller_ = nullptr;
    QWidget* client_ = nullptr;
    TColor color_ = clSilver;
    std::uint64_t framesRun_ = 0;
    bool outerSizeFitted_ = false;
};

// The program's one steering window; set before the window's setup runs and cleared
// when the window is gone.
extern TMovePlate* MovePlate;

}  // namespace orvalis
