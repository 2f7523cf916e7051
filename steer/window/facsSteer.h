// The steering window: the picture of the field above, the steering strip below with
// the market count, the three parameter scroll bars and their value labels, the
// movement check box and the pause button, and the run's group: the tempo, the frame
// counter, a single step, a restart and the picture's export. The window owns the
// world. At the unlimited tempo a frame runs each time the application's event queue
// has run empty; at a set tempo a timer paces the frames. With the markets still, a
// frame that changed nothing puts the window to rest until a control, the check box,
// a step, a restart or the pause button wakes it.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include <QElapsedTimer>
#include <QImage>
#include <QWidget>

#include "platform/color.h"
#include "platform/rtl.h"
#include "steer/tempo.h"
#include "steer/window/layout.h"
#include "steer/run.h"
#include "steer/runrecord.h"
#include "steer/window/looks.h"
#include "steer/world.h"

class QCheckBox;
class QPushButton;
class QScrollArea;
class QTimer;

namespace orvalis {

class TApplicationEvents;
class TAuswertung;
class TButton;
class TGroupBox;
class TImageControl;
class TLabel;
class TPanel;
class TScrollBar;
struct TSavedState;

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
    TGroupBox* GroupBoxAblauf = nullptr;
    TLabel* LabelTempo = nullptr;
    TLabel* Lbl_Tempo = nullptr;
    TScrollBar* SB_Tempo = nullptr;
    TLabel* LabelBilder = nullptr;
    TLabel* Lbl_Bilder = nullptr;
    TButton* ButtonSchritt = nullptr;
    TButton* ButtonNeustart = nullptr;
    TButton* ButtonBildSpeichern = nullptr;
    TButton* ButtonAuswertung = nullptr;
    TButton* ButtonVollbild = nullptr;

    // The world: markets, cells, off-screen bitmap and pause flag.
    TWorld& World() { return run_->World(); }
    const TWorld& World() const { return run_->World(); }
    // The run the window drives: its world, its random source, its record.
    TRun& Run() { return *run_; }
    const TRun& Run() const { return *run_; }

    // The window's colour, shown around the panels and over any area a larger window
    // uncovers.
    TColor Color() const { return color_; }
    void SetColor(TColor color);

    // The client area that holds the panels (the parent the layout calls MovePlate).
    QWidget* ClientArea() const { return client_; }
    // The scrolling view around the client area.
    QScrollArea* Scroller() const { return scroller_; }

    // How many frames have run since the world was built.
    std::uint64_t FramesRun() const { return std::uint64_t(run_->Frame()); }
    // True while no frame runs because the last one changed nothing and the markets
    // stand still.
    bool Resting() const { return resting_; }

    // The picture as it stands, 770 x 450 pixels.
    QImage PictureImage() const;

    // What the window asks of the user and tells the user; replaceable, so that tests
    // need no modal dialog. AskSavePath gives the chosen file, empty if cancelled; by
    // default the file dialog "Bild speichern". ShowMessage shows a message box.
    std::function<QString()> AskSavePath;
    // What the file dialog proposes: orvalis-bild-<frame>.png, the frame counter's
    // number, in the folder of the last picture saved in this run (at first the
    // working folder).
    QString ProposedSavePath() const;
    // The folder every save of both windows proposes: that of the file last saved or
    // loaded in this run of the program, at first the working folder. UseFolderOf
    // makes the folder of file that one.
    QString SaveFolder() const;
    void UseFolderOf(const QString& file);
    std::function<void(const QString& title, const QString& text)> ShowMessage;

    // Binds a handler to a component's event ("OnChange" of a scroll bar, "OnClick" of a
    // push button), behind the exception boundary: an exception that leaves the handler
    // is shown in a message box titled with the window's caption, and the program goes
    // on.
    void BindEvent(QObject* component, const char* event, std::function<void(QObject*)> handler);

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
    void SB_TempoChange(QObject* Sender);
    // One frame, also while paused; the pause stays as it was.
    void ButtonSchrittClick(QObject* Sender);
    // The world built afresh from the start value last set; controls and pause stay as
    // they are.
    void ButtonNeustartClick(QObject* Sender);
    // The world built afresh with the random source starting at seed, which stays the
    // start value of later restarts; controls and pause stay as they are.
    void Restart(std::uint32_t seed);
    // The start value of the random source the world was last built from.
    std::uint32_t StartValue() const { return StartSeed; }
    // The picture as it stands at the click, saved as a PNG file the user chooses.
    void ButtonBildSpeichernClick(QObject* Sender);
    // Opens the evaluation window, or raises it when it is open.
    void ButtonAuswertungClick(QObject* Sender);
    // The picture on the whole screen with the strip below it, or back (F11).
    void ButtonVollbildClick(QObject* Sender);

    // What the run has done since the world was built, frame by frame.
    const TRunRecord& Record() const { return *run_->Record(); }
    // What "Neustart" builds: the random source's start state and the number of
    // markets (the evaluation window's "Startwert:" and "Märkte:").
    std::uint32_t StartSeed = kRandSeedStart;
    int StartMarkets = kDefaultMarketCount;
    // The evaluation window, once opened.
    TAuswertung* Auswertung() const { return auswertung_.get(); }

    // The world as the bytes of a state file: those orvalis-batch --save-state writes
    // after the same frames. A pause is the window's own and is not saved.
    std::string SaveStateBytes();
    // Goes on from state, read from the file at path, exactly as orvalis-batch
    // --load-state goes on from it: the controls take the saved positions and the
    // frame counter the saved frame; the pause stays as it is, and the run's record
    // starts over at the loaded frame. Empty when loaded, otherwise why not (the
    // world is then as it was).
    QString LoadState(const TSavedState& state, const QString& path);
    // Called each time the picture shows something new: after a frame, a restart
    // and a load.
    std::function<void()> PictureShown;

    // The texts of the value labels and of the market count.
    QString ProdKostText() const;
    QString FahrtKostText() const;
    QString SkalenText() const;

protected:
    bool event(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    class TWindowSteering;

    // The default file dialog and message box; the run's timers and labels.
    void SetUpDialogs();
    void SetUpRun();
    // Loading the layout, step by step.
    void LoadLayout();
    void MakeClientArea();
    void MakeComponents();
    QWidget* MakeComponent(const layout::TComponent& c, QWidget* parent);
    void FindComponents();
    void SetUpScrollBars();
    void SetTabOrder();
    void BindHandlers();
    void BindHandler(QObject* component, const char* event, const char* handler);
    void BindWakers();
    void BindRecord();
    // A control's change, logged for the next frame.
    void LogChange(TRunControl control, int value);
    void FitOuterSize();

    // Running frames: one frame now (counted, and the rest checked); waking from a rest;
    // pacing by the tempo or the idle event; the frame counter's label.
    void RunFrame(bool& Done);
    void TempoTick();
    void Wake();
    void UpdatePace(bool wakeIdle = true);
    void RefreshFrameCount();
    // Shows the message of an exception that left a handler, and goes on.
    void ReportException(const QString& message);

    std::unique_ptr<TSteering> steering_;
    // Made by FormCreate, once the controls it reads are there.
    std::optional<TRun> run_;
    std::unique_ptr<TAuswertung> auswertung_;
    QScrollArea* scroller_ = nullptr;
    QWidget* client_ = nullptr;
    TColor color_ = clSilver;
    QString saveFolder_;
    bool outerSizeFitted_ = false;
    bool resting_ = false;
    bool reporting_ = false;
    QTimer* tempo_ = nullptr;
    TTempoPacer pacer_;
    QElapsedTimer paceClock_;
    QTimer* frameCount_ = nullptr;
};

// The program's one steering window; set before the window's setup runs and cleared
// when the window is gone. The setup's colour step and the pause toggle reach the
// window through it rather than through `this`, as the model's own code does.
extern TMovePlate* MovePlate;

}  // namespace orvalis
