// The evaluation window "Auswertung": beside the steering window it shows in numbers
// and lines what the picture shows in colours: the share (or price) chart, the
// monitors, the market table, the cell under the pointer, the start for "Neustart",
// the log of the control changes with the batch command that repeats the run, and
// the saving of the metrics and the chart, the saving and loading of states and the
// recording of the pictures. It reads the world and the run's record and never
// writes them (a state is loaded by the steering window); the selection's marker
// and the market numbers are drawn over the picture on the screen only.
#pragma once

#include <QWidget>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/color.h"

class QBoxLayout;
class QButtonGroup;
class QLayout;
class QCheckBox;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QPainter;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QTableWidget;

namespace orvalis {

class TEvalChart;
class TMovePlate;
class TGifRecording;

class TAuswertung : public QWidget {
    Q_OBJECT
public:
    explicit TAuswertung(TMovePlate& plate);
    ~TAuswertung() override;

    // Reads the world and the record again; the steering window calls it with its
    // frame counter.
    void Refresh();
    // Shows the control log and the command as they stand.
    void RefreshLog();
    // Shows the start ("Startwert:", "Märkte:") the next "Neustart" builds from, and
    // beside "Lauf:" where the world on the screen came from.
    void ShowStart();
    // Shows in the command field the command that repeats the run on the screen so far;
    // it follows the frames with the other texts.
    void ShowCommand();

    // The selected market, -1 for none.
    int Selected() const { return selected_; }
    void Select(int market);

    // The components.
    TEvalChart* Chart = nullptr;
    QRadioButton* RB_Anteile = nullptr;
    QRadioButton* RB_Preise = nullptr;
    // The whole run, or its last frames.
    QRadioButton* RB_Alles = nullptr;
    QRadioButton* RB_Letzte = nullptr;
    QLabel* Lbl_Bild = nullptr;
    QLabel* Lbl_Aktiv = nullptr;
    QLabel* Lbl_Groesster = nullptr;
    QLabel* Lbl_Hhi = nullptr;
    QLabel* Lbl_Preis = nullptr;
    QLabel* Lbl_Zustand = nullptr;
    QTableWidget* Table = nullptr;
    QCheckBox* CB_Nummern = nullptr;
    QLineEdit* Ed_Startwert = nullptr;
    QLabel* Lbl_Lauf = nullptr;
    QSpinBox* Sp_Maerkte = nullptr;
    QPushButton* ButtonNeustart = nullptr;
    QPlainTextEdit* LogView = nullptr;
    QLineEdit* Ed_Befehl = nullptr;
    QPushButton* ButtonBefehl = nullptr;
    QPushButton* ButtonVerlauf = nullptr;
    QPushButton* ButtonDiagramm = nullptr;
    QPushButton* ButtonModell = nullptr;
    QPushButton* ButtonZustandSpeichern = nullptr;
    QPushButton* ButtonZustandLaden = nullptr;
    QPushButton* ButtonAufnahme = nullptr;
    QPushButton* ButtonVollbild = nullptr;
    // While "Aufnahme" runs: a red mark with the pictures recorded so far (also drawn
    // over the steering window's picture, on the screen only).
    QLabel* Lbl_Aufnahme = nullptr;
    QLabel* StatusLine = nullptr;
    // The row of buttons at the window's foot; more can be added to it.
    QHBoxLayout* ButtonRow = nullptr;

    // What the window asks of the user and tells the user; replaceable, so that tests
    // need no modal dialog. AskPath gets the dialog's title, its filter and the file it
    // proposes, and gives the chosen file, empty if cancelled.
    std::function<QString(const QString& title, const QString& filter, const QString& proposed)> AskPath;
    // The same for a file to open; it gets the folder to open in.
    std::function<QString(const QString& title, const QString& filter, const QString& folder)> AskOpenPath;
    // The file a save proposes: <stem>-<frame><suffix> in the folder last used, e.g.
    // orvalis-verlauf-250.csv.
    QString ProposedPath(const QString& stem, const QString& suffix) const;
    std::function<void(const QString& title, const QString& text)> ShowMessage;

    // "Als Befehl kopieren": the command on the clipboard and in its field; returned.
    QString CopyCommand();
    // "Verlauf speichern…" and "Diagramm speichern…".
    void SaveMetrics();
    void SaveChart();
    // "Zustand speichern…" and "Zustand laden…".
    void SaveState();
    void LoadState();
    // "Aufnahme…" asks for a file and records from then on every picture the
    // steering window shows; "Aufnahme beenden" writes the file.
    void StartRecording();
    void StopRecording();
    bool Recording() const;
    // The pictures recorded so far, and the mark's text ("Aufnahme: 12 Bilder").
    int RecordedPictures() const { return recorded_; }
    QString RecordingText() const;
    // "Vollbild" (F11; Esc leaves it): the window on the whole screen, chart and
    // table beside the numbers and the log, or back.
    void ToggleVollbild();
    // The status line's text for the picture pixel (x, y).
    QString HoverText(int x, int y) const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    QWidget* MakeChartGroup();
    QWidget* MakeMonitorGroup();
    QWidget* MakeStartGroup();
    QWidget* MakeTableGroup();
    QWidget* MakeLogGroup();
    void MakeButtonRow();
    // Places the groups in one column, or (wide) in two.
    void Arrange(bool wide);
    void RefreshMonitors();
    void RefreshTable();
    void RefreshChart();
    void RefreshHover();
    void StartChanged();
    void Restart();
    void PaintOverPicture(QPainter& painter);
    // The user's decimal separator; a text of the core as a QString.
    static std::string Separator();
    static QString Text(const std::string& s);
    void RecordPicture();
    void ShowRecording();
    void SaveFile(const QString& title, const QString& filter, const QString& stem, const QString& suffix,
                  const std::string& bytes);

    TMovePlate& plate_;
    QBoxLayout* column_ = nullptr;
    QLayout* body_ = nullptr;
    QWidget *chartGroup_ = nullptr, *monitorGroup_ = nullptr, *startGroup_ = nullptr, *tableGroup_ = nullptr,
            *logGroup_ = nullptr;
    int selected_ = -1;
    std::uint64_t generation_ = 0;
    QPoint pointer_{-1, -1};  // over the picture, or (-1, -1)
    // What loading the run's state had to say of it (a state of another arithmetic),
    // shown in the status line while that run lasts and the pointer is off the picture.
    QString loadNotice_;
    std::uint64_t loadNoticeGeneration_ = 0;
    std::unique_ptr<TGifRecording> recording_;
    QString recordingPath_;
    int recorded_ = 0;
};

}  // namespace orvalis
